// Where an operation asked over HTTP sends its progress: lines of JSON into
// a streamed answer, or gathered for one JSON answer at the end.
#pragma once

#include <chrono>
#include <string>

#include "control/service/op_context.h"

namespace httplib {
class DataSink;
}

namespace vdconsole {

// Lines of JSON, one message each, as on the control socket. A blank line is
// sent after a second of silence: it keeps the connection alive, and a write
// that fails is how a client that left is noticed.
class SinkReply : public vdservice::Reply {
  public:
    explicit SinkReply(httplib::DataSink& sink) : sink_(sink) {}
    void progress(const std::string& text) override;
    bool stream(const vdcontrol::Json& message) override;
    bool clientGone() override;
    // Writes one line; false once the client is gone.
    bool line(const vdcontrol::Json& message);

  private:
    bool write(const std::string& text);

    httplib::DataSink& sink_;
    bool gone_ = false;
    std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

// Keeps the streamed log lines for the answer; progress is dropped.
class GatherReply : public vdservice::Reply {
  public:
    GatherReply() : lines_(json_array()) {}
    void progress(const std::string&) override {}
    bool stream(const vdcontrol::Json& message) override;
    bool clientGone() override { return false; }
    // Moves the gathered lines into `result` as "lines", when there are any.
    void addTo(vdcontrol::Json& result);

  private:
    vdcontrol::Json lines_;
};

}  // namespace vdconsole
