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
    // Serving a service is the binder server's (host/binder_server/), which
    // the daemon, a pure client, does not link.
    virtual sp<IBinder> getService(const String16& name) const = 0;
};

// Null when the device has no service manager (no "/dev/binder/" folder).
sp<IServiceManager> defaultServiceManager();

}  // namespace android
