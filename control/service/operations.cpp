#include "control/service/operations.h"

#include "control/service/archive_ops.h"
#include "control/service/command_ops.h"
#include "control/service/config_ops.h"
#include "control/service/files_op.h"
#include "control/service/info_ops.h"
#include "control/service/log_op.h"
#include "control/service/mode_op.h"
#include "control/service/resources_op.h"

namespace vdservice {

namespace {

struct Named {
    const char* name;
    Operation operation;
};

const Named kOperations[] = {
        {"status", statusOp},
        {"start", startOp},
        {"stop", stopOp},
        {"config-get", configGetOp},
        {"config-set", configSetOp},
        {"set", setValueOp},
        {"reset", resetOp},
        {"refresh-config", refreshConfigOp},
        {"refresh-state", refreshStateOp},
        {"refresh-time", refreshTimeOp},
        {"recovery-copy", recoveryCopyOp},
        {"fresh-connect", freshConnectOp},
        {"delete-logs", deleteLogsOp},
        {"bugreport", bugreportOp},
        {"backup", backupOp},
        {"profile", profileOp},
        {"history", historyOp},
        {"log", logOp},
        {"files", filesOp},
        {"resources", resourcesOp},
        {"secure-mode", secureModeOp},
};

// These words are part of the reply that clients read; they differ from the outcome words kept in
// the history, such as "timeout" here and "timed out" there.
const char* kindName(OpResult::Kind kind) {
    switch (kind) {
        case OpResult::Ok:
            return "ok";
        case OpResult::Failed:
            return "failed";
        case OpResult::TimedOut:
            return "timeout";
        case OpResult::Invalid:
            return "invalid";
    }
    // Reached only by a value outside the enum, which is then reported as a failure.
    return "failed";
}

}  // namespace

Operation findOperation(const std::string& name) {
    for (const Named& op : kOperations) {
        if (name == op.name)
            return op.operation;
    }
    return nullptr;
}

std::vector<std::string> operationNames() {
    std::vector<std::string> names;
    for (const Named& op : kOperations)
        names.push_back(op.name);
    return names;
}

vdcontrol::Json resultMessage(const OpResult& result) {
    vdcontrol::Json message = vdcontrol::Json::object();
    message.set("ok", json_boolean(result.kind == OpResult::Ok));
    message.set("kind", kindName(result.kind));
    if (result.kind != OpResult::Ok)
        message.set("error", result.error);
    // A deep copy, so the message can be changed or outlive the result without sharing its JSON
    // values.
    message.set("result", json_deep_copy(result.result.get()));
    return message;
}

}  // namespace vdservice
