/*
 * Stands in for a real module: calls append a line to a log that several modules can share, and
 * the answers come from public fields a test sets beforehand. The log has its own lock, so modules
 * called on different threads can write to it. Name and version queries leave no line.
 */
#include "tests/support/recording_module.h"

#include "modules/module_table.h"

namespace vdtest {

void CallLog::add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> CallLog::lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while modules keep logging.
    return lines_;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

// The log is not owned and must outlive the module.
RecordingModule::RecordingModule(std::string name, CallLog* log, std::string version)
    : name_(std::move(name)), version_(std::move(version)), log_(log) {}

int RecordingModule::shouldLoad() {
    log_->add(name_ + " shouldLoad");
    return 0;
}
int RecordingModule::init(moduleConfig&) {
    log_->add(name_ + " init");
    return 0;
}
int RecordingModule::start(moduleConfig config) {
    log_->add(name_ + " start");
    started.push_back(config);
    return 0;
}
int RecordingModule::systemTimeChange() {
    log_->add(name_ + " systemTimeChange");
    return 0;
}
int RecordingModule::prestop() {
    log_->add(name_ + " prestop");
    return 0;
}
int RecordingModule::stop() {
    log_->add(name_ + " stop");
    return 0;
}
const char* RecordingModule::getName() {
    // The pointer leads into the module's own string and is valid only as long as the module
    // lives.
    return name_.c_str();
}
const char* RecordingModule::getVersion() {
    return version_.c_str();
}
int RecordingModule::configVal(moduleConfig&, std::vector<std::string>& out) {
    log_->add(name_ + " configVal");
    // Appends after anything already in the list; configVal still returns 0 when it reports
    // problems.
    out.insert(out.end(), problems.begin(), problems.end());
    return 0;
}
int RecordingModule::logcatEOFStatus() {
    log_->add(name_ + " logcatEOFStatus");
    return eofStatus;
}

// Does not call init, so the record starts with nothing but the module's name and the enable
// entry.
modulePair makeRecord(Module* module, const char* enabled, int restartNeeded) {
    modulePair record;
    record.module = HostedModule(module);
    record.config.name = module->getName();
    module->addConfigBoolean(record.config, "Enable Module", enabled);
    record.restartNeeded = restartNeeded;
    return record;
}

}  // namespace vdtest
