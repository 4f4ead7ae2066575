/*
 * Turns one incoming transaction into one reply. For a known code with the right interface token,
 * the matching case reads the request's fields in wire order, asks the DaemonLink or the stored
 * profile for an answer or hands the link a report, and writes the reply in the shape the daemon's
 * proxy reads back. Cases that end in `break` share the empty reply built after the switch. The
 * blocking poll leaves before the switch, because the link does its own bookkeeping for it.
 */
#include "control/service/daemon_binder.h"

#include <stdlib.h>

#include <map>

#include <binder/BinderServer.h>

#include "control/common/binder_codec.h"
#include "control/service/password_file.h"
#include "control/service/profile.h"
#include "host/log.h"
#include "service/transaction_codes.h"

using android::OK;
using android::Parcel;
using android::status_t;

namespace vdservice {

namespace wire = vdcontrol::wire;

namespace {

const char kTag[] = "vd_service";

// Status word of a refused S+N answer.
constexpr int32_t kRefused = 1;

}  // namespace

// Keeps references to both, so the link and the store must outlive the binder.
DaemonBinder::DaemonBinder(DaemonLink& link, Store& store) : link_(link), store_(store) {}

// Asks the store anew at each call; nothing is cached here.
std::string DaemonBinder::profileValue(const char* key) {
    return withDefaults(store_.profile())[key];
}

// A refusal is logged with its reason and answered as an empty string with a nonzero status; the
// daemon's proxy then returns -1 and leaves the caller's string as it was.
Parcel DaemonBinder::password() {
    std::string value, error;
    if (!readPasswordFile(profileValue(profile::kPasswordFile), value, error)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "backup password refused: %s", error.c_str());
        return wire::statusNarrow("", kRefused);
    }
    return wire::statusNarrow(value);
}

status_t DaemonBinder::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t) {
    const vdcontrol::OperationInfo* info = vdcontrol::operationInfo(code);
    // Past this check `info` is non-null, which the shared reply at the end relies on.
    if (info == nullptr)
        return android::UNKNOWN_TRANSACTION;
    vdcontrol::RequestFields in(data);
    // A wrong token is answered by an exception inside the reply while the transaction itself
    // returns OK, so the caller can read the cause.
    if (!in.tokenOk()) {
        *reply = wire::exception(android::EX_SECURITY, "bad interface token");
        return OK;
    }
    // The pid lets the link tell the same daemon polling again from a new one that took its place.
    if (code == vdcode::waitForResponse)
        return link_.poll(reply, android::BinderServer::callerPid());
    link_.onContact();

    // Exactly "true" gives 1; "TRUE", "1" and an empty value give 0.
    auto flag = [](const std::string& v) { return v == "true" ? 1 : 0; };
    switch (code) {
        // The fields are checked after they are read: a malformed request is still answered, but
        // its text does not replace the last document.
        case vdcode::sendConfig: {
            std::string text = in.charArray();
            if (in.ok())
                link_.onDocument(text);
            *reply = wire::ok();
            return OK;
        }
        case vdcode::receiveConfig:
            *reply = wire::narrow(link_.configForDaemon());
            return OK;
        case vdcode::sendState: {
            int32_t state = in.int32();
            if (in.ok())
                link_.onState(state);
            *reply = wire::ok();
            return OK;
        }
        // Read in two statements because C++ leaves the order of evaluating call arguments open,
        // and the name comes first on the wire.
        case vdcode::sendVersion: {
            std::string name = in.charArray();
            std::string version = in.charArray();
            if (in.ok())
                link_.onVersion(name, version);
            *reply = wire::ok();
            return OK;
        }
        case vdcode::sendConfigErrorMessage: {
            std::string text = in.charArray();
            if (in.ok())
                link_.onConfigErrors(text);
            *reply = wire::ok();
            return OK;
        }
        case vdcode::enableNotification: {
            int32_t on = in.int32();
            if (in.ok())
                link_.onNotification(on != 0);
            *reply = wire::ok();
            return OK;
        }
        case vdcode::getState:
            // Unknown (-1) differs from every state, so the daemon announces its own.
            *reply = wire::int32(link_.view().state);
            return OK;
        // Start, stop and config-changed notices share one key, so each replaces the one before it
        // in the link's view.
        case vdcode::startBTSnoop:
            link_.onStatus(status::kBtSnoop, 0, "start", "");
            break;
        case vdcode::stopBTSnoop:
            link_.onStatus(status::kBtSnoop, 0, "stop", "");
            break;
        case vdcode::isBTSnooplogConfigChanged: {
            int32_t changed = in.int32();
            link_.onStatus(status::kBtSnoop, 0, changed != 0 ? "changed" : "unchanged", "");
            break;
        }
        case vdcode::isSDcardPresent:
            *reply = wire::int32(flag(profileValue(profile::kCardPresent)));
            return OK;
        case vdcode::getSDcardPath:
            *reply = wire::statusNarrow(profileValue(profile::kCardPath));
            return OK;
        case vdcode::getTarvikVersion:
            *reply = wire::statusNarrow(profileValue(profile::kProductVersion));
            return OK;
        case vdcode::isUserValidToDeploy:
            *reply = wire::int32(flag(profileValue(profile::kDeployPermitted)));
            return OK;
        case vdcode::updateValidUserStatus: {
            int32_t valid = in.int32();
            link_.onStatus(status::kDeployUser, valid != 0 ? 0 : -1,
                           valid != 0 ? "valid" : "not valid", "");
            break;
        }
        // A delete_logs command being carried out decides the type; a negative answer from the
        // link falls back to the profile. With the profile at 2 and a command of type 1, the reply
        // is 1.
        case vdcode::getDeleteLogsParam: {
            int type = link_.deleteTypeForDaemon();
            if (type < 0)
                type = atoi(profileValue(profile::kDeleteLogType).c_str());
            *reply = wire::int32(type);
            return OK;
        }
        // Both requests carry the same three fields, so one case decodes them and the code picks
        // the status key.
        case vdcode::updateZqBugreportStatus:
        case vdcode::updateBackupLogStatus: {
            int32_t value = in.int32();
            std::string result = in.string16();
            std::string detail = in.string16();
            if (in.ok())
                link_.onStatus(code == vdcode::updateZqBugreportStatus ? status::kBugreport
                                                                       : status::kBackup,
                               value, result, detail);
            break;
        }
        case vdcode::updateDeployConfigStatus: {
            int32_t value = in.int32();
            std::string text = in.string16();
            if (in.ok())
                link_.onStatus(status::kDeploy, value, text, "");
            break;
        }
        case vdcode::updateDeleteLogsStatus: {
            int32_t value = in.int32();
            if (in.ok())
                link_.onStatus(status::kDeleteLogs, value, value == 0 ? "deleted" : "failed", "");
            break;
        }
        // The daemon sends a truth value; it becomes 0 for success and -1 for failure, the form
        // trackAnswer tests.
        case vdcode::updateResetToDefaultStatus: {
            int32_t done = in.int32();
            if (in.ok())
                link_.onStatus(status::kReset, done != 0 ? 0 : -1, done != 0 ? "done" : "failed",
                               "");
            break;
        }
        case vdcode::isOrgOwnedDevice:
            *reply = wire::statusNarrow(profileValue(profile::kOrgOwned));
            return OK;
        case vdcode::returnSecurePassword:
            *reply = password();
            return OK;
        case vdcode::getCopeModeUserID:
            *reply = wire::statusNarrow(profileValue(profile::kWorkProfileUser));
            return OK;
        case vdcode::isBackupNowKeepACopy:
            *reply = wire::statusNarrow(profileValue(profile::kKeepACopy));
            return OK;
        default:
            break;
    }
    // Reports, and the operations the daemon does not call: the empty
    // answer of their shape.
    *reply = wire::emptyAnswer(info->shape);
    return OK;
}

}  // namespace vdservice
