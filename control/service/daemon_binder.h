// The binder object registered as "com.zentrik.vd.Ivd_service": decodes
// each of the daemon's requests, answers it in its reply shape, and passes
// what the daemon reports to the DaemonLink.
#pragma once

#include <binder/Binder.h>

#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace vdservice {

class DaemonBinder : public android::BBinder {
  public:
    DaemonBinder(DaemonLink& link, Store& store);

  protected:
    android::status_t onTransact(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                                 uint32_t flags) override;

  private:
    // The profile's value of `key`.
    std::string profileValue(const char* key);
    android::Parcel password();

    DaemonLink& link_;
    Store& store_;
};

}  // namespace vdservice
