#include "archive/zip_writer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <libdeflate.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <algorithm>
#include <map>
#include <string>

#include "archive/block_deflate.h"
#include "archive/pack_queue.h"
#include "archive/zip_test_support.h"
#include "host/files.h"
#include "tests/support/device_root_fixture.h"

namespace {

// The trailing slash lets tests append names directly, and it shows up in the logged paths they
// compare with.
const char kSource[] = "/sdcard/src/";
const char kZip[] = "/sdcard/out.zip";

// An empty string gives 0, the same value a folder entry records.
unsigned long crcOf(const std::string& data) {
    return crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uInt>(data.size()));
}

class ZipWriterTest : public vdtest::DeviceRootTest {
  protected:
    // The source folder exists before each test, so a test that writes no file still has something
    // to walk.
    void SetUp() override {
        DeviceRootTest::SetUp();
        setProperty("persist.sys.vd.debug_log", "true");
        makeDirs(kSource);
    }
    // Opens the file anew on each call; the writer must have returned first, since the central
    // directory is written only at its close.
    vdtest::ZipArchive archive(const std::string& password) {
        return vdtest::readZip(hostPath(kZip), password);
    }
};

TEST_F(ZipWriterTest, TheTreeIsArchivedUnderRelativeNamesWithEncryptedFiles) {
    const std::map<std::string, std::string> files = {
            {"top.txt", "top level"},
            {"anr/traces.txt", vdtest::noise(20000)},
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
    writeFile("/sdcard/src/a.log", vdtest::noise(3000));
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
    // This archive is an end record alone, which readZip recognises through isEmptyArchive because
    // minizip does not open it.
    vdtest::ZipArchive zip = archive("pw");
    EXPECT_TRUE(zip.opened);
    EXPECT_TRUE(zip.entries.empty());
}

TEST_F(ZipWriterTest, SoftLinksAreNotFollowedOutOfTheFolder) {
    writeFile("/data/secret.txt", "not for the archive");
    makeDirs("/data/secret_dir");
    writeFile("/data/secret_dir/inner.txt", "nor this");
    writeFile(std::string(kSource) + "log.txt", "a log");
    // Both links point at existing targets through host paths, so following either one would add
    // entries to the archive.
    ASSERT_EQ(::symlink(hostPath("/data/secret.txt").c_str(),
                        hostPath(std::string(kSource) + "link.txt").c_str()),
              0);
    ASSERT_EQ(::symlink(hostPath("/data/secret_dir").c_str(),
                        hostPath(std::string(kSource) + "linkdir").c_str()),
              0);
    std::string error;
    ASSERT_TRUE(zipFilesInDirectory(kSource, kZip, "pw", error));
    // The linked folder must not even leave a folder entry behind.
    EXPECT_EQ(vdtest::entryNames(archive("pw")), (std::vector<std::string>{"log.txt"}));
}

TEST_F(ZipWriterTest, AMissingFolderFailsButLeavesAClosedArchive) {
    std::string error = "untouched";
    // The first item of the walk reports the folder as not opened, which ends zipFilesRecursive
    // with false. zipFilesInDirectory still closes the archive after that, so the file on disk is
    // a valid one without entries.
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

    // The first case fails for want of the parent folder; here the folder exists and the open
    // itself is refused.
    host::testing::failCall(host::FileOp::Open, kZip, EACCES);
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(error, std::string("Could not create zip file at ") + kZip);
    // The failed attempt must not leave a file at the archive path.
    EXPECT_FALSE(exists(kZip));
}

TEST_F(ZipWriterTest, AnUnreadableFileStopsTheWalk) {
    for (const char* name : {"one.log", "two.log", "three.log"}) {
        writeFile(std::string(kSource) + name, name);
        // The walk's paths join the folder and the name with one more "/".
        host::testing::failCall(host::FileOp::Open, std::string(kSource) + "/" + name, EACCES);
    }
    std::string error = "untouched";
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(logCount("E vestrad: Could not open file to compute CRC32: /sdcard/src//"), 1u);
    EXPECT_EQ(logCount("E vestrad: Could not open source file: /sdcard/src//"), 1u);
    // No entry is begun for a file that cannot be read: the closed archive
    // holds nothing that would not open.
    vdtest::ZipArchive zip = archive("pw");
    ASSERT_TRUE(zip.opened);
    EXPECT_TRUE(zip.entries.empty());
}

TEST_F(ZipWriterTest, WritesThatFailOnAFullDiskFailTheArchive) {
    // Files of this process may not grow past 100 KB: writes beyond fail as
    // on a full disk (the log stays far below).
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    struct rlimit small = limit;
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Entries that fit, and a central directory written at the close that
    // does not.
    for (int i = 0; i < 1000; ++i)
        writeFile(std::string(kSource) + "empty_log_" + std::to_string(10000 + i), "");
    std::string error;
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_TRUE(logHas(std::string("E vestrad: Could not finish zip file at ") + kZip + "\n"));
    // A file entry whose data does not fit.
    vdtest::removeTree(hostPath(kSource));
    writeFile("/sdcard/src/a.log", vdtest::noise(200 * 1024));
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_TRUE(logHas("E vestrad: Could not write to zip file for: a.log\n"));
    setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(ZipWriterTest, NothingPlantedAtTheArchivePathIsWrittenThrough) {
    writeFile("/sdcard/src/a.log", "data");
    writeFile("/data/precious.txt", "keep me");
    // The link leads to an existing file, which a plain open for writing would truncate.
    ASSERT_EQ(symlink(hostPath("/data/precious.txt").c_str(), hostPath(kZip).c_str()), 0);
    std::string error;
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(error, std::string("Could not create zip file at ") + kZip);
    // This message comes from the ELOOP branch of openThroughHost and tells a refused link from
    // other failures to create the archive.
    EXPECT_TRUE(logHas(std::string("E vestrad: Symbolic link not followed: ") + kZip + "\n"));
    EXPECT_EQ(readFile("/data/precious.txt"), "keep me");
    // A FIFO there fails at once instead of waiting for a reader.
    ASSERT_EQ(::unlink(hostPath(kZip).c_str()), 0);
    // No process reads from this pipe, so an ordinary open for writing would block and hang the
    // test.
    ASSERT_EQ(mkfifo(hostPath(kZip).c_str(), 0600), 0);
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_EQ(error, std::string("Could not create zip file at ") + kZip);
}

TEST_F(ZipWriterTest, ASourceFolderThatIsALinkIsNotFollowed) {
    writeFile("/data/secret/x.txt", "not for the archive");
    makeDirs("/sdcard");
    vdtest::removeTree(hostPath(kSource));
    // SetUp made a real folder here, which had to go before the link could take its place. The
    // writer is given the path with a trailing slash, where a plain open resolves the link even
    // with O_NOFOLLOW; the link must be refused all the same.
    ASSERT_EQ(symlink(hostPath("/data/secret").c_str(), hostPath("/sdcard/src").c_str()), 0);
    std::string error;
    EXPECT_FALSE(zipFilesInDirectory(kSource, kZip, "pw", error));
    EXPECT_TRUE(logHas(std::string("E vestrad: Could not open directory: ") + kSource + "\n"));
    EXPECT_TRUE(archive("pw").entries.empty());
}

// Log-like text: lines with counters and a few varying words, so deflate
// finds matches near and far as in real logs.
std::string logLines(size_t size, unsigned seed) {
    static const char* const kWords[] = {"wlan0",           "connected", "scan",     "rssi",
                                         "ActivityManager", "Displayed", "GC freed", "binder",
                                         "timeout",         "ok"};
    std::string text;
    // The seed fixes the whole text, so files made with different seeds differ while a run stays
    // repeatable.
    unsigned state = seed;
    for (unsigned line = 0; text.size() < size; ++line) {
        state = state * 1103515245u + 12345u;
        char head[96];
        snprintf(head, sizeof(head), "01-31 23:59:%02u.%03u %5u %5u I tag%u: ", line % 60,
                 line % 1000, 1000 + state % 50, 2000 + (state >> 8) % 90, (state >> 4) % 17);
        text += head;
        // Between 4 and 9 words a line. The shift below is then at most 8 * 3 = 24 bits, within
        // the 32 of the state.
        for (unsigned w = 0; w < 4 + (state >> 12) % 6; ++w) {
            text += kWords[(state >> (w * 3)) % 10];
            text += ' ';
        }
        text += std::to_string(state % 100000) + "\n";
    }
    // Cuts the last line wherever the size falls, so callers can land exactly on a piece boundary
    // or one byte past it.
    text.resize(size);
    return text;
}

// The archive's entries in the order the walk must give them: listing order,
// a folder's entry before its contents, links and other kinds left out.
std::vector<std::string> walkOrder(const std::string& hostFolder, const std::string& prefix) {
    // Gives the expected order only while the folders stay unchanged, since the writer's walk and
    // this one must see the same listing. A folder that cannot be opened yields no names.
    std::vector<std::string> names;
    DIR* dir = ::opendir(hostFolder.c_str());
    if (dir == nullptr)
        return names;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // lstat describes the link itself, so a link is neither folder nor regular file here and
        // drops out.
        if (::lstat((hostFolder + "/" + name).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            names.push_back(prefix + name + "/");
            // Descending right after the folder's own name puts its contents ahead of its next
            // sibling.
            for (const std::string& inner : walkOrder(hostFolder + "/" + name, prefix + name + "/"))
                names.push_back(inner);
        } else if (S_ISREG(st.st_mode)) {
            names.push_back(prefix + name);
        }
    }
    ::closedir(dir);
    return names;
}

// Splits at newlines without an empty string for the final one: "a\nb\n" gives "a" and "b". Empty
// lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

class ParallelArchiveTest : public ZipWriterTest {
  protected:
    // Checks the archive with the unzip tool: it passes the test of every
    // entry (and fails it with another password), lists the entries in
    // `order`, and gives each file's bytes.
    void checkWithUnzip(const std::vector<std::string>& order,
                        const std::map<std::string, std::string>& contents) {
        std::string zip = hostPath(kZip);
        std::string out;
        EXPECT_EQ(vdtest::runUnzip({"-P", "pw", "-tq", zip}, out), 0) << out;
        if (!contents.empty()) {
            EXPECT_NE(vdtest::runUnzip({"-P", "wrong", "-tq", zip}, out), 0) << out;
        }
        ASSERT_EQ(vdtest::runUnzip({"-Z1", zip}, out), 0) << out;
        EXPECT_EQ(lines(out), order);
        std::string dest = hostPath("/sdcard/unpacked");
        ASSERT_EQ(vdtest::runUnzip({"-P", "pw", "-q", zip, "-d", dest}, out), 0) << out;
        for (const auto& file : contents) {
            std::ifstream in(dest + "/" + file.first, std::ios::binary);
            std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(got.size(), file.second.size()) << file.first;
            EXPECT_TRUE(got == file.second) << file.first;
        }
    }
};

TEST_F(ParallelArchiveTest, EveryEntryIsThereInOrderWithItsBytes) {
    std::map<std::string, std::string> contents = {
            {"empty.log", ""},
            {"logcat/logcat_main.log", logLines(3 * vd::kPackBlock + 12345, 1)},
            {"logcat/logcat_main.log.1", logLines(vd::kPackBlock, 2)},  // exactly one piece
            {"logcat/logcat_main.log.2", logLines(vd::kPackBlock + 1, 3)},
            {"qxdm/raw.qmdl", vdtest::noise(2 * vd::kPackBlock + 7)},
            {"qxdm/deep/er/empty.bin", ""},
    };
    for (int i = 0; i < 150; ++i) {
        std::string name = "anr/trace_" + std::to_string(i) + ".txt";
        contents[name] = logLines(100 + 997 * static_cast<size_t>(i), 10 + i);
    }
    for (const auto& file : contents)
        writeFile(std::string(kSource) + file.first, file.second);
    makeDirs(std::string(kSource) + "tombstones");
    std::string error;
    ASSERT_TRUE(zipFilesInDirectory(kSource, kZip, "pw", error));

    std::vector<std::string> order = walkOrder(hostPath(kSource), "");
    ASSERT_EQ(order.size(), contents.size() + 6);  // and logcat/, qxdm/, qxdm/deep/ ... anr/
    checkWithUnzip(order, contents);
    // The entries' own records, read apart from the tool.
    vdtest::ZipArchive zip = archive("pw");
    EXPECT_EQ(vdtest::entryNames(zip), order);
    for (const vdtest::ZipEntry& e : zip.entries) {
        EXPECT_TRUE(e.intact) << e.name;
        EXPECT_EQ(e.flag, e.name.back() == '/' ? 0x0000u : 0x0001u) << e.name;
    }
    EXPECT_FALSE(logHas("File changed while it was archived"));
}

TEST_F(ParallelArchiveTest, TheSizeStaysWithinOnePercentOfOneDeflate) {
    std::string text = logLines(24 * vd::kPackBlock + 999, 7);
    writeFile("/sdcard/src/big.log", text);
    std::string error;
    ASSERT_TRUE(zipFilesInDirectory(kSource, kZip, "pw", error));
    // One raw deflate of the whole file at the pieces' level, as a one-thread
    // archiver makes it.
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(vd::kDeflateLevel);
    ASSERT_NE(compressor, nullptr);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(compressor, text.size()));
    double single = static_cast<double>(libdeflate_deflate_compress(
            compressor, text.data(), text.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    ASSERT_GT(single, 0);

    unzFile zip = unzOpen(hostPath(kZip).c_str());
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
    unz_file_info info;
    ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
    unzClose(zip);
    double packed = static_cast<double>(info.compressed_size) - 12;  // the encryption header
    EXPECT_LE(packed, single * 1.01) << packed << " against " << single;
    EXPECT_EQ(info.uncompressed_size, text.size());
    checkWithUnzip({"big.log"}, {{"big.log", text}});
}

TEST_F(ParallelArchiveTest, AFileThatGrowsWhileItIsPackedIsStoredAsItWasOpened) {
    // 40 pieces, 10,485,760 bytes, keep the packing busy while the other thread appends.
    const std::string start = logLines(40 * vd::kPackBlock, 3);
    writeFile("/sdcard/src/growing.log", start);
    writeFile("/sdcard/src/other.log", "other");
    std::atomic<bool> packed{false};
    std::string path = hostPath("/sdcard/src/growing.log");
    std::thread writer([&] {
        // O_APPEND puts each write at the end, so bytes already in the file never change and what
        // is stored must be a prefix of the final file.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        std::string more = logLines(4096, 9);
        while (fd >= 0 && !packed.load()) {
            if (::write(fd, more.data(), more.size()) < 0)
                break;
        }
        if (fd >= 0)
            ::close(fd);
    });
    std::string error;
    bool ok = zipFilesInDirectory(kSource, kZip, "pw", error);
    // The thread is stopped and joined before the first assertion can leave the test: destroying a
    // std::thread that is still joinable terminates the process.
    packed = true;
    writer.join();
    ASSERT_TRUE(ok);
    std::ifstream in(path, std::ios::binary);
    std::string grown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    vdtest::ZipArchive zip = archive("pw");
    ASSERT_EQ(zip.entries.size(), 2u);
    for (const vdtest::ZipEntry& e : zip.entries) {
        EXPECT_TRUE(e.intact) << e.name;
        if (e.name != "growing.log")
            continue;
        // Appending may begin before the walk opens the file, so the stored size can exceed the
        // starting size but never fall below it.
        EXPECT_GE(e.content.size(), start.size());
        EXPECT_TRUE(e.content == grown.substr(0, e.content.size()));
        // The size at opening is not known in advance, so the content read back serves as the
        // expectation for the unzip tool, once the prefix check above has tied it to the file.
        std::map<std::string, std::string> expected = {{"growing.log", e.content},
                                                       {"other.log", "other"}};
        checkWithUnzip(walkOrder(hostPath(kSource), ""), expected);
    }
    // Growth does not count as a change, because only the size found at opening is measured and
    // stored.
    EXPECT_FALSE(logHas("File changed while it was archived"));
}

TEST_F(ZipWriterTest, Crc32OfTheFileBytes) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{8192}, size_t{8193}, size_t{50000}}) {
        std::string data = vdtest::noise(size);
        writeFile("/sdcard/f.bin", data);
        EXPECT_EQ(computeCRC32("/sdcard/f.bin"), crcOf(data)) << size;
    }
    EXPECT_EQ(computeCRC32("/sdcard/none.bin"), 0u);
    EXPECT_TRUE(logHas("E vestrad: Could not open file to compute CRC32: /sdcard/none.bin\n"));
}

}  // namespace
