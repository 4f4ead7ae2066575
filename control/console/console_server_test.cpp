// The console's server in-process, on a service with no daemon: the token
// guards every answer, changes need the header, every answer carries the
// security headers, errors are answered in the API's shape, and streams end
// when their client leaves.
#include "control/console/console_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "control/common/json_lines.h"
#include "control/console/console_token.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"
#include "host/binder/unix_socket.h"
#include "host/log.h"
#include "tests/support/child_processes.h"
#include "tests/support/console_client.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/inotify_probe.h"

namespace {

using vdcontrol::Json;

// Sixty-four hex digits, the shape that newToken() gives, but fixed, so that a test can write out
// the exact cookie, address and page it expects.
const std::string kToken = std::string(32, 'c') + std::string(32, '7');

// Builds a fresh store, link and console for each test. With no daemon to take commands, whatever
// an operation queues stays in link_.pending(), and the tests read that together with
// store_.history() to tell whether a request had an effect beyond its answer.
class ConsoleServerTest : public vdtest::DeviceRootTest {
  protected:
    // The base fixture goes first, because makeDirs() and hostPath() work below its device root. A
    // failed ASSERT here returns early and the test body is skipped, yet TearDown() still runs,
    // possibly with no console made.
    void SetUp() override {
        DeviceRootTest::SetUp();
        std::string error;
        makeDirs("/data/vd_service");
        ASSERT_TRUE(store_.open(hostPath("/data/vd_service/test.db"), error)) << error;
        // limits() is virtual and is called here, not in a constructor, so the override of a
        // derived fixture takes effect.
        console_ = std::make_unique<vdconsole::ConsoleServer>(link_, store_, kToken, limits());
        // Port 0 lets the system choose, so tests running side by side do not collide. The real
        // number is known only after start(), which is why the client is made afterwards.
        ASSERT_TRUE(console_->start(0, error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", console_->port());
        client_->set_read_timeout(30, 0);
    }
    // Takes things down from the outside in: the client's connection, then the link, then the
    // server, whose stop() waits for its serving threads. The device root goes last, after its
    // users.
    void TearDown() override {
        client_.reset();
        link_.shutdown();
        if (console_)
            console_->stop();
        DeviceRootTest::TearDown();
    }
    // The console's bounds; a fixture that shows what happens at them makes
    // them short.
    virtual vdconsole::ConnectionLimits limits() const { return vdconsole::ConnectionLimits(); }

    httplib::Headers withToken() const { return {{"X-Vd-Token", kToken}}; }
    // Browsers do not keep cookies apart by port, so the port is part of the name: on port 40123
    // it is vd_console_40123. Two consoles on one host therefore do not overwrite each other's
    // cookie.
    std::string cookie() const {
        return "vd_console_" + std::to_string(console_->port()) + "=" + kToken;
    }

    // Sends the token as a header, the one form that is accepted for a change; the cookie and the
    // address are enough only for reading.
    httplib::Result post(const std::string& path, const std::string& body) {
        return client_->Post(path.c_str(), withToken(), body, "application/json");
    }

    // The JSON answer of a request; null when it is not JSON.
    static Json json(const httplib::Result& res) { return res ? Json::parse(res->body) : Json(); }

    // The order of these members matters. link_ is built from store_, and console_ holds
    // references to both; members are destroyed in reverse, so the server goes before what it
    // refers to.
    vdservice::Store store_;
    vdservice::DaemonLink link_{store_};
    std::unique_ptr<vdconsole::ConsoleServer> console_;
    std::unique_ptr<httplib::Client> client_;
};

// The list mixes real pages, API reads, the event stream, a wrong token and a path that does not
// exist. All get 401, not 404, so a caller without the token cannot find out which paths exist.
TEST_F(ConsoleServerTest, WithoutTheTokenEveryAnswerIs401AndNothingElse) {
    // The file has to exist, so that the download in the list would have something to give away if
    // the token were not checked first.
    writeFile("/sdcard/Tarvik/config.json", "{}");
    for (const char* path : {"/", "/index.html", "/console.js", "/api/status", "/api/history",
                             "/api/events", "/api/file?path=/sdcard/Tarvik/config.json",
                             "/api/status?token=wrong", "/nothing/here"}) {
        auto res = client_->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 401) << path;
        // Neither a tag nor a brace may appear: the refusal is plain text, with no part of the
        // page or of a JSON answer in it.
        EXPECT_EQ(res->body.find("<"), std::string::npos) << path << ": " << res->body;
        EXPECT_EQ(res->body.find("{"), std::string::npos) << path << ": " << res->body;
    }
    auto res = client_->Post("/api/start", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_TRUE(link_.pending().empty());
}

// The cases reach different ends of the request handling: refused, page, asset, API result,
// unknown operation and wrong method. Headers added only to successful answers would fail here.
TEST_F(ConsoleServerTest, EveryAnswerCarriesAStrictPolicy) {
    struct Case {
        const char* path;
        httplib::Headers headers;
        int status;
    } cases[] = {
            {"/", {}, 401},
            {"/", withToken(), 200},
            {"/console.js", withToken(), 200},
            {"/api/status", withToken(), 200},
            {"/api/nope", withToken(), 404},
            {"/api/start", withToken(), 405},
    };
    for (const Case& c : cases) {
        auto res = client_->Get(c.path, c.headers);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path;
        std::string policy = res->get_header_value("Content-Security-Policy");
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << c.path;
        EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << c.path;
        // This directive needs its own check, because frame-ancestors does not fall back to
        // default-src: without it another site could put the console in a frame.
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << c.path;
        // Rules out 'unsafe-inline' and 'unsafe-eval' in whichever directive they might stand.
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << c.path;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
        // The console's address can carry the token in its query, and this header keeps that
        // address out of the Referer of later requests.
        EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << c.path;
    }
}

// Follows a browser's first visit. The address with the token is answered by a redirect that sets
// the cookie, the cookie then opens the page, and the page hands its script the token for the
// header that changes need.
TEST_F(ConsoleServerTest, TheAddressSetsACookieAndThePageCarriesTheTokenForItsScript) {
    std::string url = console_->url();
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(console_->port()) + "/?token=" + kToken);
    // The client does not follow redirects unless told to, so the 303 itself can be examined.
    auto res = client_->Get(("/?token=" + kToken).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    // The target has no query, so the token leaves the browser's address bar after the first
    // request.
    EXPECT_EQ(res->get_header_value("Location"), "/");
    std::string set = res->get_header_value("Set-Cookie");
    // rfind() with position 0 is a test for a prefix. The semicolon is part of it, so the cookie's
    // value must end exactly where the token does, with the attributes after it.
    EXPECT_EQ(set.rfind(cookie() + ";", 0), 0u) << set;
    // HttpOnly hides the cookie from scripts, which is why the page has to carry the token in a
    // meta tag as well.
    EXPECT_NE(set.find("HttpOnly"), std::string::npos);
    EXPECT_NE(set.find("SameSite"), std::string::npos);

    res = client_->Get("/", {{"Cookie", cookie()}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("<meta name=\"vd-token\" content=\"" + kToken + "\">"),
              std::string::npos);
    // The page is a template; no placeholder may be left once the token is filled in.
    EXPECT_EQ(res->body.find("{{token}}"), std::string::npos);
    // Everything the page loads comes from here.
    for (const char* asset : {"/console.js", "/console.css", "/favicon.svg"}) {
        res = client_->Get(asset, {{"Cookie", cookie()}});
        ASSERT_TRUE(res) << asset;
        EXPECT_EQ(res->status, 200) << asset;
        EXPECT_GT(res->body.size(), 100u) << asset;
    }
}

// The token is given twice, in the address and in the cookie, and still does not allow a change. A
// browser attaches a cookie by itself, even to a request that another site caused, whereas a
// header of this name has to be set by a script that knows the token.
TEST_F(ConsoleServerTest, AChangeWithoutTheHeaderIsRefusedAndNothingIsAsked) {
    for (const char* path : {"/api/start", "/api/delete-logs", "/api/profile"}) {
        auto res = client_->Post(
                (std::string(path) + "?token=" + kToken).c_str(), {{"Cookie", cookie()}},
                "{\"key\":\"card-present\",\"value\":\"true\"}", "application/json");
        ASSERT_TRUE(res) << path;
        // 403 rather than 401: the token was recognised, but not in the form a change needs.
        EXPECT_EQ(res->status, 403) << path;
        EXPECT_EQ(json(res).text("error"), "a change needs the token in the X-Vd-Token header");
    }
    EXPECT_TRUE(link_.pending().empty());
    EXPECT_TRUE(store_.history(10).empty());
    // The body sent is a valid change for /api/profile, so this would find the key if the refusal
    // came after the operation had run.
    EXPECT_EQ(store_.profile().count("card-present"), 0u);
}

// Parameters of a wrong type or range get 400 and an unknown operation gets 404. A configuration
// document that arrives as a proper text but is not accepted gets 422, so a caller can tell a bad
// request from a bad document.
TEST_F(ConsoleServerTest, ErrorsAreAnsweredInTheApisShape) {
    struct Case {
        const char* path;
        const char* body;
        int status;
        const char* error;  // the start of it
    } cases[] = {
            {"/api/set", "{bad", 400, "the body is not a JSON object"},
            {"/api/set", "[]", 400, "the body is not a JSON object"},
            {"/api/nope", "{}", 404, "unknown operation \"nope\""},
            {"/api/set", "{\"module\":\"LogcatModule\"}", 400, "set needs a \"module\""},
            {"/api/set", "{\"module\":\"M\",\"setting\":\"S\",\"value\":3}", 400,
             "set needs a \"module\""},
            {"/api/delete-logs", "{\"type\":\"1\"}", 400, "the delete-logs type must be 0, 1 or 2"},
            {"/api/delete-logs", "{\"type\":3}", 400, "the delete-logs type must be 0, 1 or 2"},
            {"/api/history", "{\"limit\":\"5\"}", 400, "the history limit must be 1 to 100000"},
            {"/api/profile", "{\"key\":\"card-present\",\"value\":true}", 400,
             "a profile value is a text"},
            {"/api/profile", "{\"key\":\"no-such-key\"}", 400, "unknown profile key"},
            {"/api/resources", "{\"since_ms\":\"yesterday\"}", 400, "\"since_ms\" is a time"},
            {"/api/log", "{\"filters\":[\"vestrad:Q\"]}", 400, "not a filterspec"},
            {"/api/log", "{\"tail\":0}", 400, "\"tail\" is a count"},
            {"/api/log", "{\"follow\":true}", 400, "\"follow\" never ends"},
            {"/api/config-set", "{\"document\":7}", 400, "config set needs a \"document\""},
            {"/api/config-set", "{\"document\":\"{\\\"M\\\": 1}\"}", 422,
             "the document is refused"},
    };
    for (const Case& c : cases) {
        auto res = post(c.path, c.body);
        ASSERT_TRUE(res) << c.path << " " << c.body;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body;
        Json answer = json(res);
        ASSERT_TRUE(answer) << res->body;
        // The default of true makes an answer with no "ok" at all fail as well.
        EXPECT_FALSE(answer.boolean("ok", true)) << res->body;
        // Only the start is compared, so a message may go on with details: "set needs a
        // \"module\"" also matches a longer sentence naming the other parameters.
        EXPECT_EQ(answer.text("error").rfind(c.error, 0), 0u)
                << c.path << " " << c.body << ": " << answer.text("error");
    }
    // A POST with no body at all.
    auto res = client_->Post("/api/status", withToken());
    ASSERT_TRUE(res);
    // A missing body counts as no parameters; it is not refused as "not a JSON object", unlike the
    // malformed bodies above.
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(link_.pending().empty());
}

TEST_F(ConsoleServerTest, AReadIsTheSameResultAsOnTheControlSocket) {
    auto res = client_->Get("/api/profile?key=product-version", withToken());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The whole body is compared, so the order of the keys and the final line end are part of what
    // clients may rely on.
    EXPECT_EQ(res->body,
              "{\"ok\":true,\"kind\":\"ok\",\"result\":{\"key\":\"product-version\","
              "\"value\":\"13.0.13.0\"}}\n");
    // A change through the API is in the history as the console's.
    res = post("/api/profile", "{\"key\":\"card-present\",\"value\":\"true\"}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    auto history = store_.history(10);
    // Exactly one entry: the change is recorded, and the read before it left none.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].who, "console");
    EXPECT_EQ(history[0].operation, "profile");
    EXPECT_EQ(history[0].outcome, "done");
}

// The Accept header selects the streamed form. The filters let warnings of this tag through and
// silence other tags, so of the two messages logged below only "second" can appear.
TEST_F(ConsoleServerTest, AStreamedAnswerIsLinesOfJsonEndingInTheResult) {
    __android_log_print(ANDROID_LOG_INFO, "console-test", "first");
    __android_log_print(ANDROID_LOG_WARN, "console-test", "second");
    httplib::Headers headers = withToken();
    headers.emplace("Accept", "application/x-ndjson");
    auto res = client_->Post("/api/log", headers,
                             "{\"filters\":[\"console-test:W\",\"*:S\"],\"tail\":5}",
                             "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/x-ndjson");
    std::vector<std::string> lines;
    // Collects only text that ends in a line end: "a\nb\n" gives "a" and "b", while an unfinished
    // tail would be dropped and the count below would be short.
    for (size_t at = 0, nl; (nl = res->body.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(res->body.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u) << res->body;
    Json batch = Json::parse(lines[0]);
    // json_object_get() returns a borrowed reference, so `shown` is valid only while `batch`
    // lives.
    json_t* shown = json_object_get(batch.get(), "lines");
    ASSERT_EQ(json_array_size(shown), 1u) << lines[0];
    EXPECT_NE(
            std::string(json_string_value(json_array_get(shown, 0))).find("W console-test: second"),
            std::string::npos);
    // The result carries just the count, because the lines themselves were already sent in the
    // batch before it.
    EXPECT_EQ(lines[1], "{\"ok\":true,\"kind\":\"ok\",\"result\":{\"count\":1}}");
}

TEST_F(ConsoleServerTest, TheEventStreamBeginsWithTheStatusTheHistoryAndTheFiles) {
    std::string received;
    auto res = client_->Get(
            "/api/events", withToken(),
            [&](const httplib::Response& r) {
                EXPECT_EQ(r.get_header_value("Content-Type"), "text/event-stream");
                return true;
            },
            [&](const char* data, size_t size) {
                // A chunk need not match an event, so the search runs over what has gathered so
                // far. The stream has no end of its own; returning false cancels the request once
                // the files event has begun.
                received.append(data, size);
                return received.find("event: files") == std::string::npos;
            });
    // The state is null because no daemon has reported one.
    size_t status = received.find("event: status\ndata: {\"state\":null");
    size_t history = received.find("event: history\ndata: {\"version\":");
    size_t files = received.find("event: files\ndata: {\"version\":1}");
    ASSERT_NE(status, std::string::npos) << received;
    ASSERT_NE(history, std::string::npos) << received;
    ASSERT_NE(files, std::string::npos) << received;
    EXPECT_LT(status, history);
}

TEST_F(ConsoleServerTest, AStreamedCommandEndsWhenItsClientLeaves) {
    // A raw connection, so that it can be closed halfway.
    int fd = vdtest::connectLoopback(console_->port());
    ASSERT_GE(fd, 0);
    // Ten minutes, far longer than the wait below, so an operation that ends in time can only have
    // ended because its client left.
    std::string body = "{\"timeout\":600}";
    std::string request = "POST /api/start HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vd-Token: " + kToken +
                          "\r\nAccept: application/x-ndjson\r\nContent-Type: application/json\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_TRUE(host::binder::sendFully(fd, request.data(), request.size(), nullptr, 0));
    std::string seen;
    char buffer[4096];
    // Reads until the progress text arrives, which proves that the operation is queued and waiting
    // before the connection is closed. A read of 0 would mean the server closed first, and fails
    // the test.
    while (seen.find("queued; the daemon is not polling") == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof(buffer));
        ASSERT_GT(n, 0) << seen;
        seen.append(buffer, static_cast<size_t>(n));
    }
    // SinkReply writes a blank line after a second of silence and notices the departure by a
    // failed write. The first write after a close can still succeed, so this may take more than
    // one.
    close(fd);
    // The operation notices within seconds, not at its ten-minute deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<vdservice::HistoryEntry> history;
    // An entry is "pending" from the start of its operation until it finishes, so finding one is
    // not enough; the loop waits for another outcome or for the 20 seconds to pass.
    for (;;) {
        history = store_.history(1);
        if ((!history.empty() && history[0].outcome != "pending") ||
            std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].who, "console");
    // A client that left gives the same outcome as a deadline that passed; only the text of the
    // answer tells the two apart.
    EXPECT_EQ(history[0].outcome, "timed out");
    EXPECT_NE(history[0].answer.find("the client went away"), std::string::npos);
    // The command itself stays queued for the daemon.
    ASSERT_EQ(link_.pending().size(), 1u);
    EXPECT_EQ(link_.pending()[0].command.text, "start:");
}

TEST_F(ConsoleServerTest, OnlyListedLogFilesAreDownloaded) {
    writeFile("/sdcard/Tarvik/logcat_main.log", "line one\nline two\n");
    // A file that really exists outside the listed logs, so that the 404s below come from a
    // refusal and not from a missing file.
    writeFile("/data/vd_service/backup_password", "secret\n");
    auto res = client_->Get("/api/file?path=/sdcard/Tarvik/logcat_main.log", withToken());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "line one\nline two\n");
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              "attachment; filename=\"logcat_main.log\"");
    // Tries the file directly, by way of "..", then a folder with and without its slash, a
    // relative path and an empty one. They get the same 404, so the answer does not show which of
    // them exist.
    for (const char* path : {"/data/vd_service/backup_password",
                             "/sdcard/Tarvik/../../data/vd_service/backup_password",
                             "/sdcard/Tarvik/", "/sdcard/Tarvik", "relative.log", ""}) {
        res = client_->Get(("/api/file?path=" + std::string(path)).c_str(), withToken());
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(ConsoleServerTest, TheHistoryKeepsOnlyTheParametersAnOperationKnows) {
    // One MiB per request: ten entries that kept it would bring the history to more than 10 MiB.
    const std::string extra(1u << 20, 'e');
    for (int i = 0; i < 10; ++i) {
        auto res = post("/api/profile", "{\"key\":\"delete-log-type\",\"value\":\"" +
                                                std::to_string(i % 3) + "\",\"extra\":\"" + extra +
                                                "\"}");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body.substr(0, 200);
    }
    std::vector<vdservice::HistoryEntry> history = store_.history(50);
    ASSERT_EQ(history.size(), 10u);
    // Entries 0 and 9 both carry the value "0", so this holds for either end of the list; what it
    // proves is that the stored request is rebuilt without "extra".
    EXPECT_EQ(history.back().request, "{\"key\":\"delete-log-type\",\"value\":\"0\"}");
    auto res = client_->Get("/api/history?limit=50", withToken());
    ASSERT_TRUE(res);
    EXPECT_LT(res->body.size(), 64u * 1024);
    // A short run of the letter is enough to find even a cut-off piece of the padding.
    EXPECT_EQ(res->body.find("eeee"), std::string::npos);
}

TEST_F(ConsoleServerTest, ARefusedRequestCostsNoReadOfItsBodyAndClosesItsConnection) {
    // One byte over, so that nothing is left unread when it is refused.
    std::string unended = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
    // resize() counts the text already there, so the head is 16385 bytes in total, with no blank
    // line to end it. Closing a socket with unread bytes can reset the connection, and the client
    // could then lose the answer.
    unended.resize(16 * 1024 + 1, 'x');
    struct Case {
        std::string head;
        const char* status;
    } cases[] = {
            // No token: refused before the 8 MB it announces.
            {"POST /api/config-set HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 8000000\r\n\r\n",
             "HTTP/1.1 401"},
            // The token, but a page of another site that reached 127.0.0.1.
            {"POST /api/start HTTP/1.1\r\nHost: rebind.example:" +
                     std::to_string(console_->port()) + "\r\nX-Vd-Token: " + kToken +
                     "\r\nContent-Length: 8000000\r\n\r\n",
             "HTTP/1.1 421"},
            {"POST /api/start HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://rebind.example\r\n"
             "X-Vd-Token: " +
                     kToken + "\r\nContent-Length: 2\r\n\r\n{}",
             "HTTP/1.1 421"},
            // A head that does not end within its 16 KiB.
            {unended, "HTTP/1.1 431"},
    };
    for (const Case& c : cases) {
        int fd = vdtest::connectLoopback(console_->port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(host::binder::sendFully(fd, c.head.data(), c.head.size(), nullptr, 0));
        // At once, not at the request's deadline of ten seconds.
        bool ended = false;
        // Five seconds is less than the request's deadline, so a server that waited for the
        // announced 8 MB would not have answered by then.
        std::string answer = vdtest::readOn(fd, "", 5000, &ended);
        EXPECT_EQ(answer.rfind(c.status, 0), 0u) << answer;
        // The connection cannot be used again: the unread body would be taken for the start of the
        // next request.
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
        EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
        EXPECT_TRUE(ended);
        close(fd);
    }
    EXPECT_TRUE(link_.pending().empty());
    EXPECT_TRUE(store_.history(10).empty());
}

// A console with short deadlines, to show what happens at them.
class BoundedConsoleTest : public ConsoleServerTest {
  protected:
    vdconsole::ConnectionLimits limits() const override {
        vdconsole::ConnectionLimits limits;
        limits.requestTime = std::chrono::milliseconds(500);
        limits.idleTime = std::chrono::milliseconds(500);
        return limits;
    }
    // The sockets are closed before the base fixture stops the server, so no client of the test is
    // still connected by then.
    void TearDown() override {
        for (int fd : open_)
            close(fd);
        ConsoleServerTest::TearDown();
    }
    // Returns the descriptor but keeps ownership in open_, so a test must not close it itself. An
    // empty text just opens an idle connection. The checks are EXPECT because a fatal assertion
    // needs a function that returns void.
    int connectSending(const std::string& text) {
        int fd = vdtest::connectLoopback(console_->port());
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            open_.push_back(fd);
            EXPECT_TRUE(host::binder::sendFully(fd, text.data(), text.size(), nullptr, 0));
        }
        return fd;
    }

    std::vector<int> open_;
};

// Sixty clients press on the console at once, half with streams and half with heads that never
// end, and a normal request must still be answered promptly.
TEST_F(BoundedConsoleTest, StreamsAndUnfinishedRequestsLeaveTheStatusAnswered) {
    // Taken before the clients connect, as the baseline for the thread check below.
    size_t threads = vdtest::threadCount();
    const std::string events =
            "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vd-Token: " + kToken + "\r\n\r\n";
    std::vector<int> streams;
    for (int i = 0; i < 30; ++i)
        streams.push_back(connectSending(events));
    // 30 clients without the token that never finish their request.
    std::vector<int> unfinished;
    for (int i = 0; i < 30; ++i)
        unfinished.push_back(connectSending("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    int served = 0;
    int refused = 0;
    for (int fd : streams) {
        std::string answer = vdtest::readOn(fd, "\r\n\r\n", 5000);
        served += answer.rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
        refused += answer.rfind("HTTP/1.1 503", 0) == 0 ? 1 : 0;
    }
    // Of 30 requests 8 are served and the other 22 are refused with 503; none is left waiting for
    // a place.
    EXPECT_EQ(served, vdconsole::kMaxEventStreams);
    EXPECT_EQ(refused, 30 - vdconsole::kMaxEventStreams);

    httplib::Client client("127.0.0.1", console_->port());
    // A short timeout, so that a status request held up behind the other clients fails instead of
    // merely being slow.
    client.set_read_timeout(5, 0);
    auto res = client.Get("/api/status", {{"X-Vd-Token", kToken}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A thread per stream, none for a client between its requests.
    EXPECT_TRUE(vdtest::eventually([&] {
        // Eight streams and one thread to spare for a request being answered. A thread for each
        // connection would go far beyond that. The check is repeated because finished threads need
        // a moment to disappear.
        return vdtest::threadCount() <= threads + vdconsole::kMaxEventStreams + 1;
    })) << vdtest::threadCount()
        << " threads, " << threads << " before";
    // An unfinished request is told so at its deadline, and closed.
    bool ended = false;
    std::string late = vdtest::readOn(unfinished[0], "", 5000, &ended);
    EXPECT_EQ(late.rfind("HTTP/1.1 408", 0), 0u) << late;
    EXPECT_TRUE(ended);
}

TEST_F(BoundedConsoleTest, ABodyMustBeWholeByTheRequestsDeadline) {
    // Announces 100 bytes and sends one, so the head is complete and only the body is late.
    std::string head = "POST /api/start HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vd-Token: " + kToken +
                       "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    int fd = connectSending(head);
    bool ended = false;
    std::string answer = vdtest::readOn(fd, "", 5000, &ended);
    // 400 here, where an unfinished head gets 408: the request was already being handled when its
    // body fell short.
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
    EXPECT_TRUE(ended);
    EXPECT_TRUE(link_.pending().empty());
}

// A console that lets two connections wait and answers one request at once
// (its times as they are, so nothing ends at a deadline here).
class CrowdedConsoleTest : public BoundedConsoleTest {
  protected:
    // Starts from default limits instead of extending the parent's, so the parent's half-second
    // deadlines do not apply.
    vdconsole::ConnectionLimits limits() const override {
        vdconsole::ConnectionLimits limits;
        limits.waiting = 2;
        limits.running = 1;
        return limits;
    }
};

TEST_F(CrowdedConsoleTest, TheLongestWaitingConnectionGoesAndARequestBeyondTheCapGets503) {
    // "Connection: close" makes the server end the connection after its answer, so reading to the
    // end returns without waiting for the idle time.
    const std::string status =
            "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vd-Token: " + kToken +
            "\r\nConnection: close\r\n\r\n";
    // A third idle connection closes the first, without a word.
    int first = connectSending("");
    // The order of connecting decides who is dropped: with two places, the third arrival pushes
    // out `first`, and this one stays.
    int second = connectSending("");
    connectSending("");
    bool ended = false;
    EXPECT_EQ(vdtest::readOn(first, "", 5000, &ended), "");
    EXPECT_TRUE(ended);
    // The second one still waits: its request is answered.
    ASSERT_TRUE(host::binder::sendFully(second, status.data(), status.size(), nullptr, 0));
    std::string answer = vdtest::readOn(second, "", 5000);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;

    // A live-update stream is the one request answered now.
    int stream = connectSending(
            "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vd-Token: " + kToken + "\r\n\r\n");
    // The head of the stream has to be read before the next request is sent; only then is the
    // single running place certain to be taken.
    answer = vdtest::readOn(stream, "\r\n\r\n", 5000);
    ASSERT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    ended = false;
    answer = vdtest::readOn(connectSending(status), "", 5000, &ended);
    // One stream is far below kMaxEventStreams, so this 503 comes from the cap on running
    // requests, as the text checked next confirms.
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("the console is answering 1 requests at once; ask again later"),
              std::string::npos)
            << answer;
    EXPECT_TRUE(ended);
}

}  // namespace
