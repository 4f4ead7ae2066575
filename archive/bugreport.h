// Bug-report capture on request.
//
// The controlling side sets "persist.sys.vd.zq_bugreport" to "true"; the
// bug-report thread runs the platform's "/system/bin/bugreportz", copies the
// archive it names into the mode folder of the storage root as
// "ZqBugreport-" + suffix, deletes the tool's copy and reports the outcome.
#pragma once

#include <string>

#include "service/service_access.h"

// The thread body: polls the request every 30 seconds until the stop flag is
// set.
void generateBugreport(vd::ServiceAccess& access);

// How one round of the bug-report thread ended (exposed for testing).
enum class BugreportRound {
    Done,               // request served or none pending; the pause has been taken
    WaitingForService,  // service unreachable: the request stays pending, the
                        // pause has been taken and no archive is left
    LeaveThread,        // no pipe: no further captures until restart
};
BugreportRound generateBugreportCycle(vd::ServiceAccess& access);

// True when `path` (already trimmed) names an entry below the shell's
// bug-report folder without a ".." component: only such a path is copied
// from and deleted (exposed for testing).
bool isShellBugreportPath(const std::string& path);
