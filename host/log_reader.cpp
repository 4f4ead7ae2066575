#include "host/log_reader.h"

#include <sys/stat.h>

#include "host/device_root.h"
#include "host/log_file.h"

namespace host {

LogReader::LogReader() : mainPath_(mappedOrEmpty(kLogFile)) {
    // The current file is opened first: should it be rotated meanwhile, the
    // previous file opened next is that same file, and is read once.
    std::string previousPath = mappedOrEmpty(kPreviousLogFile);
    current_.open(mainPath_);
    struct stat st;
    if (previous_.open(previousPath) && current_.isOpen() &&
        ::stat(previousPath.c_str(), &st) == 0 && current_.isFile(st)) {
        previous_.close();
    }
}

void LogReader::readLines(const std::function<void(const std::string&)>& sink) {
    previous_.readLines(sink);
    current_.readLines(sink);
    struct stat st;
    if (::stat(mainPath_.c_str(), &st) == 0 && !current_.isFile(st)) {
        // Rotated (or started anew): the file renamed away may still get the
        // lines its writers add before they move on.
        previous_.moveFrom(current_);
        if (current_.open(mainPath_))
            current_.readLines(sink);
    }
}

}  // namespace host
