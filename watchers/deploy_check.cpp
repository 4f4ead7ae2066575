// Only system calls, fixed buffers and the log (which takes no lock and
// allocates nothing) are used below makeDeployPlan: this code runs in a child
// of a process whose other threads may hold any lock, the allocator's too.
#include "watchers/deploy_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/vlog.h"
#include "host/clock.h"
#include "host/device_root.h"
#include "host/safe_files.h"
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

// Present as isFileExists counts it: a regular file that opens for reading,
// or a link or special file, which the copy then refuses with its reason.
bool sourcePresent(const DeployPlan& plan) {
    if (!plan.haveWorkProfile || plan.sourceHost.empty())
        return false;
    if (plan.openFault != 0)
        return false;
    int fd = host::openRegularFileHost(plan.sourceHost.c_str(), plan.sourceTrusted);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == ELOOP || errno == EINVAL;
}

// The source's own status, without following a link.
bool sourceStatus(const DeployPlan& plan, struct stat& st) {
    if (plan.trimmedSourceHost.empty())
        return false;
    const char* leaf;
    int dir = host::openParentFolderHost(plan.trimmedSourceHost.c_str(), plan.trimmedSourceTrusted,
                                         &leaf);
    if (dir < 0)
        return false;
    bool ok = fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    return ok;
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

// The replacing copy of copyFileOfStream, on host paths and without
// allocating: the same texts and log lines. The new file is complete beside
// the internal one before it replaces it, so a failed copy leaves the
// configuration as it was.
bool replaceFile(const DeployPlan& plan, FixedText& error) {
    const char* src = plan.trimmedSource.c_str();
    const char* dst = plan.target.c_str();
    VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", src, dst);
    host::CopyStep step;
    if (plan.trimmedSourceHost.empty() || plan.targetHost.empty()) {
        errno = EACCES;
        step = host::CopyStep::OpenSource;
    } else if (plan.openFault != 0) {
        errno = plan.openFault;
        step = host::CopyStep::OpenSource;
    } else {
        step = host::copyRegularFileHost(plan.trimmedSourceHost.c_str(), plan.trimmedSourceTrusted,
                                         plan.targetHost.c_str(), plan.targetTrusted, true,
                                         plan.readFault);
    }
    const char* text = host::fileErrorText(errno);
    switch (step) {
        case host::CopyStep::Done:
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

}  // namespace

DeployPlan makeDeployPlan(const std::string& workProfileFolder) {
    DeployPlan plan;
    // Without a work-profile folder the bare file name would name a file of
    // the working folder, the device's root.
    plan.haveWorkProfile = !workProfileFolder.empty();
    plan.source = workProfileFolder + kConfigFileName;
    plan.trimmedSource = trim(plan.source);
    plan.target = trim(kInternalConfigPath);
    plan.sourceHost = host::mappedOrEmpty(plan.source.c_str());
    plan.trimmedSourceHost = host::mappedOrEmpty(plan.trimmedSource.c_str());
    plan.targetHost = host::mappedOrEmpty(plan.target.c_str());
    plan.sourceTrusted = host::trustedHostPrefixLength(plan.source.c_str());
    plan.trimmedSourceTrusted = host::trustedHostPrefixLength(plan.trimmedSource.c_str());
    plan.targetTrusted = host::trustedHostPrefixLength(plan.target.c_str());
    plan.now = host::wallClockSeconds();
    plan.openFault = host::faultBeforeFork(host::FileOp::Open, plan.trimmedSource.c_str());
    plan.readFault = host::faultBeforeFork(host::FileOp::Read, plan.trimmedSource.c_str());
    return plan;
}

void runDeployCheck(const DeployPlan& plan, char* out, size_t size) {
    FixedText outcome(out, size);
    if (!sourcePresent(plan)) {
        outcome << "FAILURE"
                << ":"
                << "Error: No Config file found";
        return;
    }
    struct stat st;
    if (!sourceStatus(plan, st)) {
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
