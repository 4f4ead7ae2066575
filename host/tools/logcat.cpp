// logcat [-d|-f] [-c] [FILTERSPEC...]: prints the device log.
//
//   -d   print the log and exit (the default)
//   -f   print the log, then keep printing lines as they are appended
//   -c   clear the log and exit
//   -s   make the default filter silent ("*:S")
// A filterspec is TAG:P or *:P with P one of V D I W E F S, as on a device:
// "vestrad:D *:S" shows vestrad's lines of priority D and above only.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "host/device_root.h"
#include "host/log_filter.h"

namespace {

int usage() {
    fprintf(stderr, "usage: logcat [-d|-f] [-c] [-s] [TAG:P|*:P ...]\n");
    return 1;
}

// Prints whole lines from `offset` on; returns the new offset.
off_t printFrom(const std::string& path, off_t offset, const host::LogFilter& filter,
                std::string& partial) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return offset;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < offset) {  // cleared or replaced: start again
        offset = 0;
        partial.clear();
    }
    lseek(fd, offset, SEEK_SET);
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        offset += n;
        partial.append(buf, static_cast<size_t>(n));
        size_t start = 0, nl;
        while ((nl = partial.find('\n', start)) != std::string::npos) {
            std::string line = partial.substr(start, nl - start);
            if (filter.shows(line))
                printf("%s\n", line.c_str());
            start = nl + 1;
        }
        partial.erase(0, start);
    }
    close(fd);
    fflush(stdout);
    return offset;
}

}  // namespace

int main(int argc, char** argv) {
    host::initPlatformOrExit("logcat");
    bool follow = false, clear = false;
    host::LogFilter filter;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-d") {
            follow = false;
        } else if (arg == "-f") {
            follow = true;
        } else if (arg == "-c") {
            clear = true;
        } else if (arg == "-s") {
            filter.silenceByDefault();
        } else if (arg.empty() || arg[0] == '-' || !filter.add(arg)) {
            fprintf(stderr, "logcat: bad argument \"%s\"\n", argv[i]);
            return usage();
        }
    }
    std::string path = host::mappedOrEmpty("/dev/log/main");
    if (clear) {
        if (truncate(path.c_str(), 0) != 0 && errno != ENOENT) {
            fprintf(stderr, "logcat: cannot clear the log: %s\n", strerror(errno));
            return 1;
        }
        return 0;
    }
    std::string partial;
    off_t offset = printFrom(path, 0, filter, partial);
    while (follow) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        offset = printFrom(path, offset, filter, partial);
    }
    return 0;
}
