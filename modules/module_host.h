// The one way the daemon calls its modules.
//
// Every operation of a module (a plug-in or a built-in one) runs with the
// module table's lifecycle lock held and never with its configMutex held: a
// module may take its time, call other processes or block, and the
// configuration must stay usable meanwhile. A module call takes the
// LifecycleHold that proves the lock is held, so a call without it does not
// compile.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_annotations.h"
#include "modules/Module"

// The lifecycle lock: its own type, so that only it makes a LifecycleHold.
class CAPABILITY("mutex") LifecycleMutex : public vd::Mutex {};

// Holds a module table's lifecycle lock for its scope; every module call
// takes it as the proof that the lock is held.
class SCOPED_CAPABILITY LifecycleHold {
  public:
    explicit LifecycleHold(LifecycleMutex& lifecycle) ACQUIRE(lifecycle) : lifecycle_(lifecycle) {
        lifecycle_.lock();
    }
    ~LifecycleHold() RELEASE() { lifecycle_.unlock(); }
    LifecycleHold(const LifecycleHold&) = delete;
    LifecycleHold& operator=(const LifecycleHold&) = delete;

  private:
    LifecycleMutex& lifecycle_;
};

class PluginThread;

// How long the host waits for a plug-in's call: a minute, shortened by the
// time scale to no less than two seconds.
std::chrono::nanoseconds moduleCallLimit();

// A module of the table, callable only with a LifecycleHold. Copies share
// one record of the module's own.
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
    Module::moduleConfig& configuration(const LifecycleHold& held);

    int shouldLoad(const LifecycleHold& held);
    // On configuration().
    int init(const LifecycleHold& held);
    // `config` is the table's copy; configuration() takes its values first.
    int start(const LifecycleHold& held, Module::moduleConfig config);
    int systemTimeChange(const LifecycleHold& held);
    int prestop(const LifecycleHold& held);
    int stop(const LifecycleHold& held);
    const char* getName(const LifecycleHold& held);
    const char* getVersion(const LifecycleHold& held);
    // Whether configVal needs answers asked before the lock, and the asking.
    bool asksBeforeConfigVal() const;
    ConfigValAnswers askBeforeConfigVal(Module::moduleConfig values) const;
    // On configuration(), which the caller has brought up to date; `answers`
    // (from askBeforeConfigVal) are handed over first.
    int configVal(const LifecycleHold& held, std::vector<std::string>& problems,
                  const ConfigValAnswers& answers = nullptr);
    int logcatEOFStatus(const LifecycleHold& held);
    void setLtsConfig(const LifecycleHold& held, Module::moduleConfig* lts);
    // Gives configuration() the host's enable entry ("Enable Module",
    // "boolean", "true"), declared through the module's own SDK operation.
    void declareEnableEntry(const LifecycleHold& held);

    // True once a call overran.
    bool failed(const LifecycleHold& held) const;

    // Which module this is, for comparisons; nothing can be called through it.
    const Module* identity() const;

  private:
    struct Record;
    // Called only by the operations above, with their hold.
    template <typename Result, typename Call>
    Result call(const char* operation, Result failure, Call body);

    std::shared_ptr<Record> record_;
};
