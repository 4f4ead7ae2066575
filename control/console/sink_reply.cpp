/*
 * Sends messages as newline-ended JSON to an HTTP sink at once, or collects their "lines" for one
 * final answer. When streaming, the first failed write is remembered and stops all later ones.
 */
#include "control/console/sink_reply.h"

#include <httplib.h>

namespace vdconsole {

using vdcontrol::Json;

void SinkReply::progress(const std::string& text) {
    Json message = Json::object();
    message.set("progress", text);
    line(message);
}

bool SinkReply::stream(const Json& message) {
    return line(message);
}

bool SinkReply::line(const Json& message) {
    return write(message.dump() + "\n");
}

bool SinkReply::clientGone() {
    // Blank lines also renew `lastWrite_`, so frequent polling sends at most about one a second.
    if (!gone_ && std::chrono::steady_clock::now() - lastWrite_ >= std::chrono::seconds(1))
        write("\n");
    return gone_;
}

bool SinkReply::write(const std::string& text) {
    if (gone_)
        return false;
    lastWrite_ = std::chrono::steady_clock::now();
    gone_ = !sink_.write(text.data(), text.size());
    return !gone_;
}

bool GatherReply::stream(const Json& message) {
    json_t* lines = json_object_get(message.get(), "lines");
    size_t i;
    json_t* line;
    // Appending takes a new reference, so lines outlive their message; without "lines" the loop
    // does nothing.
    json_array_foreach(lines, i, line) json_array_append(lines_.get(), line);
    return true;
}

void GatherReply::addTo(Json& result) {
    if (json_array_size(lines_.get()) > 0)
        result.set("lines", lines_.release());
}

}  // namespace vdconsole
