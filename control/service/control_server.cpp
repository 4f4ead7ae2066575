/*
 * Judges the bytes that arrive on each control connection and turns one whole line into one run of
 * an operation. A client passes from accepted to readFrom, which gathers its line over as many
 * calls as it takes, then through dispatch to serve on another thread. The descriptor moves along
 * the same path: whoever refuses or finishes with it in readFrom or dispatch closes it, while
 * expired and evicted only send a last line. The count of large lines is shared by the clients
 * being read, so each way out of reading goes through release.
 */
#include "control/service/control_server.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "control/common/control_socket.h"
#include "control/service/operations.h"
#include "host/log.h"

namespace vdservice {

using vdcontrol::Json;
using vdcontrol::LineChannel;

namespace {

using Clock = vdcontrol::BoundedConnections::Clock;

const char kTag[] = "vd_service";

// Lets an operation talk to its client without knowing the socket. A failed progress line is
// ignored, while stream returns the outcome so that the operation can stop.
class ChannelReply : public Reply {
  public:
    explicit ChannelReply(LineChannel& channel) : channel_(channel) {}
    void progress(const std::string& text) override {
        Json message = Json::object();
        message.set("progress", text);
        channel_.send(message);
    }
    bool stream(const Json& message) override { return channel_.send(message); }
    bool clientGone() override { return channel_.peerClosed(); }

  private:
    LineChannel& channel_;
};

// Sends the result line of a refusal without waiting.
void sendResult(int fd, OpResult::Kind kind, const std::string& error) {
    std::string line = resultMessage(OpResult::failed(kind, error)).dump() + "\n";
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE, which by default ends the
    // process. MSG_DONTWAIT matters because the thread that reads all waiting clients also sends
    // refusals.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // the client is gone or reads nothing: it is closed all the same
    }
}

// Sends the result line of a refusal without waiting, and closes.
void refuse(int fd, OpResult::Kind kind, const std::string& error) {
    sendResult(fd, kind, error);
    ::close(fd);
}

// Gives freed buffers of large requests back to the system: the allocator
// keeps them otherwise.
void returnMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Picks the largest unit that divides the size evenly, so no limit is rounded in a message: 17 <<
// 20 gives "17 MiB", 1024 gives "1 KiB" and 1000 stays "1000 bytes".
std::string sizeText(size_t bytes) {
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string secondsText(std::chrono::milliseconds time) {
    char text[32];
    // %g drops trailing zeros: 300 ms reads "0.3 s" and 10000 ms reads "10 s".
    snprintf(text, sizeof(text), "%g s", static_cast<double>(time.count()) / 1000);
    return text;
}

}  // namespace

// Each Waiting handed back to this server was made by accepted as a Client, which is what makes
// the static_casts below valid.
struct ControlServer::Client : Waiting {
    std::string line;
    bool large = false;  // holds one of the large-line places
};

ControlServer::ControlServer(DaemonLink& link, Store& store, ControlLimits limits)
    : link_(link),
      store_(store),
      limits_(limits),
      connections_(*this, limits.waiting, limits.running) {}

ControlServer::~ControlServer() {
    // The threads use the members, so they must have ended before any member is destroyed.
    stop();
}

bool ControlServer::start(int listenFd) {
    int flags = fcntl(listenFd, F_GETFL);
    if (flags < 0 || fcntl(listenFd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    return connections_.start(listenFd);
}

void ControlServer::stop() {
    connections_.stop();
}

size_t ControlServer::running() {
    return connections_.running();
}

std::unique_ptr<ControlServer::Waiting> ControlServer::accepted(int fd) {
    if (!vdcontrol::peerAccepted(fd)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag,
                            "refused a client of another user on the control socket");
        ::close(fd);
        return nullptr;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    // The deadline is set once and readFrom does not extend it, so a client that trickles bytes
    // gains no time.
    client->until = Clock::now() + limits_.requestTime;
    return client;
}

void ControlServer::release(Client& client) {
    // Swapping with an empty string frees the buffer; clear() could keep its capacity. Resetting
    // the flag below makes a second release harmless to the count.
    std::string().swap(client.line);
    if (client.large) {
        --large_;
        returnMemory();
    }
    client.large = false;
}

void ControlServer::expired(Waiting& waiting) {
    Client& client = static_cast<Client&>(waiting);
    sendResult(client.fd, OpResult::Invalid,
               "no whole request line within " + secondsText(limits_.requestTime));
    release(client);
}

void ControlServer::evicted(Waiting& waiting, vdcontrol::BoundedConnections::Crowd why) {
    Client& client = static_cast<Client&>(waiting);
    sendResult(client.fd, OpResult::Failed,
               why == vdcontrol::BoundedConnections::Crowd::Descriptors
                       ? "vd_service has too many clients; this one sent no request in time"
                       : "vd_service has too many clients waiting; this one sent no request in "
                         "time");
    release(client);
}

bool ControlServer::readFrom(Waiting& waiting, Clock::time_point) {
    Client& client = static_cast<Client&>(waiting);
    char chunk[65536];
    // One read per call, so a client with much to send cannot keep the thread from the others.
    ssize_t n = ::read(client.fd, chunk, sizeof(chunk));
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0) {
        // Gone before its request was whole: nobody to answer.
        ::close(client.fd);
        release(client);
        return false;
    }
    // Only the new chunk is searched, as the earlier ones held no newline. Whatever follows the
    // newline is dropped: a connection carries one request.
    const char* end = static_cast<const char*>(memchr(chunk, '\n', static_cast<size_t>(n)));
    client.line.append(chunk,
                       end != nullptr ? static_cast<size_t>(end - chunk) : static_cast<size_t>(n));
    // The place is taken as soon as the line outgrows smallLine, before its end is known, and once
    // per client. With the default limits a third line past 16 KiB is refused while two are being
    // read.
    if (client.line.size() > limits_.smallLine && !client.large) {
        if (large_ >= limits_.largeLines) {
            refuse(client.fd, OpResult::Failed,
                   "vd_service is reading other large requests; send this one again later");
            release(client);
            return false;
        }
        client.large = true;
        ++large_;
    }
    // Tested before looking for the end of the line, so an endless line is cut off early; the
    // buffer never exceeds largeLine by more than one chunk.
    if (client.line.size() > limits_.largeLine) {
        refuse(client.fd, OpResult::Invalid,
               "a request line is at most " + sizeText(limits_.largeLine) + " long");
        release(client);
        return false;
    }
    if (end == nullptr)
        return true;
    Json request = Json::parse(client.line);
    // The size is saved first because release empties the line. The large place is given back
    // here, so it covers reading a line and not carrying it out.
    size_t size = client.line.size();
    release(client);
    if (!request || !json_is_object(request.get())) {
        refuse(client.fd, OpResult::Invalid, "a request is one JSON object on one line");
        return false;
    }
    std::string op = request.text("op");
    // This can only be judged after parsing, since the limit depends on the operation named in the
    // line.
    if (size > limits_.smallLine && op != "config-set") {
        refuse(client.fd, OpResult::Invalid,
               "a request is at most " + sizeText(limits_.smallLine) +
                       " long (only config-set carries more: its document)");
        return false;
    }
    dispatch(client.fd, std::move(request));
    return false;
}

void ControlServer::dispatch(int fd, Json request) {
    // The answer is written in blocking mode, but never waits on a client
    // that reads nothing for longer than the send time.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The count is in microseconds despite the name: 1500 ms becomes 1500000, split into 1 s and
    // 500000 microseconds.
    auto seconds = std::chrono::duration_cast<std::chrono::microseconds>(limits_.sendTime);
    timeval tv = {static_cast<time_t>(seconds.count() / 1000000),
                  static_cast<suseconds_t>(seconds.count() % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    // The thread may outlive this call, so the closure shares ownership of the request instead of
    // referring to the parameter.
    auto shared = std::make_shared<Json>(std::move(request));
    using Run = vdcontrol::BoundedConnections::Run;
    // Only a started run leaves the descriptor open here; the other outcomes close it, after an
    // error line unless the server is stopping.
    switch (connections_.run(
            fd, [this, fd, shared] { serve(fd, *shared); }, [fd] { ::close(fd); })) {
        case Run::Started:
            break;
        case Run::Stopping:
            ::close(fd);
            break;
        case Run::Busy:
            refuse(fd, OpResult::Failed,
                   "vd_service is carrying out " + std::to_string(limits_.running) +
                           " requests at once; ask again later");
            break;
        case Run::NoThread:
            refuse(fd, OpResult::Failed, "vd_service cannot start a thread for this request");
            break;
    }
}

void ControlServer::serve(int fd, const Json& request) {
    {
        // The inner block ends the channel and the result before returnMemory runs, so that their
        // buffers can be given back too.
        LineChannel channel(fd);
        ChannelReply reply(channel);
        std::string name = request.text("op");
        Operation operation = findOperation(name);
        OpResult result;
        if (operation == nullptr) {
            result = OpResult::failed(OpResult::Invalid, "unknown operation \"" + name + "\"");
        } else {
            OpContext ctx(link_, store_, request, reply);
            result = operation(ctx);
        }
        channel.send(resultMessage(result));
    }
    // A document is the only large request.
    if (request.text("op") == "config-set")
        returnMemory();
}

}  // namespace vdservice
