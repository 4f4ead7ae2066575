// The control socket's protocol: one request line in, progress lines and one
// result line out, and a clear refusal for what is not a request.
#include "control/service/control_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"
#include "host/binder/unix_socket.h"
#include "tests/support/device_root_fixture.h"

namespace {

using vdcontrol::Json;

class ControlServerTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        std::string error;
        int fd = vdcontrol::listenControl(error);
        ASSERT_GE(fd, 0) << error;
        ASSERT_TRUE(store_.open(hostPath("/data/vd_service/test.db"), error)) << error;
        ASSERT_TRUE(server_.start(fd));
    }
    void TearDown() override {
        link_.shutdown();
        server_.stop();
        DeviceRootTest::TearDown();
    }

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
        while (channel.receive(message, 10000))
            answer.push_back(message.dump());
        ::close(fd);
        return answer;
    }

    vdservice::Store store_;
    vdservice::DaemonLink link_{store_};
    vdservice::ControlServer server_{link_, store_};
};

TEST_F(ControlServerTest, TheSocketIsPrivate) {
    struct stat st;
    ASSERT_EQ(stat(hostPath(vdcontrol::kControlSocket).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(hostPath(vdcontrol::kServiceFolder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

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
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.request), std::vector<std::string>{c.answer}) << c.request;
}

TEST_F(ControlServerTest, ACommandReportsWhatItWaitsForUntilItTimesOut) {
    std::vector<std::string> answer =
            ask("{\"op\": \"refresh-time\", \"client\": \"test\", \"timeout\": 0.2}");
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "{\"progress\":\"queued; the daemon is not polling\"}");
    Json result = Json::parse(answer[1]);
    EXPECT_EQ(result.text("kind"), "timeout");
    EXPECT_EQ(result.text("error"),
              "timed out after 0.2 s: \"refresh_time\" is still queued (the daemon is not "
              "polling)");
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
    earlier.leave();
    vdservice::ChangeTurns::Turn next;
    link_.changeTurns().take(next);
    EXPECT_EQ(link_.changeTurns().ahead(next), 0u);
}

}  // namespace
