// A module whose work runs on one Worker thread: the calls such a plug-in
// has no use for are answered here, and prestop and stop end the work. The
// module still declares its settings in init, starts its worker in start
// and checks its values in configVal. The worker ends with this base, after
// the derived module's members are gone: work that uses them is stopped in
// the derived destructor.
#pragma once

#include "Module"
#include "worker.h"

namespace vdplugin {

class WorkerModule : public Module {
  public:
    // `name` and `version` are constant texts that outlive the module.
    WorkerModule(const char* name, const char* version) : name_(name), version_(version) {}

    int shouldLoad() override { return 0; }
    // The work reads the wall clock when it writes.
    int systemTimeChange() override { return 0; }
    int prestop() override {
        worker_.requestStop();
        return 0;
    }
    int stop() override {
        worker_.stop();
        return 0;
    }
    const char* getName() override { return name_; }
    const char* getVersion() override { return version_; }
    int logcatEOFStatus() override { return 0; }

  protected:
    Worker worker_;

  private:
    const char* const name_;
    const char* const version_;
};

}  // namespace vdplugin
