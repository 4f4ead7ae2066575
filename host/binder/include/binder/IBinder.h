// A binder object: something transactions can be sent to.
#pragma once

#include <stdint.h>

#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

namespace android {

class BBinder;
class IInterface;
class Parcel;

class IBinder : public virtual RefBase {
  public:
    enum : uint32_t {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x00ffffff,
        FLAG_ONEWAY = 0x00000001,
    };

    // Sends `code` with `data`; unless FLAG_ONEWAY, fills `reply`.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                              uint32_t flags = 0) = 0;
    // The local implementation of `descriptor`, or null for a remote binder.
    virtual sp<IInterface> queryLocalInterface(const String16& descriptor);
    // This object when it is implemented in this process, else null.
    virtual BBinder* localBinder();

  protected:
    IBinder();
    ~IBinder() override;
};

}  // namespace android
