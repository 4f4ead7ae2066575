// libFuzzer target: the reference service reading requests it was not built
// for. Each input is one transaction to vd_service's binder object, with the
// service's link and database behind it, so the request decoder, the
// reports the link stores and the answers from the profile all see it.
//
//   build-fuzz/fuzz/service_request_fuzz -max_total_time=60 /tmp/new
//       $PWD/tests/fuzz/corpus/service_requests  (one command line)
//
// Input: byte 0 picks the operation (slot order, modulo their number; the
// blocking poll is left out); byte 1 bit 0 puts Ivd_service's interface
// token in front of the rest, which is the request parcel.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <binder/Parcel.h>

#include "control/common/binder_codec.h"
#include "control/service/daemon_binder.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"
#include "host/device_root.h"
#include "service/Ivd_service.h"
#include "service/transaction_codes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_root.h"

namespace {

struct Service {
    vdservice::Store store;
    std::unique_ptr<vdservice::DaemonLink> link;
    android::sp<android::IBinder> binder;
};

Service& service() {
    static Service* s = [] {
        auto* made = new Service;
        std::string error;
        if (!made->store.open(host::deviceRoot() + "/service.db", error)) {
            fprintf(stderr, "service_request_fuzz: %s\n", error.c_str());
            abort();
        }
        made->link = std::make_unique<vdservice::DaemonLink>(made->store);
        made->link->load();
        made->binder = new vdservice::DaemonBinder(*made->link, made->store);
        return made;
    }();
    return *s;
}

const vdfuzz::Checker check("service_request_fuzz");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vdfuzz::fuzzRoot();
    vdfuzz::trimLog();
    if (size < 2)
        return 0;
    const std::vector<vdcontrol::OperationInfo>& ops = vdcontrol::operations();
    const vdcontrol::OperationInfo& op = ops[data[0] % ops.size()];
    if (op.code == vdcode::waitForResponse)
        return 0;  // blocks until a command is queued
    android::Parcel request;
    if ((data[1] & 1) != 0)
        request.writeInterfaceToken(Ivd_service::descriptor);
    request.write(data + 2, size - 2);
    request.setDataPosition(0);
    android::Parcel reply;
    android::status_t status = service().binder->transact(op.code, request, &reply, 0);
    check(status == android::OK, "a known operation answered with a transport error");
    reply.setDataPosition(0);
    int32_t exception = reply.readExceptionCode();
    if ((data[1] & 1) == 0)
        check(exception == android::EX_SECURITY, "a request without the token was answered");
    else
        check(exception == 0 || op.shape == vdcontrol::ReplyShape::None,
              "a request with the token got an exception");
    check(reply.dataSize() <= (1u << 20) + 64, "an answer larger than a frame");
    return 0;
}
