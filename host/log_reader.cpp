#include "host/log_reader.h"

#include <sys/stat.h>

#include <deque>

#include "host/device_root.h"
#include "host/log_file.h"
#include "host/log_time.h"

namespace host {

LogReader::LogReader()
    : mainPath_(mappedOrEmpty(kLogFile)), previousPath_(mappedOrEmpty(kPreviousLogFile)) {
    // The current file is opened first: should it be rotated meanwhile, the
    // previous file opened next is that same file, and is read once.
    current_.open(mainPath_);
    struct stat st;
    if (previous_.open(previousPath_) && current_.isOpen() &&
        ::stat(previousPath_.c_str(), &st) == 0 && current_.isFile(st)) {
        previous_.close();
    }
}

void LogReader::readLines(const std::function<void(const std::string&)>& sink) {
    readBlocks(eachLine(sink));
}

size_t LogReader::readBlocks(const std::function<void(const char*, size_t)>& sink) {
    return follow([&](FileLines& file) { return file.readBlocks(sink); });
}

size_t LogReader::passBlocks(int out, const std::function<void(const char*, size_t)>& sink) {
    return follow([&](FileLines& file) {
        ssize_t passed = file.passLines(out);
        return passed < 0 ? file.readBlocks(sink) : static_cast<size_t>(passed);
    });
}

namespace {
// Looks without a line in the previous file before it is let go.
constexpr int kQuietLooks = 3;

bool same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

size_t LogReader::follow(const std::function<size_t(FileLines&)>& take) {
    size_t late = take(previous_);
    quietLooks_ = late > 0 ? 0 : quietLooks_ + 1;
    if (previous_.isOpen() && quietLooks_ >= kQuietLooks) {
        previousSeen_ = previous_.opened();
        previousKnown_ = true;
        previous_.close();
    }
    size_t any = take(current_) + late;
    struct stat st;
    if (::stat(mainPath_.c_str(), &st) != 0 || current_.isFile(st))
        return any;
    // Rotated (or started anew). Whether "main.1" is a file read already: if
    // not, the log rotated more than once since the last call.
    struct stat named;
    bool between = ::stat(previousPath_.c_str(), &named) == 0 && !previous_.isFile(named) &&
                   !current_.isFile(named) && !(previousKnown_ && same(previousSeen_, named));
    // The file renamed away may still get the lines its writers add before
    // they move on.
    previous_.moveFrom(current_);
    quietLooks_ = 0;
    any += take(previous_);
    if (between && previous_.open(previousPath_))
        any += take(previous_);
    if (current_.open(mainPath_))
        any += take(current_);
    return any;
}

void readSelected(LogReader& reader, const LogFilter& filter, const LogSelection& selection,
                  const std::function<void(const std::string&)>& sink) {
    std::deque<std::string> kept;
    bool started = !selection.fromTime;
    reader.readLines([&](const std::string& line) {
        if (!filter.shows(line))
            return;
        uint64_t key;
        if (!started && logLineTime(line, key) && key >= selection.since)
            started = true;
        if (!started)
            return;
        if (selection.last == 0) {
            sink(line);
            return;
        }
        kept.push_back(line);
        if (kept.size() > selection.last)
            kept.pop_front();
    });
    for (const std::string& line : kept)
        sink(line);
}

}  // namespace host
