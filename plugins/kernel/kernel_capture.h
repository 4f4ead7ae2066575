// The capture of the kernel log: the device's dmesg follows it as a child of
// the capture's thread, which stores its lines into rotating files together
// with marker lines that map kernel time to wall time.
//
// A capture goes on after the last kernel line it stored (in the files, when
// the daemon starts again in the same boot), and a dmesg that ends is run
// again after a pause. Every operation may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "kernel_settings.h"
#include "support/thread_annotations.h"
#include "support/worker.h"

namespace vdkernel {

extern const char kLogFileName[];

class KernelCapture {
  public:
    KernelCapture() = default;
    KernelCapture(const KernelCapture&) = delete;
    KernelCapture& operator=(const KernelCapture&) = delete;

    // Starts capturing with `settings`; a capture that runs is ended first.
    void start(const Settings& settings) EXCLUDES(lifecycle_);
    // Tells the capture to end without waiting for it.
    void requestEnd();
    // Ends the capture and waits until dmesg is reaped and its lines stored.
    void stop() EXCLUDES(lifecycle_);

  private:
    void run(const Settings& settings, const vdplugin::StopSignal& stop) EXCLUDES(state_);

    vdplugin::Mutex lifecycle_;
    vdplugin::Mutex state_;
    // The last kernel lines stored, where the next run goes on.
    std::vector<std::string> stored_ GUARDED_BY(state_);
    vdplugin::Worker worker_;
};

}  // namespace vdkernel
