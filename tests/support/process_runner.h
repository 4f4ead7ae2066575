// Running programs as child processes in tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vdtest {

struct ProcessResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs argv[0] (a host path) with the current environment plus `env`
// ("NAME=value" sets, "-NAME" unsets), feeding it no input, and waits.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

// A program of the build tree's bin/ folder.
std::string toolPath(const std::string& name);

// A child that keeps running; its standard output is collected.
class BackgroundProcess {
  public:
    BackgroundProcess(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {});
    ~BackgroundProcess();
    pid_t pid() const { return pid_; }
    // Waits until the collected output contains `text` (false after `timeoutMs`).
    bool waitForOutput(const std::string& text, int timeoutMs);
    const std::string& output() const { return out_; }
    // Sends `sig` and reaps the child; returns the wait status.
    int stop(int sig = 15);
    // Waits until the child ends by itself and reaps it; returns the wait
    // status, or -1 when it still runs after `timeoutMs` (stop() ends it).
    int wait(int timeoutMs);

  private:
    void drain(int timeoutMs);
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string out_;
};

}  // namespace vdtest
