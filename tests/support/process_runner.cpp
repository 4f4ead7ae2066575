/*
 * Starts programs with fork and execv and collects what they write through pipes. runProcess reads
 * both pipes to their end and then reaps the child, while BackgroundProcess leaves its child
 * running and reads its output only while a method waits. Both go through execChild, which applies
 * the environment changes and gives the child /dev/null as input. In BackgroundProcess a positive
 * pid_ stands for a child not yet reaped; stop and wait reset it to -1, so that a process number
 * the system may have reused is not signalled later.
 */
#include "tests/support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/device_root_fixture.h"

namespace vdtest {

namespace {

// Monotonic time, so setting the wall clock moves no deadline. 2 s and 5,600,000 ns give 2005.
long long nowMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

[[noreturn]] void execChild(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env) {
    for (const auto& e : env) {
        if (!e.empty() && e[0] == '-') {
            unsetenv(e.c_str() + 1);
            continue;
        }
        // Splits at the first '=': "A=b=c" sets A to "b=c". An entry without '=' is skipped.
        size_t eq = e.find('=');
        if (eq == std::string::npos)
            continue;
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The pointers refer to argv's own strings, which live until execv replaces the process; execv
    // finds the end of the list by the null pointer.
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0)
        dup2(devnull, STDIN_FILENO);
    execv(args[0], args.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and buffered output
    // inherited from the parent; 127 is the shell's code for a command not found.
    _exit(127);
}

void readAll(int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    // Ends at end of file (0) or on an error (-1), which includes an empty non-blocking pipe.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        into.append(buf, static_cast<size_t>(n));
}

}  // namespace

std::string toolPath(const std::string& name) {
    return buildDir() + "/bin/" + name;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
    ProcessResult result;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        execChild(argv, env);
    }
    // The parent's write ends must go: while one is open, the pipes never report their end and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    // Read both pipes without deadlocking on a full one.
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open_ = 2;
    while (open_ > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished pipe no longer wakes the
                // loop.
                fds[i].fd = -1;
                --open_;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
    int out[2];
    if (pipe(out) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execChild(argv, env);
    }
    close(out[1]);
    outFd_ = out[0];
    // Without this, readAll would block in drain once the pipe is empty, far beyond the timeout.
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0)
        stop(SIGKILL);
    if (outFd_ >= 0)
        close(outFd_);
}

void BackgroundProcess::drain(int timeoutMs) {
    struct pollfd pfd = {outFd_, POLLIN, 0};
    if (poll(&pfd, 1, timeoutMs) > 0)
        readAll(outFd_, out_);
}

// Searches all output since the start, so text that was collected earlier matches at once, even
// with a timeout of 0.
bool BackgroundProcess::waitForOutput(const std::string& text, int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    while (out_.find(text) == std::string::npos) {
        long long left = deadline - nowMs();
        if (left <= 0)
            return false;
        drain(static_cast<int>(left));
    }
    return true;
}

int BackgroundProcess::wait(int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    while (pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // The pipe can still hold the child's last output after its end.
            drain(0);
            // The raw wait status, not the exit code as in runProcess: on Linux exit code 3 comes
            // back as 768.
            return status;
        }
        long long left = deadline - nowMs();
        if (left <= 0)
            return -1;
        // Woken by its output, or by its end closing the pipe.
        drain(static_cast<int>(std::min<long long>(left, 100)));
    }
    return -1;
}

int BackgroundProcess::stop(int sig) {
    if (pid_ <= 0)
        return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

}  // namespace vdtest
