#include "modules/module_host.h"

#include <utility>

vd::Mutex moduleLifecycleMutex;

struct HostedModule::Record {
    Record(Module* m, ConfigValQuestions q) : module(m), questions(std::move(q)) {}
    Module* const module PT_GUARDED_BY(moduleLifecycleMutex);
    const ConfigValQuestions questions;
    Module::moduleConfig configuration GUARDED_BY(moduleLifecycleMutex) = {};
};

HostedModule::HostedModule(Module* module, ConfigValQuestions questions)
    : record_(std::make_shared<Record>(module, std::move(questions))) {}

Module::moduleConfig& HostedModule::configuration() {
    return record_->configuration;
}

int HostedModule::shouldLoad() {
    return record_->module->shouldLoad();
}

int HostedModule::init() {
    return record_->module->init(record_->configuration);
}

int HostedModule::start(Module::moduleConfig config) {
    // Assigned, not replaced: the record keeps its address.
    record_->configuration = config;
    return record_->module->start(std::move(config));
}

int HostedModule::systemTimeChange() {
    return record_->module->systemTimeChange();
}

int HostedModule::prestop() {
    return record_->module->prestop();
}

int HostedModule::stop() {
    return record_->module->stop();
}

const char* HostedModule::getName() {
    return record_->module->getName();
}

const char* HostedModule::getVersion() {
    return record_->module->getVersion();
}

bool HostedModule::asksBeforeConfigVal() const {
    return record_->questions != nullptr;
}

HostedModule::ConfigValAnswers HostedModule::askBeforeConfigVal(Module::moduleConfig values) const {
    return record_->questions != nullptr ? record_->questions(std::move(values)) : nullptr;
}

int HostedModule::configVal(std::vector<std::string>& problems, const ConfigValAnswers& answers) {
    if (answers != nullptr)
        answers();
    return record_->module->configVal(record_->configuration, problems);
}

int HostedModule::logcatEOFStatus() {
    return record_->module->logcatEOFStatus();
}

void HostedModule::setLtsConfig(Module::moduleConfig* lts) {
    record_->module->ltsConfig = lts;
}

void HostedModule::declareEnableEntry() {
    record_->module->addConfigBoolean(record_->configuration, "Enable Module", "true");
}

const Module* HostedModule::identity() const {
    return record_ ? record_->module : nullptr;
}
