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
#include "service/Ivd_service.h"
#include "watchers/watch_config.h"

namespace {

enum class CommandId {
    Start,
    Stop,
    ConfigGet,
    ConfigSet,
    FreshConnect,
    RecoveryCopy,
    RefreshConfig,
    RefreshTime,
    RefreshState,
    ResetToDefault,
    DeleteLogs,
};

// Texts held in place, so the table is read-only data.
struct Command {
    char text[20];
    char debugLine[40];
    CommandId id;
};

// Matched in this order, as whole texts.
constexpr Command kCommands[] = {
        {"start:", "Executing start command", CommandId::Start},
        {"stop:", "Executing stop command", CommandId::Stop},
        {"config_get:", "Executing config_get command", CommandId::ConfigGet},
        {"config_set:", "Executing config_set command", CommandId::ConfigSet},
        {"fresh_connect", "Executing fresh_connect command", CommandId::FreshConnect},
        {"recovery_copy", "Executing Copy Recovery Logs command", CommandId::RecoveryCopy},
        {"refresh_config", "Executing refresh_config command", CommandId::RefreshConfig},
        {"refresh_time", "Executing refresh_time command", CommandId::RefreshTime},
        {"refresh_state", "Executing refresh_state command", CommandId::RefreshState},
        {"reset_to_default", "reset to default command", CommandId::ResetToDefault},
        {"delete_logs", "delete logs command", CommandId::DeleteLogs},
};

// "Error" stands for a reply with an exception, the empty text for a broken
// one.
bool isFailedPoll(const std::string& text) {
    return text.empty() || text == "Error";
}

}  // namespace

CommandHandler::CommandHandler(ConfigStore& store, SystemTimeCheck& timeCheck)
    : store_(store), timeCheck_(timeCheck) {}

void CommandHandler::applyReceivedConfig(Ivd_service& service) {
    // setConfig takes a writable text: it gets a copy the daemon owns.
    std::string copy = service.receiveConfig();
    if (setConfig(store_, &copy[0]))
        restartModulesWhileRunning(store_.modules);
}

bool CommandHandler::dispatch(const std::string& text, Ivd_service& service) {
    for (const Command& command : kCommands) {
        if (text != command.text)
            continue;
        VLOGD("%s", command.debugLine);
        switch (command.id) {
            case CommandId::Start:
                start(store_);
                break;
            case CommandId::Stop:
                stop(store_.modules);
                break;
            case CommandId::ConfigGet:
                sendConfig(store_);
                break;
            case CommandId::ConfigSet:
                applyReceivedConfig(service);
                break;
            case CommandId::FreshConnect:
                sendInfo();
                break;
            case CommandId::RecoveryCopy:
                copyRecoveryLogs();
                break;
            case CommandId::RefreshConfig:
                watchConfig(store_);
                break;
            case CommandId::RefreshTime:
                timeCheck_.systemTimeCheker(store_.modules);
                break;
            case CommandId::RefreshState:
                syncServiceState(store_.modules);
                break;
            case CommandId::ResetToDefault:
                resetToDefault(store_);
                break;
            case CommandId::DeleteLogs:
                deleteZqLogs(store_.service);
                break;
        }
        return true;
    }
    return false;
}

void CommandHandler::vd_service_handler() {
    // Failed polls in a row. The first is retried at once; after each further
    // one the thread waits a second, so a service that answers every poll
    // with an exception cannot make it spin.
    int failedPolls = 0;
    for (;;) {
        if (stopFlag.load() != 0)
            return;
        android::sp<Ivd_service> service = store_.service.serviceOrLog();
        if (service == nullptr) {
            bool shown = store_.service.failureShown();
            host::sleepSeconds(1);
            if (shown)
                VLOGE("Waited trying to connect to service again");
        } else {
            std::string text = service->waitForResponse();
            lastCommand_ = text;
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

void CommandHandler::messageHandler() {
    while (stopFlag.load() == 0)
        vd_service_handler();
}

void CommandHandler::sendInfo() {
    VLOGD("sendInfo:BEGIN");
    ModuleTable& modules = store_.modules;
    android::sp<Ivd_service> service = store_.service.serviceOrLog();
    if (service != nullptr) {
        service->sendVersion(vd::kDaemonName, vd::kDaemonVersion);
        std::vector<std::pair<std::string, HostedModule>> named;
        {
            vd::LockGuard<vd::Mutex> lock(store_.modules.configMutex);
            for (auto& record : store_.modules.records)
                named.emplace_back(record.config.name, record.module);
        }
        for (auto& module : named) {
            std::string version;
            {
                LifecycleHold held(modules.lifecycle);
                const char* text = module.second.getVersion(held);
                version = text != nullptr ? text : "";  // null: the module failed
            }
            service->sendVersion(module.first.c_str(), version.c_str());
        }
        sendConfig(store_);
    }
    service.clear();
    announceState(modules.runState);
    VLOGD("sendInfo:END");
}

void CommandHandler::copyRecoveryLogs() {
    VLOGD("copyRecoveryLogs():BEGIN");
    // The state is tested and the module started under the lifecycle lock, as
    // the logcat monitor does, so a stop on another thread cannot come
    // between them.
    LifecycleHold held(store_.modules.lifecycle);
    if (store_.modules.runState.load() != kRunning)
        return;
    std::vector<ModuleCall> calls;
    {
        vd::LockGuard<vd::Mutex> lock(store_.modules.configMutex);
        for (auto& record : store_.modules.records) {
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
        call.module.start(held, std::move(call.config));
}
