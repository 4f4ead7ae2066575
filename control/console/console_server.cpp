/*
 * Serves the console page, its JSON API, file downloads and live updates over HTTP on the loopback
 * address. cpp-httplib accepts connections, parses requests and routes them, but ConsoleHttp
 * passes the accepted sockets to ConsoleConnections, which calls back into ConsoleHttp::answer()
 * once a request's head is whole. A pre-routing handler checks address and token before a route
 * runs; the API routes then look up an operation, run it on the shared link and store, and send
 * its result. ConsoleServer owns both halves: connections must be running before the accept thread
 * starts, and that thread must end before they are stopped.
 */
#include "control/console/console_server.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <httplib.h>

#include "control/console/connection_stream.h"
#include "control/console/console_access.h"
#include "control/console/console_assets.h"
#include "control/console/console_events.h"
#include "control/console/console_requests.h"
#include "control/console/sink_reply.h"
#include "control/service/files_op.h"
#include "control/service/log_files.h"
#include "control/service/operations.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_THREAD__. The test
// is nested because a compiler without __has_feature could not parse it in the same condition as
// the defined().
#define VD_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(VD_THREAD_SANITIZER)
// cpp-httplib is not built with the thread sanitizer, which then cannot see
// the guards of the library's function-local statics: their first use on two
// threads at once reads as a race in the functions the library calls.
extern "C" const char* __tsan_default_suppressions() {
    // The sanitizer matches this against the library's file name, so it only works while
    // cpp-httplib is linked as a shared library of that name.
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace vdconsole {

using vdcontrol::Json;
using vdservice::OpContext;
using vdservice::OpResult;

namespace {

const char kJson[] = "application/json";
const char kLines[] = "application/x-ndjson";
// A config-set's document (at most 8 MiB) may come as a JSON text with its
// quotes escaped.
constexpr size_t kMaxBody = 17u << 20;

// Each task of the library's accept loop is handing a connection over.
class InlineQueue : public httplib::TaskQueue {
  public:
    // Runs the task on the accept loop's own thread, so a task that blocked would hold up every
    // later connection. It does not, because process_and_close_socket() only hands the socket on.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

void answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump() + "\n", kJson);
}

// Gives a refusal the same JSON shape as an operation's result, so a client parses one format. The
// kind is Invalid whatever the HTTP status.
void refuse(httplib::Response& res, int status, const std::string& error) {
    answer(res, status, vdservice::resultMessage(OpResult::failed(OpResult::Invalid, error)));
}

// The operation named by the route; null, with the answer 404, when none is.
vdservice::Operation operationOf(const std::string& name, httplib::Response& res) {
    vdservice::Operation operation = vdservice::findOperation(name);
    if (operation == nullptr)
        refuse(res, 404, "unknown operation \"" + name + "\"");
    return operation;
}

// A search inside the header, so a list of several types that includes this one counts as well.
// Without an Accept header the value is empty and the answer is not streamed.
bool wantsLines(const httplib::Request& req) {
    return req.get_header_value("Accept").find(kLines) != std::string::npos;
}

// A file name for Content-Disposition: no quote, backslash or control
// character.
std::string safeName(const std::string& path) {
    // For "/a/b.log" the last slash is at 2 and the name starts at 3. Without a slash rfind()
    // gives npos, and npos + 1 wraps to 0, which keeps the whole text.
    std::string name = path.substr(path.rfind('/') + 1);
    for (char& c : name) {
        // A quote would end the quoted file name and a line end would end the header. The cast
        // keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as below
        // 0x20.
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    }
    return name;
}

}  // namespace

// The library's server, whose accepted connections go to ConsoleConnections
// instead of a thread of its pool each.
class ConsoleHttp : public httplib::Server {
  public:
    void handOverTo(ConsoleConnections* connections) { connections_ = connections; }

    // Reads and answers one request of `connection`; true when the
    // connection may carry another.
    bool answer(Connection& connection, std::chrono::milliseconds sendTime) {
        ConnectionStream stream(connection, sendTime);
        bool closed = false;
        // The library parses, routes and answers on the given stream instead of a socket of its
        // own. The first false leaves the connection open as far as the server is concerned;
        // `closed` comes back true when the request or the answer ends it.
        bool ok = process_request(stream, false, closed, nullptr);
        return ok && !closed && !stream.mustClose();
    }

  private:
    // Called by the library for each accepted socket, which it owns from here on. The read loop
    // expects a descriptor that never blocks, so one that cannot be made so is closed here, as
    // nobody else holds it yet.
    bool process_and_close_socket(socket_t sock) override {
        int flags = fcntl(sock, F_GETFL);
        if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0 || connections_ == nullptr) {
            ::close(sock);
            return false;
        }
        connections_->add(sock);
        return true;
    }

    // Not owned. ConsoleServer sets it in its constructor, before anything listens.
    ConsoleConnections* connections_ = nullptr;
};

// The lambda uses connections_ while that object is still being made. This works because it is
// only called for a request, and none arrives before start().
ConsoleServer::ConsoleServer(vdservice::DaemonLink& link, vdservice::Store& store,
                             std::string token, const ConnectionLimits& limits)
    : link_(link),
      store_(store),
      token_(std::move(token)),
      http_(new ConsoleHttp),
      connections_(new ConsoleConnections(limits, [this](Connection& connection) {
          return http_->answer(connection, connections_->limits().sendTime);
      })) {
    http_->handOverTo(connections_.get());
}

// The handlers and the accept thread use `this`, so they must have ended before the members go.
ConsoleServer::~ConsoleServer() {
    stop();
}

// Meaningful only after start() has set port_, which is the port really bound when 0 was asked
// for. The text contains the token, so whoever reads it can open the console.
std::string ConsoleServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

// Everything the accept thread reads is set before that thread starts. On false, `error` says why
// and no accept thread runs, so a later stop() skips the library's part.
bool ConsoleServer::start(int port, std::string& error) {
    http_->new_task_queue = [] { return new InlineQueue; };
    // Larger bodies are refused by the library while reading, before a route sees them.
    http_->set_payload_max_length(kMaxBody);
    // Small answers in several writes must not wait for the peer's ACK.
    http_->set_tcp_nodelay(true);
    // What the answers tell a client: the connections keep to their limits.
    http_->set_keep_alive_timeout(std::max<time_t>(
            1, std::chrono::duration_cast<std::chrono::seconds>(connections_->limits().idleTime)
                       .count()));
    httplib::Headers headers;
    for (const auto& header : securityHeaders())
        headers.emplace(header.first, header.second);
    http_->set_default_headers(headers);
    routes();
    // Port 0 lets the system choose a free port. Both ways of binding leave port_ at 0 or below on
    // failure, so one check covers them.
    if (port == 0) {
        port_ = http_->bind_to_any_port("127.0.0.1");
    } else if (http_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    } else {
        port_ = -1;
    }
    if (port_ <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + strerror(errno);
        return false;
    }
    // Must come before the accept thread, which hands over its first socket as soon as a client
    // connects.
    if (!connections_->start()) {
        error = "cannot start the console's connections";
        return false;
    }
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    return true;
}

// The flag goes first, so that event streams leave their loop. Joining the accept thread next
// means no new socket is handed over while the connections close and their running requests are
// waited for. The destructor calls this again; the thread is then no longer joinable and that part
// is skipped.
void ConsoleServer::stop() {
    stopping_ = true;
    if (thread_.joinable()) {
        http_->stop();
        thread_.join();
    }
    connections_->stop();
}

// The library tries routes of one method in the order they were added. "/api/events" and
// "/api/file" also match the general "/api/" pattern, so they must stay ahead of it. The handlers
// read port_ when a request comes, because it is not yet known when they are set.
void ConsoleServer::routes() {
    // The address and the token, before anything is routed or any body is
    // read. A refused request closes its connection, its body unread.
    http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!addressedHere(req.get_header_value("Host"), req.get_header_value("Origin"),
                           req.has_header("Origin"), port_)) {
            res.status = 421;
            res.set_header("Connection", "close");
            res.set_content(
                    "421 Misdirected Request: this console answers only at "
                    "http://127.0.0.1:" +
                            std::to_string(port_) +
                            "/ and http://localhost:" + std::to_string(port_) + "/\n",
                    "text/plain; charset=utf-8");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The three places a token may come from are passed on unjudged, along with the method,
        // since checkAccess() decides which of them count for it.
        Credentials given;
        given.method = req.method;
        given.header = req.get_header_value(kTokenHeader);
        given.cookieHeader = req.get_header_value("Cookie");
        given.query = req.get_param_value("token");
        // Browsers do not keep cookies apart by port, so the port is in the cookie's name;
        // consoles on two ports would otherwise overwrite each other's.
        switch (checkAccess(given, cookieName(port_), token_)) {
            case Access::Allowed:
                // Unhandled lets the library go on to the routes, while Handled sends the response
                // as it stands.
                return httplib::Server::HandlerResponse::Unhandled;
            case Access::NoToken:
                res.status = 401;
                res.set_header("Connection", "close");
                res.set_content("401 Unauthorized: open the address vd_service printed\n",
                                "text/plain; charset=utf-8");
                return httplib::Server::HandlerResponse::Handled;
            case Access::NeedsHeader:
                res.set_header("Connection", "close");
                refuse(res, 403,
                       std::string("a change needs the token in the ") + kTokenHeader + " header");
                return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Handled;
    });

    // The client gets a fixed text, not what the exception says.
    http_->set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                refuse(res, 500, "the console failed to answer");
            });

    // The page and its files. Opened with "?token=", the page sets its
    // cookie and sends the browser on without the token in its address.
    http_->Get(R"(/[a-z.]*)", [this](const httplib::Request& req, httplib::Response& res) {
        // The token in the query has already passed the check above, so the cookie is only given
        // to a client that knows it.
        if (req.path == "/" && req.has_param("token")) {
            // HttpOnly hides the cookie from the page's script, which is why the script gets the
            // token through the page's text instead. SameSite=Lax keeps browsers from sending it
            // with another site's POST.
            res.set_header("Set-Cookie",
                           cookieName(port_) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Lax");
            res.set_redirect("/", 303);
            return;
        }
        const Asset* asset = findAsset(req.path);
        if (asset == nullptr) {
            refuse(res, 404, "nothing at " + req.path);
            return;
        }
        // A copy, because the token is written into it and the built-in data is constant.
        std::string body(reinterpret_cast<const char*>(asset->data), asset->size);
        if (req.path == "/" || req.path == "/index.html") {
            // The page's script sends the token in the header of its changes.
            size_t at = body.find("{{token}}");
            // 9 is the length of "{{token}}": two braces, five letters, two braces. Only the first
            // occurrence is replaced.
            if (at != std::string::npos)
                body.replace(at, 9, token_);
        }
        res.set_content(body, asset->type);
    });

    // A bounded number of streams, so that requests always find a thread.
    http_->Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        // Counted before it is compared: with a limit of 4, the fifth stream sees 5 and must take
        // itself off again. An accepted stream is taken off by the release function below, which
        // runs however the stream ends.
        if (++streams_ > kMaxEventStreams) {
            --streams_;
            answer(res, 503,
                   vdservice::resultMessage(OpResult::failed(
                           OpResult::Failed, "the console serves at most " +
                                                     std::to_string(kMaxEventStreams) +
                                                     " live-update streams at once")));
            return;
        }
        // Asks a reverse proxy that knows this header to pass events on at once instead of
        // collecting them.
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
                "text/event-stream",
                [this](size_t, httplib::DataSink& sink) {
                    // Runs after the route handler has returned, while the response is being
                    // written, and keeps this request's thread until the stream ends. A failed
                    // sink write makes serveEvents() return.
                    serveEvents(link_, store_, stopping_, [&](const std::string& text) {
                        return sink.write(text.data(), text.size());
                    });
                    sink.done();
                    return true;
                },
                [this](bool) { --streams_; });
    });

    // openDownload() decides whether the path may be served, and whatever it refuses becomes a 404
    // with its reason. From then on the descriptor belongs to the response, whose release function
    // closes it.
    http_->Get("/api/file", [this](const httplib::Request& req, httplib::Response& res) {
        std::string path = req.get_param_value("path");
        std::string error;
        int fd = vdservice::openDownload(path, link_.view(), error);
        if (fd < 0) {
            refuse(res, 404, error);
            return;
        }
        struct stat st;
        // The length is fixed here and promised to the client, so what is appended to a growing
        // log later is not part of this download.
        size_t size = fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
        res.set_header("Content-Disposition", "attachment; filename=\"" + safeName(path) + "\"");
        res.set_content_provider(
                size, "application/octet-stream",
                [fd](size_t offset, size_t length, httplib::DataSink& sink) {
                    // The library calls this again with a higher offset until the length is
                    // reached: 150000 bytes go out as 65536, 65536 and 18928.
                    char buffer[65536];
                    ssize_t n = pread(fd, buffer, std::min(length, sizeof(buffer)),
                                      static_cast<off_t>(offset));
                    // A file that shrank or cannot be read gives n <= 0. Returning false breaks
                    // off the response, as the promised length can no longer be filled.
                    return n > 0 && sink.write(buffer, static_cast<size_t>(n));
                },
                [fd](bool) { ::close(fd); });
    });

    // The reads, for scripts and links.
    http_->Get(R"(/api/([a-z-]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        vdservice::Operation operation = operationOf(name, res);
        if (operation == nullptr)
            return;
        std::multimap<std::string, std::string> query(req.params.begin(), req.params.end());
        Json request;
        OpResult refusal;
        // The name is known to exist by now, so a refusal here is answered 405 and not 404, with
        // Allow naming the method to use.
        if (!requestFromQuery(name, query, request, refusal)) {
            res.set_header("Allow", "POST");
            answer(res, 405, vdservice::resultMessage(refusal));
            return;
        }
        GatherReply reply;
        OpContext ctx(link_, store_, request, reply);
        OpResult result = operation(ctx);
        answer(res, httpStatus(result), vdservice::resultMessage(result));
    });

    // Every operation. With "Accept: application/x-ndjson" the answer is
    // streamed as on the control socket; otherwise it is the result alone.
    http_->Post(R"(/api/([a-z-]+))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string name = req.matches[1];
        vdservice::Operation operation = operationOf(name, res);
        if (operation == nullptr)
            return;
        // Shared because a streamed answer runs the operation after this handler has returned,
        // when a local request would be gone.
        auto request = std::make_shared<Json>();
        OpResult refusal;
        if (!requestFromBody(name, req.body, *request, refusal)) {
            answer(res, 400, vdservice::resultMessage(refusal));
            return;
        }
        if (!wantsLines(req)) {
            // An answer in one piece is sent only when the operation returns, which it would not
            // do while following.
            if (request->boolean("follow")) {
                refuse(res, 400,
                       "\"follow\" never ends: ask for a streamed answer (Accept: "
                       "application/x-ndjson)");
                return;
            }
            GatherReply reply;
            OpContext ctx(link_, store_, *request, reply);
            OpResult result = operation(ctx);
            Json message = vdservice::resultMessage(result);
            // json_object_get() only lends its reference, so one is added for `gathered`. Both
            // then name the same object, and what addTo() puts in appears inside `message`.
            if (json_t* r = json_object_get(message.get(), "result")) {
                Json gathered(json_incref(r));
                reply.addTo(gathered);
            }
            answer(res, httpStatus(result), message);
            return;
        }
        // The status line goes out before the operation runs, so a failure here does not show in
        // the HTTP status, only in the last line.
        res.set_chunked_content_provider(
                kLines, [this, request, operation](size_t, httplib::DataSink& sink) {
                    SinkReply reply(sink);
                    OpContext ctx(link_, store_, *request, reply);
                    OpResult result = operation(ctx);
                    // The result comes after everything the operation streamed, so a client knows
                    // by it that the operation has ended.
                    reply.line(vdservice::resultMessage(result));
                    sink.done();
                    return true;
                });
    });

    // What the library refused before any route saw the request.
    http_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // The library also calls this for error answers given by the handlers above. Their body is
        // already set and must not be replaced.
        if (!res.body.empty())
            return;
        if (res.status == 404 || res.status == 405)
            refuse(res, res.status, "nothing at " + req.method + " " + req.path);
        else if (res.status == 400 && req.method == "POST")
            refuse(res, 400,
                   "a POST carries a JSON object with a Content-Length ({} when there are no "
                   "parameters)");
        else
            refuse(res, res.status,
                   "the request could not be read (HTTP " + std::to_string(res.status) + ")");
    });
}

}  // namespace vdconsole
