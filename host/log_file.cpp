#include "host/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "base/write_fully.h"
#include "host/device_root.h"
#include "host/properties.h"

namespace host {

const char kLogFile[] = "/dev/log/main";
const char kPreviousLogFile[] = "/dev/log/main.1";
const char kLogSizeProperty[] = "persist.logd.size";

namespace {

// The log of one device root. Made once per root and never freed: a thread
// may still be writing through it when a test moves the root.
struct LogFiles {
    unsigned generation = 0;
    // The descriptor keeps its number for the life of the root: a reopened
    // file is moved onto it with dup3, so a thread that has just read the
    // number never writes into a descriptor reused for something else.
    int fd = -1;
    pid_t owner = 0;  // the process that opened it, the one that may read properties
    std::atomic<size_t> limit{kDefaultLogSize};
    char main[PATH_MAX] = {0};
    char previous[PATH_MAX] = {0};
    // The log of the root before, kept (and reachable) for its writers.
    LogFiles* older = nullptr;
};

std::atomic<LogFiles*> gFiles{nullptr};

pid_t currentPid() {
    return static_cast<pid_t>(syscall(SYS_getpid));
}

size_t readLimit() {
    char value[PROPERTY_VALUE_MAX];
    property_get(kLogSizeProperty, value, "");
    return parseLogSize(value);
}

// Opens the log file for appending, making its folder when it is missing.
// Only system calls and stack memory: forked children come here too.
int openForAppend(const char* path) {
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    char folder[PATH_MAX];
    size_t len = strlen(path);
    if (len >= sizeof(folder))
        return -1;
    memcpy(folder, path, len + 1);
    // "<root>/dev/log/main": make "<root>/dev", then "<root>/dev/log".
    char* log = strrchr(folder, '/');
    if (log == nullptr)
        return -1;
    *log = '\0';
    char* dev = strrchr(folder, '/');
    if (dev != nullptr) {
        *dev = '\0';
        ::mkdir(folder, 0755);
        *dev = '/';
    }
    ::mkdir(folder, 0755);
    return ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

bool copyPath(const char* devicePath, char (&out)[PATH_MAX]) {
    std::string mapped;
    if (!mapPath(devicePath, mapped) || mapped.size() >= sizeof(out))
        return false;
    memcpy(out, mapped.c_str(), mapped.size() + 1);
    return true;
}

LogFiles* makeFiles(unsigned generation) {
    LogFiles* files = new LogFiles();
    files->generation = generation;
    files->owner = currentPid();
    if (!copyPath(kLogFile, files->main) || !copyPath(kPreviousLogFile, files->previous) ||
        (files->fd = openForAppend(files->main)) < 0) {
        delete files;
        return nullptr;
    }
    files->limit = readLimit();
    return files;
}

// The log of the current device root, opened on first use.
LogFiles* currentFiles() {
    unsigned generation = rootGeneration();
    LogFiles* files = gFiles.load(std::memory_order_acquire);
    if (files != nullptr && files->generation == generation)
        return files;
    LogFiles* fresh = makeFiles(generation);
    if (fresh == nullptr)
        return files;
    fresh->older = files;
    if (gFiles.compare_exchange_strong(files, fresh, std::memory_order_acq_rel))
        return fresh;
    ::close(fresh->fd);
    delete fresh;
    return gFiles.load(std::memory_order_acquire);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Points the log's descriptor at the file now named main.
void reopen(LogFiles& files) {
    int fresh = openForAppend(files.main);
    if (fresh < 0)
        return;
    if (fresh != files.fd) {
        ::dup3(fresh, files.fd, O_CLOEXEC);
        ::close(fresh);
    }
}

// `mine` is the file the descriptor writes to, found full or gone.
void rotate(LogFiles& files, const struct stat& mine) {
    if (mine.st_nlink > 0 && static_cast<size_t>(mine.st_size) >= files.limit.load()) {
        // The claim: a lock on a description of its own of the file named
        // main. It is only tried, never waited for, and the kernel drops it
        // with the descriptor.
        int claim = ::open(files.main, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (claim >= 0) {
            struct stat claimed, named;
            if (::flock(claim, LOCK_EX | LOCK_NB) == 0 && ::fstat(claim, &claimed) == 0 &&
                sameFile(claimed, mine) && ::stat(files.main, &named) == 0 &&
                sameFile(named, mine)) {
                // Still the full file under its name: nobody rotated it yet,
                // and nobody will while the claim is held.
                ::rename(files.main, files.previous);
                if (currentPid() == files.owner)
                    files.limit = readLimit();
            }
            ::close(claim);
        }
    }
    reopen(files);
}

}  // namespace

size_t parseLogSize(const char* value) {
    if (value == nullptr || value[0] < '0' || value[0] > '9')
        return kDefaultLogSize;
    unsigned long long number = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10 + static_cast<unsigned>(*p - '0');
        if (number > kMaxLogSize)
            return kDefaultLogSize;
    }
    if (*p == 'K' || *p == 'k') {
        number *= 1024;
        ++p;
    } else if (*p == 'M' || *p == 'm') {
        number *= 1024 * 1024;
        ++p;
    }
    if (*p != '\0' || number < kMinLogSize || number > kMaxLogSize)
        return kDefaultLogSize;
    return static_cast<size_t>(number);
}

void appendToLog(const char* data, size_t size) {
    LogFiles* files = currentFiles();
    if (files == nullptr)
        return;
    // A file that is full, or was renamed away or deleted by someone else,
    // is left for the one now named main: before the write, so that a
    // writer quiet through two rotations does not write into a file that is
    // gone, and after it, so that a full file is rotated at once.
    struct stat mine;
    if (::fstat(files->fd, &mine) == 0 &&
        (mine.st_nlink == 0 || static_cast<size_t>(mine.st_size) >= files->limit.load())) {
        rotate(*files, mine);
    }
    // An O_APPEND write to a regular file is not split.
    vd::writeFully(files->fd, data, size);
    if (::fstat(files->fd, &mine) == 0 &&
        (mine.st_nlink == 0 || static_cast<size_t>(mine.st_size) >= files->limit.load())) {
        rotate(*files, mine);
    }
}

}  // namespace host
