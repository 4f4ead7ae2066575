#include "host/files_at.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host/safe_files.h"
#include "tests/support/device_root_fixture.h"

namespace {

class FilesAt : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        writeFile("/sdcard/Tarvik/real.txt", "x");
        writeFile("/sdcard/Tarvik/target.txt", "linked");
        makeDirs("/sdcard/Tarvik/folder");
        ASSERT_EQ(::mkfifo(hostPath("/sdcard/Tarvik/fifo").c_str(), 0666), 0);
        ASSERT_EQ(::symlink(hostPath("/sdcard/Tarvik/target.txt").c_str(),
                            hostPath("/sdcard/Tarvik/link").c_str()),
                  0);
    }
};

// A descriptor handed out is blocking again: it was opened without blocking
// only so that a FIFO is refused instead of waited on.
void expectBlocking(int fd, const char* what) {
    int flags = ::fcntl(fd, F_GETFL);
    ASSERT_GE(flags, 0) << what;
    EXPECT_EQ(flags & O_NONBLOCK, 0) << what;
}

// Each call keeps its own error for a folder: the walks' opens say EINVAL
// for anything that is not a regular file, the storage reads EISDIR.
TEST_F(FilesAt, RegularFileOpensRefuseOtherKindsWithoutBlocking) {
    struct Case {
        const char* name;
        int atErr;    // openRegularFileAt; 0: opens
        int safeErr;  // host::openRegularFile
    } cases[] = {
            {"real.txt", 0, 0},     {"folder", EINVAL, EISDIR},  {"fifo", EINVAL, EINVAL},
            {"link", ELOOP, ELOOP}, {"missing", ENOENT, ENOENT},
    };
    int dir = ::open(hostPath("/sdcard/Tarvik").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (const Case& c : cases) {
        std::string path = std::string("/sdcard/Tarvik/") + c.name;
        errno = 0;
        int at = host::openRegularFileAt(dir, c.name, path.c_str());
        EXPECT_EQ(at >= 0 ? 0 : errno, c.atErr) << path << ": " << strerror(errno);
        errno = 0;
        int safe = host::openRegularFile(path.c_str());
        EXPECT_EQ(safe >= 0 ? 0 : errno, c.safeErr) << path << ": " << strerror(errno);
        for (int fd : {at, safe}) {
            if (fd >= 0) {
                expectBlocking(fd, c.name);
                ::close(fd);
            }
        }
    }
    ::close(dir);
}

TEST_F(FilesAt, CreatingARegularFileRefusesALinkAFifoAndAFolder) {
    // A FIFO that someone reads opens for writing, and is refused then.
    ASSERT_EQ(::mkfifo(hostPath("/sdcard/Tarvik/read_fifo.txt").c_str(), 0666), 0);
    int reader = ::open(hostPath("/sdcard/Tarvik/read_fifo.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    struct Case {
        const char* path;
        int err;  // 0: created, empty
    } cases[] = {
            {"/sdcard/Tarvik/real.txt", 0},
            {"/sdcard/Tarvik/new.txt", 0},
            {"/sdcard/Tarvik/read_fifo.txt", EINVAL},
            {"/sdcard/Tarvik/fifo", ENXIO},  // no reader: the open itself fails, never waits
            {"/sdcard/Tarvik/link", ELOOP},
            {"/sdcard/Tarvik/folder", EISDIR},
    };
    for (const Case& c : cases) {
        errno = 0;
        int fd = host::createRegularFile(c.path, 0644);
        EXPECT_EQ(fd >= 0 ? 0 : errno, c.err) << c.path << ": " << strerror(errno);
        if (fd >= 0) {
            expectBlocking(fd, c.path);
            ::close(fd);
            EXPECT_EQ(readFile(c.path), "") << c.path;
        }
    }
    ::close(reader);
    EXPECT_EQ(readFile("/sdcard/Tarvik/target.txt"), "linked") << "nothing written through a link";
    struct stat st;
    ASSERT_EQ(::lstat(hostPath("/sdcard/Tarvik/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A link where a folder is asked for is named as a link, not as "not a
// folder".
TEST_F(FilesAt, AFolderLinkIsRefusedAsALink) {
    ASSERT_EQ(::symlink(hostPath("/sdcard/Tarvik/folder").c_str(),
                        hostPath("/sdcard/Tarvik/folder_link").c_str()),
              0);
    errno = 0;
    EXPECT_EQ(host::openFolder("/sdcard/Tarvik/folder_link/"), nullptr);
    EXPECT_EQ(errno, ELOOP);
    int dir = ::open(hostPath("/sdcard/Tarvik").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    errno = 0;
    EXPECT_EQ(host::openFolderAt(dir, "folder_link", "/sdcard/Tarvik/folder_link"), nullptr);
    EXPECT_EQ(errno, ELOOP);
    errno = 0;
    EXPECT_EQ(host::openFolderAt(dir, "real.txt", "/sdcard/Tarvik/real.txt"), nullptr);
    EXPECT_EQ(errno, ENOTDIR) << "a file where a folder is asked for";
    ::close(dir);
}

}  // namespace
