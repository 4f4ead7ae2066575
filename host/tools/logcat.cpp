// logcat: prints the device log, "/dev/log/main.1" and then "/dev/log/main".
//
//   -d          print the log and exit (the default)
//   -f          print the log, then keep printing lines as they are appended
//   -t N|TIME   print only the last N lines, or the lines from TIME on, and exit
//   -T N|TIME   the same, then keep printing lines as they are appended
//   -v threadtime  the output format (the log's own, and the only one)
//   -c          clear the log (both files) and exit
//   -s          make the default filter silent ("*:S")
// A filterspec is TAG:P or *:P with P one of V D I W E F S, as on a device:
// "vestrad:D *:S" shows vestrad's lines of priority D and above only. TIME
// is "MM-DD hh:mm:ss.mmm", optionally with a year in front ("YYYY-"), or
// seconds since the epoch with a fraction ("1706745599.123"); lines whose
// time is not before it are printed from the first such line on.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "host/device_root.h"
#include "host/log_file.h"
#include "host/log_filter.h"
#include "host/log_reader.h"
#include "host/log_time.h"
#include "host/tools/tool_start.h"

namespace {

// What -t and -T select: a count of lines or a time.
struct Selection {
    bool any = false;
    bool byTime = false;
    size_t count = 0;
    uint64_t from = 0;
};

bool parseSelection(const std::string& text, Selection& out) {
    Selection s;
    s.any = true;
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        s.count = text.size() > 9 ? 999999999 : static_cast<size_t>(atol(text.c_str()));
        out = s;
        return s.count > 0;
    }
    s.byTime = true;
    if (!host::parseLogTime(text, s.from))
        return false;
    out = s;
    return true;
}

const char kUsage[] =
        "usage: logcat [-d|-f] [-t N|TIME] [-T N|TIME] [-v threadtime] [-c] [-s] [TAG:P|*:P ...]\n"
        "  -d         print the log and exit (default)\n"
        "  -f         print the log, then follow it\n"
        "  -t N|TIME  print the last N lines, or the lines from TIME on, and exit\n"
        "  -T N|TIME  the same, then follow the log\n"
        "  -v threadtime  output format (the only one)\n"
        "  -c         clear the log and exit\n"
        "  -s         silence every tag not named (*:S)\n"
        "TIME is \"MM-DD hh:mm:ss.mmm\" (a \"YYYY-\" in front is allowed) or epoch "
        "seconds \"ssss.mmm\"; P is one of V D I W E F S.\n";

int usageError(const std::string& message) {
    fprintf(stderr, "logcat: %s\n%s", message.c_str(), kUsage);
    return 2;
}

void printLine(const std::string& line) {
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    vdtool::startTool("logcat", argc, argv, kUsage);
    bool follow = false, clear = false;
    Selection selection;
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
        } else if (arg == "-t" || arg == "-T") {
            if (i + 1 >= argc)
                return usageError(arg + " needs a count or a time");
            if (!parseSelection(argv[++i], selection))
                return usageError("not a count or a time: \"" + std::string(argv[i]) + "\"");
            follow = arg == "-T";
        } else if (arg == "-v") {
            if (i + 1 >= argc || strcmp(argv[i + 1], "threadtime") != 0)
                return usageError("the only output format is threadtime");
            ++i;
        } else if (arg.empty() || arg[0] == '-' || !filter.add(arg)) {
            return usageError("bad argument \"" + arg + "\"");
        }
    }
    std::string mainPath = host::mappedOrEmpty(host::kLogFile);
    std::string previousPath = host::mappedOrEmpty(host::kPreviousLogFile);
    if (clear) {
        if (truncate(mainPath.c_str(), 0) != 0 && errno != ENOENT) {
            fprintf(stderr, "logcat: cannot clear the log: %s\n", strerror(errno));
            return 1;
        }
        if (unlink(previousPath.c_str()) != 0 && errno != ENOENT) {
            fprintf(stderr, "logcat: cannot clear the log: %s\n", strerror(errno));
            return 1;
        }
        return 0;
    }

    host::LogReader reader;
    host::LogSelection picked;
    picked.fromTime = selection.byTime;
    picked.since = selection.from;
    picked.last = selection.any && !selection.byTime ? selection.count : 0;
    host::readSelected(reader, filter, picked, printLine);
    fflush(stdout);
    if (!follow)
        return 0;

    // Following: whole blocks as they were read when nothing is filtered
    // out, else the lines that pass, gathered into one write per block.
    const bool everything = filter.showsEverything();
    std::string out;
    auto print = [&](const char* data, size_t size) {
        if (everything) {
            fwrite(data, 1, size, stdout);
            return;
        }
        out.clear();
        const char* end = data + size;
        while (data < end) {
            const char* nl = static_cast<const char*>(memchr(data, '\n', end - data));
            if (filter.shows(data, static_cast<size_t>(nl - data)))
                out.append(data, nl + 1);
            data = nl + 1;
        }
        fwrite(out.data(), 1, out.size(), stdout);
    };
    // Into a pipe with nothing filtered out, the file's bytes go straight
    // through (no copy in this process); what must be read instead is
    // written at once, so it keeps its place among them.
    struct stat outStat;
    const bool pipe =
            everything && fstat(STDOUT_FILENO, &outStat) == 0 && S_ISFIFO(outStat.st_mode);
    auto direct = [](const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = write(STDOUT_FILENO, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                exit(1);  // nobody reads any more
            data += n;
            size -= static_cast<size_t>(n);
        }
    };
    for (;;) {
        if (fflush(stdout) != 0)
            return 1;  // nobody reads any more
        size_t got = pipe ? reader.passBlocks(STDOUT_FILENO, direct) : reader.readBlocks(print);
        if (fflush(stdout) != 0)
            return 1;
        // Ten times a second, so a flood is passed on in large blocks and
        // lags a tenth of a second at most; five times as often while a look
        // brings more than a quarter of the default ring file, so a fast
        // flood does not outrun the ring's two files.
        const bool fast = got > host::kDefaultLogSize / 4;
        struct timespec pause = {0, (fast ? 20 : 100) * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}
