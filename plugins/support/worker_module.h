// A module whose work runs on one Worker thread: prestop and stop end the
// work, and NamedModule answers the calls such a plug-in has no use for. The
// module still declares its settings in init, starts its worker in start
// and checks its values in configVal (against accepted_). The worker ends with this base, after
// the derived module's members are gone: work that uses them is stopped in
// the derived destructor.
#pragma once

#include "named_module.h"
#include "settings.h"
#include "worker.h"

namespace vdplugin {

class WorkerModule : public NamedModule {
  public:
    // `name` and `version` are constant texts that outlive the module.
    WorkerModule(const char* name, const char* version) : NamedModule(name, version) {}

    int prestop() override {
        worker_.requestStop();
        return 0;
    }
    int stop() override {
        worker_.stop();
        return 0;
    }

  protected:
    Worker worker_;
    // The values configVal last accepted, to put back a refused one.
    AcceptedValues accepted_;
};

}  // namespace vdplugin
