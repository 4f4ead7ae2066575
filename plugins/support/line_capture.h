// Capture of a tool's output lines into rotating log files, as the logcat
// and kernel modules do: the tool runs as a child of the capture thread,
// every complete line it prints is stored once, and the files are kept in
// place while it runs.
#pragma once

#include <stddef.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "resume.h"
#include "rotating_log.h"
#include "stop_signal.h"

namespace vdplugin {

struct LineCaptureOptions {
    std::string tool;               // run from PATH
    std::vector<std::string> args;  // its arguments
    std::string folder;             // relative to the working folder, ending in "/"
    std::string file;               // the current file's name
    size_t maxBytes = 0;            // size limit of one file
    int fileCount = 1;              // files kept, the current one included
    // How long stored lines may stay unsynced.
    std::chrono::nanoseconds syncInterval = std::chrono::seconds(30);
    // Lines stored before, where this capture goes on (see ResumeFilter).
    ResumeFilter resume;
    // Called with the log at the start and then every `tickInterval`, for
    // lines of the module's own (zero: never).
    std::function<void(RotatingLog&)> tick;
    std::chrono::nanoseconds tickInterval = std::chrono::nanoseconds(0);
};

enum class CaptureEnd {
    Stopped,  // the stop signal was raised
    Ended,    // the tool ended, or could not be run
};

// How often the capture looks whether its file is still in place; a file
// deleted or replaced under it is started again within this time.
constexpr std::chrono::milliseconds kFileCheckInterval(250);
// Silence of the tool, once it printed something, after which a resume stops
// waiting for the stored end: the backlog it printed did not hold it.
constexpr std::chrono::milliseconds kResumeSilence(3000);

// Runs the capture until the signal is raised or the tool ends. `stored`
// keeps the last lines stored (at most `keep`, oldest first) for the next
// run's resume; lines stored in this run are added to it.
CaptureEnd runLineCapture(LineCaptureOptions options, const StopSignal& stop,
                          std::vector<std::string>& stored, size_t keep);

}  // namespace vdplugin
