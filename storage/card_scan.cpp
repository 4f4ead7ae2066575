/*
 * Finds a folder under the storage root that is named like a card and can really be written. Each
 * entry meets the cheap filters first (type, name, group bits) and only then the probe, which
 * creates and removes a file. The first entry to pass ends the scan, and its path is returned with
 * a closing slash. When the storage root cannot be opened, the caller's string is left untouched.
 */
#include "storage/card_scan.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/clock.h"
#include "host/files.h"
#include "logging/vlog.h"
#include "storage/checks.h"
#include "storage/name_patterns.h"
#include "storage/paths.h"

namespace {
// The entry's own type; a listing without types costs one lstat.
bool listedAsFolder(const struct dirent* entry, const std::string& full) {
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    // lstat does not follow links, so a link to a folder is no folder here, just as its own listed
    // type would say.
    struct stat st;
    return host::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool isWritableDirectory(const std::string& dir) {
    struct stat st;
    if (host::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        VLOGE("Error: Path is not a directory or cannot be accessed.:: error == %s",
              strerror(errno));
        return false;
    }
    // Reseeds the process-wide generator, so the probe's name depends only on the current second;
    // the tests predict the name this way.
    srand(static_cast<unsigned>(host::wallClockSeconds()));
    std::string probe = dir + "/test_writable_" + std::to_string(rand()) + ".txt";
    // Never through a link, nor waiting on a FIFO, planted at the probe's name.
    int fd =
            host::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        VLOGE("Error: Failed to open file for writing:: error == %s", strerror(errno));
        return false;
    }
    // Only the open decides: a failed write, close or delete changes nothing.
    ssize_t written = write(fd, "test", 4);
    (void)written;
    close(fd);
    // Opening again shows whether the probe is still there to delete. If a link has taken its
    // place, the open fails and nothing is removed.
    fd = host::open(probe.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        close(fd);
        if (host::remove(probe.c_str()) != 0)
            VLOGE("Warning: Failed to remove test file:: error == %s", strerror(errno));
    }
    return true;
}

bool isExternalSDCardPresentAndReturnPath(std::string& path) {
    DIR* storage = host::opendir(vd::kStorageFolder);
    if (storage == nullptr)
        return false;
    while (struct dirent* entry = readdir(storage)) {
        std::string full = std::string(vd::kStorageFolder) + entry->d_name;
        if (!listedAsFolder(entry, full))
            continue;
        if (vd::isVolumeName(entry->d_name) && vd::isGroupReadWritableFolder(full)) {
            if (isWritableDirectory(full)) {
                if (full.back() != '/')
                    full += '/';
                path = full;
                closedir(storage);
                return true;
            }
            VLOGI("isExternalSDCardPresentAndWritable::SD card found but not writable");
        }
        // Set for each folder that is turned down; entries that are not folders never get here.
        path = vd::kInternalRoot;
    }
    closedir(storage);
    return false;
}
