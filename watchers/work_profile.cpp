/*
 * Asks the vd_service about deployment permission and the work profile's user, reports the user
 * status to it, and copies a configuration into the secure folder. Each service call fetches the
 * interface afresh and logs an error when there is none, so callers get -1, an empty path or no
 * effect.
 */
#include "watchers/work_profile.h"

#include <string>

#include "daemon/vlog.h"
#include "service/Ivd_service.h"
#include "storage/paths.h"
#include "storage/storage_location.h"
#include "storage/system_helpers.h"

bool validUserFlag = false;

namespace {

// Strips spaces, tabs and line feeds at both ends of a path.
std::string trimmedPath(const std::string& text) {
    const char* blanks = " \t\n";
    size_t first = text.find_first_not_of(blanks);
    // Without this, a text of blanks alone would make substr throw.
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool isDecimalNumber(const std::string& text) {
    if (text.empty())
        return false;
    // Signs, dots and slashes all fail: "10" passes, "../../x" does not.
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

// Returns the service's status unchanged, or -1 without the service, which is nonzero as well.
int isPermissionGrantedToDeployConfig() {
    VLOGD("vestrad: isPermissionGrantedToDeployConfig()");
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (service == nullptr) {
        VLOGE("Failed to obtain a handle on vd_service");
        return -1;
    }
    int status = service->isUserValidToDeploy();
    VLOGI_WHEN_DEBUGGING("vestrad: isPermissionGrantedToDeployConfig(): status = %d", status);
    return status;
}

std::string getCopeModeWorkProfilePath() {
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (service == nullptr) {
        VLOGE("getCopeModeWorkProfilePath()::Failed to obtain a handle on vd_service");
        return std::string();
    }
    std::string id;
    service->getCopeModeUserID(id);
    if (id.empty())
        return std::string();
    // The id becomes part of a path that is cleaned and copied from: only a
    // plain user number is taken.
    if (!isDecimalNumber(id)) {
        VLOGE("getCopeModeWorkProfilePath()::refusing user id %s", id.c_str());
        return std::string();
    }
    // The id "10" gives /mnt/user/10/emulated/10/Tarvik/, ending in a slash so that a file name
    // can be appended directly.
    std::string path = "/mnt/user/" + id + "/emulated/" + id + "/Tarvik/";
    VLOGD("getCopeModeWorkProfilePath:: %s", path.c_str());
    return path;
}

void updateValidUserStatus(bool valid) {
    VLOGD("updateValidUserStatus() :BEGIN ");
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (service != nullptr)
        service->updateValidUserStatus(valid);
    else
        VLOGE("Failed to obtain a handle on vd_service");
    VLOGD("updateValidUserStatus():END");
}

// The result is true even when the copy fails; only the log line tells the outcome.
bool copyConfigFileToSecurePath(std::string source) {
    // The parts are joined without separators, so they have to bring their own slashes.
    std::string destination = getDefaultDirectory() + vd::kSecureModeFolder + vd::kConfigFileName;
    std::string error;
    bool copied = copyFile(trimmedPath(source), trimmedPath(destination), error);
    VLOGI("copyConfigFileToSecurePath::isCopied %d", copied ? 1 : 0);
    return true;
}
