// Placeholder for the service link: the service is never reachable.
// Replaced by Bpvd_service and the real lookup.
#include "service/Ivd_service.h"

const android::String16 Ivd_service::descriptor("com.zentrik.vd.Ivd_service");

const android::String16& Ivd_service::getInterfaceDescriptor() const { return descriptor; }

android::sp<Ivd_service> Ivd_service::asInterface(const android::sp<android::IBinder>&) {
    return nullptr;
}

android::sp<Ivd_service> Ivd_service::getInterface() { return nullptr; }
