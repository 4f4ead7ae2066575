// Only system calls, fixed buffers and the log (which takes no lock and
// allocates nothing) are used below makeDeployPlan: this code runs in a child
// of a process whose other threads may hold any lock, the allocator's too.
#include "watchers/deploy_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/clock.h"
#include "host/device_root.h"
#include "logging/vlog.h"
#include "modules/onetouch.h"
#include "storage/paths.h"

namespace vd {
namespace {

constexpr double kFreshnessSeconds = 120.0;

// A zero-terminated text in a caller's buffer; what does not fit is cut.
class FixedText {
  public:
    FixedText(char* buffer, size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0)
            buffer_[0] = '\0';
    }
    FixedText& operator<<(const char* text) {
        while (*text != '\0' && length_ + 1 < size_)
            buffer_[length_++] = *text++;
        if (size_ > 0)
            buffer_[length_] = '\0';
        return *this;
    }
    const char* c_str() const { return buffer_; }

  private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

// The C library's text for an error number, without strerror's locale
// look-up (which may allocate).
const char* errorText(int err) {
    const char* text = strerrordesc_np(err);
    return text != nullptr ? text : "Unknown error";
}

// A regular file that opens for reading.
bool regularFileOpens(const char* hostPath) {
    if (hostPath[0] == '\0')
        return false;
    int fd = ::open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return regular;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies the rest of `from` into `to`; false with errno set on failure.
bool copyContent(int from, int to) {
    char chunk[16 * 1024];
    for (;;) {
        ssize_t n = ::read(from, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeAll(to, chunk, static_cast<size_t>(n))) {
            if (errno == 0)
                errno = EIO;
            return false;
        }
    }
}

// The durable replacing copy of the configuration helpers, on host paths and
// plain calls; the same steps, texts and log lines.
bool replaceFile(const DeployPlan& plan, FixedText& error) {
    const char* src = plan.trimmedSource.c_str();
    const char* dst = plan.target.c_str();
    const char* srcHost = plan.trimmedSourceHost.c_str();
    const char* dstHost = plan.targetHost.c_str();
    VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", src, dst);
    if (srcHost[0] == '\0' || dstHost[0] == '\0') {
        error << errorText(EACCES);
        VLOGE("Error: Could not open source file: %s, error = %s", src, error.c_str());
        return false;
    }
    struct stat existing;
    if (::lstat(dstHost, &existing) == 0) {
        if (::unlink(dstHost) != 0) {
            error << errorText(errno);
            VLOGE("Error: Could not delete existing destination file: %s, error = %s", dst,
                  error.c_str());
            return false;
        }
        VLOGD("Deleted existing destination file: %s", dst);
    }
    int from = ::open(srcHost, O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        error << errorText(errno);
        VLOGE("Error: Could not open source file: %s, error = %s", src, error.c_str());
        return false;
    }
    int to = ::open(dstHost, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (to < 0) {
        error << errorText(errno);
        VLOGE("Error: Could not open destination file: %s, error = %s", dst, error.c_str());
        ::close(from);
        return false;
    }
    errno = 0;
    if (!copyContent(from, to)) {
        error << "Error: Could not copy file content, with error :" << errorText(errno);
        VLOGE("%s to dest path : %s", error.c_str(), dst);
        ::close(from);
        ::close(to);
        return false;
    }
    ::close(from);
    if (::fsync(to) != 0)
        VLOGE("Error: Could not fsync destination file: %s, error = %s", dst, errorText(errno));
    // Nothing is buffered above the descriptor: a failed close is the lost flush.
    if (::close(to) != 0) {
        error << "Error: Failed to flush destination file, with error :" << errorText(errno);
        VLOGE("%s: to dest path : %s", error.c_str(), dst);
        return false;
    }
    struct stat st;
    if (::stat(srcHost, &st) != 0)
        VLOGE("Error: Could not get source file permissions: %s, error = %s", src,
              errorText(errno));
    else
        ::chmod(dstHost, st.st_mode & 07777);
    return true;
}

}  // namespace

DeployPlan makeDeployPlan(const std::string& workProfileFolder) {
    DeployPlan plan;
    plan.source = workProfileFolder + kConfigFileName;
    plan.trimmedSource = trim(plan.source);
    plan.target = trim(kInternalConfigPath);
    plan.sourceHost = host::mappedOrEmpty(plan.source.c_str());
    plan.trimmedSourceHost = host::mappedOrEmpty(plan.trimmedSource.c_str());
    plan.targetHost = host::mappedOrEmpty(plan.target.c_str());
    plan.now = host::wallClockSeconds();
    return plan;
}

void runDeployCheck(const DeployPlan& plan, char* out, size_t size) {
    FixedText outcome(out, size);
    if (!regularFileOpens(plan.sourceHost.c_str())) {
        outcome << "FAILURE"
                << ":"
                << "Error: No Config file found";
        return;
    }
    struct stat st;
    if (plan.trimmedSourceHost.empty() || ::stat(plan.trimmedSourceHost.c_str(), &st) != 0) {
        VLOGI("Failed to stat file: %s", plan.trimmedSource.c_str());
        outcome << "FAILURE"
                << ":"
                << "Error: Failed to get file stats";
        return;
    }
    if (difftime(plan.now, st.st_mtime) > kFreshnessSeconds) {
        outcome << "FAILURE"
                << ":"
                << "Error: No Updated Config file found";
        return;
    }
    VLOGI("deployConfigCopeMode::File is updated. Loading config file...");
    char errorBuffer[512];
    FixedText error(errorBuffer, sizeof(errorBuffer));
    if (replaceFile(plan, error)) {
        outcome << "SUCCESS";
    } else {
        VLOGE("deployConfigCopeMode::Failed to deploy config file");
        outcome << "FAILURE"
                << ":" << error.c_str();
    }
}

void writeDeployOutcome(const DeployPlan& plan, int fd) {
    char outcome[4096];
    runDeployCheck(plan, outcome, sizeof(outcome));
    writeAll(fd, outcome, strlen(outcome));
}

}  // namespace vd
