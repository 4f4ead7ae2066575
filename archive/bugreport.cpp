#include "archive/bugreport.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/stop_flag.h"
#include "base/trim.h"
#include "host/clock.h"
#include "host/files.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "storage/file_copy.h"
#include "storage/path_checks.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"
#include "storage/text_cut.h"

namespace {

constexpr const char kRequestProp[] = "persist.sys.vd.zq_bugreport";
constexpr const char kTool[] = "/system/bin/bugreportz";
constexpr const char kShellReportFolder[] = "/data/user_de/0/com.android.shell/files/bugreports/";
constexpr int kPollSeconds = 30;

// Runs in the forked child: only async-signal-safe calls until exec. `argv`
// is made by the parent before the fork: the child allocates nothing.
[[noreturn]] void runTool(int readEnd, int writeEnd, char* const argv[]) {
    VLOGD("inside child process");
    close(readEnd);
    dup2(writeEnd, STDOUT_FILENO);
    dup2(writeEnd, STDERR_FILENO);
    if (writeEnd > STDERR_FILENO)
        close(writeEnd);
    host::execv(kTool, argv);
    _exit(1);
}

// The text of the last read: the tool's final output chunk.
std::string readLastChunk(int fd) {
    char buffer[4096];
    std::string kept;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof(buffer) - 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        buffer[got] = '\0';
        kept.assign(buffer);  // up to the first zero byte
    }
    return kept;
}

int waitForChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

std::string modeFolder(vd::ServiceAccess& access) {
    return isTarvikSecureModeEnabled(access) ? vd::kSecureModeFolder : vd::kNormalModeFolder;
}

// Copies the tool's archive into the mode folder, reports the outcome and
// deletes the tool's copy.
void deliver(vd::ServiceAccess& access, const android::sp<Ivd_service>& service,
             const std::string& srcPath) {
    std::string suffix = truncateFromSubstring(srcPath, "bugreport-");
    std::string name = "ZqBugreport-" + suffix;
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    std::string dest = storage.root + modeFolder(access) + name;
    std::string source = trim(srcPath);
    std::string error;
    if (copyFile(source, trim(dest), error)) {
        VLOGI("Zq Bugreport::File copied successfully at destination");
        service->updateZqBugreportStatus(0, "SUCCESS", "");
    } else {
        VLOGE("Zq Bugreport::File copied failed");
        service->updateZqBugreportStatus(-1, "FAILURE:" + error, "2");
    }
    if (host::remove(source.c_str()) != 0)
        VLOGE("Zq Bugreport::File deletion failed from src path ==  %s", strerror(errno));
    else
        VLOGI("Zq Bugreport::File deleted successfully from src path");
}

}  // namespace

bool isShellBugreportPath(const std::string& path) {
    const size_t prefix = sizeof(kShellReportFolder) - 1;
    if (path.size() <= prefix || path.compare(0, prefix, kShellReportFolder) != 0)
        return false;
    // The path comes from the tool's output: it must not climb out again.
    return !vd::hasParentComponent(path);
}

BugreportRound generateBugreportCycle(vd::ServiceAccess& access) {
    char request[PROPERTY_VALUE_MAX];
    getprop(request, kRequestProp, "false");
    if (strcmp(request, "true") != 0) {
        host::sleepSeconds(kPollSeconds);
        return BugreportRound::Done;
    }
    // The capture is reported to the service: without it the tool is not
    // run, and the request waits at the pace of the poll.
    if (access.serviceOrLog() == nullptr) {
        host::sleepSeconds(kPollSeconds);
        return BugreportRound::WaitingForService;
    }

    // Close-on-exec, so children forked by other threads meanwhile do not
    // hold the write end and keep the read below from ever ending.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        VLOGE("Pipe failed");
        return BugreportRound::LeaveThread;
    }
    // The child logs through the debug flag: build it here, not after fork.
    debugSingleton::getInstance();
    char tool[sizeof(kTool)];
    memcpy(tool, kTool, sizeof(kTool));
    char* const argv[] = {tool, nullptr};
    pid_t child = fork();
    if (child == 0)
        runTool(fds[0], fds[1], argv);
    if (child < 0)
        VLOGE("Fork failed");

    VLOGD("inside parent process");
    close(fds[1]);
    std::string output = readLastChunk(fds[0]);
    close(fds[0]);

    std::string srcPath = truncateFromSubstring(output, "OK:");
    VLOGD("ZqBugreportz::zqBugreportSrcPath == %s", srcPath.c_str());

    android::sp<Ivd_service> service = access.serviceOrLog();
    if (service == nullptr) {
        // The service went away during the capture: the tool's archive, which
        // nothing would ever report, is not left behind.
        std::string source = trim(srcPath);
        if (!source.empty() && isShellBugreportPath(source))
            host::remove(source.c_str());
        if (child > 0)
            waitForChild(child);
        host::sleepSeconds(kPollSeconds);
        return BugreportRound::WaitingForService;
    }

    bool accepted = !srcPath.empty();
    if (accepted && !isShellBugreportPath(trim(srcPath))) {
        VLOGE("Zq Bugreport::refusing source path outside the bug-report folder: %s",
              srcPath.c_str());
        accepted = false;
    }
    if (!accepted) {
        VLOGE("Zq Bugreport::bugreport file is not present");
        service->updateZqBugreportStatus(-1, "FAILURE:Bugreport file not generated at source", "3");
    } else {
        deliver(access, service, srcPath);
    }

    setprop(kRequestProp, "false");
    if (child > 0) {
        int status = waitForChild(child);
        if ((status & 0x7f) != 0)
            VLOGE("bugreportz did not exit normally");
        else
            VLOGE("bugreportz exited with status: status == %d", (status >> 8) & 0xff);
    }
    service.clear();
    host::sleepSeconds(kPollSeconds);
    return BugreportRound::Done;
}

void generateBugreport(vd::ServiceAccess& access) {
    VLOGD("generateBugreport::start");
    while (stopFlag.load() == 0) {
        if (generateBugreportCycle(access) == BugreportRound::LeaveThread)
            return;
    }
    VLOGD("generateBugreport::finish");
}
