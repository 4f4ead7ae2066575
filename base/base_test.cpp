/*
 * Exercises the small text and descriptor helpers at their edges: blank or empty input, a full
 * buffer, a small pipe and a reader that is gone. The pipe tests use real descriptors, and one
 * needs a second thread to drain what is written.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "base/decimal_number.h"
#include "base/fixed_text.h"
#include "base/trim.h"
#include "base/write_fully.h"

namespace {

TEST(TrimTest, StripsSpacesTabsAndLineFeedsOnly) {
    EXPECT_EQ(trim("  /sdcard/Tarvik/config.json\n"), "/sdcard/Tarvik/config.json");
    EXPECT_EQ(trim("\t a b \t"), "a b");
    EXPECT_EQ(trim("text\r"), "text\r");
    EXPECT_EQ(trim(" \t\n "), "");
    EXPECT_EQ(trim(""), "");
}

TEST(DecimalNumberTest, DigitsOnlyAndAtLeastOne) {
    for (const char* text : {"0", "10", "007", "12345678901234567890"})
        EXPECT_TRUE(vd::isDecimalNumber(text)) << text;
    for (const char* text : {"", "-1", "+1", " 1", "1 ", "1.5", "1a", ".."})
        EXPECT_FALSE(vd::isDecimalNumber(text)) << text;
}

TEST(FixedTextTest, CutsWhatDoesNotFitAndStaysTerminated) {
    char buffer[8];
    vd::FixedText text(buffer, sizeof(buffer));
    EXPECT_STREQ(text.c_str(), "");
    text << "FAIL"
         << ":"
         << "too long";
    // Eight bytes hold seven characters and the terminator: four from FAIL, the colon, then two.
    EXPECT_STREQ(text.c_str(), "FAIL:to");
}

TEST(WriteFullyTest, WritesEveryByteThroughAPipeSmallerThanTheData) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_GT(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
    std::string data(200000, 'x');
    data[199999] = 'y';
    std::string got;
    std::thread reader([&] {
        char chunk[1000];
        ssize_t n;
        while ((n = read(fds[0], chunk, sizeof(chunk))) > 0)
            got.append(chunk, static_cast<size_t>(n));
    });
    // The pipe holds far less than 200000 bytes, so this returns only because the reader drains it
    // meanwhile.
    EXPECT_TRUE(vd::writeFully(fds[1], data.data(), data.size()));
    // Ends the reader's loop with a zero read; joining first would hang.
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(got, data);
}

TEST(WriteFullyTest, FailsOnAClosedReader) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // Otherwise the signal would kill the test before write could return an error.
    signal(SIGPIPE, SIG_IGN);
    EXPECT_FALSE(vd::writeFully(fds[1], "x", 1));
    close(fds[1]);
}

}  // namespace
