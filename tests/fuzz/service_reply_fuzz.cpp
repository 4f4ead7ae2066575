// libFuzzer target: the daemon's side of the service link reading replies it
// was not built for. Each input is one transaction of one operation of the
// proxy, answered over a real connection of the binder transport, so the
// frame reader, the parcel, the reply routines and the proxy's own reading
// all see it.
//
//   build-fuzz/fuzz/service_reply_fuzz -max_total_time=60 /tmp/new
//       $PWD/tests/fuzz/corpus/service_replies  (one command line)
//
// Input: byte 0 picks the operation (slot order, modulo their number); byte 1
// bit 0 turns the debug lines on, bit 1 sends the rest as the raw byte stream
// of the connection; without bit 1, bytes 2 to 5 are the reply's status
// (little-endian) and the rest is the reply parcel, framed as the service
// frames it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/binder/remote_binder.h"
#include "host/binder/unix_socket.h"
#include "logging/debug_singleton.h"
#include "service/Bpvd_service.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_root.h"

namespace {

// An answer this long always fits a Unix socket's buffer.
constexpr size_t kBufferedAnswer = 32 * 1024;

const vdfuzz::Checker check("service_reply_fuzz");

// Bounds on what a reply of `bytes` parcel bytes can yield: a narrow unit
// takes two bytes and gives one character; a UTF-16 unit gives at most three
// bytes of UTF-8.
struct Limits {
    size_t narrow;
    size_t wide;
};

// A narrow-string result: the text read, or untouched on failure.
void narrowOut(Ivd_service& s, const Limits& l, int (Ivd_service::*op)(std::string&)) {
    std::string value = "untouched";
    int r = (s.*op)(value);
    check(r == 0 || r == -1, "a narrow-string result other than 0 or -1");
    check(r == 0 ? value.size() <= l.narrow : value == "untouched",
          "a narrow string longer than its reply, or changed on failure");
}

void intOut(Ivd_service& s, int (Ivd_service::*op)(int&)) {
    int value = 777;
    int r = (s.*op)(value);
    check(r == 0 || (r == -1 && value == 777), "an int result changed on failure");
}

void narrowText(const std::string& text, const Limits& l) {
    check(text == "Error" || text.size() <= l.narrow, "a text longer than its reply");
}

using Op = std::function<void(Ivd_service&, const Limits&)>;

const std::vector<Op>& operations() {
    using S = Ivd_service;
    static const std::vector<Op> ops = {
            [](S& s, const Limits& l) { narrowText(s.waitForResponse(), l); },
            [](S& s, const Limits&) { s.sendConfig("{\"a\":1}"); },
            [](S& s, const Limits& l) { narrowText(s.receiveConfig(), l); },
            [](S& s, const Limits&) { s.sendState(1); },
            [](S& s, const Limits&) { s.sendVersion("vestrad", "13.0.15.39"); },
            [](S& s, const Limits&) { s.sendConfigErrorMessage("error"); },
            [](S& s, const Limits&) { s.enableNotification(true); },
            [](S& s, const Limits&) { s.getState(); },
            [](S& s, const Limits&) { s.startBTSnoop(); },
            [](S& s, const Limits&) { s.stopBTSnoop(); },
            [](S& s, const Limits&) { s.setTraceLevel(3); },
            [](S& s, const Limits&) { s.isBTSnooplogConfigChanged(true); },
            [](S& s, const Limits&) { s.bluetoothIsEnabled(); },
            [](S& s, const Limits&) { s.bluetoothIsDiscoverable(); },
            [](S& s, const Limits&) { s.bluetoothIsConnected(); },
            [](S& s, const Limits&) { s.ambientLight(); },
            [](S& s, const Limits&) { s.stopAmbientLight(); },
            [](S& s, const Limits&) {
                int value = 777;
                int r = s.wanSignalStrength(value);
                check(r == 0 || r == -1, "a signal strength result other than 0 or -1");
            },
            [](S& s, const Limits& l) {
                // Exactly the room the caller has: a store past it is caught.
                std::unique_ptr<std::string[]> values(new std::string[2]);
                s.foregroundApplication(values.get(), 2);
                check(values[0].size() + values[1].size() <= l.narrow,
                      "foreground texts longer than their reply");
            },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::serialNumber); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::modelNumber); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::bspNumber); },
            [](S& s, const Limits&) { intOut(s, &S::wifiSignalStrength); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::dhcp); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::gateway); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::getDefaultDirPath); },
            [](S& s, const Limits&) { s.isSDcardPresent(); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::getSDcardPath); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::getTarvikVersion); },
            [](S& s, const Limits&) { s.isUserValidToDeploy(); },
            [](S& s, const Limits&) { s.updateValidUserStatus(true); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::getQcMetaIdVersion); },
            [](S& s, const Limits&) { s.setQcMetaIdVersion("1.2.3"); },
            [](S& s, const Limits&) { s.resetToDefault(); },
            [](S& s, const Limits&) { intOut(s, &S::deleteZqLogs); },
            [](S& s, const Limits&) { s.getDeleteLogsParam(); },
            [](S& s, const Limits&) { s.updateZqBugreportStatus(1, "OK", "/sdcard/x.zip"); },
            [](S& s, const Limits&) { s.getAppNameFromPackageName("com.example"); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::returnForegroundAppName); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::isOrgOwnedDevice); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::isUSBDisallowEnabled); },
            [](S& s, const Limits&) { s.updateResetToDefaultStatus(true); },
            [](S& s, const Limits&) { s.updateDeleteLogsStatus(1); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::returnSecurePassword); },
            [](S& s, const Limits&) { s.updateBackupLogStatus(1, "OK", "done"); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::getCopeModeUserID); },
            [](S& s, const Limits&) { s.updateDeployConfigStatus(1, "OK"); },
            [](S& s, const Limits& l) { narrowOut(s, l, &S::isBackupNowKeepACopy); },
            [](S& s, const Limits& l) {
                std::vector<std::string> values = {"old"};
                int r = s.getCpuTemp(values, 0);
                size_t total = 0;
                for (const std::string& v : values)
                    total += v.size();
                check(values.size() <= 100, "more than 100 temperatures");
                check(r == -1 || total <= l.wide, "temperatures longer than their reply");
            },
            [](S& s, const Limits&) {
                std::string text = "x";
                s.getNetworkOperator(text);
            },
            [](S& s, const Limits&) {
                std::string text = "x";
                s.getNetworkType(text);
            },
    };
    return ops;
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vdfuzz::fuzzRoot();
    vdfuzz::trimLog();
    if (size < 2)
        return 0;
    const std::vector<Op>& ops = operations();
    const Op& op = ops[data[0] % ops.size()];
    debugSingleton::getInstance().debugLog.store((data[1] & 1) != 0);
    bool raw = (data[1] & 2) != 0;

    std::vector<uint8_t> stream;
    size_t parcelBytes;
    if (raw) {
        stream.assign(data + 2, data + size);
        parcelBytes = stream.size();
    } else {
        uint32_t status = 0;
        for (size_t i = 0; i < 4 && 2 + i < size; ++i)
            status |= static_cast<uint32_t>(data[2 + i]) << (8 * i);
        size_t body = size > 6 ? size - 6 : 0;
        putU32(stream, status);
        putU32(stream, static_cast<uint32_t>(body));
        stream.insert(stream.end(), data + size - body, data + size);
        parcelBytes = body;
    }

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    // The service's side sends its answer and ends the stream, so a reader
    // that wants more sees the connection end instead of waiting. A short
    // answer fits the socket's buffer; a long one needs a writer of its own.
    int service = fds[1];
    auto answer = [service, &stream] {
        host::binder::sendFully(service, stream.data(), stream.size(), nullptr, 0);
        ::shutdown(service, SHUT_WR);
    };
    std::thread writer;
    if (stream.size() <= kBufferedAnswer)
        answer();
    else
        writer = std::thread(answer);
    {
        android::sp<Ivd_service> proxy = new Bpvd_service(
                android::sp<android::IBinder>(new host::binder::RemoteBinder(fds[0])));
        op(*proxy, Limits{parcelBytes / 2, parcelBytes / 2 * 3});
    }
    // The proxy is gone and its end closed: a blocked writer fails now.
    if (writer.joinable())
        writer.join();
    ::close(service);
    return 0;
}
