#include "housekeeping/dir_entries.h"

#include <string.h>
#include <sys/stat.h>

#include "host/files.h"

namespace vd {

bool buildEntryPath(EntryPath& out, const char* folder, const char* name) {
    size_t folderLength = strlen(folder);
    size_t nameLength = strlen(name);
    if (folderLength + 1 + nameLength > kEntryPathMax)
        return false;
    memcpy(out, folder, folderLength);
    out[folderLength] = '/';
    memcpy(out + folderLength + 1, name, nameLength + 1);
    return true;
}

bool isDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool isFolderEntry(unsigned char listedType, const char* path) {
    if (listedType != DT_UNKNOWN)
        return listedType == DT_DIR;
    struct stat st;
    return host::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vd
