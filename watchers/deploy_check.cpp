// Only system calls, fixed buffers and the log (which takes no lock and
// allocates nothing) are used below makeDeployPlan: this code runs in a child
// of a process whose other threads may hold any lock, the allocator's too.
#include "watchers/deploy_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fixed_text.h"
#include "base/trim.h"
#include "base/write_fully.h"
#include "host/clock.h"
#include "host/device_root.h"
#include "host/safe_files.h"
#include "logging/vlog.h"
#include "storage/paths.h"
#include "storage/replace_file.h"

namespace vd {
namespace {

constexpr double kFreshnessSeconds = 120.0;

// Present as isFileExists counts it: a regular file that opens for reading,
// or a link or special file, which the copy then refuses with its reason.
bool sourcePresent(const DeployPlan& plan) {
    if (!plan.haveWorkProfile || plan.sourceHost.empty() || plan.openFault != 0)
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

// The replacing copy of the configuration helpers, on the paths mapped
// before the fork.
bool replaceTarget(const DeployPlan& plan, FixedText& error) {
    ReplacePaths paths;
    paths.source = plan.trimmedSource.c_str();
    paths.destination = plan.target.c_str();
    paths.mapped = true;
    if (!plan.trimmedSourceHost.empty() && !plan.targetHost.empty()) {
        paths.from = plan.trimmedSourceHost.c_str();
        paths.fromTrusted = plan.trimmedSourceTrusted;
        paths.to = plan.targetHost.c_str();
        paths.toTrusted = plan.targetTrusted;
    }
    paths.openFault = plan.openFault;
    paths.readFault = plan.readFault;
    return replaceFile(paths, error);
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
    if (replaceTarget(plan, error)) {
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
    writeFully(fd, outcome, strlen(outcome));
}

}  // namespace vd
