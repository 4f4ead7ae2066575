/*
 * Offers two ways to copy a file and turns the outcome into a bool and a text. copyFile() learns
 * from the returned step where the copy stopped and from errno why; copyFileOfStream() leaves both
 * the work and the wording of the reason to replaceFile(). A successful copyFile() empties
 * `error`, while a successful copyFileOfStream() does not touch it.
 */
#include "storage/file_copy.h"

#include <errno.h>

#include "base/fixed_text.h"
#include "host/safe_files.h"
#include "logging/vlog.h"
#include "storage/replace_file.h"

namespace {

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
    // Saved before anything is logged, since later calls may overwrite errno.
    int err = errno;
    error = host::fileErrorText(err);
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
    char reason[512];
    // `text` writes into the local buffer, which ends with this call, so a failure's reason is
    // copied into the caller's string below.
    vd::FixedText text(reason, sizeof(reason));
    vd::ReplacePaths paths;
    paths.source = source.c_str();
    paths.destination = destination.c_str();
    bool copied = vd::replaceFile(paths, text);
    if (!copied)
        error = text.c_str();
    return copied;
}
