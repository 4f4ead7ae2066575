// vdctl's document input under hostile files: anything but a regular file
// is refused without waiting, no more than a document's 8 MiB is read, and
// reading standard input ends at --timeout. Each run is bounded by timeout(1).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/control_e2e_fixture.h"

namespace {

using vdtest::ProcessResult;

class VdctlHostileInputTest : public vdtest::ControlE2eTest {
  protected:
    void SetUp() override {
        ControlE2eTest::SetUp();
        startService();
    }

    // vdctl `args` with standard input from `input`, killed after 20 s.
    ProcessResult vdctlFrom(const std::string& args, const std::string& input) {
        std::string command = "exec timeout 20 '" + vdtest::toolPath("vdctl") + "' " + args +
                              " < '" + input + "'";
        return vdtest::runProcess({"/bin/sh", "-c", command}, {"VESTRAD_DEVICE_ROOT=" + root_});
    }
};

TEST_F(VdctlHostileInputTest, ADocumentIsReadOnlyFromARegularFileOrInputWithinItsSizeAndTime) {
    std::string fifo = root_ + "/document.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string large = root_ + "/large.json";
    {
        std::string text = "{\"modules\":[\"" + std::string(9u << 20, 'x') + "\"]}";
        writeFile("/large.json", text);
    }
    struct Case {
        std::string args;
        std::string input;
        std::string error;
    } cases[] = {
            {"config set /dev/zero", "/dev/null",
             "vdctl: cannot read /dev/zero: not a regular file"},
            {"config set '" + fifo + "'", "/dev/null",
             "vdctl: cannot read " + std::string(fifo) + ": not a regular file"},
            {"config set '" + large + "'", "/dev/null",
             "vdctl: " + large + " is larger than 8 MiB, more than a document can be"},
            {"config set -", "/dev/zero",
             "vdctl: standard input is larger than 8 MiB, more than a document can be"},
    };
    for (const Case& c : cases) {
        ProcessResult r = vdctlFrom(c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.args << ": " << r.err;
        EXPECT_EQ(r.err, c.error + "\n") << c.args;
    }
    // Input that never ends ends at the timeout. The FIFO has a writer that
    // sends nothing, held open by the shell.
    std::string command = "exec 3<>'" + fifo + "'; exec timeout 20 '" + vdtest::toolPath("vdctl") +
                          "' config set - --timeout 0.5 < '" + fifo + "'";
    ProcessResult r =
            vdtest::runProcess({"/bin/sh", "-c", command}, {"VESTRAD_DEVICE_ROOT=" + root_});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "vdctl: timed out reading standard input\n");
    // Nothing of it reached the service.
    EXPECT_EQ(vdctl({"history", "--all", "--json"}).out.find("config set"), std::string::npos);
}

}  // namespace
