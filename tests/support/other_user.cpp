/*
 * Lets a test check file modes as an unprivileged user, even when the tests run as root. A program
 * is first copied into the device root; a forked child then switches user, tries the path and
 * sends its errno back through a pipe, because a process that gave up root could not return to it.
 */
#include "tests/support/other_user.h"

#include <errno.h>
#include <grp.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace vdtest {

namespace {
constexpr uid_t kNobody = 65534;
}  // namespace

uid_t otherUser() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

bool becomeUser(uid_t user) {
    // Root keeps its supplementary groups across setuid; without dropping
    // them the other user would still read what group root may read.
    if (::geteuid() == 0 && ::setgroups(0, nullptr) != 0)
        return false;
    // The group changes first: after setuid the process may no longer change it.
    return ::setgid(user) == 0 && ::setuid(user) == 0;
}

std::string copyIntoRoot(const std::string& root, const std::string& from) {
    std::string folder = root + "/test-bin";
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return "";
    // The source needs a slash, which stays in the name: "/a/b/tool" becomes root +
    // "/test-bin/tool".
    std::string to = folder + from.substr(from.rfind('/'));
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!in || !out || !(out << in.rdbuf()))
        return "";
    // Closing flushes the last bytes, so a failed write shows in the check below.
    out.close();
    // mkdir's mode is cut by the umask and an existing folder keeps its own, so both modes are set
    // explicitly.
    if (!out || ::chmod(folder.c_str(), 0755) != 0 || ::chmod(to.c_str(), 0755) != 0)
        return "";
    return to;
}

std::string unreachableBy(uid_t user, const std::string& path) {
    int result[2];
    if (::pipe(result) != 0)
        return std::string("cannot test what user ") + std::to_string(user) +
               " reaches: " + strerror(errno);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(result[0]);
        int error = !becomeUser(user) ? errno : ::access(path.c_str(), X_OK) != 0 ? errno : 0;
        ssize_t written = ::write(result[1], &error, sizeof(error));
        ::_exit(written == sizeof(error) ? 0 : 1);
    }
    ::close(result[1]);
    // Stays in force when the fork fails or the child sends nothing.
    int error = EIO;
    bool got = child > 0 && ::read(result[0], &error, sizeof(error)) == sizeof(error);
    ::close(result[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    if (got && error == 0)
        return "";
    return "user " + std::to_string(user) + " cannot run " + path + ": " +
           strerror(got ? error : EIO);
}

}  // namespace vdtest
