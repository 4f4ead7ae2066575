// Interfaces carried over binder, and the base of their client proxies.
#pragma once

#include <binder/IBinder.h>

namespace android {

class IInterface : public virtual RefBase {
  public:
    IInterface();
    static sp<IBinder> asBinder(const IInterface* iface);
    static sp<IBinder> asBinder(const sp<IInterface>& iface);

  protected:
    ~IInterface() override;
    virtual IBinder* onAsBinder() = 0;
};

// Holds the remote binder of a client proxy.
class BpRefBase : public virtual RefBase {
  protected:
    explicit BpRefBase(const sp<IBinder>& remote);
    ~BpRefBase() override;
    IBinder* remote() const { return mRemote.get(); }

  private:
    sp<IBinder> mRemote;
};

// Client proxy base for interface INTERFACE.
template <typename INTERFACE>
class BpInterface : public INTERFACE, public BpRefBase {
  public:
    explicit BpInterface(const sp<IBinder>& remote) : BpRefBase(remote) {}

  protected:
    IBinder* onAsBinder() override { return remote(); }
};

}  // namespace android
