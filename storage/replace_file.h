// The durable replacing copy of a file, shared by copyFileOfStream and the
// deployment child.
#pragma once

#include <stddef.h>

#include "base/fixed_text.h"

namespace vd {

// What the copy reads and writes. By default the device paths, through the
// host layer; with `mapped` the host paths mapped before a fork (and the
// lengths of their trusted prefixes), with plain system calls that allocate
// nothing, for a child forked from the threaded daemon.
struct ReplacePaths {
    const char* source = "";  // device paths: opened unless mapped, always logged
    const char* destination = "";
    bool mapped = false;
    const char* from = nullptr;
    size_t fromTrusted = 0;
    const char* to = nullptr;
    size_t toTrusted = 0;
    // Faults looked up before the fork (exposed for testing): errno values
    // for opening and for reading the source, 0 for none.
    int openFault = 0;
    int readFault = 0;
};

// Replaces the destination with a copy of the source that takes the
// source's permission bits. Only a regular source reached without a link is
// copied, as many bytes as it held when the copy began; the copy is complete
// and synced beside the destination before it takes the old file's place,
// so a failure leaves the destination as it was. On failure `error` receives
// the reason. Only system calls, fixed buffers and the log.
bool replaceFile(const ReplacePaths& paths, FixedText& error);

}  // namespace vd
