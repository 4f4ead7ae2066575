// Runs build/bin/vestrad as a child process on a device root.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vdtest {

struct DaemonOptions {
    std::string root;                // VESTRAD_DEVICE_ROOT
    std::string timeScale = "0.01";  // VESTRAD_TIME_SCALE; empty: unset
    std::vector<std::pair<std::string, std::string>> environment;  // more variables
    // Run as this user (its group, no other groups) when set; see other_user.h
    // for making the program reachable to it.
    uid_t uid = static_cast<uid_t>(-1);
    std::string program;                 // default: the build's bin/vestrad
    std::vector<std::string> arguments;  // after the program's name
    std::string stderrPath;              // default: /dev/null (the log has every line)
    std::string stdoutPath;              // default: /dev/null
};

class DaemonProcess {
  public:
    explicit DaemonProcess(DaemonOptions options);
    // Kills and reaps a daemon that is still running.
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Forks and execs the daemon; false when it cannot be started.
    bool start();
    pid_t pid() const { return pid_; }

    // Polls `condition` until it holds (true) or the deadline passes, or the
    // daemon has ended (false).
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits until the device log holds `text`.
    bool waitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for the daemon to end; false at the deadline. `status` is the
    // waitpid status.
    bool waitForExit(int& status, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // True while the daemon runs (reaps it when it has ended).
    bool running();
    // Sends `signal` and reaps the daemon; returns the waitpid status.
    int kill(int signal = 9);

    // The device log written so far.
    std::string log() const;

  private:
    bool reap(bool block);

    DaemonOptions options_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// The daemon of the build tree.
std::string daemonPath();

}  // namespace vdtest
