// Reading, replacing and copying files on storage that others can write.
//
// Apps and users can plant links, FIFOs and devices where the daemon keeps
// its files. These calls never follow a symbolic link below a storage root
// ("/sdcard", "/storage/<card>", "/mnt/user/<id>/emulated/<id>"; elsewhere
// only the last component is not followed), never block on opening a FIFO,
// and write a new version of a file beside the old one, so the old one stays
// whole until the new one is complete.
//
// Errors come back through errno: ELOOP when a link stands in the way,
// EISDIR for a folder, EINVAL for any other kind of file that is not a
// regular one (fileErrorText() words both), EACCES for a ".." component.
//
// The *Host forms take a host path and the length of its trusted prefix,
// allocate nothing and take no lock, so a child forked from the threaded
// daemon may use them.
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "host/files.h"

namespace host {

// Length of the part of a device path whose links are the platform's own
// and are followed: the storage root, or the whole folder of a path outside
// every storage root; 0 for a relative path.
size_t trustedPrefixLength(const char* devicePath);
// The same length in the host path that host::mapPath makes of it.
size_t trustedHostPrefixLength(const char* devicePath);

// Opens a regular file for reading, its descriptor in blocking mode again
// after the check. Returns a close-on-exec descriptor or -1 (errno set);
// `st` (when given) receives the file's status.
int openRegularFile(const char* devicePath, struct stat* st = nullptr);
int openRegularFileHost(const char* hostPath, size_t trustedLength, struct stat* st = nullptr);

// Opens the folder holding the last component of a host path, following
// links only within its first `trustedLength` bytes; `leaf` then points at
// the last component inside `hostPath`. Returns the descriptor or -1.
int openParentFolderHost(const char* hostPath, size_t trustedLength, const char** leaf);

// Opens the folder at a device path: the links of its storage root are the
// platform's, below it none is followed, the folder's own place included,
// and each part is opened through its parent's descriptor. Null with errno
// set (ELOOP for a link, EACCES for a path outside the device).
DIR* openFolderBelowRoot(const std::string& devicePath);

// The state of the file at a device path without following a link;
// 0 or -1 (errno set) as lstat(2).
int lstatNoFollow(const char* devicePath, struct stat* st);

// A new version of a file: begin() creates a temporary file in the file's
// folder, the caller writes it through fd(), and commit() makes it durable
// and renames it over the file. Until then the old file is untouched; an
// uncommitted temporary file is removed by the destructor.
//
// The temporary file is named ".vd-tmp-" + the file's name + "." + a number
// of the writer (".vd-tmp-" and that number alone for a name too long to
// carry): hidden, and taken by no pattern of the daemon's files, so nothing
// lists, reads or deletes it as the file it will become.
class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False (errno set) when the folder cannot be reached without following
    // a link, or a link, folder or special file stands where the file goes.
    // A new file gets `mode` (less the umask); a replaced one keeps its
    // permission bits.
    bool begin(const char* devicePath, mode_t mode = 0666);
    bool beginHost(const char* hostPath, size_t trustedLength, mode_t mode = 0666);

    int fd() const { return fd_; }
    // The device path of the temporary file, for a writer that opens it by
    // its path (begin() only; empty otherwise).
    std::string temporaryPath() const;
    // Writes all of `data`; false (errno set) on a short or failed write.
    bool write(const void* data, size_t size);
    // Makes what was written durable (commit does so too); false (errno
    // set) when the data cannot be stored, as on a full disk.
    bool sync();
    // Syncs the new file, checks again that nothing but a regular file
    // stands at the path, renames it into place and syncs the folder.
    bool commit();

  private:
    void discard();
    bool renameAndRecord();

    int dir_ = -1;
    int fd_ = -1;
    bool track_ = false;         // begun on a device path: faults and records apply
    std::string devicePath_;     // only for begin()
    char leaf_[256] = {0};       // the file's name in its folder
    char temporary_[256] = {0};  // the temporary file's name there
};

// True when `name` is the name FileReplacement gives a file in the making.
// `becomes` (when given) receives the name the file would have been renamed
// to, or is cleared when the temporary's name does not carry it.
bool isTemporaryName(const char* name, std::string* becomes = nullptr);

// Writes `size` bytes as the new content of the file at a device path.
bool replaceFileContent(const char* devicePath, const void* data, size_t size, mode_t mode = 0666);

// Copies at most `limit` bytes from `from` to `to` (less when the source
// ends first). False with errno set on a failed read or write.
bool copyBounded(int from, int to, uint64_t limit);

// The step at which copyRegularFile stopped.
enum class CopyStep { Done, OpenSource, OpenDestination, CopyContent, Sync, Replace };

// Copies the regular file at device path `from` over `to`: as many bytes as
// `from` held when the copy began, complete in a temporary file before it
// replaces `to`. With `sourceMode` the copy gets the permission bits of
// `from`, else those of the file it replaces. errno is set unless Done.
CopyStep copyRegularFile(const char* from, const char* to, bool sourceMode = false);
// The same on host paths, for a forked child. A non-zero `readFault`
// (exposed for testing: a fault looked up before the fork) fails the content
// copy with that errno.
CopyStep copyRegularFileHost(const char* fromHost, size_t fromTrusted, const char* toHost,
                             size_t toTrusted, bool sourceMode = false, int readFault = 0);

// The errno of a fault injected on `op` at a device path, 0 when none
// (exposed for testing): looked up before a fork, as a child may take no lock.
int faultBeforeFork(FileOp op, const char* devicePath);

// What the file now at a device path is to this process.
enum class OwnFile {
    Foreign,       // not a file this process renamed into place
    AsPlaced,      // renamed into place through FileReplacement, untouched since
    WrittenSince,  // renamed into place, then written in place (or its status changed)
};
// Tells by the file's inode, size, modification and change time (to the
// nanosecond). Where the file system stamps times coarsely, a write that
// keeps the size, made within one tick of its clock after the rename, is
// not told from the file as placed.
OwnFile ownReplacementState(const char* devicePath);

// True when the file now at a device path is one this process renamed into
// place through FileReplacement (the same file, though perhaps written in
// place since), and not a file someone else put there.
bool isOwnReplacement(const char* devicePath);

// The error text for an errno value from these calls: a static text, so
// forked children may use it too.
const char* fileErrorText(int err);

}  // namespace host
