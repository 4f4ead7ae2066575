#include "control/service/log_op.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "host/files.h"
#include "host/log_filter.h"

namespace vdservice {

using vdcontrol::Json;

namespace {

constexpr size_t kBatchLines = 500;
constexpr auto kFollowPause = std::chrono::milliseconds(100);

// Sends the whole lines appended since `offset`; false when the client left.
bool sendFrom(OpContext& ctx, const host::LogFilter& filter, off_t& offset, std::string& partial,
              long long& count) {
    int fd = host::open("/dev/log/main", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;  // no log yet
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < offset) {  // cleared: start again
        offset = 0;
        partial.clear();
    }
    lseek(fd, offset, SEEK_SET);
    json_t* batch = json_array();
    bool alive = true;
    char buffer[65536];
    ssize_t n;
    while (alive && (n = ::read(fd, buffer, sizeof(buffer))) > 0) {
        offset += n;
        partial.append(buffer, static_cast<size_t>(n));
        size_t start = 0, nl;
        while ((nl = partial.find('\n', start)) != std::string::npos) {
            std::string line = partial.substr(start, nl - start);
            start = nl + 1;
            if (!filter.shows(line))
                continue;
            json_array_append_new(batch, json_stringn(line.data(), line.size()));
            ++count;
            if (json_array_size(batch) >= kBatchLines) {
                Json message = Json::object();
                message.set("lines", batch);
                alive = ctx.reply.stream(message);
                batch = json_array();
            }
        }
        partial.erase(0, start);
    }
    ::close(fd);
    if (alive && json_array_size(batch) > 0) {
        Json message = Json::object();
        message.set("lines", batch);
        return ctx.reply.stream(message);
    }
    json_decref(batch);
    return alive;
}

}  // namespace

OpResult logOp(OpContext& ctx) {
    host::LogFilter filter;
    json_t* filters = json_object_get(ctx.request.get(), "filters");
    size_t i;
    json_t* spec;
    json_array_foreach(filters, i, spec) {
        if (!json_is_string(spec) || !filter.add(json_string_value(spec)))
            return OpResult::failed(OpResult::Invalid,
                                    std::string("not a filterspec (TAG:P, P one of V D I W E F "
                                                "S): ") +
                                            (json_is_string(spec) ? json_string_value(spec) : "?"));
    }
    bool follow = ctx.request.boolean("follow");
    off_t offset = 0;
    std::string partial;
    long long count = 0;
    bool alive = sendFrom(ctx, filter, offset, partial, count);
    while (alive && follow && !ctx.link.isShutdown()) {
        std::this_thread::sleep_for(kFollowPause);
        alive = !ctx.reply.clientGone() && sendFrom(ctx, filter, offset, partial, count);
    }
    OpResult result;
    result.result.set("count", json_integer(count));
    return result;
}

}  // namespace vdservice
