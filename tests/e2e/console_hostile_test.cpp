// The console of the real vd_service (with --http) under load and hostile
// input: live-update streams and unfinished requests leave the status
// answered, and the service's threads bounded.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "control/common/json_lines.h"
#include "host/binder/unix_socket.h"
#include "tests/support/child_processes.h"
#include "tests/support/console_client.h"
#include "tests/support/control_e2e_fixture.h"
#include "tests/support/outside_folder.h"

namespace {

using vdcontrol::Json;

// Each test begins with startConsole, which fills the console_ port and token that every later
// request needs. One test crowds the console with raw sockets, held in open_ so that they stay
// connected while status() asks over a separate client. The other swaps a listed folder for a
// symbolic link before the service starts, then asks for the listing and for a file behind the
// link.
class ConsoleHostileTest : public vdtest::ControlE2eTest {
  protected:
    void SetUp() override {
        ControlE2eTest::SetUp();
        serviceArguments_ = {"--http", "0"};
    }
    void TearDown() override {
        // A failed connect leaves -1 in the list, as its check is not fatal; close then merely
        // fails with EBADF.
        for (int fd : open_)
            close(fd);
        ControlE2eTest::TearDown();
    }

    // Starts the service and reads the console's port and token.
    void startConsole() {
        ASSERT_NO_FATAL_FAILURE(startService());
        ASSERT_NO_FATAL_FAILURE(awaitConsole());
    }

    // A raw connection that has sent `text`, closed at the end of the test.
    int connectSending(const std::string& text) {
        int fd = vdtest::connectLoopback(console_.port);
        EXPECT_GE(fd, 0);
        open_.push_back(fd);
        EXPECT_TRUE(host::binder::sendFully(fd, text.data(), text.size(), nullptr, 0));
        return fd;
    }

    Json status() {
        httplib::Client client("127.0.0.1", console_.port);
        // A console too busy to answer within five seconds gives a null result, so the caller's
        // ASSERT_TRUE fails instead of the test hanging.
        client.set_read_timeout(5, 0);
        auto res = client.Get("/api/status", {{"X-Vd-Token", console_.token}});
        EXPECT_TRUE(res && res->status == 200) << (res ? res->body : "no answer");
        return res ? Json::parse(res->body) : Json();
    }

    std::vector<int> open_;
};

TEST_F(ConsoleHostileTest, StreamsAndUnfinishedRequestsLeaveTheStatusAnswered) {
    ASSERT_NO_FATAL_FAILURE(startConsole());
    ASSERT_TRUE(status());
    // Counted after one answered request, so threads started for it belong to the baseline: with
    // 12 here, up to 22 pass at the end.
    size_t threads = vdtest::threadCount(service_->pid());
    std::vector<int> streams;
    for (int i = 0; i < 30; ++i)
        streams.push_back(
                connectSending("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "X-Vd-Token: " +
                               console_.token + "\r\n\r\n"));
    // No blank line ends these headers and no body follows, so each request stays incomplete while
    // its socket is open.
    for (int i = 0; i < 30; ++i)
        connectSending("POST /api/start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 9");
    int served = 0;
    // Searching at position 0 only accepts the status line itself; an empty answer or another
    // status adds 0, so 22 of the 30 streams must go unserved.
    for (int fd : streams)
        served += vdtest::readOn(fd, "\r\n\r\n", 5000).rfind("HTTP/1.1 200", 0) == 0 ? 1 : 0;
    EXPECT_EQ(served, 8);
    Json answer = status();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(json_is_true(json_object_get(answer.get(), "ok")));
    // A thread per stream at most, none per client between requests.
    EXPECT_LE(vdtest::threadCount(service_->pid()), threads + 8 + 2);
}

TEST_F(ConsoleHostileTest, NothingOutsideTheDeviceIsListedOrServedThroughALinkAtTheListedFolder) {
    vdtest::OutsideFolder outside(root_);
    outside.write("secret.log", "outside the device");
    // symlink fails with EEXIST while the name is taken, so the real folder goes first.
    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    ASSERT_EQ(symlink(outside.path().c_str(), hostPath("/sdcard/Tarvik").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(startConsole());
    httplib::Client client("127.0.0.1", console_.port);
    client.set_read_timeout(5, 0);
    auto files = client.Get("/api/files", {{"X-Vd-Token", console_.token}});
    ASSERT_TRUE(files);
    EXPECT_EQ(files->status, 200);
    EXPECT_EQ(files->body.find("secret.log"), std::string::npos) << files->body;
    Json listed = Json::parse(files->body);
    // The pointer is borrowed from `listed`, which must outlive it. A missing member gives null,
    // whose array size is 0, and the next check stops the test.
    json_t* refused = json_object_get(json_object_get(listed.get(), "result"), "refused");
    ASSERT_EQ(json_array_size(refused), 1u) << files->body;
    EXPECT_STREQ(json_string_value(json_object_get(json_array_get(refused, 0), "folder")),
                 "/sdcard/Tarvik/");
    // Asks by path, since leaving a file out of the listing does not by itself keep it from being
    // served.
    auto file = client.Get("/api/file?path=/sdcard/Tarvik/secret.log",
                           {{"X-Vd-Token", console_.token}});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 404);
    EXPECT_EQ(file->body.find("outside the device"), std::string::npos);
}

}  // namespace
