// Small pieces shared by the deletion walks.
#pragma once

#include <dirent.h>
#include <stddef.h>

namespace vd {

// Entry paths are built in a fixed buffer of this many characters plus the
// terminator; an entry whose path does not fit is skipped and counted as a
// failure.
constexpr size_t kEntryPathMax = 1034;

using EntryPath = char[kEntryPathMax + 1];

// Writes folder + "/" + name into `out`; false when it does not fit.
bool buildEntryPath(EntryPath& out, const char* folder, const char* name);

// "." and "..".
bool isDotEntry(const char* name);

// The entry is a folder by its own type: a symbolic link never is, so the
// walks remove links instead of following them. Listings that give no type
// (DT_UNKNOWN) cost one lstat.
bool isFolderEntry(unsigned char listedType, const char* path);

}  // namespace vd
