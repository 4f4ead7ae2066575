// The command thread: polls the controlling service for one command at a
// time and runs it before the next poll.
#include "daemon/command_handler.h"

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "base/stop_flag.h"
#include "config/config_reset.h"
#include "config/config_send.h"
#include "config/config_set.h"
#include "daemon/lifecycle.h"
#include "daemon/state_sync.h"
#include "daemon/time_check.h"
#include "daemon/version.h"
#include "host/clock.h"
#include "housekeeping/delete_zq_logs.h"
#include "logging/vlog.h"
#include "modules/module_restart.h"
#include "modules/module_table.h"
#include "modules/run_state.h"
#include "service/Ivd_service.h"
#include "service/service_access.h"
#include "watchers/watch_config.h"

std::string lastCommand;

namespace {

void applyReceivedConfig(Ivd_service& service) {
    // setConfig takes a writable text: it gets a copy the daemon owns.
    std::string copy = service.receiveConfig();
    if (setConfig(&copy[0]))
        restartModulesWhileRunning();
}

struct Command {
    const char* text;
    const char* debugLine;
    void (*action)(Ivd_service& service);
};

// Matched in this order, as whole texts.
const Command kCommands[] = {
        {"start:", "Executing start command", [](Ivd_service&) { start(); }},
        {"stop:", "Executing stop command", [](Ivd_service&) { stop(); }},
        {"config_get:", "Executing config_get command", [](Ivd_service&) { sendConfig(); }},
        {"config_set:", "Executing config_set command", applyReceivedConfig},
        {"fresh_connect", "Executing fresh_connect command", [](Ivd_service&) { sendInfo(); }},
        {"recovery_copy", "Executing Copy Recovery Logs command",
         [](Ivd_service&) { copyRecoveryLogs(); }},
        {"refresh_config", "Executing refresh_config command", [](Ivd_service&) { watchConfig(); }},
        {"refresh_time", "Executing refresh_time command",
         [](Ivd_service&) { systemTimeCheker(); }},
        {"refresh_state", "Executing refresh_state command",
         [](Ivd_service&) { syncServiceState(); }},
        {"reset_to_default", "reset to default command", [](Ivd_service&) { resetToDefault(); }},
        {"delete_logs", "delete logs command",
         [](Ivd_service&) { deleteZqLogs(vd::daemonService()); }},
};

// Runs the command named by `text`; false when there is none.
bool dispatch(const std::string& text, Ivd_service& service) {
    for (const Command& command : kCommands) {
        if (text == command.text) {
            VLOGD("%s", command.debugLine);
            command.action(service);
            return true;
        }
    }
    return false;
}

// "Error" stands for a reply with an exception, the empty text for a broken
// one.
bool isFailedPoll(const std::string& text) {
    return text.empty() || text == "Error";
}

}  // namespace

void vd_service_handler() {
    // Failed polls in a row. The first is retried at once; after each further
    // one the thread waits a second, so a service that answers every poll
    // with an exception cannot make it spin.
    int failedPolls = 0;
    for (;;) {
        if (stopFlag.load() != 0)
            return;
        android::sp<Ivd_service> service = vd::serviceOrLog();
        if (service == nullptr) {
            bool shown = vd::serviceFailureShown();
            host::sleepSeconds(1);
            if (shown)
                VLOGE("Waited trying to connect to service again");
        } else {
            std::string text = service->waitForResponse();
            lastCommand = text;
            VLOGD("message is: %s", text.c_str());
            if (!dispatch(text, *service))
                VLOGE("Recevied unknown command, ignoring");
            failedPolls = isFailedPoll(text) ? failedPolls + 1 : 0;
            if (failedPolls > 1)
                host::sleepSeconds(1);
        }
        service.clear();
        if (stopFlag.load() != 0)
            return;
    }
}

void messageHandler() {
    while (stopFlag.load() == 0)
        vd_service_handler();
}

void sendInfo() {
    VLOGD("sendInfo:BEGIN");
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service != nullptr) {
        service->sendVersion(vd::kDaemonName, vd::kDaemonVersion);
        std::vector<std::pair<std::string, HostedModule>> modules;
        {
            vd::LockGuard<vd::Mutex> lock(configMutex);
            for (auto& record : moduleTable)
                modules.emplace_back(record.config.name, record.module);
        }
        for (auto& module : modules) {
            std::string version;
            {
                vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
                const char* text = module.second.getVersion();
                version = text != nullptr ? text : "";  // null: the module failed
            }
            service->sendVersion(module.first.c_str(), version.c_str());
        }
        sendConfig();
    }
    service.clear();
    announceState();
    VLOGD("sendInfo:END");
}

void copyRecoveryLogs() {
    VLOGD("copyRecoveryLogs():BEGIN");
    // The state is tested and the module started under the lifecycle lock, as
    // the logcat monitor does, so a stop on another thread cannot come
    // between them.
    vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
    if (runState.load() != kRunning)
        return;
    std::vector<ModuleCall> calls;
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        for (auto& record : moduleTable) {
            if (strcmp(record.config.name, "RecoveryModule") != 0)
                continue;
            VLOGD("copyRecoveryLogs():module is %s", record.config.name);
            if (isModuleEnabled(record.config)) {
                VLOGD("copyRecoveryLogs()- MODULE_CONFIG_ENABLE enable#1: %d", 1);
                calls.push_back(ModuleCall{record.module, record.config});
            }
        }
    }
    // Another start is how the recovery module is asked to copy its logs.
    for (ModuleCall& call : calls)
        call.module.start(std::move(call.config));
}
