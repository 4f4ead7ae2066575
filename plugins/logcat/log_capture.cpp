#include "plugins/logcat/log_capture.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "plugins/logcat/rotating_log.h"

extern char** environ;

namespace vdlogcat {

const char kLogFileName[] = "logcat_main.log";

namespace {

constexpr char kTool[] = "logcat";
constexpr size_t kReadSize = 64 * 1024;

// The tool as a program on PATH, which starts with the device's
// "/system/bin"; empty when there is none.
std::string findTool() {
    const char* value = getenv("PATH");
    std::string path = value != nullptr ? value : "";
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find(':', at);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = end > at ? path.substr(at, end - at) : ".";
        std::string program = folder + "/" + kTool;
        if (access(program.c_str(), X_OK) == 0)
            return program;
        at = end + 1;
    }
    return "";
}

}  // namespace

LogCapture::~LogCapture() {
    stop();
}

void LogCapture::start(const Settings& settings) {
    vd::LockGuard<vd::Mutex> lock(lifecycle_);
    stopLocked();
    {
        vd::LockGuard<vd::Mutex> state(state_);
        ending_ = false;
        ended_ = false;
    }
    try {
        thread_ = std::thread(&LogCapture::run, this, settings);
    } catch (const std::system_error&) {
        markEnded();
    }
}

void LogCapture::requestEnd() {
    vd::LockGuard<vd::Mutex> lock(state_);
    ending_ = true;
    // The tool leads a process group of its own.
    if (child_ > 0 && kill(-child_, SIGKILL) != 0)
        kill(child_, SIGKILL);
}

void LogCapture::stop() {
    vd::LockGuard<vd::Mutex> lock(lifecycle_);
    stopLocked();
}

void LogCapture::stopLocked() {
    requestEnd();
    if (thread_.joinable())
        thread_.join();
}

bool LogCapture::streamEnded() const {
    vd::LockGuard<vd::Mutex> lock(state_);
    return ended_;
}

void LogCapture::markEnded() {
    vd::LockGuard<vd::Mutex> lock(state_);
    if (!ending_)
        ended_ = true;
}

pid_t LogCapture::spawn(const Settings& settings, int output) {
    // Everything the child needs is made before fork: in a threaded process
    // the child may only make async-signal-safe calls until it execs.
    std::string tool = findTool();
    if (tool.empty())
        return -1;
    std::vector<std::string> args = {kTool, "-f"};
    args.insert(args.end(), settings.filter.begin(), settings.filter.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    char** envp = environ;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // The host's null device, which is the device's as well.
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return -1;
    pid_t parent = getpid();

    pid_t pid = -1;
    {
        // Held across fork, so that requestEnd either keeps the child from
        // being made or finds its id.
        vd::LockGuard<vd::Mutex> lock(state_);
        if (!ending_) {
            pid = fork();
            if (pid == 0) {
                // Killed when the forking thread ends. That is the capture
                // thread, which outlives the child unless the daemon dies.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent)
                    _exit(127);
                setpgid(0, 0);
                signal(SIGPIPE, SIG_DFL);
                sigprocmask(SIG_SETMASK, &noSignals, nullptr);
                if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0)
                    _exit(127);
                execve(tool.c_str(), argv.data(), envp);
                _exit(127);
            }
            if (pid > 0) {
                setpgid(pid, pid);
                child_ = pid;
            }
        }
    }
    close(input);
    return pid;
}

void LogCapture::run(Settings settings) {
    RotatingLog log(settings.folder, kLogFileName,
                    static_cast<size_t>(settings.fileSizeMb) * 1024 * 1024, settings.fileCount);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        markEnded();
        return;
    }
    pid_t pid = spawn(settings, pipeFds[1]);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        markEnded();
        return;
    }

    // Lines are written as they come and synced at least once per interval.
    const auto interval = std::chrono::seconds(settings.intervalSeconds);
    auto lastSync = std::chrono::steady_clock::now();
    std::vector<char> buffer(kReadSize);
    for (;;) {
        struct pollfd ready = {pipeFds[0], POLLIN, 0};
        int n = poll(&ready, 1, settings.intervalSeconds * 1000);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0) {
            ssize_t got = read(pipeFds[0], buffer.data(), buffer.size());
            if (got == 0 || (got < 0 && errno != EINTR))
                break;  // the end of the stream
            if (got > 0)
                log.append(buffer.data(), static_cast<size_t>(got));
        }
        auto now = std::chrono::steady_clock::now();
        if (now - lastSync >= interval) {
            log.sync();
            lastSync = now;
        }
    }
    close(pipeFds[0]);
    log.finish();
    log.sync();

    // Waits for the child's end without reaping it, so that its id stays
    // reserved until child_ no longer holds it.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    vd::LockGuard<vd::Mutex> lock(state_);
    if (!ending_)
        ended_ = true;
    child_ = -1;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace vdlogcat
