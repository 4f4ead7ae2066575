#include "modules/builtin_modules.h"

#include <string>

#include "base/utf8_text.h"
#include "logging/debug_singleton.h"
#include "logging/vlog.h"
#include "service/Ivd_service.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"

namespace {
const char* boolText(bool value) {
    return value ? "true" : "false";
}
}  // namespace

// VestradModule: the daemon's own settings. It has no enable entry, so the
// host never starts, stops or notifies it.

int VestradModule::shouldLoad() {
    return 0;
}

int VestradModule::init(moduleConfig& config) {
    config.configs.clear();  // drops the host's enable entry
    addConfigBoolean(config, "Enable notifications", "true");
    addConfigBoolean(config, "Enable debug logs", "false");
    addConfigBoolean(config, "Enable internal sdcard only",
                     boolText(debugSingleton::getInstance().internalSd.load()));
    addConfigString(config, "Json ver", "13.0.13.0");
    return 0;
}

int VestradModule::start(moduleConfig) {
    return 0;
}
int VestradModule::systemTimeChange() {
    return 0;
}
int VestradModule::prestop() {
    return 0;
}
int VestradModule::stop() {
    return 0;
}
const char* VestradModule::getName() {
    return "Tarvik Settings";
}
const char* VestradModule::getVersion() {
    return "13.0.0.0";
}
int VestradModule::logcatEOFStatus() {
    return 0;
}

SettingsAnswers VestradModule::askService(moduleConfig& values) {
    SettingsAnswers answers;
    int value = 0;
    android::sp<Ivd_service> service = service_.serviceOrLog();
    if (service != nullptr && getConfigBoolean(values, "Enable notifications", value) == 0) {
        service->enableNotification(value != 0);
    }
    service.clear();

    char* jsonVersion = nullptr;
    if (getConfigString(values, "Json ver", jsonVersion) == 0) {
        std::string version;
        android::sp<Ivd_service> versionService = service_.serviceOrLog();
        if (versionService && versionService->getTarvikVersion(version) == 0) {
            answers.versionAnswered = true;
            // Stored in the document, which must stay UTF-8.
            answers.version = vd::latin1ToUtf8(version);
        }
    }

    answers.secure = isTarvikSecureModeEnabled(service_);
    return answers;
}

void VestradModule::takeAnswers(SettingsAnswers answers) {
    answers_ = std::move(answers);
}

// Applies the current values to the system. Re-declaring an entry sets its
// default too, so a later reset to defaults brings back the applied values.
int VestradModule::configVal(moduleConfig& config, std::vector<std::string>&) {
    SettingsAnswers answers = answers_ ? std::move(*answers_) : askService(config);
    answers_.reset();

    int value = 0;
    if (getConfigBoolean(config, "Enable debug logs", value) == 0) {
        // Takes effect at the next start: the debug flag is read once.
        addConfigBoolean(config, "Enable debug logs", boolText(value != 0));
        setprop("persist.sys.vd.debug_log", boolText(value != 0));
    }

    if (getConfigBoolean(config, "Enable internal sdcard only", value) == 0) {
        debugSingleton::getInstance().internalSd = value != 0;
        addConfigBoolean(config, "Enable internal sdcard only", boolText(value != 0));
        setprop("persist.sys.vd.internal_sd", boolText(value != 0));
    }

    char* jsonVersion = nullptr;
    if (getConfigString(config, "Json ver", jsonVersion) == 0) {
        // Without the service's version the current value stays, now also
        // as the default.
        addConfigString(config, "Json ver",
                        answers.versionAnswered ? answers.version.c_str() : jsonVersion);
    }

    debugSingleton::getInstance().copeBackupState = answers.secure;
    setprop("persist.sys.vd.cope_backup_state", boolText(answers.secure));
    return 0;
}

HostedModule hostVestradModule(VestradModule* module) {
    return HostedModule(module, [module](Module::moduleConfig values) {
        SettingsAnswers answers = module->askService(values);
        return [module, answers] { module->takeAnswers(answers); };
    });
}

// OneTouchModule: the settings of OneTouch mode; no logging work of its own.

int OneTouchModule::shouldLoad() {
    return 0;
}

int OneTouchModule::init(moduleConfig& config) {
    // The host's enable entry exists already: only its value changes.
    addConfigBoolean(config, "Enable Module", "false");
    addConfigInt(config, "Select Module", "0");
    addConfigBoolean(config, "Enable Log Duration", "false");
    addConfigList(config, "Log Duration (sec)", {"1800", "3600", "7200", "10800", "14400"});
    return 0;
}

int OneTouchModule::start(moduleConfig) {
    return 0;
}
int OneTouchModule::systemTimeChange() {
    return 0;
}
int OneTouchModule::prestop() {
    return 0;
}
int OneTouchModule::stop() {
    return 0;
}
const char* OneTouchModule::getName() {
    return "OneTouchModule";
}
const char* OneTouchModule::getVersion() {
    return "13.0.1.0";
}
int OneTouchModule::configVal(moduleConfig&, std::vector<std::string>&) {
    return 0;
}
int OneTouchModule::logcatEOFStatus() {
    return 0;
}
