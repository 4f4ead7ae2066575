#include "folder_mirror.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "file_copy.h"
#include "folder.h"

namespace vdplugin {

namespace {

struct Entry {
    std::string name;
    struct stat st;
};

// The name settles equal times, so the order, and with it what a limit cuts off, does not depend
// on the listing order.
bool newerFirst(const Entry& a, const Entry& b) {
    if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec)
        return a.st.st_mtim.tv_sec > b.st.st_mtim.tv_sec;
    if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec)
        return a.st.st_mtim.tv_nsec > b.st.st_mtim.tv_nsec;
    return a.name > b.name;
}

// The regular files of a folder, links and dot files passed over.
std::vector<Entry> regularFiles(int dir) {
    std::vector<Entry> files;
    // closedir() also closes the descriptor it was given, so a duplicate is handed over and the
    // caller's stays open. Both share one read position: list a folder once per opening.
    int copy = dup(dir);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        if (copy >= 0)
            close(copy);
        return files;
    }
    while (dirent* e = readdir(listing)) {
        if (e->d_name[0] == '.')
            continue;
        Entry entry;
        entry.name = e->d_name;
        // The link itself is examined, not its target, so a link to a regular file fails the
        // S_ISREG test.
        if (fstatat(dir, e->d_name, &entry.st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(entry.st.st_mode)) {
            files.push_back(entry);
        }
    }
    closedir(listing);
    return files;
}

// "_YYYYMMDD-HHMMSS" of the local modification time.
std::string stamp(const struct stat& st) {
    struct tm tm;
    time_t when = st.st_mtim.tv_sec;
    // The fallback has the same shape as a real stamp, so a copy named with it is still recognised
    // by isStampedCopy and can be pruned.
    char text[32] = "_00000000-000000";
    if (localtime_r(&when, &tm) != nullptr)
        strftime(text, sizeof(text), "_%Y%m%d-%H%M%S", &tm);
    return text;
}

// Checks only the shape of the last 16 characters: "_" at 0, "-" at 9, digits elsewhere. Something
// must precede them, so "tombstone_01_20231114-223320" passes and "notes.txt" does not.
bool isStampedCopy(const std::string& name) {
    const size_t kLength = 16;  // "_YYYYMMDD-HHMMSS"
    if (name.size() <= kLength)
        return false;
    size_t at = name.size() - kLength;
    for (size_t i = 0; i < kLength; ++i) {
        char c = name[at + i];
        bool ok = i == 0 ? c == '_' : i == 9 ? c == '-' : (c >= '0' && c <= '9');
        if (!ok)
            return false;
    }
    return true;
}

// A change in name, size or time gives a new key. For example, "log" of 7 bytes modified at 10 s
// gives "log", "7" and "10.0" on three lines.
std::string versionKey(const Entry& entry) {
    return entry.name + "\n" + std::to_string(entry.st.st_size) + "\n" +
           std::to_string(entry.st.st_mtim.tv_sec) + "." + std::to_string(entry.st.st_mtim.tv_nsec);
}

// This works because copyFileAt gives a copy its source's modification time; without that, no copy
// would ever match.
bool sameVersion(int dir, const std::string& name, const struct stat& source) {
    struct stat st;
    return fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_size == source.st_size && st.st_mtim.tv_sec == source.st_mtim.tv_sec &&
           st.st_mtim.tv_nsec == source.st_mtim.tv_nsec;
}

// Keeps the newest `keep` stamped copies.
void prune(int dir, int keep) {
    // Files without a stamp are neither counted nor deleted, so other files in the target folder
    // stay. The limit covers the copies of all source names together.
    std::vector<Entry> copies;
    for (Entry& entry : regularFiles(dir)) {
        if (isStampedCopy(entry.name))
            copies.push_back(entry);
    }
    if (copies.size() <= static_cast<size_t>(keep))
        return;
    std::sort(copies.begin(), copies.end(), newerFirst);
    for (size_t i = static_cast<size_t>(keep); i < copies.size(); ++i)
        unlinkat(dir, copies[i].name.c_str(), 0);
}

// A line in the target's kSkippedLog: "YYYY-MM-DD HH:MM:SS NAME: WHY".
void noteSkipped(int dir, const std::string& name, const std::string& why) {
    struct stat st;
    if (fstatat(dir, kSkippedLog, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_size > kSkippedLogBytes) {
        std::string older = std::string(kSkippedLog) + ".1";
        renameat(dir, kSkippedLog, dir, older.c_str());
    }
    Descriptor log(openat(dir, kSkippedLog,
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0664));
    if (!log.valid() || fstat(log.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    char when[32] = "";
    time_t now = time(nullptr);
    struct tm tm;
    if (localtime_r(&now, &tm) != nullptr)
        strftime(when, sizeof(when), "%Y-%m-%d %H:%M:%S", &tm);
    std::string line = std::string(when) + " " + name + ": " + why + "\n";
    if (write(log.get(), line.data(), line.size()) < 0) {
        // a full disk: the copy was not made all the same
    }
}

std::string megabytes(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

// Why the copy of `file` is not made now; empty when it may be.
std::string whyNot(const MirrorOptions& options, int target, const struct stat& file,
                   bool& forGood) {
    forGood = false;
    if (static_cast<uint64_t>(file.st_size) > options.maxBytes) {
        forGood = true;
        return "not copied: " + std::to_string(file.st_size) + " bytes, over the limit of " +
               megabytes(options.maxBytes);
    }
    struct statvfs fs;
    if (options.freeFloorPercent > 0 && fstatvfs(target, &fs) == 0) {
        uint64_t total = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
        uint64_t free = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        // What the copy takes: the source's data, its holes cost nothing.
        uint64_t needed = static_cast<uint64_t>(file.st_blocks) * 512;
        uint64_t floor = total / 100 * static_cast<uint64_t>(options.freeFloorPercent);
        if (free < needed || free - needed < floor)
            return "not copied: its " + std::to_string(needed) + " bytes would leave less than " +
                   std::to_string(options.freeFloorPercent) + "% of the storage free";
    }
    return "";
}

}  // namespace

int mirrorPass(const MirrorOptions& options, CopiedVersions& copied, const StopSignal& stop) {
    Descriptor source(openFolder(options.source, false));
    if (!source.valid())
        return 0;
    std::vector<Entry> files = regularFiles(source.get());
    std::sort(files.begin(), files.end(), newerFirst);
    if (options.keep > 0 && files.size() > static_cast<size_t>(options.keep))
        files.resize(static_cast<size_t>(options.keep));
    Descriptor target;
    int made = 0;
    for (const Entry& file : files) {
        if (stop.raised())
            break;
        std::string key = versionKey(file);
        if (copied.count(key) != 0)
            continue;
        if (!target.valid()) {
            target.reset(openFolder(options.target, true));
            if (!target.valid())
                return made;
        }
        std::string name = options.keep > 0 ? file.name + stamp(file.st) : file.name;
        if (sameVersion(target.get(), name, file.st)) {
            copied.insert(key);
            continue;
        }
        bool forGood = false;
        std::string why = whyNot(options, target.get(), file.st, forGood);
        if (!why.empty()) {
            // Noted once per version; one that waits for space is tried again.
            std::string noted = "skipped\n" + key;
            if (copied.insert(forGood ? key : noted).second)
                noteSkipped(target.get(), file.name, why);
            continue;
        }
        CopyResult result = copyFileAt(source.get(), file.name, target.get(), name, stop);
        if (result == CopyResult::Copied) {
            copied.insert(key);
            ++made;
        } else if (result == CopyResult::Stopped) {
            break;
        }
    }
    if (made > 0 && options.keep > 0)
        prune(target.get(), options.keep);
    return made;
}

void mirrorUntilStopped(const MirrorOptions& options, CopiedVersions& copied,
                        const StopSignal& stop) {
    // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting
    // for another event.
    Descriptor events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!events.valid())
        return;
    std::string watched = options.source.empty() ? "." : options.source;
    const uint32_t mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB |
                          IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR;
    using Clock = std::chrono::steady_clock;
    const auto quiet = std::chrono::milliseconds(kMirrorQuietMs);
    int watch = -1;
    bool due = false;
    // Starts one quiet period in the past, so the first pass runs without delay.
    auto lastChange = Clock::now() - quiet;
    while (!stop.raised()) {
        if (watch < 0) {
            watch = inotify_add_watch(events.get(), watched.c_str(), mask);
            if (watch >= 0) {
                // Whatever came while nothing watched.
                due = true;
                lastChange = Clock::now() - quiet;
            }
        }
        auto now = Clock::now();
        if (due && now - lastChange >= quiet) {
            due = false;
            mirrorPass(options, copied, stop);
            continue;
        }
        // Waits without limit while watching with nothing due, and for a second at a time while
        // the folder is missing. Otherwise it waits out the rest of the quiet period; the 1 makes
        // up for the cast rounding down, so 120.4 ms left gives 121 and not a wake-up just too
        // early.
        int timeout = -1;
        if (watch < 0)
            timeout = 1000;
        else if (due)
            timeout = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(lastChange + quiet - now)
                            .count() +
                    1);
        struct pollfd ready[2] = {{events.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        int n = poll(ready, 2, timeout);
        if (n < 0 && errno != EINTR)
            return;
        // When only the stop signal is ready there are no events to read, and the loop condition
        // ends the run.
        if (n <= 0 || ready[0].revents == 0)
            continue;
        alignas(struct inotify_event) char buffer[16 * 1024];
        ssize_t got;
        while ((got = read(events.get(), buffer, sizeof(buffer))) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                auto* event = reinterpret_cast<struct inotify_event*>(p);
                // Events vary in length, as a name of `len` bytes follows the header. The step is
                // taken before the checks so that `continue` cannot repeat an event.
                p += sizeof(struct inotify_event) + event->len;
                if (event->wd != watch)
                    continue;  // of a watch given up before
                // A watch follows the folder itself, not its path. After a move it would report on
                // the wrong place, so it is removed and the path is watched anew.
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    if (!(event->mask & IN_IGNORED))
                        inotify_rm_watch(events.get(), watch);
                    watch = -1;
                } else {
                    due = true;
                    // Each change restarts the quiet period, so a folder changing more often than
                    // every 300 ms puts the pass off until it settles.
                    lastChange = Clock::now();
                }
            }
        }
    }
}

}  // namespace vdplugin
