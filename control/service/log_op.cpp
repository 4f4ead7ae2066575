/*
 * Streams log lines that pass the request's filters, in messages of up to 500 lines unless a tail
 * is asked for, and answers at the end with their number. One reader serves the whole request, so
 * each pass continues where the last one stopped. With "follow" the passes repeat until the client
 * leaves or the link shuts down.
 */
#include "control/service/log_op.h"

#include <deque>
#include <thread>

#include "host/log_filter.h"
#include "host/log_reader.h"

namespace vdservice {

using vdcontrol::Json;

namespace {

constexpr size_t kBatchLines = 500;
// Also bounds how long a shutdown or a departed client can go unnoticed while no lines arrive.
constexpr auto kFollowPause = std::chrono::milliseconds(100);

// Sends the whole lines added since the last call (of them only the last
// `tail` when it is above 0); false when the client left.
bool sendNew(OpContext& ctx, const host::LogFilter& filter, host::LogReader& reader,
             long long& count, size_t tail = 0) {
    json_t* batch = json_array();
    std::deque<std::string> last;
    bool alive = true;
    reader.readLines([&](const std::string& line) {
        // The callback cannot stop the reader, so once the client is gone the remaining lines are
        // just passed over.
        if (!alive || !filter.shows(line))
            return;
        // Nothing is sent until the reader is done, since only then are the last lines known. With
        // a tail of 2, the lines a, b, c leave b and c.
        if (tail > 0) {
            last.push_back(line);
            if (last.size() > tail)
                last.pop_front();
            return;
        }
        json_array_append_new(batch, json_stringn(line.data(), line.size()));
        ++count;
        if (json_array_size(batch) >= kBatchLines) {
            Json message = Json::object();
            message.set("lines", batch);
            alive = ctx.reply.stream(message);
            // The full array now belongs to the message, so the next lines need a new one.
            batch = json_array();
        }
    });
    for (const std::string& line : last) {
        json_array_append_new(batch, json_stringn(line.data(), line.size()));
        ++count;
    }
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
    // Without "filters" the loop runs zero times and the filter stays as constructed.
    json_array_foreach(filters, i, spec) {
        if (!json_is_string(spec) || !filter.add(json_string_value(spec)))
            return OpResult::failed(OpResult::Invalid,
                                    std::string("not a filterspec (TAG:P, P one of V D I W E F "
                                                "S): ") +
                                            (json_is_string(spec) ? json_string_value(spec) : "?"));
    }
    bool follow = ctx.request.boolean("follow");
    json_t* tail = json_object_get(ctx.request.get(), "tail");
    if (tail != nullptr && (!json_is_integer(tail) || json_integer_value(tail) < 1 ||
                            json_integer_value(tail) > 100000))
        return OpResult::failed(OpResult::Invalid, "\"tail\" is a count of lines from 1 to 100000");
    host::LogReader reader;
    long long count = 0;
    // The tail applies to this first pass only; later passes send every new line that the filter
    // shows.
    bool alive = sendNew(ctx, filter, reader, count,
                         tail != nullptr ? static_cast<size_t>(json_integer_value(tail)) : 0);
    while (alive && follow && !ctx.link.isShutdown()) {
        std::this_thread::sleep_for(kFollowPause);
        // Asked first because a pass without new lines sends nothing and so would not notice that
        // the client left.
        alive = !ctx.reply.clientGone() && sendNew(ctx, filter, reader, count);
    }
    OpResult result;
    result.result.set("count", json_integer(count));
    return result;
}

}  // namespace vdservice
