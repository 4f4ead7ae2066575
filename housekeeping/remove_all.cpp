#include "housekeeping/remove_all.h"

#include <string.h>

#include "host/files.h"
#include "housekeeping/dir_entries.h"
#include "logging/vlog.h"

int remove_all(const char* folder) {
    int result = -1;
    DIR* dir = host::opendir(folder);
    if (dir != nullptr) {
        result = 0;
        vd::EntryPath path;
        while (struct dirent* entry = readdir(dir)) {
            if (vd::isDotEntry(entry->d_name))
                continue;
            if (!vd::buildEntryPath(path, folder, entry->d_name)) {
                result += -1;
                continue;
            }
            VLOGD("remove %s", path);
            if (vd::isFolderEntry(entry->d_type, path))
                result += remove_all(path);
            else
                result += host::remove(path);
        }
        closedir(dir);
    }
    host::remove(folder);
    return result;
}

int deleteSecureBackup(const char* folder) {
    VLOGD("deleteSecureBackup::Start::path = %s", folder);
    DIR* dir = host::opendir(folder);
    if (dir == nullptr)
        return -1;
    int result = 0;
    vd::EntryPath path;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (vd::isDotEntry(name))
            continue;
        bool isArchive = strncmp(name, "SecureBackup", 12) == 0;
        if (!vd::buildEntryPath(path, folder, name)) {
            if (isArchive)
                result += -1;
            continue;
        }
        VLOGD("deleteSecureBackup::remove = %s", path);
        if (isArchive)
            result += host::remove(path);
    }
    closedir(dir);
    VLOGD("deleteSecureBackup::End");
    return result;
}
