/*
 * Runs ExecuteCommand() against a small script that prints whatever a test chose. The expected
 * results follow the rules of std::stoi: leading blanks and a sign are accepted, the conversion
 * stops at the first character that does not fit, and its exceptions end as 0.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "storage/command.h"
#include "tests/support/device_root_fixture.h"

namespace {

class ExecuteCommandTest : public vdtest::DeviceRootTest {
  protected:
    // A stand-in for the platform's settings tool that prints `output`.
    void settingsPrints(const std::string& output) {
        writeFile("/system/bin/settings.out", output);
        // The script prints a file found beside itself, so the chosen output needs no shell
        // quoting.
        writeFile("/system/bin/settings", "#!/bin/sh\ncat \"$(dirname \"$0\")/settings.out\"\n");
        ASSERT_EQ(chmod(hostPath("/system/bin/settings").c_str(), 0755), 0);
    }
};

TEST_F(ExecuteCommandTest, ReturnsTheNumberTheCommandPrints) {
    struct Case {
        const char* output;
        int expected;
    } cases[] = {
            {"3\n", 3}, {"12abc", 12},    {"  -7\n", -7},
            {"+5", 5},  {"41\n99\n", 41},  // a second line is ignored by the conversion
    };
    for (const Case& c : cases) {
        settingsPrints(c.output);
        EXPECT_EQ(ExecuteCommand("settings get global boot_count"), c.expected) << c.output;
    }
}

// fgets fills a 128-byte buffer with at most 127 characters, so the first read holds blanks alone
// and could not be converted by itself.
TEST_F(ExecuteCommandTest, OutputLongerThanOneReadIsJoined) {
    // The number comes after the first 128-byte read.
    settingsPrints(std::string(130, ' ') + "42");
    EXPECT_EQ(ExecuteCommand("settings get global boot_count"), 42);
}

TEST_F(ExecuteCommandTest, NoNumberGivesZeroAndTheConversionMessage) {
    settingsPrints("null\n");
    EXPECT_EQ(ExecuteCommand("settings get global boot_count"), 0);
    EXPECT_NE(logText().find("ExecuteCommand: Invalid argument exception stoi"), std::string::npos)
            << logText();
}

TEST_F(ExecuteCommandTest, OutOfRangeGivesZeroAndTheGenericMessage) {
    // Too large for an int, so stoi throws out_of_range, which the handler for invalid arguments
    // does not catch.
    settingsPrints("99999999999999\n");
    EXPECT_EQ(ExecuteCommand("settings get global boot_count"), 0);
    EXPECT_NE(logText().find("ExecuteCommand: exception caught"), std::string::npos);
    EXPECT_EQ(logText().find("Invalid argument"), std::string::npos);
}

TEST_F(ExecuteCommandTest, SilentCommandGivesZero) {
    EXPECT_EQ(ExecuteCommand("true"), 0);
    // The shell starts even when the command does not exist, so the result is the 0 of empty
    // output and not the -1 of a failed popen.
    EXPECT_EQ(ExecuteCommand("no-such-command-here 2>/dev/null"), 0);
}

}  // namespace
