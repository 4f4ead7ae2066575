// Only system calls, fixed buffers and the log (which takes no lock and
// allocates nothing) are used below makeDeployPlan: this code runs in a child
// of a process whose other threads may hold any lock, the allocator's too.
#include "watchers/deploy_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/error_text.h"
#include "base/fixed_text.h"
#include "base/trim.h"
#include "base/write_fully.h"
#include "host/clock.h"
#include "host/device_root.h"
#include "logging/vlog.h"
#include "storage/paths.h"
#include "storage/replace_file.h"

namespace vd {
namespace {

constexpr double kFreshnessSeconds = 120.0;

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

// The replacing copy of the configuration helpers, on the paths mapped
// before the fork.
bool replaceTarget(const DeployPlan& plan, FixedText& error) {
    const char* src = plan.trimmedSource.c_str();
    const char* dst = plan.target.c_str();
    if (plan.trimmedSourceHost.empty() || plan.targetHost.empty()) {
        VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", src, dst);
        error << errorText(EACCES);
        VLOGE("Error: Could not open source file: %s, error = %s", src, error.c_str());
        return false;
    }
    return replaceFile(kMappedPathCalls, src, dst, plan.trimmedSourceHost.c_str(),
                       plan.targetHost.c_str(), error);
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
