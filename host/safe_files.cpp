#include "host/safe_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/error_text.h"
#include "base/thread_annotations.h"
#include "base/write_fully.h"
#include "host/device_root.h"
#include "host/file_checks.h"
#include "host/files.h"
#include "host/files_at.h"

namespace host {
namespace {

bool startsWith(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Index of the slash that ends the component starting at `from`, or 0 when
// the component is empty or the last one.
size_t componentEnd(const char* path, size_t from) {
    const char* slash = strchr(path + from, '/');
    if (slash == nullptr || slash == path + from)
        return 0;
    return static_cast<size_t>(slash - path);
}

// An injected fault ends the call before the path is mapped. The two outputs hold results only
// when this returns true.
bool mapForCall(FileOp op, const char* devicePath, std::string& hostPath, size_t& trusted) {
    if (detail::injected(op, devicePath) || !mapPath(devicePath, hostPath))
        return false;
    trusted = trustedHostPrefixLength(devicePath);
    return true;
}

bool isDotDot(const char* name, size_t len) {
    return len == 2 && name[0] == '.' && name[1] == '.';
}

// The errno for a file that is not a regular one.
int kindError(mode_t mode) {
    if (S_ISLNK(mode))
        return ELOOP;
    if (S_ISDIR(mode))
        return EISDIR;
    return EINVAL;
}

// writeFully, with errno set for a write that wrote nothing.
bool writeAll(int fd, const void* data, size_t size) {
    // Cleared first, so that an errno left by an earlier call is not taken for the reason of this
    // failure.
    errno = 0;
    if (vd::writeFully(fd, data, size))
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

// Writes the decimal digits of `value` at `out`; returns the end.
char* appendNumber(char* out, unsigned long value) {
    char digits[24];
    size_t n = 0;
    // Digits come out lowest first and are then copied backwards: 305 is gathered as 5, 0, 3. The
    // loop runs once even for 0, which gives "0". No terminator is written.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

// Keeps temporary names apart between threads of this process; the pid in the name does so between
// processes.
std::atomic<unsigned long> gTemporaryCounter{0};

constexpr char kTemporaryPrefix[] = ".vd-tmp-";
constexpr size_t kTemporaryPrefixLength = sizeof(kTemporaryPrefix) - 1;
// Room for "." + pid + "-" + counter at the end of a temporary's name.
constexpr size_t kWriterNumberRoom = 1 + 20 + 1 + 20;

// ".vd-tmp-" + leaf + "." + pid + "-" + counter into `out` (NAME_MAX + 1
// bytes); ".vd-tmp-" + pid + "-" + counter for a leaf too long to carry.
void nameTemporary(char* out, const char* leaf, unsigned long pid, unsigned long counter) {
    char* end = out;
    memcpy(end, kTemporaryPrefix, kTemporaryPrefixLength);
    end += kTemporaryPrefixLength;
    size_t leafLength = strlen(leaf);
    bool carried = kTemporaryPrefixLength + leafLength + kWriterNumberRoom <= NAME_MAX;
    if (carried) {
        memcpy(end, leaf, leafLength);
        end += leafLength;
        *end++ = '.';
    }
    end = appendNumber(end, pid);
    *end++ = '-';
    end = appendNumber(end, counter);
    *end = '\0';
}

bool isDigits(const char* from, const char* to) {
    if (from == to)
        return false;
    for (const char* p = from; p < to; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

// "<digits>-<digits>" exactly.
bool isWriterNumber(const char* from, const char* to) {
    const char* dash = static_cast<const char*>(memchr(from, '-', static_cast<size_t>(to - from)));
    return dash != nullptr && isDigits(from, dash) && isDigits(dash + 1, to);
}

// The files this process renamed into place, by inode. A file of these
// that is deleted or moved away must not be taken for a new file that gets
// its inode number (ext4 hands a freed number out again at once), so each
// record keeps an inotify watch on its file, on a descriptor of its own, and
// goes when the file does. The oldest record makes room for a new one.
//
// Each record also keeps the file as it was placed: its size and change
// time after the rename (which sets the change time), and its modification
// time before it, so a write by someone else in between shows too.
struct Replacement {
    dev_t dev = 0;
    ino_t ino = 0;
    int wd = -1;  // -1: an empty slot
    off_t size = 0;
    struct timespec mtime = {0, 0};
    struct timespec ctime = {0, 0};
};
constexpr size_t kReplacementRecords = 16;
// The watch is added after the rename that places the file, so that rename does not count as a
// move away.
constexpr uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF;
vd::Mutex gReplacementsLock;
Replacement gReplacements[kReplacementRecords] GUARDED_BY(gReplacementsLock);
size_t gNextReplacement GUARDED_BY(gReplacementsLock) = 0;
int gGoneWatch GUARDED_BY(gReplacementsLock) = -1;

void forgetLocked(Replacement& r) REQUIRES(gReplacementsLock) {
    r = Replacement();
}

// Drops the records of files that have gone since the last look.
void dropGoneLocked() REQUIRES(gReplacementsLock) {
    if (gGoneWatch < 0)
        return;
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        // The descriptor is non-blocking: once the queue is empty the read fails and the loop
        // ends.
        ssize_t n = ::read(gGoneWatch, buffer, sizeof(buffer));
        if (n <= 0)
            return;
        // Events vary in size: the fixed part is followed by event.len bytes of name, and both
        // must be stepped over to reach the next.
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            struct inotify_event event;
            memcpy(&event, buffer + at, sizeof(event));
            at += static_cast<ssize_t>(sizeof(event) + event.len);
            for (Replacement& r : gReplacements) {
                if (r.wd != event.wd)
                    continue;
                // The kernel drops the watch of a deleted file by itself, but a moved file keeps
                // its watch until it is removed here.
                if ((event.mask & IN_MOVE_SELF) != 0)
                    ::inotify_rm_watch(gGoneWatch, r.wd);
                forgetLocked(r);
            }
        }
    }
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the file still is as the record says it was placed.
bool asPlaced(const Replacement& r, const struct stat& st) {
    return r.size == st.st_size && sameTime(r.mtime, st.st_mtim) && sameTime(r.ctime, st.st_ctim);
}

// Records the file open at `fd`, just renamed into place; `written` is its
// state just before the rename.
void recordReplacementLocked(int fd, const struct stat& written) REQUIRES(gReplacementsLock) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    if (gGoneWatch < 0)
        gGoneWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    dropGoneLocked();
    // The descriptor's own link names exactly the file placed, whatever the
    // path holds by now. Unwatched, a record could outlive its file: none.
    char self[40];
    snprintf(self, sizeof(self), "/proc/self/fd/%d", fd);
    int wd = gGoneWatch >= 0 ? ::inotify_add_watch(gGoneWatch, self, kGoneMask) : -1;
    if (wd < 0)
        return;
    Replacement* slot = nullptr;
    for (Replacement& r : gReplacements) {
        if (r.wd == wd)
            slot = &r;  // the same file again
    }
    if (slot == nullptr) {
        slot = &gReplacements[gNextReplacement];
        gNextReplacement = (gNextReplacement + 1) % kReplacementRecords;
        if (slot->wd >= 0)
            ::inotify_rm_watch(gGoneWatch, slot->wd);
    }
    slot->dev = st.st_dev;
    slot->ino = st.st_ino;
    slot->wd = wd;
    slot->size = written.st_size;
    slot->mtime = written.st_mtim;
    slot->ctime = st.st_ctim;
}

}  // namespace

// Gives the length of the leading part in which links may be followed. "/sdcard/a/f" gives 7,
// "/storage/emulated/0/f" gives 17 and "/mnt/user/0/emulated/0/f" gives 22. Other absolute paths
// give the index of their last slash: 7 for "/data/a/f". So does "/storage/f", where no component
// follows the volume; a null or relative path gives 0.
size_t trustedPrefixLength(const char* p) {
    if (p == nullptr || p[0] != '/')
        return 0;
    if (startsWith(p, "/sdcard/"))
        return strlen("/sdcard");
    if (startsWith(p, "/storage/")) {
        size_t end = componentEnd(p, strlen("/storage/"));
        if (end != 0)
            return end;
    }
    if (startsWith(p, "/mnt/user/")) {
        size_t user = componentEnd(p, strlen("/mnt/user/"));
        if (user != 0 && startsWith(p + user, "/emulated/")) {
            size_t end = componentEnd(p, user + strlen("/emulated/"));
            if (end != 0)
                return end;
        }
    }
    // Outside every storage root the folders are the platform's own.
    return static_cast<size_t>(strrchr(p, '/') - p);
}

// The same boundary counted in the mapped path, where the device root stands in front.
size_t trustedHostPrefixLength(const char* devicePath) {
    size_t device = trustedPrefixLength(devicePath);
    return devicePath != nullptr && devicePath[0] == '/' ? deviceRoot().size() + device : device;
}

// Returns a descriptor of the folder that holds the last component, which the caller must close.
// *leaf points into hostPath and lives only as long as that string. An empty or "." leaf gives
// EISDIR, and ".." gives EACCES.
int openParentFolderHost(const char* hostPath, size_t trustedLength, const char** leaf) {
    const char* slash = strrchr(hostPath, '/');
    *leaf = slash != nullptr ? slash + 1 : hostPath;
    size_t leafLength = strlen(*leaf);
    if (leafLength == 0 || (leafLength == 1 && (*leaf)[0] == '.')) {
        errno = EISDIR;
        return -1;
    }
    if (isDotDot(*leaf, leafLength)) {
        errno = EACCES;
        return -1;
    }
    size_t parentLength = slash != nullptr ? static_cast<size_t>(slash - hostPath) : 0;
    // The prefix must not reach into the leaf: for "/a/f" a length of 4 is cut to 2.
    if (trustedLength > parentLength)
        trustedLength = parentLength;

    int dir;
    if (trustedLength == 0) {
        dir = ::open(hostPath[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        char base[PATH_MAX];
        if (trustedLength >= sizeof(base)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(base, hostPath, trustedLength);
        base[trustedLength] = '\0';
        dir = ::open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (dir < 0)
        return -1;

    const char* p = hostPath + trustedLength;
    const char* end = hostPath + parentLength;
    // Each folder is opened relative to the one before, so renaming a folder already passed cannot
    // redirect the walk. Repeated slashes and "." are skipped, while ".." is refused because it
    // would lead back out of the folder reached.
    while (p < end) {
        while (p < end && *p == '/')
            ++p;
        const char* start = p;
        while (p < end && *p != '/')
            ++p;
        size_t len = static_cast<size_t>(p - start);
        if (len == 0 || (len == 1 && start[0] == '.'))
            continue;
        char name[NAME_MAX + 1];
        int err = 0;
        if (isDotDot(start, len))
            err = EACCES;
        else if (len > NAME_MAX)
            err = ENAMETOOLONG;
        int next = -1;
        if (err == 0) {
            memcpy(name, start, len);
            name[len] = '\0';
            next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The error is worked out while dir is still open, as the helper looks the name up
            // there.
            if (next < 0)
                err = detail::linkAwareError(dir, name, errno);
        }
        ::close(dir);
        if (next < 0) {
            // Set after the close above, which may change errno itself.
            errno = err;
            return -1;
        }
        dir = next;
    }
    return dir;
}

DIR* openFolderBelowRoot(const std::string& devicePath) {
    std::string path = devicePath.size() > 1 && devicePath.back() == '/'
                               ? devicePath.substr(0, devicePath.size() - 1)
                               : devicePath;
    std::string mapped = mappedOrEmpty(path.c_str());
    if (mapped.empty()) {
        errno = EACCES;
        return nullptr;
    }
    const char* leaf = nullptr;
    int parent = openParentFolderHost(mapped.c_str(), trustedHostPrefixLength(path.c_str()), &leaf);
    if (parent < 0)
        return nullptr;
    DIR* dir = openFolderAt(parent, leaf, path.c_str());
    detail::closeKeepingErrno(parent);
    return dir;
}

int openRegularFileHost(const char* hostPath, size_t trustedLength, struct stat* st) {
    const char* leaf;
    int dir = openParentFolderHost(hostPath, trustedLength, &leaf);
    if (dir < 0)
        return -1;
    // Non-blocking, so a FIFO without a writer opens at once and is refused
    // below instead of holding the caller.
    int fd = openat(dir, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        errno = detail::linkAwareError(dir, leaf, errno);
    detail::closeKeepingErrno(dir);
    return detail::keepRegularFile(fd, EISDIR, st);
}

int openRegularFile(const char* devicePath, struct stat* st) {
    std::string hostPath;
    size_t trusted;
    if (!mapForCall(FileOp::Open, devicePath, hostPath, trusted))
        return -1;
    return openRegularFileHost(hostPath.c_str(), trusted, st);
}

// Describes the last component itself, so a link there is reported as a link; links in the folders
// below the prefix make the call fail.
int lstatNoFollow(const char* devicePath, struct stat* st) {
    std::string hostPath;
    size_t trusted;
    if (!mapForCall(FileOp::Lstat, devicePath, hostPath, trusted))
        return -1;
    const char* leaf;
    int dir = openParentFolderHost(hostPath.c_str(), trusted, &leaf);
    if (dir < 0)
        return -1;
    int result = fstatat(dir, leaf, st, AT_SYMLINK_NOFOLLOW);
    detail::closeKeepingErrno(dir);
    return result;
}

// Runs when a caller returns early with a failure, so the errno the caller is to read must outlast
// the clean-up.
FileReplacement::~FileReplacement() {
    int err = errno;
    discard();
    errno = err;
}

void FileReplacement::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    // The temporary name is relative to dir_, so it is removed before that descriptor is closed.
    // After a commit the name is empty and nothing is removed.
    if (temporary_[0] != '\0' && dir_ >= 0)
        unlinkat(dir_, temporary_, 0);
    if (dir_ >= 0)
        ::close(dir_);
    fd_ = -1;
    dir_ = -1;
    temporary_[0] = '\0';
}

bool FileReplacement::begin(const char* devicePath, mode_t mode) {
    std::string hostPath;
    size_t trusted;
    if (!mapForCall(FileOp::Open, devicePath, hostPath, trusted))
        return false;
    if (!beginHost(hostPath.c_str(), trusted, mode))
        return false;
    // Set only after beginHost, which clears it. Tracking turns on the injected faults and the
    // record made at the rename; a replacement begun by host path has neither.
    track_ = true;
    devicePath_ = devicePath;
    return true;
}

bool FileReplacement::beginHost(const char* hostPath, size_t trustedLength, mode_t mode) {
    discard();
    track_ = false;
    const char* leaf;
    dir_ = openParentFolderHost(hostPath, trustedLength, &leaf);
    if (dir_ < 0)
        return false;
    int err = 0;
    if (strlen(leaf) >= sizeof(leaf_))
        err = ENAMETOOLONG;
    struct stat existing;
    bool exists = false;
    if (err == 0) {
        strcpy(leaf_, leaf);
        if (fstatat(dir_, leaf_, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            exists = true;
            if (!S_ISREG(existing.st_mode))
                err = kindError(existing.st_mode);
        } else if (errno != ENOENT) {
            err = errno;
        }
    }
    for (int attempt = 0; err == 0 && fd_ < 0; ++attempt) {
        nameTemporary(temporary_, leaf_, static_cast<unsigned long>(getpid()),
                      gTemporaryCounter.fetch_add(1));
        fd_ = openat(dir_, temporary_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ < 0) {
            temporary_[0] = '\0';
            if (errno != EEXIST || attempt >= 16)
                err = errno;
        }
    }
    if (err == 0 && exists)
        fchmod(fd_, existing.st_mode & 07777);
    if (err != 0) {
        discard();
        errno = err;
        return false;
    }
    return true;
}

std::string FileReplacement::temporaryPath() const {
    if (!track_ || temporary_[0] == '\0')
        return std::string();
    size_t slash = devicePath_.rfind('/');
    return devicePath_.substr(0, slash == std::string::npos ? 0 : slash + 1) + temporary_;
}

bool FileReplacement::write(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (track_ && detail::injected(FileOp::Write, devicePath_.c_str()))
        return false;
    return writeAll(fd_, data, size);
}

bool FileReplacement::sync() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (track_ && detail::injected(FileOp::Sync, devicePath_.c_str()))
        return false;
    // Space the file system only claims at write-back shows up here.
    return fsync(fd_) == 0;
}

bool FileReplacement::commit() {
    if (!sync())
        return false;
    if (track_ && detail::injected(FileOp::Rename, devicePath_.c_str()))
        return false;
    struct stat existing;
    if (fstatat(dir_, leaf_, &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode)) {
        errno = kindError(existing.st_mode);
        return false;
    }
    // Only this writer's file goes into place: one that a deletion took
    // away, or another file put at its name, fails the replacement.
    struct stat mine, named;
    if (fstat(fd_, &mine) != 0)
        return false;
    if (fstatat(dir_, temporary_, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        named.st_dev != mine.st_dev || named.st_ino != mine.st_ino) {
        errno = ENOENT;
        return false;
    }
    // The writing descriptor is closed before the file goes into place: its
    // close would reach a watch already set on the new file as the end of
    // another writer's edit. A path descriptor stands for the file from here.
    int placed = openat(dir_, temporary_, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat still;
    if (placed < 0 || fstat(placed, &still) != 0 || still.st_dev != mine.st_dev ||
        still.st_ino != mine.st_ino) {
        if (placed >= 0)
            ::close(placed);
        errno = ENOENT;
        return false;
    }
    ::close(fd_);
    fd_ = placed;
    if (!(track_ ? renameAndRecord() : renameat(dir_, temporary_, dir_, leaf_) == 0))
        return false;
    temporary_[0] = '\0';
    fsync(dir_);  // some file systems cannot sync a folder; the rename stands
    discard();
    return true;
}

bool FileReplacement::renameAndRecord() {
    // Under the lock, so a watcher woken by the rename finds the record.
    vd::LockGuard<vd::Mutex> lock(gReplacementsLock);
    struct stat written;
    if (fstat(fd_, &written) != 0)
        return false;
    if (renameat(dir_, temporary_, dir_, leaf_) != 0)
        return false;
    recordReplacementLocked(fd_, written);
    return true;
}

bool isTemporaryName(const char* name, std::string* becomes) {
    if (becomes != nullptr)
        becomes->clear();
    if (strncmp(name, kTemporaryPrefix, kTemporaryPrefixLength) != 0)
        return false;
    const char* rest = name + kTemporaryPrefixLength;
    const char* end = rest + strlen(rest);
    const char* dot = strrchr(rest, '.');
    if (dot != nullptr && dot > rest && isWriterNumber(dot + 1, end)) {
        if (becomes != nullptr)
            becomes->assign(rest, static_cast<size_t>(dot - rest));
        return true;
    }
    return dot == nullptr && isWriterNumber(rest, end);
}

bool replaceFileContent(const char* devicePath, const void* data, size_t size, mode_t mode) {
    FileReplacement replacement;
    return replacement.begin(devicePath, mode) && replacement.write(data, size) &&
           replacement.commit();
}

// Copies at most `limit` bytes, so a source that grows meanwhile cannot prolong the copy. A limit
// of 150000 is read as 65536, 65536 and 18928 bytes if each read is full.
bool copyBounded(int from, int to, uint64_t limit) {
    char chunk[64 * 1024];
    while (limit > 0) {
        size_t want = limit < sizeof(chunk) ? static_cast<size_t>(limit) : sizeof(chunk);
        ssize_t n = ::read(from, chunk, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;  // the source ended early
        if (!writeAll(to, chunk, static_cast<size_t>(n)))
            return false;
        limit -= static_cast<uint64_t>(n);
    }
    return true;
}

namespace {

// The copy once the source is open and its replacement begun.
CopyStep finishCopy(int in, const struct stat& source, FileReplacement& out, bool sourceMode,
                    bool faulted) {
    // Comes after begin, so the source's permissions win over those taken from the old target. A
    // failure counts as one of opening the destination.
    if (sourceMode && fchmod(out.fd(), source.st_mode & 07777) != 0)
        return CopyStep::OpenDestination;
    if (faulted || !copyBounded(in, out.fd(), static_cast<uint64_t>(source.st_size)))
        return CopyStep::CopyContent;
    // commit() syncs too, but a separate call lets a failure be reported as Sync and not as
    // Replace.
    if (!out.sync())
        return CopyStep::Sync;
    if (!out.commit())
        return CopyStep::Replace;
    return CopyStep::Done;
}

// Keeps errno through the close, so the caller can read the reason that belongs to the returned
// step.
CopyStep closeAfter(int in, CopyStep step) {
    detail::closeKeepingErrno(in);
    return step;
}

}  // namespace

CopyStep copyRegularFile(const char* from, const char* to, bool sourceMode) {
    struct stat source;
    int in = openRegularFile(from, &source);
    if (in < 0)
        return CopyStep::OpenSource;
    FileReplacement out;
    if (!out.begin(to))
        return closeAfter(in, CopyStep::OpenDestination);
    // Asked last before the copy, so the errno of an injected fault is still in place when
    // finishCopy returns CopyContent.
    bool faulted = detail::injected(FileOp::Read, from) || detail::injected(FileOp::Write, to);
    return closeAfter(in, finishCopy(in, source, out, sourceMode, faulted));
}

CopyStep copyRegularFileHost(const char* fromHost, size_t fromTrusted, const char* toHost,
                             size_t toTrusted, bool sourceMode, int readFault) {
    struct stat source;
    int in = openRegularFileHost(fromHost, fromTrusted, &source);
    if (in < 0)
        return CopyStep::OpenSource;
    FileReplacement out;
    if (!out.beginHost(toHost, toTrusted))
        return closeAfter(in, CopyStep::OpenDestination);
    // Set only now, because opening the two files may have changed errno.
    if (readFault != 0)
        errno = readFault;
    return closeAfter(in, finishCopy(in, source, out, sourceMode, readFault != 0));
}

// Turns an injected fault into a plain number, 0 for none, in the form copyRegularFileHost takes
// as readFault.
int faultBeforeFork(FileOp op, const char* devicePath) {
    return detail::injected(op, devicePath) ? errno : 0;
}

OwnFile ownReplacementState(const char* devicePath) {
    // The lock first: a rename in progress completes its record before the
    // file is looked at.
    vd::LockGuard<vd::Mutex> lock(gReplacementsLock);
    struct stat st;
    if (lstatNoFollow(devicePath, &st) != 0 || !S_ISREG(st.st_mode))
        return OwnFile::Foreign;
    dropGoneLocked();
    for (const Replacement& r : gReplacements) {
        if (r.wd >= 0 && r.dev == st.st_dev && r.ino == st.st_ino)
            return asPlaced(r, st) ? OwnFile::AsPlaced : OwnFile::WrittenSince;
    }
    return OwnFile::Foreign;
}

bool isOwnReplacement(const char* devicePath) {
    return ownReplacementState(devicePath) != OwnFile::Foreign;
}

const char* fileErrorText(int err) {
    switch (err) {
        // ELOOP and EINVAL are what kindError gives for a link and for a special file, so they get
        // words that fit a refusal here.
        case ELOOP:
            return "Refusing to follow a symbolic link";
        case EINVAL:
            return "Not a regular file";
        default:
            return vd::errorText(err);
    }
}

}  // namespace host
