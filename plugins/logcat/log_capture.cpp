#include "log_capture.h"

#include "Module"
#include "support/line_capture.h"
#include "threadtime.h"

namespace vdlogcat {

const char kLogFileName[] = "logcat_main.log";

namespace {

constexpr char kTool[] = "logcat";
// Enough stored lines to recognise their end in the tool's output.
constexpr size_t kStoredLines = 16;
// Lines of several writers reach the log in about, not exactly, the order
// of their time stamps.
constexpr uint64_t kOrderSlackMs = 2000;

}  // namespace

void LogCapture::start(const Settings& settings) {
    vdplugin::Lock lock(lifecycle_);
    worker_.stop();
    {
        vdplugin::Lock state(state_);
        ended_ = false;
    }
    if (!worker_.start(
                [this, settings](const vdplugin::StopSignal& stop) { run(settings, stop); })) {
        vdplugin::Lock state(state_);
        ended_ = true;
    }
}

void LogCapture::requestEnd() {
    worker_.requestStop();
}

void LogCapture::stop() {
    vdplugin::Lock lock(lifecycle_);
    worker_.stop();
}

bool LogCapture::streamEnded() const {
    vdplugin::Lock state(state_);
    return ended_;
}

void LogCapture::run(const Settings& settings, const vdplugin::StopSignal& stop) {
    vdplugin::LineCaptureOptions options;
    options.tool = kTool;
    options.folder = settings.folder;
    options.file = kLogFileName;
    options.maxBytes = static_cast<size_t>(settings.fileSizeMb) * 1024 * 1024;
    options.fileCount = settings.fileCount;
    options.syncInterval = vdsdk::pauseLength(std::chrono::seconds(settings.intervalSeconds));

    // The previous run of this process knows where it ended; a first run
    // looks in the files of its folder.
    std::vector<std::string> stored;
    {
        vdplugin::Lock state(state_);
        stored = stored_;
    }
    if (stored.empty()) {
        vdplugin::RotatingLog files(settings.folder, kLogFileName, options.maxBytes,
                                    settings.fileCount);
        stored = files.lastLines(kStoredLines);
    }
    options.args = {"-v", "threadtime"};
    std::string stamp = stored.empty() ? "" : threadtimeStamp(stored.back());
    if (!stamp.empty()) {
        options.args.insert(options.args.end(), {"-T", stamp});
    } else {
        options.args.push_back("-f");
    }
    options.args.insert(options.args.end(), settings.filter.begin(), settings.filter.end());
    options.resume = vdplugin::ResumeFilter(stored, threadtimeKey, kOrderSlackMs);

    vdplugin::CaptureEnd end = vdplugin::runLineCapture(options, stop, stored, kStoredLines);
    vdplugin::Lock state(state_);
    stored_ = stored;
    if (end == vdplugin::CaptureEnd::Ended)
        ended_ = true;
}

}  // namespace vdlogcat
