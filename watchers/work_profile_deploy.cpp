// The deployment thread: copies a fresh "config.json" of the work profile
// over the internal configuration file when asked to through a property.
#include "watchers/work_profile_deploy.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/stop_flag.h"
#include "host/clock.h"
#include "logging/vlog.h"
#include "service/service_access.h"
#include "service/work_profile.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"
#include "watchers/deploy_check.h"

namespace {

constexpr char kDeployRequest[] = "persist.sys.vd.zq_deploy_config";
constexpr int kPollSeconds = 60;
constexpr size_t kReadChunk = 4095;

bool deploymentRequested() {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, kDeployRequest, "false");
    return strcmp(value, "true") == 0;
}

// The child's whole life: check, copy, hand the outcome over, and leave
// without running anything of the parent's (exit handlers, destructors,
// stdio buffers).
[[noreturn]] void runChild(const vd::DeployPlan& plan, int readEnd, int writeEnd) {
    ::close(readEnd);
    vd::writeDeployOutcome(plan, writeEnd);
    ::close(writeEnd);
    _exit(1);
}

std::string readOutcome(int fd) {
    std::string outcome;
    char chunk[kReadChunk + 1];
    for (;;) {
        ssize_t n = ::read(fd, chunk, kReadChunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        chunk[n] = '\0';
        outcome += chunk;  // as text: up to a zero byte
    }
    return outcome;
}

void reportOutcome(vd::ServiceAccess& access, const std::string& outcome) {
    android::sp<Ivd_service> service =
            access.serviceOrLog("deployConfigApppops::Failed to obtain a handle on vd_service");
    if (service == nullptr)
        return;
    if (outcome == "SUCCESS")
        service->updateDeployConfigStatus(0, "SUCCESS");
    else
        service->updateDeployConfigStatus(-1, outcome);
}

void reap(pid_t child) {
    int status = 0;
    pid_t done;
    do {
        done = waitpid(child, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        VLOGE("deployConfigCopeMode::waitpid failed: %s", strerror(errno));
        return;
    }
    if (WIFSIGNALED(status))
        VLOGE("deployConfigCopeMode::did not exit normally");
    else
        VLOGI("deployConfigCopeMode::exited with status: status == %d", WEXITSTATUS(status));
}

// One deployment in secure mode; false when no pipe could be made, which
// ends the thread.
bool deployFromWorkProfile(vd::ServiceAccess& access) {
    // Paths and the clock are taken here: the child allocates nothing.
    vd::DeployPlan plan = vd::makeDeployPlan(getCopeModeWorkProfilePath(access));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        VLOGE("Pipe failed");
        return false;
    }
    pid_t child = fork();
    if (child == 0)
        runChild(plan, fds[0], fds[1]);
    if (child < 0)
        VLOGE("Fork failed");
    ::close(fds[1]);
    std::string outcome = readOutcome(fds[0]);
    ::close(fds[0]);
    VLOGD("generateBackup::result == %s", outcome.c_str());
    reportOutcome(access, outcome);
    setprop(kDeployRequest, "false");
    if (child > 0)
        reap(child);
    return true;
}

}  // namespace

void deployConfigCopeMode(vd::ServiceAccess& access) {
    while (stopFlag.load() == 0) {
        if (!deploymentRequested()) {
            host::sleepSeconds(kPollSeconds);
            continue;
        }
        VLOGD("deployConfigCopeMode:: started");
        if (!isTarvikSecureModeEnabled(access)) {
            // Nothing is deployed outside secure mode and the request stays;
            // it is looked at again in the same rhythm as an idle property.
            host::sleepSeconds(kPollSeconds);
            continue;
        }
        if (!deployFromWorkProfile(access))
            return;
        host::sleepSeconds(kPollSeconds);
    }
    VLOGD("deployConfigCopeMode::finish");
}
