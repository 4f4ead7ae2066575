// A device tool run as a child process whose standard output the plug-in
// reads, as logcat and dmesg are run for the capture modules.
//
// The thread that starts the child owns it: it reads its output and ends and
// reaps it, so the child never outlives that thread (and is killed with the
// daemon should the daemon die first).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vdplugin {

class ToolProcess {
  public:
    ToolProcess() = default;
    // Ends a child that still runs.
    ~ToolProcess();
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    // Runs `tool`, found on PATH (which starts with the device's
    // "/system/bin"), with `args`, its input the null device and its output
    // a pipe. False when it could not be started.
    bool start(const std::string& tool, const std::vector<std::string>& args);
    // The read end of the child's standard output; -1 when none runs.
    int output() const { return output_; }
    pid_t pid() const { return pid_; }
    // Kills the child's process group, closes the output and reaps it.
    void end();

  private:
    pid_t pid_ = -1;
    int output_ = -1;
};

// The program `tool` on PATH; empty when there is none.
std::string findOnPath(const std::string& tool);

}  // namespace vdplugin
