/*
 * Keeps a worker thread that runs "dmesg -w" and writes its lines to rotating files, starting the
 * tool again when it ends by itself. The most recent lines are remembered between runs and handed
 * to a resume filter, so that a new run can be matched with what was already written. lifecycle_
 * orders start and stop, while state_ guards only the remembered lines.
 */
#include "kernel_capture.h"

#include <time.h>

#include "Module"
#include "kernel_lines.h"
#include "support/kernel_files.h"
#include "support/line_capture.h"

namespace vdkernel {

const char kLogFileName[] = "kernel.log";

namespace {

constexpr char kTool[] = "dmesg";
constexpr size_t kStoredLines = 16;
// Pause before a dmesg that ended is run again.
constexpr std::chrono::seconds kRetryPause(5);

// A kernel file of one line, without its line end; empty when unreadable.
std::string kernelFileLine(const char* path) {
    std::string line = vdplugin::readKernelFile(path, 128);
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

// Widened to 64 bits before multiplying. Fractions of a microsecond are cut off: 12 s and 345678
// ns give 12000345.
uint64_t uptimeMicros() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

void KernelCapture::start(const Settings& settings) {
    vdplugin::Lock lock(lifecycle_);
    // The settings are captured by value, because the worker goes on using them after start has
    // returned.
    worker_.start([this, settings](const vdplugin::StopSignal& stop) { run(settings, stop); });
}

// Takes no lock, so the end can be requested while another thread is inside start or stop.
void KernelCapture::requestEnd() {
    worker_.requestStop();
}

void KernelCapture::stop() {
    vdplugin::Lock lock(lifecycle_);
    worker_.stop();
}

void KernelCapture::run(const Settings& settings, const vdplugin::StopSignal& stop) {
    const std::string boot = kernelFileLine("/proc/sys/kernel/random/boot_id");
    // Converted before multiplying, so the product is computed as size_t; 5 gives 5242880 bytes.
    const size_t maxBytes = static_cast<size_t>(settings.fileSizeMb) * 1024 * 1024;
    std::vector<std::string> stored;
    {
        vdplugin::Lock state(state_);
        stored = stored_;
    }
    // Nothing is remembered in memory, as on a first start, so the lines are taken from the end of
    // the existing log. The inner block closes this RotatingLog before the capture opens the same
    // files.
    if (stored.empty()) {
        vdplugin::RotatingLog files(settings.folder, kLogFileName, maxBytes, settings.fileCount);
        stored = resumeLines(files.lastLines(64), boot, uptimeMicros(), kStoredLines);
    }
    for (;;) {
        vdplugin::LineCaptureOptions options;
        options.tool = kTool;
        options.args = {"-w"};
        options.folder = settings.folder;
        options.file = kLogFileName;
        options.maxBytes = maxBytes;
        options.fileCount = settings.fileCount;
        options.syncInterval = vdsdk::pauseLength(std::chrono::seconds(settings.intervalSeconds));
        // The options are rebuilt in each round so that the filter starts from the lines
        // remembered after the previous run.
        options.resume = vdplugin::ResumeFilter(stored, kernelKey, 0);
        // Capturing boot by reference is fine because it outlives the options of every round. Both
        // clocks are read back to back, so the marker pairs nearly the same moment on each.
        options.tick = [&boot](vdplugin::RotatingLog& log) {
            struct timespec kernel, wall;
            clock_gettime(CLOCK_MONOTONIC, &kernel);
            clock_gettime(CLOCK_REALTIME, &wall);
            log.writeLine(markerLine(kernel, wall, boot));
        };
        options.tickInterval =
                vdsdk::pauseLength(std::chrono::seconds(settings.stampIntervalSeconds));
        vdplugin::CaptureEnd end = vdplugin::runLineCapture(options, stop, stored, kStoredLines);
        {
            // Held only for the copy, not during the capture. The member lets a later start
            // continue from these lines.
            vdplugin::Lock state(state_);
            stored_ = stored;
        }
        // A stopped capture ends the worker. If dmesg ended by itself, the worker waits before the
        // next round, and a stop request during that wait ends it too.
        if (end == vdplugin::CaptureEnd::Stopped || stop.waitFor(vdsdk::pauseLength(kRetryPause)))
            return;
    }
}

}  // namespace vdkernel
