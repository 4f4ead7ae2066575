/*
 * Carries one request to the service over the control socket and turns what comes back into a
 * Response plus an exit status. The request goes out first; then a loop reads messages until one
 * with a boolean "ok" ends it, and on the way progress texts feed the display and other messages
 * go to the stream handler. The socket is closed and the progress display cleared on each way out
 * after connecting.
 */
#include "control/vdctl/client.h"

#include <errno.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

#include "control/common/control_socket.h"
#include "host/device_root.h"

namespace vdctl {

using vdcontrol::Json;

namespace {
// The service ends an operation at its timeout; this covers the way back.
constexpr double kGraceSeconds = 10;
constexpr int kTickMs = 100;
}  // namespace

void printError(const std::string& text) {
    fprintf(stderr, "vdctl: %s\n", text.c_str());
}

int call(Json request, double timeoutSeconds, Progress& progress, Response& response,
         const StreamHandler& onStream) {
    bool refused = false;
    int fd = vdcontrol::connectControl(refused);
    if (fd < 0) {
        progress.clear();
        if (refused)
            printError("the vd_service of this device root runs as another user; refused");
        else
            printError("no vd_service on this device root (" + host::deviceRoot() +
                       "); start it with: scripts/run-simulated-device (the daemon and "
                       "vd_service), or "
                       "vd_service alone");
        return kNoService;
    }
    request.set("client", "vdctl");
    // Without a positive timeout the field is left out, sends may block, and the wait below is
    // practically endless.
    if (timeoutSeconds > 0)
        request.set("timeout", json_real(timeoutSeconds));
    vdcontrol::LineChannel channel(fd);
    // Sending a large document counts against the timeout too.
    if (timeoutSeconds > 0) {
        // The fraction becomes microseconds: 2.5 gives 2 s and 500000 us.
        timeval tv = {static_cast<time_t>(timeoutSeconds),
                      static_cast<suseconds_t>(
                              (timeoutSeconds - static_cast<time_t>(timeoutSeconds)) * 1e6)};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    }
    // A timeout of 60 gives up after 70 s, so the service's own timeout answer can arrive first.
    auto limit = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<long long>(
                         (timeoutSeconds > 0 ? timeoutSeconds + kGraceSeconds : 1e9) * 1000));
    if (!channel.send(request)) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            ::close(fd);
            progress.clear();
            printError("vd_service did not take the request in time");
            return kFailed;
        }
        // Refused halfway: its answer says why.
        limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    }
    progress.update("");
    for (;;) {
        Json message;
        bool timedOut = false;
        // The limit is checked only when a tick passes without a message; a closed connection
        // leaves timedOut false and ends the wait at once.
        if (!channel.receive(message, kTickMs, &timedOut)) {
            if (timedOut && std::chrono::steady_clock::now() < limit) {
                progress.tick();
                continue;
            }
            ::close(fd);
            progress.clear();
            printError(timedOut ? "vd_service did not answer in time"
                                : "vd_service closed the connection before answering");
            return kFailed;
        }
        json_t* ok = json_object_get(message.get(), "ok");
        if (json_is_boolean(ok)) {
            response.ok = json_is_true(ok);
            response.kind = message.text("kind");
            response.error = message.text("error");
            json_t* result = json_object_get(message.get(), "result");
            // json_object_get only borrows, and message is gone after this round, so the result
            // needs its own reference. A missing result becomes an empty object.
            response.result = Json(result != nullptr ? json_incref(result) : json_object());
            ::close(fd);
            progress.clear();
            return kDone;
        }
        std::string text = message.text("progress");
        if (!text.empty()) {
            progress.update(text);
        } else if (onStream && !onStream(message)) {
            ::close(fd);
            progress.clear();
            // A handler that stops the stream counts as success, so exitStatus gives 0.
            response.ok = true;
            response.kind = "ok";
            response.result = Json::object();
            return kDone;
        }
    }
}

int exitStatus(const Response& response) {
    if (response.ok)
        return kDone;
    return response.kind == "invalid" ? kUsage : kFailed;
}

}  // namespace vdctl
