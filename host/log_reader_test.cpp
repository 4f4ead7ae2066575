// Reading the log's ring across its rotations, however far the reader is
// behind.
#include "host/log_reader.h"

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/log_file.h"
#include "tests/support/device_root_fixture.h"

namespace {

class LogReaderTest : public vdtest::DeviceRootTest {
  protected:
    void append(const char* file, const std::string& text) {
        FILE* f = fopen(hostPath(file).c_str(), "a");
        ASSERT_NE(f, nullptr);
        fputs((text + "\n").c_str(), f);
        fclose(f);
    }
    // A rotation as the log makes it: main becomes main.1, a new main begins.
    void rotate(const std::string& first) {
        ASSERT_EQ(::rename(hostPath(host::kLogFile).c_str(),
                           hostPath(host::kPreviousLogFile).c_str()),
                  0);
        writeFile(host::kLogFile, first + "\n");
    }
    std::vector<std::string> read(host::LogReader& reader) {
        std::vector<std::string> lines;
        reader.readLines([&](const std::string& line) { lines.push_back(line); });
        return lines;
    }
};

TEST_F(LogReaderTest, EveryLineOnceAcrossOneOrTwoRotationsAndLateWriters) {
    writeFile(host::kPreviousLogFile, "p1\n");
    writeFile(host::kLogFile, "a1\n");
    host::LogReader reader;
    EXPECT_EQ(read(reader), (std::vector<std::string>{"p1", "a1"}));

    // One rotation; a writer that had not noticed adds to the renamed file.
    append(host::kLogFile, "a2");
    rotate("b1");
    append(host::kPreviousLogFile, "a3 late");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"a2", "a3 late", "b1"}));
    append(host::kPreviousLogFile, "a4 later");
    append(host::kLogFile, "b2");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"a4 later", "b2"}));

    // Two rotations before the reader looks again: the file between is read
    // whole from main.1.
    append(host::kLogFile, "b3");
    rotate("c1");
    append(host::kLogFile, "c2");
    rotate("d1");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"b3", "c1", "c2", "d1"}));
    append(host::kPreviousLogFile, "c3 late");
    append(host::kLogFile, "d2");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"c3 late", "d2"}));

    // A current file deleted and begun again: main.1 was read already.
    ASSERT_EQ(::unlink(hostPath(host::kLogFile).c_str()), 0);
    writeFile(host::kLogFile, "e1\n");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"e1"}));
    EXPECT_EQ(read(reader), std::vector<std::string>{});

    // A previous file quiet for a few looks is let go, but still known: a
    // current file begun again does not make it look new.
    rotate("f1");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"f1"}));
    for (int look = 0; look < 4; ++look)
        EXPECT_EQ(read(reader), std::vector<std::string>{});
    ASSERT_EQ(::unlink(hostPath(host::kLogFile).c_str()), 0);
    writeFile(host::kLogFile, "g1\n");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"g1"}));
    rotate("h1");
    EXPECT_EQ(read(reader), (std::vector<std::string>{"h1"}));
}

TEST_F(LogReaderTest, BlocksHoldWholeLinesOnly) {
    writeFile(host::kLogFile, "one\ntw");
    host::LogReader reader;
    std::string got;
    auto sink = [&](const char* data, size_t size) {
        ASSERT_GT(size, 0u);
        ASSERT_EQ(data[size - 1], '\n');
        got.append(data, size);
    };
    EXPECT_TRUE(reader.readBlocks(sink));
    EXPECT_EQ(got, "one\n");
    EXPECT_FALSE(reader.readBlocks(sink));
    append(host::kLogFile, "o\nthree");  // and its line feed
    EXPECT_TRUE(reader.readBlocks(sink));
    EXPECT_EQ(got, "one\ntwo\nthree\n");
}

}  // namespace
