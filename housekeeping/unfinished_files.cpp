#include "housekeeping/unfinished_files.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/decimal_number.h"
#include "host/files.h"
#include "host/files_at.h"
#include "host/safe_files.h"
#include "housekeeping/dir_entries.h"
#include "logging/vlog.h"
#include "storage/name_patterns.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"

namespace {

constexpr const char kWlanFolder[] = "brelix/";
constexpr const char kWorkProfileUsers[] = "/mnt/user/";

// The names of the folders listed in `folder`, by their own type.
std::vector<std::string> foldersIn(const char* folder) {
    std::vector<std::string> names;
    DIR* dir = host::openFolder(folder);
    if (dir == nullptr)
        return names;
    std::string path;
    while (struct dirent* entry = readdir(dir)) {
        if (vd::isDotEntry(entry->d_name))
            continue;
        path = std::string(folder) + entry->d_name;
        if (vd::isFolderEntry(dirfd(dir), entry->d_type, entry->d_name, path.c_str()))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// The end record of a ZIP archive: its signature, and the archive comment's
// length at offset 20; the record ends the file.
constexpr char kEndSignature[] = "PK\x05\x06";
constexpr size_t kEndRecord = 22;
constexpr size_t kLongestTail = kEndRecord + 0xFFFF;

// An archive under a backup's name that lacks its end record: one an older
// daemon wrote in place and was killed while writing.
bool isCutShortArchive(int dirFd, const char* name, const std::string& path) {
    if (!isSecureBackupFilePresent(name))
        return false;
    int fd = host::openRegularFileAt(dirFd, name, path.c_str());
    if (fd < 0)
        return false;
    bool cut = false;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        size_t size = static_cast<size_t>(st.st_size);
        size_t tail = std::min(size, kLongestTail);
        std::string bytes(tail, '\0');
        if (pread(fd, &bytes[0], tail, static_cast<off_t>(size - tail)) ==
            static_cast<ssize_t>(tail)) {
            bool whole = false;
            for (size_t at = tail >= kEndRecord ? tail - kEndRecord + 1 : 0; at-- > 0 && !whole;) {
                if (bytes.compare(at, 4, kEndSignature, 4) != 0)
                    continue;
                size_t comment = static_cast<unsigned char>(bytes[at + 20]) |
                                 static_cast<size_t>(static_cast<unsigned char>(bytes[at + 21]))
                                         << 8;
                whole = at + kEndRecord + comment == tail;
            }
            cut = !whole;
        }
    }
    close(fd);
    return cut;
}

void removeEntry(int dirFd, const std::string& name, const std::string& path, const char* what,
                 int& failures) {
    if (host::removeAt(dirFd, name.c_str(), path.c_str()) == 0) {
        VLOGI("Removed %s left by an earlier run: %s", what, path.c_str());
    } else {
        VLOGE("Could not remove %s left by an earlier run: %s: %s", what, path.c_str(),
              host::fileErrorText(errno));
        ++failures;
    }
}

int removeIn(const std::string& folder) {
    DIR* dir = host::openFolderBelowRoot(folder);
    if (dir == nullptr) {
        if (errno == ELOOP)
            VLOGE("Symbolic link not followed: %s", folder.c_str());
        return 0;
    }
    int failures = 0;
    std::vector<std::string> unfinished, cutShort;
    while (struct dirent* entry = readdir(dir)) {
        if (host::isTemporaryName(entry->d_name))
            unfinished.push_back(entry->d_name);
        else if (isCutShortArchive(dirfd(dir), entry->d_name, folder + entry->d_name))
            cutShort.push_back(entry->d_name);
    }
    for (const std::string& name : unfinished)
        removeEntry(dirfd(dir), name, folder + name, "an unfinished file", failures);
    for (const std::string& name : cutShort)
        removeEntry(dirfd(dir), name, folder + name, "a backup archive cut short", failures);
    closedir(dir);
    return failures;
}

void addRoot(std::vector<std::string>& roots, const std::string& root) {
    if (!root.empty() && root.back() == '/' &&
        std::find(roots.begin(), roots.end(), root) == roots.end())
        roots.push_back(root);
}

}  // namespace

std::vector<std::string> foldersWrittenWhole(const std::string& root) {
    std::vector<std::string> roots;
    addRoot(roots, vd::kInternalRoot);
    addRoot(roots, root);
    for (const std::string& name : foldersIn(vd::kStorageFolder)) {
        if (vd::isVolumeName(name))
            addRoot(roots, vd::kStorageFolder + name + "/");
    }
    std::vector<std::string> folders;
    for (const std::string& r : roots) {
        for (const std::string& mode :
             {std::string(vd::kNormalModeFolder), std::string(vd::kSecureModeFolder)}) {
            folders.push_back(r + mode);
            folders.push_back(r + mode + kWlanFolder);
        }
    }
    // A work profile's folder gets the backup's copy.
    for (const std::string& user : foldersIn(kWorkProfileUsers)) {
        if (vd::isDecimalNumber(user))
            folders.push_back(kWorkProfileUsers + user + "/emulated/" + user + "/" +
                              vd::kNormalModeFolder);
    }
    return folders;
}

int removeUnfinishedFiles(const std::vector<std::string>& folders) {
    int failures = 0;
    for (const std::string& folder : folders)
        failures += removeIn(folder);
    return failures;
}
