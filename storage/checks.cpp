/*
 * Answers yes-or-no questions about a property or a folder; a failed stat counts as no, so callers
 * have no separate error case.
 */
#include "storage/checks.h"

#include <string.h>
#include <sys/stat.h>

#include "host/files.h"
#include "storage/properties.h"

namespace vd {

bool propertyIs(const char* key, const char* defaultValue, const char* expected) {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, key, defaultValue);
    return strcmp(value, expected) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return host::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isGroupReadWritableFolder(const std::string& path) {
    // Both bits are needed: 0750 masked with 060 leaves 040, which is not equal to 060.
    constexpr mode_t kGroupReadWrite = 060;
    struct stat st;
    return host::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           (st.st_mode & kGroupReadWrite) == kGroupReadWrite;
}

}  // namespace vd
