// The binder object classes: IBinder, BBinder, IInterface, BpRefBase.
#include <binder/Binder.h>
#include <binder/IInterface.h>

namespace android {

IBinder::IBinder() {}
IBinder::~IBinder() {}
sp<IInterface> IBinder::queryLocalInterface(const String16&) {
    return nullptr;
}
BBinder* IBinder::localBinder() {
    return nullptr;
}

BBinder::BBinder() {}
BBinder::~BBinder() {}
BBinder* BBinder::localBinder() {
    return this;
}

status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // A caller that has just written or read the parcel may have left its position anywhere, so
    // the handler is given it rewound to the first item.
    data.setDataPosition(0);
    // Stands in when the caller passes no reply, so onTransact can write to its reply without
    // testing for null; whatever lands here is dropped on return.
    Parcel scratch;
    Parcel* out = reply != nullptr ? reply : &scratch;
    out->freeData();
    status_t status = onTransact(code, data, out, flags);
    // Rewound even when the handler failed, so the caller reads the reply from its start.
    out->setDataPosition(0);
    return status;
}

status_t BBinder::onTransact(uint32_t, const Parcel&, Parcel*, uint32_t) {
    return UNKNOWN_TRANSACTION;
}

IInterface::IInterface() {}
IInterface::~IInterface() {}
sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    return iface != nullptr ? const_cast<IInterface*>(iface)->onAsBinder() : nullptr;
}
sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) {
    return asBinder(iface.get());
}

BpRefBase::BpRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
BpRefBase::~BpRefBase() {}

}  // namespace android
