#include "control/service/mode_op.h"

#include "control/service/config_ops.h"
#include "control/service/device_state.h"
#include "control/service/files_op.h"
#include "host/properties.h"

namespace vdservice {

namespace {

const char kSecureModeProperty[] = "persist.sys.vd.secure_mode";

bool requested() {
    char value[PROPERTY_VALUE_MAX];
    property_get(kSecureModeProperty, value, "false");
    return std::string(value) == "true";
}

}  // namespace

OpResult secureModeOp(OpContext& ctx) {
    json_t* given = json_object_get(ctx.request.get(), "secure");
    if (given != nullptr && !json_is_boolean(given))
        return OpResult::failed(OpResult::Invalid, "\"secure\" is true or false");
    bool was = secureModeOn();
    bool forced = was && !requested();
    OpResult result;
    result.result.set("forced", json_boolean(forced));
    if (given == nullptr || json_is_true(given) == was) {
        result.result.set("secure", json_boolean(was));
        result.result.set("changed", json_false());
        result.result.set("removed", json_array());
        return result;
    }
    bool secure = json_is_true(given);
    if (!secure && forced)
        return OpResult::failed(OpResult::Failed,
                                "secure mode cannot be switched off on this device: the API "
                                "level (35 or later) or the work profile keeps it on");
    ctx.beginHistory("secure-mode");
    FileSnapshot before = snapshotFiles(ctx.link.view());
    if (property_set(kSecureModeProperty, secure ? "true" : "false") != 0) {
        result = OpResult::failed(OpResult::Failed,
                                  std::string("cannot set ") + kSecureModeProperty);
    } else if (ctx.link.polling()) {
        // The daemon takes the mode when it applies its configuration: it
        // then moves its folders and cleans up the other mode's files.
        OpResult applied = reapplyConfiguration(ctx);
        result.result.set("configuration", json_deep_copy(applied.result.get()));
        if (applied.kind != OpResult::Ok)
            result = OpResult::failed(applied.kind,
                                      "secure mode is " + std::string(secure ? "on" : "off") +
                                              ", but the daemon's configuration: " + applied.error);
    } else {
        result.result.set("note",
                          "the daemon is not polling; it takes the mode, and removes "
                          "the other mode's files, when it next finds its folders");
    }
    result.result.set("secure", json_boolean(secureModeOn()));
    result.result.set("forced", json_false());
    result.result.set("changed", json_true());
    result.result.set("removed", removedFiles(before, snapshotFiles(ctx.link.view())));
    ctx.finishHistory(result, vdcontrol::changesJson(
                                      {{"property", kSecureModeProperty, was ? "true" : "false",
                                        secure ? "true" : "false", "", ""}}));
    return result;
}

}  // namespace vdservice
