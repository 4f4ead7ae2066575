// The check of a module's log folder ("Log Path", "Storage Directory")
// against the storage root and the mode, shared by the document build and
// the corrections after a change.
#pragma once

#include <string>

#include "modules/Module"
#include "service/service_access.h"

namespace vd {

// What a check compares a folder with, read once per walk of the table.
struct LogFolderContext {
    std::string root;  // the storage root
    bool secure;       // secure mode
    int depth;  // folders of the root: 1 for "/sdcard/" (or no root remembered), 2 for a card
};

// Resolves the storage root (and removes the other mode's logs), reads
// "persist.sys.vd.storage_path" and the mode. It asks the controlling
// service, so it runs before configMutex is taken.
LogFolderContext readLogFolderContext(ServiceAccess& access);

enum class LogFolderIssue {
    kNone,
    kForeignRoot,  // another storage root, or a ".." component
    kNotScoped,    // secure mode, but outside the scoped folder
    kScoped,       // normal mode, but inside the scoped folder
};

// "Log Path" or "Storage Directory", letter case ignored.
bool isLogFolderSetting(const char* name);
LogFolderIssue checkLogFolder(const LogFolderContext& context, const char* value);

// Checks `entry` of module `moduleName`; on a discrepancy prints the line of
// `who` ("getconfig" or "updateConfigDefault") and stores the module's
// corrected folder below the context's root. True when the value was
// replaced. The caller holds configMutex over `entry`.
bool correctLogFolder(const LogFolderContext& context, const char* who, const char* moduleName,
                      Module::config& entry);

}  // namespace vd
