// Small pieces shared by the deletion walks.
#pragma once

#include <dirent.h>
#include <stddef.h>

#include <string>

namespace vd {

// Entry paths (folder + "/" + name) are limited to this many characters, as
// the walks have always built them in a fixed buffer; an entry whose path is
// longer is skipped and counted as a failure.
constexpr size_t kEntryPathMax = 1034;

inline bool fitsEntryPath(const std::string& path) {
    return path.size() <= kEntryPathMax;
}

// "." and "..".
bool isDotEntry(const char* name);

// The entry `name` of the folder open as `dirFd` is a folder by its own type:
// a symbolic link never is, so the walks remove links instead of following
// them. Listings that give no type (DT_UNKNOWN) cost one lstat of `path`.
bool isFolderEntry(int dirFd, unsigned char listedType, const char* name, const char* path);

// The name a walk judges an entry by: a file in the making (the temporary of
// a file being replaced, see host/safe_files.h) counts as the file it
// becomes; `storage` holds that name. Every other entry is its own name.
const char* judgedName(const char* name, std::string& storage);

// Opens the start folder of a walk without following a link there; a link
// is an error line.
DIR* openStartFolder(const char* path);

}  // namespace vd
