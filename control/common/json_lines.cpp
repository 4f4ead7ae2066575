/*
 * Wraps jansson values and carries them as newline-terminated text over a socket.
 * LineChannel::send dumps a value and appends the line end; receive collects bytes in a buffer
 * that outlives the call, cuts off one line at a time and parses it. The typed getters return
 * their fallback for a missing member or one of another type.
 */
#include "control/common/json_lines.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/binder/unix_socket.h"

namespace vdcontrol {

namespace {
// A document, a log line or a history is far below this.
constexpr size_t kMaxLine = 16u << 20;
}  // namespace

Json Json::parse(const std::string& text, std::string* error) {
    json_error_t jerror;
    // Accepts a bare scalar or array too, which is why receive checks for an object itself.
    json_t* value = json_loadb(text.data(), text.size(), JSON_DECODE_ANY, &jerror);
    if (value == nullptr && error != nullptr)
        *error = jerror.text;
    return Json(value);
}

std::string Json::dump(size_t flags) const {
    char* text = json_dumps(value_, flags);
    std::string out = text != nullptr ? text : "";
    // json_dumps hands over a malloc'd string, or null when it fails, which free accepts.
    free(text);
    return out;
}

std::string Json::text(const char* key, const std::string& fallback) const {
    json_t* v = json_object_get(value_, key);
    // The explicit length keeps text with an embedded NUL whole.
    return json_is_string(v) ? std::string(json_string_value(v), json_string_length(v)) : fallback;
}

long long Json::integer(const char* key, long long fallback) const {
    json_t* v = json_object_get(value_, key);
    // A real such as 2.0 is not an integer here and gives the fallback, while number() takes both
    // kinds.
    return json_is_integer(v) ? json_integer_value(v) : fallback;
}

bool Json::boolean(const char* key, bool fallback) const {
    json_t* v = json_object_get(value_, key);
    return json_is_boolean(v) ? json_is_true(v) : fallback;
}

double Json::number(const char* key, double fallback) const {
    json_t* v = json_object_get(value_, key);
    return json_is_number(v) ? json_number_value(v) : fallback;
}

bool LineChannel::send(const Json& message) {
    std::string line = message.dump();
    // JSON escapes line ends inside strings, so in compact output this is the only one.
    line.push_back('\n');
    return host::binder::sendFully(fd_, line.data(), line.size(), nullptr, 0);
}

bool LineChannel::receive(Json& message, int timeoutMs, bool* timedOut) {
    if (timedOut != nullptr)
        *timedOut = false;
    for (;;) {
        // The buffer comes before the socket, because one read may have brought several lines and
        // polling would then wait for data already here.
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            message = Json::parse(line);
            return message && json_is_object(message.get());
        }
        if (buffer_.size() > kMaxLine)
            return false;
        pollfd p = {fd_, POLLIN, 0};
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc == 0 && timedOut != nullptr)
            *timedOut = true;
        if (rc <= 0)
            return false;
        char chunk[65536];
        ssize_t n = ::read(fd_, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

bool LineChannel::peerClosed() const {
    pollfd p = {fd_, POLLRDHUP, 0};
    // A zero timeout makes this a check that never blocks.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace vdcontrol
