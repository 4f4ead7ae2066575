// The interface's identity and the proxy lookup.
#include "service/Ivd_service.h"

#include <binder/IServiceManager.h>

#include "service/Bpvd_service.h"

// Looks the service up by name in the Service Manager and wraps the binder in a callable
// interface. getInterface reports each outcome to the absence record, and its failures all return
// null through notFound.
const android::String16 Ivd_service::descriptor("com.zentrik.vd.Ivd_service");

const android::String16& Ivd_service::getInterfaceDescriptor() const {
    return descriptor;
}

android::sp<Ivd_service> Ivd_service::asInterface(const android::sp<android::IBinder>& binder) {
    if (binder == nullptr)
        return nullptr;
    // An object living in this process comes back directly and skips the proxy; a remote binder
    // yields null here. The cast below relies on the descriptor match alone.
    android::sp<android::IInterface> local = binder->queryLocalInterface(descriptor);
    if (local != nullptr)
        return static_cast<Ivd_service*>(local.get());
    return new Bpvd_service(binder);
}

namespace {

android::sp<Ivd_service> notFound(const char** failure, const char* line) {
    if (failure != nullptr)
        *failure = line;
    return nullptr;
}

}  // namespace

android::sp<Ivd_service> Ivd_service::getInterface(const char** failure) {
    android::sp<android::IServiceManager> manager = android::defaultServiceManager();
    if (manager == nullptr)
        return notFound(failure, "Failed to obtain a handle to the default Service Manager");
    android::sp<android::IBinder> binder = manager->getService(descriptor);
    if (binder == nullptr)
        return notFound(failure, "Failed to obtain a handle to the vd_service");
    android::sp<Ivd_service> service = asInterface(binder);
    if (service == nullptr)
        return notFound(failure, "Obtained invalid IBinder handle");
    return service;
}
