// Changes of the configuration against a daemon that sends a document of its
// own while a change waits for it: the daemon here is the test, calling the
// service's binder as the daemon does, one step at a time.
#include "control/service/config_ops.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "control/common/json_lines.h"
#include "control/service/daemon_binder.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"
#include "service/Bpvd_service.h"
#include "tests/support/device_root_fixture.h"

namespace {

using android::sp;
using vdcontrol::Json;
using vdservice::OpContext;
using vdservice::OpResult;

class QuietReply : public vdservice::Reply {
  public:
    void progress(const std::string&) override {}
    bool stream(const Json&) override { return true; }
    bool clientGone() override { return false; }
};

// Two modules; `count`, `size` and `level` are their values.
std::string document(const std::string& count, const std::string& size,
                     const std::string& level = "1", bool withKernel = true) {
    std::string logcat =
            "\"LogcatModule\": {\"settings\": [{\"name\": \"Main log file count\", \"type\": "
            "\"int\", \"value\": \"" +
            count + "\", \"list\": []}, {\"name\": \"Level\", \"type\": \"list\", \"value\": \"" +
            level + "\", \"list\": [\"info\", \"debug\"]}]}";
    std::string kernel =
            "\"KernelModule\": {\"settings\": [{\"name\": \"Log size\", \"type\": \"int\", "
            "\"value\": \"" +
            size + "\", \"list\": []}]}";
    std::string text = "{" + logcat + (withKernel ? ", " + kernel : "") + "}";
    // As the service writes it: one line, members in order.
    vdcontrol::Document parsed;
    std::string error;
    EXPECT_TRUE(vdcontrol::parseDocument(text, parsed, error)) << error;
    return vdcontrol::serializeDocument(parsed);
}

class ConfigOpsTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        makeDirs("/data/vd_service");
        std::string error;
        ASSERT_TRUE(store_.open(hostPath("/data/vd_service/test.db"), error)) << error;
        binder_ = new vdservice::DaemonBinder(link_, store_);
        daemon_ = new Bpvd_service(binder_);
    }
    void TearDown() override {
        link_.shutdown();
        DeviceRootTest::TearDown();
    }

    // Runs the operation `op` of `request` on a thread of its own.
    std::future<OpResult> start(OpResult (*op)(OpContext&), const std::string& request) {
        return std::async(std::launch::async, [this, op, request] {
            Json parsed = Json::parse(request);
            QuietReply reply;
            OpContext ctx(link_, store_, parsed, reply);
            return op(ctx);
        });
    }

    vdservice::Store store_;
    vdservice::DaemonLink link_{store_};
    sp<android::IBinder> binder_;
    sp<Bpvd_service> daemon_;
};

std::string field(const OpResult& result, const char* key) {
    return Json(json_incref(json_object_get(result.result.get(), key))).dump();
}

std::string request(const std::string& parameters) {
    return "{\"client\": \"test\", \"timeout\": 20, " + parameters + "}";
}

std::string text(const std::string& s) {
    return Json(json_string(s.c_str())).dump();
}

std::string change(const char* module, const char* setting, const char* from, const char* to) {
    return std::string("{\"module\":\"") + module + "\",\"setting\":\"" + setting +
           "\",\"from\":\"" + from + "\",\"to\":\"" + to + "\"}";
}

TEST_F(ConfigOpsTest, WhatTheDaemonSentWhileAChangeWaitedIsKeptOrReplacedAsTheChangeSays) {
    const std::string setCount =
            "\"module\": \"LogcatModule\", \"setting\": \"Main log file count\", "
            "\"value\": \"3\"";
    const std::string count23 = change("LogcatModule", "Main log file count", "2", "3");
    const std::string size57 = change("KernelModule", "Log size", "5", "7");
    const std::string lead =
            "the daemon's document changed before the change reached it, and no longer fits it: ";
    const std::string kernelGone = document("4", "", "1", false);
    struct Case {
        const char* what;
        OpResult (*op)(OpContext&);
        std::string request;
        std::string newer;      // what the daemon sends by itself meanwhile
        std::string handed;     // what it must then receive
        std::string error;      // empty: answered ok
        std::string changes;    // against the newer document
        std::string meanwhile;  // what the newer one changed
    } cases[] = {
            // Named settings are made on the newer document: both values stay.
            {"set", vdservice::setValueOp, request(setCount), document("2", "7"),
             document("3", "7"), "", "[" + count23 + "]", "[" + size57 + "]"},
            {"config set with its base", vdservice::configSetOp,
             request("\"document\": " + text(document("3", "5")) +
                     ", \"base\": " + text(document("2", "5"))),
             document("2", "7"), document("3", "7"), "", "[" + count23 + "]", "[" + size57 + "]"},
            // A whole document replaces the newer one, and says what it replaced.
            {"config set", vdservice::configSetOp,
             request("\"document\": " + text(document("3", "5"))), document("2", "7"),
             document("3", "5"), "",
             "[" + count23 + "," + change("KernelModule", "Log size", "7", "5") + "]",
             "[" + size57 + "]"},
            // A change the newer document no longer fits is not sent: the
            // daemon gets its own document back, and the change fails.
            {"set, its module gone", vdservice::setValueOp,
             request("\"module\": \"KernelModule\", \"setting\": \"Log size\", "
                     "\"value\": \"9\""),
             kernelGone, kernelGone, lead + "the daemon has no module \"KernelModule\"", "[]",
             "[" + change("LogcatModule", "Main log file count", "2", "4") + "]"},
            {"config set, a module gone", vdservice::configSetOp,
             request("\"document\": " + text(document("3", "5"))), kernelGone, kernelGone,
             lead + "the document holds 2 modules; the daemon has 1", "[]",
             "[" + change("LogcatModule", "Main log file count", "2", "4") + "]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        daemon_->sendConfig(document("2", "5").c_str());
        std::future<OpResult> op = start(c.op, c.request);
        ASSERT_EQ(daemon_->waitForResponse(), "config_get:");
        daemon_->sendConfig(document("2", "5").c_str());
        ASSERT_EQ(daemon_->waitForResponse(), "config_set:");
        // A hand edit the daemon's watcher loaded, sent before the daemon
        // fetches the change's document.
        daemon_->sendConfig(c.newer.c_str());
        std::string received = daemon_->receiveConfig();
        EXPECT_EQ(received, c.handed);
        daemon_->sendConfig(received.c_str());  // applied as received
        std::future<std::string> next =
                std::async(std::launch::async, [this] { return daemon_->waitForResponse(); });
        OpResult result = op.get();
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.kind, c.error.empty() ? OpResult::Ok : OpResult::Failed);
        EXPECT_EQ(field(result, "changes"), c.changes);
        EXPECT_EQ(field(result, "changed_meanwhile"), c.meanwhile);
        EXPECT_EQ(link_.view().document, c.handed);
        // The history tells the daemon's edit apart from the change's own
        // (the change's entry is the older: it opened first).
        std::vector<vdservice::HistoryEntry> history = store_.history(2);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[0].who, "test");
        EXPECT_EQ(history[0].changes, c.changes);
        EXPECT_EQ(history[1].who, "daemon");
        EXPECT_EQ(history[1].operation, "config change");
        EXPECT_EQ(history[1].changes, c.meanwhile);
        // The daemon's next poll waits for a command: one ends the round.
        vdservice::QueuedCommand end;
        end.text = "refresh_time";
        ASSERT_TRUE(link_.queueCommand(end));
        EXPECT_EQ(next.get(), "refresh_time");
    }
}

TEST_F(ConfigOpsTest, ABaseThatIsNoDocumentOfTheSameShapeIsRefusedBeforeTheDaemonIsAsked) {
    struct Case {
        std::string base;
        OpResult::Kind kind;
        std::string error;
    } cases[] = {
            {"7", OpResult::Invalid, "config set needs a \"base\""},
            {text("{\"M\": 1}"), OpResult::Failed, "the base is refused: "},
            {text(document("2", "5", "1", false)), OpResult::Failed,
             "the document is refused: against its base, the document holds 2 modules; the "
             "daemon has 1"},
    };
    for (const Case& c : cases) {
        OpResult result =
                start(vdservice::configSetOp, request("\"document\": " + text(document("3", "5")) +
                                                      ", \"base\": " + c.base))
                        .get();
        EXPECT_EQ(result.kind, c.kind) << c.base;
        EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << result.error;
    }
    EXPECT_TRUE(store_.queue().empty());
}

}  // namespace
