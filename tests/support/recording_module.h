// An in-process module for tests: records each call in a shared log and can
// be told what to answer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "modules/module_table.h"

namespace vdtest {

// Calls of several modules, in the order they happened ("<name> <operation>").
class CallLog {
  public:
    void add(const std::string& line);
    std::vector<std::string> lines() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingModule : public Module {
  public:
    RecordingModule(std::string name, CallLog* log, std::string version = "13.0.9.0");

    int shouldLoad() override;
    int init(moduleConfig& config) override;
    int start(moduleConfig config) override;
    int systemTimeChange() override;
    int prestop() override;
    int stop() override;
    const char* getName() override;
    const char* getVersion() override;
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override;
    int logcatEOFStatus() override;

    // What configVal appends.
    std::vector<std::string> problems;
    int eofStatus = 0;
    // The copies start received.
    std::vector<moduleConfig> started;

  private:
    std::string name_;
    std::string version_;
    CallLog* log_;
};

// A table record for `module`, with the host's enable entry set to `enabled`.
modulePair makeRecord(Module* module, const char* enabled = "true", int restartNeeded = 0);

}  // namespace vdtest
