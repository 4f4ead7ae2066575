// The service manager: looks services up by name.
//
// On the host the service manager is the device folder "/dev/binder/"; a
// service is registered while a Unix-domain socket listens there under its
// name.
#pragma once

#include <binder/IBinder.h>
#include <utils/String16.h>

namespace android {

class IServiceManager : public virtual RefBase {
  public:
    // A remote binder for a new connection to `name`, or null when nothing
    // listens there or the listener belongs to a user other than root or us.
    virtual sp<IBinder> getService(const String16& name) const = 0;
    // Registers a local binder under `name` (server side: tests and the
    // reference service) and serves it for the life of the process.
    // Returns OK or an error.
    virtual status_t addService(const String16& name, const sp<IBinder>& service) = 0;
};

// Null when the device has no service manager (no "/dev/binder/" folder).
sp<IServiceManager> defaultServiceManager();

}  // namespace android
