/*
 * Starts a program as a child process with a chosen environment, user and output files, and
 * follows it to its end. start prepares every string and then forks. waitpid is called in reap
 * alone, which running, waitForExit and kill go through, so the status is collected once and kept
 * in status_. The waiting methods poll at a short interval against a steady clock, which changes
 * of the wall clock do not disturb.
 */
#include "tests/support/daemon_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/device_root_fixture.h"
#include "tests/support/other_user.h"

extern char** environ;

namespace vdtest {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(2);

// True when entry, a "NAME=value" string, sets a name that is also in values. The equals sign is
// part of the comparison, so the name "A" matches "A=1" but not "AB=1".
bool replaced(const std::string& entry,
              const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& value : values) {
        if (entry.compare(0, value.first.size() + 1, value.first + "=") == 0)
            return true;
    }
    return false;
}
}  // namespace

std::string daemonPath() {
    return buildDir() + "/bin/vestrad";
}

DaemonProcess::DaemonProcess(DaemonOptions options) : options_(std::move(options)) {
    if (options_.program.empty())
        options_.program = daemonPath();
}

DaemonProcess::~DaemonProcess() {
    if (pid_ > 0 && !reaped_)
        kill();
}

bool DaemonProcess::start() {
    std::vector<std::pair<std::string, std::string>> values = options_.environment;
    values.emplace_back("VESTRAD_DEVICE_ROOT", options_.root);
    if (!options_.timeScale.empty())
        values.emplace_back("VESTRAD_TIME_SCALE", options_.timeScale);

    // Everything is prepared before fork: the child only calls async-signal-
    // safe functions.
    std::vector<std::string> env;
    // Inherited variables that get a new value are left out, so the child does not see two entries
    // for one name. An empty timeScale also drops an inherited VESTRAD_TIME_SCALE; 19 is the
    // length of that name with its equals sign.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool unsetScale =
                options_.timeScale.empty() && strncmp(*entry, "VESTRAD_TIME_SCALE=", 19) == 0;
        if (!replaced(*entry, values) && !unsetScale)
            env.push_back(*entry);
    }
    for (const auto& value : values)
        env.push_back(value.first + "=" + value.second);
    // These pointers refer into the strings of env, so env must not change from here until execve.
    // The same holds for argv with program and words.
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string program = options_.program;
    std::vector<std::string> words = options_.arguments;
    std::vector<char*> argv = {&program[0]};
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::string errPath = options_.stderrPath.empty() ? "/dev/null" : options_.stderrPath;
    std::string outPath = options_.stdoutPath.empty() ? "/dev/null" : options_.stdoutPath;
    pid_t parent = getpid();

    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // The kernel kills the child when its parent ends. A parent that ended before this call
        // would cause no signal, so the parent's id is compared afterwards with the one taken
        // before the fork.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        // The output files are opened before the change of user, so the child can write to them
        // even where the new user could not open them.
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0)
            dup2(null, 0);
        if (out >= 0)
            dup2(out, 1);
        // Numbers 0 to 2 stay open, since open can return one of them when the parent had a
        // standard stream closed.
        for (int fd : {null, out})
            if (fd > 2)
                close(fd);
        if (err >= 0)
            dup2(err, 2);
        if (options_.uid != static_cast<uid_t>(-1)) {
            if (!becomeUser(options_.uid))
                _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. start has already returned true in the parent by then,
        // so a failed launch shows as exit status 127, and a failed change of user as 126.
        _exit(127);
    }
    reaped_ = false;
    return true;
}

bool DaemonProcess::reap(bool block) {
    // A process that was not started counts as ended. After a successful reap the pid may belong
    // to another process, so it is not waited for again.
    if (pid_ <= 0 || reaped_)
        return true;
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        reaped_ = true;
        status_ = status;
        return true;
    }
    return false;
}

bool DaemonProcess::running() {
    return pid_ > 0 && !reap(false);
}

bool DaemonProcess::waitFor(const std::function<bool()>& condition,
                            std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (condition())
            return true;
        // The condition is tried once more, because it may have come true between the last check
        // and the end of the process or the deadline.
        if (!running() || std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(kPollInterval);
    }
}

bool DaemonProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    return waitFor([&] { return log().find(text) != std::string::npos; }, timeout);
}

bool DaemonProcess::waitForExit(int& status, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
    status = status_;
    return true;
}

// Sends nothing once the process has been reaped and returns the stored status, which is 0 if no
// process was ever started.
int DaemonProcess::kill(int signal) {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
        reap(true);
    }
    return status_;
}

std::string DaemonProcess::log() const {
    // The log is a ring of two files: the previous one first.
    std::stringstream text;
    for (const char* file : {"/dev/log/main.1", "/dev/log/main"}) {
        std::ifstream in(options_.root + file, std::ios::binary);
        if (in)
            text << in.rdbuf();
    }
    return text.str();
}

}  // namespace vdtest
