#include "control/service/archive_ops.h"

#include "control/service/config_ops.h"
#include "control/service/device_state.h"
#include "control/service/password_file.h"
#include "control/service/profile.h"
#include "host/device_root.h"
#include "host/properties.h"

namespace vdservice {

namespace {

const char kBugreportRequest[] = "persist.sys.vd.zq_bugreport";
const char kBackupRequest[] = "persist.sys.vd.zq_backup_secure";

// Marks a status key as awaited for the scope, so its report is this
// operation's answer.
class Expecting {
  public:
    Expecting(DaemonLink& link, const char* key) : link_(link), key_(key) {
        link_.expectStatus(key_, true);
    }
    ~Expecting() { link_.expectStatus(key_, false); }

  private:
    DaemonLink& link_;
    const char* key_;
};

// Sets the request property and waits for the next report of `key`.
bool request(OpContext& ctx, const char* property, const char* key, const std::string& what,
             StatusReport& report, OpResult& result) {
    uint64_t before = ctx.link.changes();
    if (property_set(property, "true") != 0) {
        result = OpResult::failed(OpResult::Failed,
                                  std::string("cannot set the request property ") + property);
        return false;
    }
    ctx.reply.progress("requested; the daemon looks for requests every 30 s, then makes the " +
                       what);
    bool seen = ctx.waitUntil([&](const DaemonView& v) {
        auto it = v.statuses.find(key);
        return it != v.statuses.end() && it->second.seq > before;
    });
    if (!seen) {
        char value[PROPERTY_VALUE_MAX];
        property_get(property, value, "false");
        result = OpResult::failed(
                OpResult::TimedOut,
                ctx.timedOutText() + " waiting for the " + what + "; " +
                        (std::string(value) == "true"
                                 ? std::string("the request is still pending (") + property +
                                           " is true)"
                                 : std::string(
                                           "the daemon took the request but reported nothing")));
        return false;
    }
    report = ctx.link.view().statuses[key];
    return true;
}

void setPaths(OpResult& result, const std::string& devicePath) {
    result.result.set("device_path", devicePath);
    result.result.set("host_path",
                      devicePath.empty() ? "" : host::mappedOrEmpty(devicePath.c_str()));
}

}  // namespace

OpResult bugreportOp(OpContext& ctx) {
    ctx.beginHistory("bugreport");
    Expecting expecting(ctx.link, status::kBugreport);
    int64_t since = nowMs() / 1000;
    StatusReport report;
    OpResult result;
    if (request(ctx, kBugreportRequest, status::kBugreport, "bug report", report, result)) {
        result.result.set("status", json_integer(report.status));
        result.result.set("result", report.result);
        result.result.set("code", report.detail);
        if (report.status != 0) {
            result.kind = OpResult::Failed;
            result.error = "the bug report failed: " + report.result +
                           (report.detail.empty() ? "" : " (code " + report.detail + ")");
        } else {
            std::string root = storageRoot();
            std::string path;
            for (bool secure : {secureModeOn(), !secureModeOn()}) {
                if (path.empty())
                    path = newestArchive(root + modeFolder(secure), "ZqBugreport-", since);
            }
            if (path.empty()) {
                result.kind = OpResult::Failed;
                result.error = "the daemon reports success, but no new ZqBugreport-*.zip is in " +
                               root + modeFolder(secureModeOn());
            }
            setPaths(result, path);
        }
    }
    ctx.finishHistory(result);
    return result;
}

OpResult backupOp(OpContext& ctx) {
    if (!secureModeOn())
        return OpResult::failed(OpResult::Failed,
                                "backups are made only in secure mode, and this device is not in "
                                "it (persist.sys.vd.secure_mode is not true, API level below 35)");
    std::string password, error;
    if (!readPasswordFile(withDefaults(ctx.store.profile())[profile::kPasswordFile], password,
                          error))
        return OpResult::failed(OpResult::Failed, error);
    password.assign(password.size(), '\0');

    ctx.beginHistory("backup");
    // The daemon takes secure mode switched on from outside (its property set
    // by hand) only when it applies its configuration; until then its modules
    // may still write where the mode's clean-up removes their files, and the
    // archive of the secure folder would hold none of them. Its last document
    // does not tell: it shows the corrected folders before the modules move.
    // So the daemon applies its configuration first. The backup goes on
    // whatever that step answers (a value the daemon reports as a problem
    // must not block it).
    if (ctx.link.polling())
        reapplyConfiguration(ctx);
    Expecting expecting(ctx.link, status::kBackup);
    StatusReport report;
    OpResult result;
    if (request(ctx, kBackupRequest, status::kBackup, "backup", report, result)) {
        result.result.set("status", json_integer(report.status));
        result.result.set("result", report.result);
        if (report.status != 0) {
            result.kind = OpResult::Failed;
            result.error = "the backup failed: " + report.result +
                           (report.detail.empty() ? "" : " (code " + report.detail + ")");
            setPaths(result, "");
        } else {
            setPaths(result, report.detail);
        }
    }
    ctx.finishHistory(result);
    return result;
}

}  // namespace vdservice
