// The answers of a module that carry no work: its name and version, that it
// loads, that its work reads the wall clock whenever it writes (so a clock
// change needs nothing), and that it has no log stream of the daemon's to
// report on. A module overrides what it does differently.
#pragma once

#include "Module"

namespace vdplugin {

class NamedModule : public Module {
  public:
    // `name` and `version` are constant texts that outlive the module.
    NamedModule(const char* name, const char* version) : name_(name), version_(version) {}

    int shouldLoad() override { return 0; }
    int systemTimeChange() override { return 0; }
    const char* getName() override { return name_; }
    const char* getVersion() override { return version_; }
    int logcatEOFStatus() override { return 0; }

  private:
    const char* const name_;
    const char* const version_;
};

}  // namespace vdplugin
