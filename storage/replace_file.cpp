/*
 * Copies one file over another and turns the step at which the copy stopped into an error text and
 * a log line. The paths go either through the host layer or, when `mapped` is set, straight to
 * system calls on paths prepared beforehand. replaceFile first notes whether a destination exists,
 * then copies, then reports by step.
 */
#include "storage/replace_file.h"

#include <errno.h>
#include <sys/stat.h>

#include "host/safe_files.h"
#include "logging/vlog.h"

namespace vd {
namespace {

// Whether a file stands at the destination now (for the debug line).
bool destinationExists(const ReplacePaths& paths) {
    struct stat st;
    // lstat looks at the link itself, so even a dangling link counts as an existing destination.
    if (paths.mapped)
        return paths.to != nullptr && ::lstat(paths.to, &st) == 0;
    return host::lstatNoFollow(paths.destination, &st) == 0;
}

host::CopyStep copy(const ReplacePaths& paths) {
    // A fault looked up before the fork is replayed as a failed open, without touching a file.
    if (paths.openFault != 0) {
        errno = paths.openFault;
        return host::CopyStep::OpenSource;
    }
    if (!paths.mapped)
        return host::copyRegularFile(paths.source, paths.destination, true);
    // A null mapped path is reported as EACCES on the source, even when it is the destination that
    // is null.
    if (paths.from == nullptr || paths.to == nullptr) {
        errno = EACCES;
        return host::CopyStep::OpenSource;
    }
    return host::copyRegularFileHost(paths.from, paths.fromTrusted, paths.to, paths.toTrusted, true,
                                     paths.readFault);
}

}  // namespace

bool replaceFile(const ReplacePaths& paths, FixedText& error) {
    const char* src = paths.source;
    const char* dst = paths.destination;
    VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", src, dst);
    // Must come before the copy: after a successful one a destination exists in either case.
    bool replacing = destinationExists(paths);
    host::CopyStep step = copy(paths);
    // Read straight after the copy, since the logging below may change errno. On Done the text is
    // not used.
    const char* text = host::fileErrorText(errno);
    switch (step) {
        case host::CopyStep::Done:
            if (replacing)
                VLOGD("Deleted existing destination file: %s", dst);
            return true;
        case host::CopyStep::OpenSource:
            error << text;
            VLOGE("Error: Could not open source file: %s, error = %s", src, error.c_str());
            break;
        case host::CopyStep::OpenDestination:
            error << text;
            VLOGE("Error: Could not open destination file: %s, error = %s", dst, error.c_str());
            break;
        case host::CopyStep::CopyContent:
            // Here and for Sync the step is named in `error` itself; the open and replace steps
            // leave only the reason there and name the step in the log.
            error << "Error: Could not copy file content, with error :" << text;
            VLOGE("%s to dest path : %s", error.c_str(), dst);
            break;
        case host::CopyStep::Sync:
            error << "Error: Failed to flush destination file, with error :" << text;
            VLOGE("%s: to dest path : %s", error.c_str(), dst);
            break;
        case host::CopyStep::Replace:
            error << text;
            VLOGE("Error: Could not delete existing destination file: %s, error = %s", dst,
                  error.c_str());
            break;
    }
    return false;
}

}  // namespace vd
