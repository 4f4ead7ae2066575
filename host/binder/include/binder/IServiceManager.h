// The service manager: looks services up by name.
#pragma once

#include <binder/IBinder.h>
#include <utils/String16.h>

namespace android {

class IServiceManager : public virtual RefBase {
public:
    // A remote binder for a new connection to `name`, or null.
    virtual sp<IBinder> getService(const String16& name) const = 0;
    // Registers a local binder under `name` (server side: tests and the
    // reference service). Returns OK or an error.
    virtual status_t addService(const String16& name, const sp<IBinder>& service) = 0;
};

// Null when the device has no service manager.
sp<IServiceManager> defaultServiceManager();

}  // namespace android
