// The one way the daemon calls its modules.
//
// Every operation of a module (a plug-in or a built-in one) runs with
// moduleLifecycleMutex held and never with configMutex held: a module may
// take its time, call other processes or block, and the configuration must
// stay usable meanwhile. HostedModule only hands a module out under that lock,
// so a call without it does not compile under clang's -Wthread-safety.
#pragma once

#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "modules/Module"

// Held around every module call. Start, stop and restartModules hold it for
// their whole passes, and the logcat monitor for its check-and-restart, so a
// restart decided while running can never land after a stop has stopped the
// modules. Taken before configMutex, never while it is held.
extern vd::Mutex moduleLifecycleMutex;

// A module of the table, callable only under moduleLifecycleMutex.
class HostedModule {
  public:
    HostedModule() = default;
    explicit HostedModule(Module* module) : module_(module) {}

    int shouldLoad() REQUIRES(moduleLifecycleMutex) { return module_->shouldLoad(); }
    int init(Module::moduleConfig& config) REQUIRES(moduleLifecycleMutex) {
        return module_->init(config);
    }
    int start(Module::moduleConfig config) REQUIRES(moduleLifecycleMutex) {
        return module_->start(std::move(config));
    }
    int systemTimeChange() REQUIRES(moduleLifecycleMutex) { return module_->systemTimeChange(); }
    int prestop() REQUIRES(moduleLifecycleMutex) { return module_->prestop(); }
    int stop() REQUIRES(moduleLifecycleMutex) { return module_->stop(); }
    const char* getName() REQUIRES(moduleLifecycleMutex) { return module_->getName(); }
    const char* getVersion() REQUIRES(moduleLifecycleMutex) { return module_->getVersion(); }
    int configVal(Module::moduleConfig& config, std::vector<std::string>& problems)
            REQUIRES(moduleLifecycleMutex) {
        return module_->configVal(config, problems);
    }
    int logcatEOFStatus() REQUIRES(moduleLifecycleMutex) { return module_->logcatEOFStatus(); }
    void setLtsConfig(Module::moduleConfig* lts) REQUIRES(moduleLifecycleMutex) {
        module_->ltsConfig = lts;
    }
    // The host's enable entry ("Enable Module", "boolean", "true"), declared
    // through the module's own SDK operation.
    void declareEnableEntry(Module::moduleConfig& config) REQUIRES(moduleLifecycleMutex) {
        module_->addConfigBoolean(config, "Enable Module", "true");
    }

    // Which module this is, for comparisons; nothing can be called through it.
    const Module* identity() const { return module_; }

  private:
    Module* module_ PT_GUARDED_BY(moduleLifecycleMutex) = nullptr;
};
