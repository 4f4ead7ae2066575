#include "tool_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vdplugin {

namespace {
constexpr int kPipeSize = 1024 * 1024;
}  // namespace

std::string findOnPath(const std::string& tool) {
    const char* value = getenv("PATH");
    std::string path = value != nullptr ? value : "";
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find(':', at);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = end > at ? path.substr(at, end - at) : ".";
        std::string program = folder + "/" + tool;
        if (access(program.c_str(), X_OK) == 0)
            return program;
        at = end + 1;
    }
    return "";
}

ToolProcess::~ToolProcess() {
    end();
}

bool ToolProcess::start(const std::string& tool, const std::vector<std::string>& args) {
    end();
    // Everything the child needs is made before fork: in a threaded process
    // the child may only make async-signal-safe calls until it execs.
    std::string program = findOnPath(tool);
    if (program.empty())
        return false;
    std::vector<std::string> words = {tool};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    char** envp = environ;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // Room for a burst of output while the reader is busy (best effort: the
    // system may allow less).
    fcntl(pipeFds[0], F_SETPIPE_SZ, kPipeSize);
    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // Killed when the forking thread ends, which is the one that owns
        // the child and outlives it unless the daemon dies.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);
        sigprocmask(SIG_SETMASK, &noSignals, nullptr);
        if (dup2(input, STDIN_FILENO) < 0 || dup2(pipeFds[1], STDOUT_FILENO) < 0)
            _exit(127);
        execve(program.c_str(), argv.data(), envp);
        _exit(127);
    }
    close(input);
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return false;
    }
    // The tool leads a process group of its own, so that its children end
    // with it.
    setpgid(pid, pid);
    pid_ = pid;
    output_ = pipeFds[0];
    return true;
}

void ToolProcess::end() {
    if (output_ >= 0)
        close(output_);
    output_ = -1;
    if (pid_ <= 0)
        return;
    if (kill(-pid_, SIGKILL) != 0)
        kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace vdplugin
