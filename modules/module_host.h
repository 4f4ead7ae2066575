// The one way the daemon calls its modules.
//
// Every operation of a module (a plug-in or a built-in one) runs with
// moduleLifecycleMutex held and never with configMutex held: a module may
// take its time, call other processes or block, and the configuration must
// stay usable meanwhile. HostedModule only hands a module out under that lock,
// so a call without it does not compile under clang's -Wthread-safety.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "modules/Module"

// Held around every module call. Start, stop and restartModules hold it for
// their whole passes, and the logcat monitor for its check-and-restart, so a
// restart decided while running can never land after a stop has stopped the
// modules. Taken before configMutex, never while it is held.
extern vd::Mutex moduleLifecycleMutex;

class PluginThread;

// How long the host waits for a plug-in's call: a minute, shortened by the
// time scale to no less than two seconds.
std::chrono::nanoseconds moduleCallLimit();

// A module of the table, callable only under moduleLifecycleMutex. Copies
// share one record of the module's own.
//
// A plug-in's calls run on a thread of its own (modules/plugin_thread.h),
// each bounded by moduleCallLimit(). A call that overruns is logged with
// the module's name and returns a failure (-1, or null for a text); the
// module is marked failed and is called no more: every later call returns
// that failure at once. Built-in modules are called on the caller's thread.
class HostedModule {
  public:
    // Hands a module what its next configVal needs from other processes; runs
    // under the lifecycle lock, right before the call.
    using ConfigValAnswers = std::function<void()>;
    // Asks those processes, before the lifecycle lock is taken, given the
    // table's values: no module waits while a slow service answers.
    using ConfigValQuestions = std::function<ConfigValAnswers(Module::moduleConfig values)>;

    HostedModule() = default;
    // A built-in module.
    explicit HostedModule(Module* module, ConfigValQuestions questions = nullptr);
    // A plug-in from the library `library`, called on `thread`.
    HostedModule(Module* module, std::unique_ptr<PluginThread> thread, const std::string& library);

    // The module's own configuration: the record init and configVal work on,
    // at one address for the module's life (a module may keep it, and
    // ltsConfig points at LTSModule's). The table holds the values the host
    // works with; it brings this record up to date with them before start
    // and configVal, and takes back what init and configVal changed.
    Module::moduleConfig& configuration() REQUIRES(moduleLifecycleMutex);

    int shouldLoad() REQUIRES(moduleLifecycleMutex);
    // On configuration().
    int init() REQUIRES(moduleLifecycleMutex);
    // `config` is the table's copy; configuration() takes its values first.
    int start(Module::moduleConfig config) REQUIRES(moduleLifecycleMutex);
    int systemTimeChange() REQUIRES(moduleLifecycleMutex);
    int prestop() REQUIRES(moduleLifecycleMutex);
    int stop() REQUIRES(moduleLifecycleMutex);
    const char* getName() REQUIRES(moduleLifecycleMutex);
    const char* getVersion() REQUIRES(moduleLifecycleMutex);
    // Whether configVal needs answers asked before the lock, and the asking.
    bool asksBeforeConfigVal() const;
    ConfigValAnswers askBeforeConfigVal(Module::moduleConfig values) const
            EXCLUDES(moduleLifecycleMutex);
    // On configuration(), which the caller has brought up to date; `answers`
    // (from askBeforeConfigVal) are handed over first.
    int configVal(std::vector<std::string>& problems, const ConfigValAnswers& answers = nullptr)
            REQUIRES(moduleLifecycleMutex);
    int logcatEOFStatus() REQUIRES(moduleLifecycleMutex);
    void setLtsConfig(Module::moduleConfig* lts) REQUIRES(moduleLifecycleMutex);
    // Gives configuration() the host's enable entry ("Enable Module",
    // "boolean", "true"), declared through the module's own SDK operation.
    void declareEnableEntry() REQUIRES(moduleLifecycleMutex);

    // True once a call overran.
    bool failed() const REQUIRES(moduleLifecycleMutex);

    // Which module this is, for comparisons; nothing can be called through it.
    const Module* identity() const;

  private:
    struct Record;
    template <typename Result, typename Call>
    Result call(const char* operation, Result failure, Call body) REQUIRES(moduleLifecycleMutex);

    std::shared_ptr<Record> record_;
};
