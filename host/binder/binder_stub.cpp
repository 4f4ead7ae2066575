// Placeholder for the binder stand-in: reference counting and texts only,
// and no service manager, so every lookup finds nothing. Replaced by the
// real transport.
#include <binder/IInterface.h>
#include <binder/IServiceManager.h>
#include <utils/RefBase.h>
#include <utils/String16.h>
#include <utils/String8.h>

namespace android {

RefBase::RefBase() : mStrong(0) {}
RefBase::~RefBase() {}
void RefBase::onFirstRef() {}
// fetch_add returns the count before the addition, so onFirstRef runs in the call that moves it
// from 0 to 1 and not for later references.
void RefBase::incStrong(const void*) const {
    if (mStrong.fetch_add(1) == 0) const_cast<RefBase*>(this)->onFirstRef();
}
// The call that takes the count from 1 to 0 sees 1 here and deletes the object. Counted objects
// must therefore live on the heap, and a caller must not touch one after giving up its own
// reference.
void RefBase::decStrong(const void*) const {
    if (mStrong.fetch_sub(1) == 1) delete this;
}
int RefBase::getStrongCount() const { return mStrong.load(); }

IBinder::IBinder() {}
IBinder::~IBinder() {}
sp<IInterface> IBinder::queryLocalInterface(const String16&) { return nullptr; }

IInterface::IInterface() {}
IInterface::~IInterface() {}
// A null interface gives a null binder. Otherwise the raw pointer from onAsBinder becomes an sp,
// which takes a reference of its own for the caller.
sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    return iface ? const_cast<IInterface*>(iface)->onAsBinder() : nullptr;
}
sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) { return asBinder(iface.get()); }

BpRefBase::BpRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
BpRefBase::~BpRefBase() {}

String16::String16() {}
String16::String16(const char* utf8) {
    for (const char* p = utf8; p && *p; ++p) mUnits.push_back(static_cast<unsigned char>(*p));
}
String16::String16(const char* utf8, size_t length) {
    for (size_t i = 0; i < length; ++i) mUnits.push_back(static_cast<unsigned char>(utf8[i]));
}
String16::String16(const char16_t* units, size_t length) : mUnits(units, length) {}
String16::String16(const String8& text) : String16(text.c_str()) {}

String8::String8() {}
String8::String8(const char* text) : mText(text ? text : "") {}
String8::String8(const String16& text) {
    for (char16_t u : text.units()) mText.push_back(static_cast<char>(u));
}

sp<IServiceManager> defaultServiceManager() { return nullptr; }

}  // namespace android
