// The two whole-file copies. Both take the source only when it is a regular
// file reached without a link, copy no more than it held when the copy
// began, and complete the new file beside the destination before it
// replaces the old one, so a failed copy leaves the destination as it was.
#include <errno.h>
#include <sys/stat.h>

#include "daemon/vlog.h"
#include "host/safe_files.h"
#include "storage/system_helpers.h"

namespace {

std::string errorText() {
    return host::fileErrorText(errno);
}

// A link or special file planted where a file should be is worth an error
// line even where the step itself only has a debug one.
void reportRefusal(const char* path, int err) {
    if (err == ELOOP || err == EINVAL)
        VLOGE("Error: refusing %s: %s", path, host::fileErrorText(err));
}

}  // namespace

bool copyFile(const std::string& source, const std::string& destination, std::string& error) {
    const char* src = source.c_str();
    const char* dst = destination.c_str();
    VLOGD("copyFile::sourcePath == %s, destination path == %s", src, dst);
    host::CopyStep step = host::copyRegularFile(src, dst);
    if (step == host::CopyStep::Done) {
        error.clear();
        return true;
    }
    int err = errno;
    error = errorText();
    switch (step) {
        case host::CopyStep::OpenSource:
            VLOGE("Error: Could not open source file: error == %s ", error.c_str());
            break;
        case host::CopyStep::OpenDestination:
            reportRefusal(dst, err);
            VLOGD("Error: Could not open destination file: error == %s ", error.c_str());
            break;
        default:
            VLOGD("Error: Could not copy file contents to: %s", dst);
            break;
    }
    return false;
}

bool copyFileOfStream(const std::string& source, const std::string& destination,
                      std::string& error) {
    const char* src = source.c_str();
    const char* dst = destination.c_str();
    VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", src, dst);
    struct stat existing;
    bool replacing = host::lstatNoFollow(dst, &existing) == 0;
    // The copy takes the source's permission bits before it replaces the
    // destination, in place of a chmod afterwards.
    host::CopyStep step = host::copyRegularFile(src, dst, true);
    if (step != host::CopyStep::Done)
        error = errorText();
    switch (step) {
        case host::CopyStep::Done:
            if (replacing)
                VLOGD("Deleted existing destination file: %s", dst);
            return true;
        case host::CopyStep::OpenSource:
            VLOGE("Error: Could not open source file: %s, error = %s", src, error.c_str());
            break;
        case host::CopyStep::OpenDestination:
            VLOGE("Error: Could not open destination file: %s, error = %s", dst, error.c_str());
            break;
        case host::CopyStep::CopyContent:
            error = "Error: Could not copy file content, with error :" + error;
            VLOGE("%s to dest path : %s", error.c_str(), dst);
            break;
        case host::CopyStep::Sync:
            error = "Error: Failed to flush destination file, with error :" + error;
            VLOGE("%s: to dest path : %s", error.c_str(), dst);
            break;
        case host::CopyStep::Replace:
            VLOGE("Error: Could not delete existing destination file: %s, error = %s", dst,
                  error.c_str());
            break;
    }
    return false;
}
