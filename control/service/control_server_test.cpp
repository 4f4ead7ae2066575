// The control socket's protocol: one request line in, progress lines and one
// result line out, and a clear refusal for what is not a request.
#include "control/service/control_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"
#include "host/binder/unix_socket.h"
#include "tests/support/child_processes.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/inotify_probe.h"

namespace {

using vdcontrol::Json;

// Runs a real server on the control socket under the test's device root, with the test as its
// client. The store is declared before the link that refers to it, and the server last, so that it
// is destroyed first.
class ControlServerTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        std::string error;
        int fd = vdcontrol::listenControl(error);
        ASSERT_GE(fd, 0) << error;
        ASSERT_TRUE(store_.open(hostPath("/data/vd_service/test.db"), error)) << error;
        // limits() is called from SetUp and not from a constructor, so the override of a derived
        // fixture takes effect.
        server_ = std::make_unique<vdservice::ControlServer>(link_, store_, limits());
        ASSERT_TRUE(server_->start(fd));
    }
    void TearDown() override {
        // The link is shut down first because stop() waits for the request threads, and one of
        // them may still be waiting on the link for the daemon.
        link_.shutdown();
        if (server_)
            server_->stop();
        DeviceRootTest::TearDown();
    }
    // The server's bounds; a fixture that shows what happens beyond them
    // makes them small.
    virtual vdservice::ControlLimits limits() const { return vdservice::ControlLimits(); }

    // Sends `line` and returns every line of the answer.
    std::vector<std::string> ask(const std::string& line) {
        bool refused = false;
        int fd = vdcontrol::connectControl(refused);
        EXPECT_GE(fd, 0);
        std::vector<std::string> answer;
        if (fd < 0)
            return answer;
        std::string out = line + "\n";
        EXPECT_TRUE(host::binder::sendFully(fd, out.data(), out.size(), nullptr, 0));
        vdcontrol::LineChannel channel(fd);
        Json message;
        // The loop ends when the server closes the connection after its result line, or when no
        // line comes within 10 s.
        while (channel.receive(message, 10000))
            answer.push_back(message.dump());
        ::close(fd);
        return answer;
    }

    vdservice::Store store_;
    vdservice::DaemonLink link_{store_};
    std::unique_ptr<vdservice::ControlServer> server_;
};

TEST_F(ControlServerTest, TheSocketIsPrivate) {
    struct stat st;
    ASSERT_EQ(stat(hostPath(vdcontrol::kControlSocket).c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. Both modes leave group and
    // others with no access at all.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(hostPath(vdcontrol::kServiceFolder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The answers are compared as whole text, so the order of the members and the empty "result" of a
// refusal are part of what is checked. The array is valid JSON and is refused like plain text,
// because a request must be an object.
TEST_F(ControlServerTest, EachRequestGetsOneResultLine) {
    struct Case {
        const char* request;
        const char* answer;
    } cases[] = {
            {"{\"op\": \"profile\", \"key\": \"delete-log-type\"}",
             "{\"ok\":true,\"kind\":\"ok\",\"result\":{\"key\":\"delete-log-type\",\"value\":\"0\"}"
             "}"},
            {"{\"op\": \"profile\", \"key\": \"delete-log-type\", \"value\": \"7\"}",
             "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"delete-log-type: \\\"7\\\" is not 0, "
             "1 or 2\",\"result\":{}}"},
            {"{\"op\": \"launch\"}",
             "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"unknown operation \\\"launch\\\"\","
             "\"result\":{}}"},
            {"[\"status\"]",
             "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"a request is one JSON object on one "
             "line\",\"result\":{}}"},
            {"not json",
             "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"a request is one JSON object on one "
             "line\",\"result\":{}}"},
    };
    // Comparing with a list of one line also shows that no progress line came before the result.
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request), std::vector<std::string>{c.answer}) << c.request;
}

// Nothing plays the daemon here, so the command can only run into its timeout of 0.2 s. Timing out
// ends the wait, not the command.
TEST_F(ControlServerTest, ACommandReportsWhatItWaitsForUntilItTimesOut) {
    std::vector<std::string> answer =
            ask("{\"op\": \"refresh-time\", \"client\": \"test\", \"timeout\": 0.2}");
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "{\"progress\":\"queued; the daemon is not polling\"}");
    Json result = Json::parse(answer[1]);
    EXPECT_EQ(result.text("kind"), "timeout");
    EXPECT_EQ(result.text("error"),
              "timed out after 0.2 s: \"refresh_time\" is still queued (the daemon is not "
              "polling) and will run when the daemon polls");
    // The command stays queued, and the history says who asked.
    ASSERT_EQ(store_.queue().size(), 1u);
    std::vector<vdservice::HistoryEntry> history = store_.history(5);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].who, "test");
    EXPECT_EQ(history[0].operation, "refresh-time");
    EXPECT_EQ(history[0].outcome, "timed out");
}

TEST_F(ControlServerTest, AChangeWaitsItsTurnBehindAnEarlierOneUntilItsTimeout) {
    vdservice::ChangeTurns::Turn earlier;
    // The test holds the first turn itself, so the request finds one change ahead of it and gives
    // up before it queues anything.
    link_.changeTurns().take(earlier);
    std::vector<std::string> answer =
            ask("{\"op\": \"set\", \"client\": \"test\", \"timeout\": 0.2, \"module\": \"M\", "
                "\"setting\": \"S\", \"value\": \"1\"}");
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "{\"progress\":\"waiting for 1 earlier configuration change to end\"}");
    Json result = Json::parse(answer[1]);
    EXPECT_EQ(result.text("kind"), "timeout");
    EXPECT_EQ(result.text("error"),
              "timed out after 0.2 s: still behind 1 earlier configuration change");
    // Nothing was asked of the daemon, and the waiting turn left the line.
    EXPECT_TRUE(store_.queue().empty());
    // With the first turn gone, a new one must find nobody ahead. Had the timed-out request kept
    // its place, the count would be 1.
    earlier.leave();
    vdservice::ChangeTurns::Turn next;
    link_.changeTurns().take(next);
    EXPECT_EQ(link_.changeTurns().ahead(next), 0u);
}

// A server with small bounds, to show what happens beyond each.
class BoundedControlServerTest : public ControlServerTest {
  protected:
    // Each bound is small enough to be passed with a few connections or a few KiB. A text of 2000
    // characters lies between smallLine and largeLine, and one of 70 KiB exceeds both.
    vdservice::ControlLimits limits() const override {
        vdservice::ControlLimits limits;
        limits.running = 2;
        limits.waiting = 4;
        limits.smallLine = 1024;
        limits.largeLine = 64 * 1024;
        limits.largeLines = 1;
        limits.requestTime = std::chrono::milliseconds(300);
        return limits;
    }
    void TearDown() override {
        // The clients are closed before the base class stops the server. The descriptors belong to
        // open_, so a test must not close one itself.
        for (int fd : open_)
            ::close(fd);
        ControlServerTest::TearDown();
    }

    // A connection kept open until the end of the test, having sent `text`.
    int connectSending(const std::string& text) {
        // Adds no newline of its own, unlike ask, so a test can leave a request line unfinished.
        bool refused = false;
        int fd = vdcontrol::connectControl(refused);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            open_.push_back(fd);
            EXPECT_TRUE(host::binder::sendFully(fd, text.data(), text.size(), nullptr, 0));
        }
        return fd;
    }
    // The result line that arrives on `fd` (null when none within 10 s).
    static Json resultOn(int fd) {
        vdcontrol::LineChannel channel(fd);
        Json message;
        while (channel.receive(message, 10000)) {
            // Progress lines have no "ok" member and are skipped. The 10 s apply to each line
            // received, not to the whole wait.
            if (json_object_get(message.get(), "ok") != nullptr)
                return message;
        }
        return Json();
    }
    // Hides the ask of the base class: it returns only the result line and leaves the connection
    // open until TearDown.
    Json ask(const std::string& line) { return resultOn(connectSending(line + "\n")); }

    std::vector<int> open_;
};

TEST_F(BoundedControlServerTest, RequestsBeyondTheCapAreRefusedUntilOthersEnd) {
    // Two commands wait for a daemon that does not poll.
    int first = connectSending("{\"op\": \"refresh-time\", \"timeout\": 60}\n");
    connectSending("{\"op\": \"refresh-time\", \"timeout\": 60}\n");
    // This one deadline covers both waiting loops of the test.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sending a request does not mean that it runs yet, so the test waits until both count as
    // running. Each pass waits at most 10 ms on the link before it looks again.
    while (server_->running() < 2 && std::chrono::steady_clock::now() < until)
        link_.waitForChange(link_.changes(),
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    ASSERT_EQ(server_->running(), 2u);
    // Two requests fill the cap of 2, so even a status request, which would need no daemon
    // command, is turned away.
    Json refused = ask("{\"op\": \"status\"}");
    EXPECT_EQ(refused.dump(),
              "{\"ok\":false,\"kind\":\"failed\",\"error\":\"vd_service is carrying out 2 "
              "requests at once; ask again later\",\"result\":{}}");
    // The first client leaves: its command stays queued, and a place is free.
    ::shutdown(first, SHUT_RDWR);
    // The operation has to notice that its client is gone before its thread ends, so the place is
    // not free at once. Asking too early would give "failed" instead of "ok".
    while (server_->running() > 1 && std::chrono::steady_clock::now() < until)
        link_.waitForChange(link_.changes(),
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    EXPECT_EQ(ask("{\"op\": \"profile\", \"key\": \"delete-log-type\"}").text("kind"), "ok");
}

TEST_F(BoundedControlServerTest, WaitingClientsCostNoThreadAndTheLongestWaitingGoesFirst) {
    // Counted before any client connects, so the comparison at the end shows whether waiting
    // clients added threads.
    size_t threads = vdtest::threadCount();
    std::vector<int> idle;
    // Four clients fill the waiting bound of 4. Clients 0 and 2 send nothing, 1 and 3 half a line:
    // both kinds count as waiting.
    for (int i = 0; i < 4; ++i)
        idle.push_back(connectSending(i % 2 == 0 ? "" : "{\"op\": \"pro"));
    // One more, answered: the client that waited longest is told and closed.
    EXPECT_EQ(ask("{\"op\": \"profile\", \"key\": \"delete-log-type\"}").text("kind"), "ok");
    // The text tells the two ways out apart: a client that reached its time limit would read "no
    // whole request line within 0.3 s" instead.
    EXPECT_EQ(resultOn(idle[0]).text("error"),
              "vd_service has too many clients waiting; this one sent no request in time");
    // The other three still wait, on no thread of their own.
    EXPECT_TRUE(vdtest::eventually([&] { return vdtest::threadCount() == threads; }))
            << vdtest::threadCount() << " threads, " << threads << " before";
}

// The first case never ends its line and meets the 300 ms limit. The second is whole but over 1024
// bytes and not a config-set. The third passes 65536 bytes without a newline, so it is refused
// before its line ends. The last has an allowed size and reaches the operation, hence "failed" and
// not "invalid".
TEST_F(BoundedControlServerTest, ARequestMustBeWholeInTimeAndWithinItsSize) {
    struct Case {
        std::string sent;
        const char* kind;
        const char* error;
    } cases[] = {
            {"{\"op\": \"status\"", "invalid", "no whole request line within 0.3 s"},
            {"{\"op\": \"status\", \"pad\": \"" + std::string(2000, 'x') + "\"}\n", "invalid",
             "a request is at most 1 KiB long (only config-set carries more: its document)"},
            {"{\"op\": \"config-set\", \"document\": \"" + std::string(70 * 1024, 'x'), "invalid",
             "a request line is at most 64 KiB long"},
            // A document may be long: it is the operation that refuses this one.
            {"{\"op\": \"config-set\", \"document\": \"" + std::string(2000, 'x') + "\"}\n",
             "failed", "the document is refused: "},
    };
    for (const Case& c : cases) {
        Json answer = resultOn(connectSending(c.sent));
        EXPECT_EQ(answer.text("kind"), c.kind) << c.error;
        // rfind with position 0 matches only at the start, so the expected text is a prefix and
        // the reason after it may vary.
        EXPECT_EQ(answer.text("error").rfind(c.error, 0), 0u) << answer.text("error");
    }
    // A second large line while one is read is refused at once.
    int large =
            connectSending("{\"op\": \"config-set\", \"document\": \"" + std::string(2000, 'x'));
    // The unfinished line before it holds the only large place. This one passes 1024 bytes as well
    // and finds none left, whatever its content.
    Json second = ask("{\"op\": \"config-set\", \"document\": \"" + std::string(2000, 'y'));
    EXPECT_EQ(second.text("error"),
              "vd_service is reading other large requests; send this one again later");
    // The refusal of the second client leaves the first one untouched: it still waits for its
    // newline and ends by its own time limit.
    EXPECT_EQ(resultOn(large).text("error"), "no whole request line within 0.3 s");
}

}  // namespace
