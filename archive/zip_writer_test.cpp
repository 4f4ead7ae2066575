#include "archive/zip_writer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <string>

#include "archive/zip_test_support.h"
#include "host/files.h"
#include "tests/support/device_root_fixture.h"

namespace {

const char kSource[] = "/sdcard/src/";
const char kZip[] = "/sdcard/out.zip";

unsigned long crcOf(const std::string& data) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uInt>(data.size()));
}

// Bytes that do not compress away, several read blocks long.
std::string noise(size_t size) {
    std::string data(size, '\0');
    unsigned state = 12345;
    for (char& c : data) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return data;
}

class ZipWriterTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        setProperty("persist.sys.vd.debug_log", "true");
        makeDirs(kSource);
    }
    vdtest::ZipArchive archive(const std::string& password) {
        return vdtest::readZip(hostPath(kZip), password);
    }
};

TEST_F(ZipWriterTest, TheTreeIsArchivedUnderRelativeNamesWithEncryptedFiles) {
    const std::map<std::string, std::string> files = {
            {"top.txt", "top level"},
            {"anr/traces.txt", noise(20000)},
            {"anr/deep/empty.bin", ""},
    };
    for (const auto& f : files)
        writeFile(std::string(kSource) + f.first, f.second);
    makeDirs(std::string(kSource) + "emptydir");
    // Links (even to a file inside the folder), a dangling link and a pipe are skipped.
    ASSERT_EQ(symlink(hostPath("/sdcard/src/top.txt").c_str(),
                      hostPath("/sdcard/src/link.txt").c_str()),
              0);
    ASSERT_EQ(symlink("/nowhere", hostPath("/sdcard/src/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(hostPath("/sdcard/src/pipe").c_str(), 0600), 0);

    std::string error = "untouched";
    ASSERT_TRUE(zipFilesInDirectory(kSource, kZip, "s3cret pass", error));
    EXPECT_EQ(error, "untouched");

    vdtest::ZipArchive zip = archive("s3cret pass");
    ASSERT_TRUE(zip.opened);
    EXPECT_EQ(zip.commentLength, 0u);
    std::vector<std::string> names = vdtest::entryNames(zip);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"anr/", "anr/deep/", "anr/deep/empty.bin",
                                                "anr/traces.txt", "emptydir/", "top.txt"}));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        EXPECT_NE(name[0], '/') << name;
        EXPECT_EQ(name.find("//"), std::string::npos) << name;
        // A folder's entry comes before the entries of its contents.
        size_t slash = name.rfind('/', name.size() - 2);
        if (slash != std::string::npos) {
            auto parent = std::find(names.begin(), names.end(), name.substr(0, slash + 1));
            ASSERT_NE(parent, names.end()) << name;
            EXPECT_LT(static_cast<size_t>(parent - names.begin()), i) << name;
        }
    }

    for (const vdtest::ZipEntry& e : zip.entries) {
        bool folder = e.name.back() == '/';
        EXPECT_EQ(e.flag, folder ? 0x0000u : 0x0001u) << e.name;
        EXPECT_EQ(e.method, 8u) << e.name;
        EXPECT_EQ(e.dosDate, 0x00200000u) << e.name;  // date word 0x0020, time word 0
        EXPECT_EQ(e.versionMadeBy, 0u) << e.name;
        EXPECT_EQ(e.versionNeeded, 20u) << e.name;
        EXPECT_EQ(e.internalAttributes, 0u) << e.name;
        EXPECT_EQ(e.externalAttributes, 0u) << e.name;
        EXPECT_EQ(e.extraLength, 0u) << e.name;
        EXPECT_EQ(e.commentLength, 0u) << e.name;
        EXPECT_TRUE(e.intact) << e.name;
        std::string expected = folder ? "" : files.at(e.name);
        EXPECT_TRUE(e.content == expected) << e.name;
        EXPECT_EQ(e.passwordChecked, !folder) << e.name;
        EXPECT_EQ(e.crc, folder ? 0u : crcOf(expected)) << e.name;
    }
}

TEST_F(ZipWriterTest, FileDataNeedsThePassword) {
    writeFile("/sdcard/src/a.log", noise(3000));
    writeFile("/sdcard/src/b.log", "short text");
    std::string error;
    ASSERT_TRUE(zipFilesInDirectory(kSource, kZip, "right", error));
    vdtest::ZipArchive zip = archive("wrong");
    ASSERT_EQ(zip.entries.size(), 2u);
    for (const vdtest::ZipEntry& e : zip.entries)
        EXPECT_FALSE(e.intact) << e.name;
    for (const vdtest::ZipEntry& e : archive("right").entries)
        EXPECT_TRUE(e.intact) << e.name;
}

TEST_F(ZipWriterTest, AnEmptyFolderGivesAnEmptyArchive) {
    std::string error;
    EXPECT_TRUE(zipFilesInDirectory(kSource, kZip, "pw", error));
    vdtest::ZipArchive zip = archive("pw");
    EXPECT_TRUE(zip.opened);
    EXPECT_TRUE(zip.entries.empty());
}

TEST_F(ZipWriterTest, SoftLinksAreNotFollowedOutOfTheFolder) {
    writeFile("/data/secret.txt", "not for the archive");
    makeDirs("/data/secret_dir");
    writeFile("/data/secret_dir/inner.txt", "nor this");
    writeFile(std::string(kSource) + "log.txt", "a log");
    ASSERT_EQ(::symlink(hostPath("/data/secret.txt").c_str(),
                        hostPath(std::string(kSource) + "link.txt").c_str()),
              0);
    ASSERT_EQ(::symlink(hostPath("/data/secret_dir").c_str(),
                        hostPath(std::string(kSource) + "linkdir").c_str()),
              0);
    std::string error;
    ASSERT_TRUE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(vdtest::entryNames(archive("pw")), (std::vector<std::string>{"log.txt"}));
}

TEST_F(ZipWriterTest, AMissingFolderFailsButLeavesAClosedArchive) {
    std::string error = "untouched";
    EXPECT_FALSE(zipFilesInDirectory("/sdcard/nothing/", kZip, "pw", error));
    EXPECT_EQ(error, "untouched");
    EXPECT_TRUE(logHas("E vestrad: Could not open directory: /sdcard/nothing/\n"));
    vdtest::ZipArchive zip = archive("pw");
    EXPECT_TRUE(zip.opened);
    EXPECT_TRUE(zip.entries.empty());
}

TEST_F(ZipWriterTest, AnArchiveThatCannotBeCreatedSaysWhere) {
    std::string error;
    EXPECT_FALSE(zipFilesInDirectory(kSource, "/sdcard/missing/out.zip", "pw", error));
    EXPECT_EQ(error, "Could not create zip file at /sdcard/missing/out.zip");
    EXPECT_TRUE(logHas("E vestrad: Could not create zip file at /sdcard/missing/out.zip\n"));

    host::testing::failCall(host::FileOp::Fopen, kZip, EACCES);
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(error, std::string("Could not create zip file at ") + kZip);
    EXPECT_FALSE(exists(kZip));
}

TEST_F(ZipWriterTest, AnUnreadableFileStopsTheWalk) {
    for (const char* name : {"one.log", "two.log", "three.log"}) {
        writeFile(std::string(kSource) + name, name);
        // The walk's paths join the folder and the name with one more "/".
        host::testing::failCall(host::FileOp::Fopen, std::string(kSource) + "/" + name, EACCES);
    }
    std::string error = "untouched";
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(logCount("E vestrad: Could not open file to compute CRC32: /sdcard/src//"), 1u);
    EXPECT_EQ(logCount("E vestrad: Could not open source file: /sdcard/src//"), 1u);
    // The entry opened for the file stays, empty, in the closed archive.
    vdtest::ZipArchive zip = archive("pw");
    ASSERT_TRUE(zip.opened);
    ASSERT_EQ(zip.entries.size(), 1u);
    EXPECT_EQ(zip.entries[0].content, "");
}

TEST_F(ZipWriterTest, WritesThatFailOnAFullDiskFailTheArchive) {
    // Every write to the archive fails once stdio flushes its buffer.
    ASSERT_EQ(symlink("/dev/full", hostPath(kZip).c_str()), 0);
    std::string error;
    // Nothing but the end record, written when the archive is closed.
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_TRUE(logHas(std::string("E vestrad: Could not finish zip file at ") + kZip + "\n"));
    // A file entry, whose header is rewritten when the entry is closed.
    writeFile("/sdcard/src/a.log", "data");
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_TRUE(logHas("E vestrad: Could not write to zip file for: a.log\n"));
}

TEST_F(ZipWriterTest, Crc32OfTheFileBytes) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{8192}, size_t{8193}, size_t{50000}}) {
        std::string data = noise(size);
        writeFile("/sdcard/f.bin", data);
        EXPECT_EQ(computeCRC32("/sdcard/f.bin"), crcOf(data)) << size;
    }
    EXPECT_EQ(computeCRC32("/sdcard/none.bin"), 0u);
    EXPECT_TRUE(logHas("E vestrad: Could not open file to compute CRC32: /sdcard/none.bin\n"));
}

}  // namespace
