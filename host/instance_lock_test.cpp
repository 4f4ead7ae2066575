#include "host/instance_lock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

constexpr char kLock[] = "/dev/locks/test.lock";

class InstanceLock : public vdtest::DeviceRootTest {
  protected:
    // Forks a child that takes the lock and then, when `forkKeeper` is set,
    // forks a grandchild that outlives it; the child stays until stopHolder.
    // Returns the child's pid once it holds the lock, -1 when it failed.
    pid_t startHolder(bool forkKeeper = false) {
        int ready[2];
        for (int fd : {release_[0], release_[1], keeperDone_[0], keeperDone_[1]})
            ::close(fd);
        if (::pipe(ready) != 0 || ::pipe(release_) != 0 || ::pipe(keeperDone_) != 0)
            return -1;
        pid_t child = ::fork();
        if (child == 0) {
            char c = 'n';
            if (host::lockInstanceFile(kLock, nullptr) == 0)
                c = 'y';
            if (c == 'y' && forkKeeper) {
                pid_t keeper = ::fork();
                if (keeper == 0) {
                    // Blocks until the test ends, long after its parent.
                    ::close(keeperDone_[1]);
                    ::_exit(::read(keeperDone_[0], &c, 1) >= 0 ? 0 : 1);
                }
                c = keeper > 0 ? 'y' : 'n';
            }
            if (::write(ready[1], &c, 1) != 1 || ::read(release_[0], &c, 1) < 0)
                ::_exit(1);
            ::_exit(0);
        }
        char c = 'n';
        bool held = child > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
        holder_ = child;
        return held ? child : -1;
    }
    // Lets the holder end and reaps it.
    void stopHolder() {
        if (holder_ <= 0)
            return;
        if (::write(release_[1], "x", 1) != 1)
            ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
        holder_ = -1;
    }
    void TearDown() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
        // Ends a keeper, if one was forked, and reaps it (this process is
        // its subreaper).
        for (int fd : {release_[0], release_[1], keeperDone_[0], keeperDone_[1]})
            ::close(fd);
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
        DeviceRootTest::TearDown();
    }

    pid_t holder_ = -1;
    int release_[2] = {-1, -1};
    int keeperDone_[2] = {-1, -1};
};

// The flags of this process's descriptor of the host file `path`; -1 when
// it has none.
int descriptorFlags(const std::string& path) {
    DIR* fds = ::opendir("/proc/self/fd");
    int flags = -1;
    while (struct dirent* entry = fds != nullptr ? ::readdir(fds) : nullptr) {
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        ssize_t n = ::readlink(link.c_str(), target, sizeof(target) - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            flags = ::fcntl(atoi(entry->d_name), F_GETFD);
    }
    if (fds != nullptr)
        ::closedir(fds);
    return flags;
}

TEST_F(InstanceLock, TheFirstTakerHoldsItAndWritesItsPid) {
    pid_t holder = -5;
    ASSERT_EQ(host::lockInstanceFile(kLock, &holder), 0) << strerror(errno);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(readFile(kLock), std::to_string(::getpid()) + "\n");
    // Kept open, and never passed on to a program the process runs.
    int flags = descriptorFlags(hostPath(kLock));
    ASSERT_NE(flags, -1);
    EXPECT_TRUE(flags & FD_CLOEXEC);
}

TEST_F(InstanceLock, ASecondProcessLearnsTheHoldersPid) {
    // A stale id from an earlier holder is replaced.
    writeFile(kLock, "99999999\n");
    pid_t child = startHolder();
    ASSERT_GT(child, 0);
    EXPECT_EQ(readFile(kLock), std::to_string(child) + "\n");
    pid_t holder = 0;
    errno = 0;
    EXPECT_EQ(host::lockInstanceFile(kLock, &holder), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(holder, child);
    // The failed attempt left the holder's id in place.
    EXPECT_EQ(readFile(kLock), std::to_string(child) + "\n");
}

TEST_F(InstanceLock, TheLockEndsWithItsHolder) {
    struct Case {
        const char* name;
        bool kill;
    } cases[] = {{"ends normally", false}, {"is killed", true}};
    for (const Case& c : cases) {
        pid_t child = startHolder();
        ASSERT_GT(child, 0) << c.name;
        ASSERT_EQ(host::lockInstanceFile(kLock, nullptr), -1) << c.name;
        if (c.kill) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            holder_ = -1;
        } else {
            stopHolder();
        }
        // Another child, since this process would hold it from now on.
        pid_t next = startHolder();
        EXPECT_GT(next, 0) << c.name;
        stopHolder();
    }
}

TEST_F(InstanceLock, AForkedChildOfTheHolderDoesNotKeepIt) {
    // The holder's own child (as a bug report or backup child is) is still
    // running when the holder ends; the lock is free all the same.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    ASSERT_GT(startHolder(/*forkKeeper=*/true), 0);
    stopHolder();
    pid_t holder = -5;
    EXPECT_EQ(host::lockInstanceFile(kLock, &holder), 0) << "held by " << holder;
}

TEST_F(InstanceLock, AFileThatCannotBeLockedIsAnErrorOfItsOwn) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& hostPath);
        int error;
    } cases[] = {
            {"a folder", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, EISDIR},
            {"a link", [](const std::string& p) { ::symlink("/tmp/elsewhere.lock", p.c_str()); },
             ELOOP},
    };
    makeDirs("/dev/locks");
    for (const Case& c : cases) {
        vdtest::removeTree(hostPath(kLock));
        ::unlink(hostPath(kLock).c_str());
        c.plant(hostPath(kLock));
        pid_t holder = -5;
        errno = 0;
        EXPECT_EQ(host::lockInstanceFile(kLock, &holder), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_EQ(holder, 0) << c.name;
    }
    EXPECT_EQ(::access("/tmp/elsewhere.lock", F_OK), -1);
}

}  // namespace
