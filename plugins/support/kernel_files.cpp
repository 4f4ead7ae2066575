/*
 * Reads a file in 8 KiB steps until its end, an error or the limit.
 */
#include "kernel_files.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace vdplugin {

std::string readKernelFile(const std::string& path, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string text;
    char buffer[8192];
    while (text.size() < limit) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // The last read can overshoot: with a limit of 10000, two full reads give 16384 bytes, cut
    // here to 10000.
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

}  // namespace vdplugin
