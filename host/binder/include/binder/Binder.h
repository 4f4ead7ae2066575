// A local binder: the server side of an interface, implemented in this
// process. Serve it over the transport with BinderServer or addService.
#pragma once

#include <binder/IBinder.h>
#include <binder/Parcel.h>

namespace android {

class BBinder : public IBinder {
  public:
    BBinder();

    // Calls onTransact directly, in the calling thread.
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                      uint32_t flags = 0) override;
    BBinder* localBinder() override;

  protected:
    ~BBinder() override;

    // Handles one transaction; `reply` starts empty. The returned status goes
    // back to the caller with the reply. When served over the transport,
    // returning DEAD_OBJECT closes the connection without replying, as if the
    // serving process had died. The default answers UNKNOWN_TRANSACTION.
    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags);
};

}  // namespace android
