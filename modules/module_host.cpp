#include "modules/module_host.h"

#include <utility>

struct HostedModule::Record {
    Record(Module* m, ConfigValQuestions q) : module(m), questions(std::move(q)) {}
    // Both only under the lifecycle lock: every member below takes its hold.
    Module* const module;
    const ConfigValQuestions questions;
    Module::moduleConfig configuration = {};
};

HostedModule::HostedModule(Module* module, ConfigValQuestions questions)
    : record_(std::make_shared<Record>(module, std::move(questions))) {}

Module::moduleConfig& HostedModule::configuration(const LifecycleHold&) {
    return record_->configuration;
}

int HostedModule::shouldLoad(const LifecycleHold&) {
    return record_->module->shouldLoad();
}

int HostedModule::init(const LifecycleHold&) {
    return record_->module->init(record_->configuration);
}

int HostedModule::start(const LifecycleHold&, Module::moduleConfig config) {
    // Assigned, not replaced: the record keeps its address.
    record_->configuration = config;
    return record_->module->start(std::move(config));
}

int HostedModule::systemTimeChange(const LifecycleHold&) {
    return record_->module->systemTimeChange();
}

int HostedModule::prestop(const LifecycleHold&) {
    return record_->module->prestop();
}

int HostedModule::stop(const LifecycleHold&) {
    return record_->module->stop();
}

const char* HostedModule::getName(const LifecycleHold&) {
    return record_->module->getName();
}

const char* HostedModule::getVersion(const LifecycleHold&) {
    return record_->module->getVersion();
}

bool HostedModule::asksBeforeConfigVal() const {
    return record_->questions != nullptr;
}

HostedModule::ConfigValAnswers HostedModule::askBeforeConfigVal(Module::moduleConfig values) const {
    return record_->questions != nullptr ? record_->questions(std::move(values)) : nullptr;
}

int HostedModule::configVal(const LifecycleHold&, std::vector<std::string>& problems,
                            const ConfigValAnswers& answers) {
    if (answers != nullptr)
        answers();
    return record_->module->configVal(record_->configuration, problems);
}

int HostedModule::logcatEOFStatus(const LifecycleHold&) {
    return record_->module->logcatEOFStatus();
}

void HostedModule::setLtsConfig(const LifecycleHold&, Module::moduleConfig* lts) {
    record_->module->ltsConfig = lts;
}

void HostedModule::declareEnableEntry(const LifecycleHold&) {
    record_->module->addConfigBoolean(record_->configuration, "Enable Module", "true");
}

const Module* HostedModule::identity() const {
    return record_ ? record_->module : nullptr;
}
