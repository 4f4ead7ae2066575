/*
 * Copies one regular file by way of a hidden temporary file in the target folder. The source's
 * size and times are taken once from its open descriptor, and that size bounds the loop that moves
 * the data in chunks. Only a complete result gets the source's times, is flushed and then renamed
 * over the target name; any other outcome removes the temporary file.
 */
#include "file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "folder.h"

namespace vdplugin {

CopyResult copyFileAt(int fromDir, const std::string& name, int toDir, const std::string& toName,
                      const StopSignal& stop) {
    Descriptor in(openRegularFile(fromDir, name.c_str()));
    struct stat st;
    if (!in.valid() || fstat(in.get(), &st) != 0)
        return CopyResult::Failed;
    // A dot name is never a copy, so a folder scan passes it over.
    std::string part = "." + toName + ".part";
    // A leftover of an interrupted copy would make the O_EXCL open below fail.
    unlinkat(toDir, part.c_str(), 0);
    Descriptor out(openat(toDir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0664));
    if (!out.valid())
        return CopyResult::Failed;
    CopyResult result = CopyResult::Copied;
    std::vector<char> buffer(256 * 1024);
    off_t left = st.st_size;
    while (left > 0) {
        if (stop.raised()) {
            result = CopyResult::Stopped;
            break;
        }
        size_t want = left < static_cast<off_t>(buffer.size()) ? static_cast<size_t>(left)
                                                               : buffer.size();
        ssize_t got = read(in.get(), buffer.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the file was cut meanwhile: what there was is copied
        // A write may take only part of the chunk, so it is repeated from where it ended.
        for (ssize_t done = 0; done < got;) {
            ssize_t n = write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                result = CopyResult::Failed;
                break;
            }
            done += n;
        }
        if (result != CopyResult::Copied)
            break;
        left -= got;
    }
    if (result == CopyResult::Copied) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        // The times are set after the last write, which would change them again. The flush comes
        // before the rename, so the final name does not appear ahead of its data.
        if (futimens(out.get(), times) != 0 || fsync(out.get()) != 0 ||
            renameat(toDir, part.c_str(), toDir, toName.c_str()) != 0) {
            result = CopyResult::Failed;
        }
    }
    if (result != CopyResult::Copied)
        unlinkat(toDir, part.c_str(), 0);
    return result;
}

}  // namespace vdplugin
