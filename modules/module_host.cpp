#include "modules/module_host.h"

#include <algorithm>
#include <utility>

#include "host/clock.h"
#include "logging/vlog.h"
#include "modules/plugin_thread.h"

namespace {
constexpr std::chrono::seconds kCallLimit{60};
constexpr std::chrono::seconds kShortestCallLimit{2};
}  // namespace

std::chrono::nanoseconds moduleCallLimit() {
    auto scaled = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::nano>(
                    std::chrono::duration<double, std::nano>(kCallLimit).count() *
                    host::timeScale()));
    return std::max<std::chrono::nanoseconds>(scaled, kShortestCallLimit);
}

struct HostedModule::Record {
    Record(Module* m, ConfigValQuestions q, std::unique_ptr<PluginThread> t, std::string l)
        : module(m), questions(std::move(q)), thread(std::move(t)), label(std::move(l)) {}
    // The module, its label, its failure and its configuration only under
    // the lifecycle lock: every member below takes its hold.
    Module* const module;
    const ConfigValQuestions questions;
    // Null for a built-in module.
    const std::unique_ptr<PluginThread> thread;
    // The module's name once known, its library's before.
    std::string label;
    bool failed = false;
    Module::moduleConfig configuration = {};
};

HostedModule::HostedModule(Module* module, ConfigValQuestions questions)
    : record_(std::make_shared<Record>(module, std::move(questions), nullptr, "")) {}

HostedModule::HostedModule(Module* module, std::unique_ptr<PluginThread> thread,
                           const std::string& library)
    : record_(std::make_shared<Record>(module, nullptr, std::move(thread), library)) {}

template <typename Result, typename Call>
Result HostedModule::call(const char* operation, Result failure, Call body) {
    Record& r = *record_;
    if (r.failed)
        return failure;
    if (r.thread == nullptr)
        return body();
    // The call may outlive this one: it owns its result and what it uses.
    auto result = std::make_shared<Result>(failure);
    if (r.thread->run([result, body = std::move(body)]() mutable { *result = body(); },
                      moduleCallLimit()))
        return *result;
    r.failed = true;
    VLOGE("Module %s: %s did not return within %.1f s; the module is marked failed and left out "
          "of later calls",
          r.label.c_str(), operation, std::chrono::duration<double>(moduleCallLimit()).count());
    return failure;
}

Module::moduleConfig& HostedModule::configuration(const LifecycleHold&) {
    return record_->configuration;
}

int HostedModule::shouldLoad(const LifecycleHold&) {
    Module* module = record_->module;
    return call("shouldLoad", -1, [module] { return module->shouldLoad(); });
}

int HostedModule::init(const LifecycleHold&) {
    Module* module = record_->module;
    Module::moduleConfig* config = &record_->configuration;
    std::shared_ptr<Record> keep = record_;
    return call("init", -1, [module, config, keep] { return module->init(*config); });
}

int HostedModule::start(const LifecycleHold&, Module::moduleConfig config) {
    if (record_->failed)
        return -1;
    // Assigned, not replaced: the record keeps its address.
    record_->configuration = config;
    Module* module = record_->module;
    return call("start", -1, [module, config = std::move(config)]() mutable {
        return module->start(std::move(config));
    });
}

int HostedModule::systemTimeChange(const LifecycleHold&) {
    Module* module = record_->module;
    return call("systemTimeChange", -1, [module] { return module->systemTimeChange(); });
}

int HostedModule::prestop(const LifecycleHold&) {
    Module* module = record_->module;
    return call("prestop", -1, [module] { return module->prestop(); });
}

int HostedModule::stop(const LifecycleHold&) {
    Module* module = record_->module;
    return call("stop", -1, [module] { return module->stop(); });
}

const char* HostedModule::getName(const LifecycleHold&) {
    Module* module = record_->module;
    const char* name = call("getName", static_cast<const char*>(nullptr),
                            [module] { return module->getName(); });
    if (name != nullptr)
        record_->label = name;
    return name;
}

const char* HostedModule::getVersion(const LifecycleHold&) {
    Module* module = record_->module;
    return call("getVersion", static_cast<const char*>(nullptr),
                [module] { return module->getVersion(); });
}

bool HostedModule::asksBeforeConfigVal() const {
    return record_->questions != nullptr;
}

HostedModule::ConfigValAnswers HostedModule::askBeforeConfigVal(Module::moduleConfig values) const {
    return record_->questions != nullptr ? record_->questions(std::move(values)) : nullptr;
}

int HostedModule::configVal(const LifecycleHold&, std::vector<std::string>& problems,
                            const ConfigValAnswers& answers) {
    if (record_->failed)
        return -1;
    if (answers != nullptr)
        answers();
    Module* module = record_->module;
    Module::moduleConfig* config = &record_->configuration;
    std::shared_ptr<Record> keep = record_;
    // The module appends to a vector of the call's own, which may outlive it.
    auto found = std::make_shared<std::vector<std::string>>();
    int result = call("configVal", -1,
                      [module, config, keep, found] { return module->configVal(*config, *found); });
    if (!record_->failed)
        problems.insert(problems.end(), found->begin(), found->end());
    return result;
}

int HostedModule::logcatEOFStatus(const LifecycleHold&) {
    Module* module = record_->module;
    return call("logcatEOFStatus", 0, [module] { return module->logcatEOFStatus(); });
}

void HostedModule::setLtsConfig(const LifecycleHold&, Module::moduleConfig* lts) {
    record_->module->ltsConfig = lts;
}

void HostedModule::declareEnableEntry(const LifecycleHold&) {
    record_->module->addConfigBoolean(record_->configuration, "Enable Module", "true");
}

bool HostedModule::failed(const LifecycleHold&) const {
    return record_->failed;
}

const Module* HostedModule::identity() const {
    return record_ ? record_->module : nullptr;
}
