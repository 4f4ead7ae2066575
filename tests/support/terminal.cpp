/*
 * Forks a child on a new pseudo-terminal and plays the person at the other end through the master
 * side. One loop collects output, types the input once the prompt has appeared, and ends when the
 * terminal closes or the time is up; the child is reaped after that.
 */
#include "tests/support/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace vdtest {

TerminalResult runOnTerminal(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, const std::string& prompt,
                             const std::string& input) {
    TerminalResult result;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return result;
    if (pid == 0) {
        // putenv keeps the pointer instead of copying, which works because env's strings live
        // until execv.
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // With neither prompt nor input there is nothing to type. With input alone, the first pass of
    // the loop writes it.
    bool typed = input.empty() && prompt.empty();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        if (!typed && (prompt.empty() || result.output.find(prompt) != std::string::npos)) {
            if (write(master, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
                break;
            typed = true;
        }
        struct pollfd p = {master, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
        if (left <= 0) {
            // The killed child is reaped below and yields status -1.
            kill(pid, SIGKILL);
            break;
        }
        // A timeout or an interrupted poll goes round again, where the fixed deadline decides.
        if (poll(&p, 1, left) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof(buffer));
        if (n <= 0)
            break;  // the child closed the terminal (EIO)
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    // Repeats when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace vdtest
