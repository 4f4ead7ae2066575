// The service's binder as the daemon sees it: the daemon's own proxy calls
// every operation, its answers come from the profile and the password file,
// its reports are kept across a restart, and its poll hands out the queue.
#include "control/service/daemon_binder.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <memory>

#include <binder/BinderServer.h>

#include "control/common/binder_codec.h"
#include "control/service/daemon_link.h"
#include "control/service/profile.h"
#include "control/service/store.h"
#include "host/binder/frame.h"
#include "host/binder/service_path.h"
#include "host/binder/unix_socket.h"
#include "service/Bpvd_service.h"
#include "service/Ivd_service.h"
#include "tests/support/device_root_fixture.h"

namespace {

using android::sp;
using vdservice::CommandTrack;
using vdservice::DaemonLink;
using vdservice::QueuedCommand;
using vdservice::Store;

// Runs the store, the link, the binder and the daemon's proxy in one process, on a database below
// the fixture's device root. Proxy calls go straight to the binder object, without a socket,
// except in the last test.
class DaemonBinderTest : public vdtest::DeviceRootTest {
  protected:
    // The base class comes first, since makeDirs and hostPath work on the root it sets up.
    void SetUp() override {
        DeviceRootTest::SetUp();
        makeDirs("/data/vd_service");
        open();
    }

    // Starts the service, and when called again plays a restart: the link and the store are
    // rebuilt on the same database file, so what a test sees afterwards is what had been stored.
    void open() {
        proxy_.clear();
        // The link goes before the store because it holds a reference to it.
        link_.reset();
        // The assignment destroys the previous Store before the new one opens the same file.
        store_ = std::make_unique<Store>();
        std::string error;
        ASSERT_TRUE(store_->open(hostPath("/data/vd_service/test.db"), error)) << error;
        link_ = std::make_unique<DaemonLink>(*store_);
        // Without load() the stored reports and commands would stay in the database and the link
        // would start out blank.
        link_->load();
        binder_ = new vdservice::DaemonBinder(*link_, *store_);
        proxy_ = new Bpvd_service(binder_);
    }

    // Waits until `done` holds, woken by every change of the link.
    bool await(const std::function<bool()>& done) {
        // A condition that does not come true fails the test after ten seconds instead of hanging
        // it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Taken before the first look at `done`, so a change that lands between the look and the
        // wait makes waitForChange return at once.
        uint64_t seen = link_->changes();
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            // Also returns when the deadline passes; the check at the top of the loop then ends
            // it, after one last look at `done`.
            seen = link_->waitForChange(seen, deadline);
        }
        return true;
    }

    // The copy returned carries the id that queuing assigned, which the tests use to follow the
    // command.
    QueuedCommand queue(const std::string& text, const std::string& payload = "",
                        int deleteType = -1) {
        QueuedCommand c;
        c.text = text;
        c.payload = payload;
        c.deleteType = deleteType;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        EXPECT_TRUE(link_->queueCommand(c));
        return c;
    }

    // The link forgets old finished commands, so an id it does not know counts as Done.
    CommandTrack::Phase phase(int64_t id) {
        CommandTrack t;
        return link_->track(id, t) ? t.phase : CommandTrack::Done;
    }

    // Members are destroyed in reverse order: proxy, binder, link and then store, so nothing
    // outlives what it refers to.
    std::unique_ptr<Store> store_;
    std::unique_ptr<DaemonLink> link_;
    sp<android::IBinder> binder_;
    sp<Bpvd_service> proxy_;
};

// Two reply shapes are in play: the integer questions return the answer itself, while the string
// questions return a status of 0 and fill in `text`.
TEST_F(DaemonBinderTest, TheDaemonsQuestionsAreAnsweredFromTheProfile) {
    using namespace vdservice::profile;
    // The first pair fixes the element type, so the others can be plain braces.
    for (auto kv : {std::make_pair(kCardPresent, "true"),
                    {kCardPath, "/storage/1A2B-3C4D/"},
                    {kWorkProfileUser, "10"},
                    {kOrgOwned, "true"},
                    {kDeployPermitted, "true"},
                    {kKeepACopy, "true"},
                    {kProductVersion, "13.0.99.1"},
                    {kDeleteLogType, "2"}})
        ASSERT_TRUE(store_->setProfile(kv.first, kv.second));
    std::string text;
    EXPECT_EQ(proxy_->isSDcardPresent(), 1);
    EXPECT_EQ(proxy_->getSDcardPath(text), 0);
    EXPECT_EQ(text, "/storage/1A2B-3C4D/");
    EXPECT_EQ(proxy_->getCopeModeUserID(text), 0);
    EXPECT_EQ(text, "10");
    EXPECT_EQ(proxy_->isOrgOwnedDevice(text), 0);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(proxy_->isUserValidToDeploy(), 1);
    EXPECT_EQ(proxy_->isBackupNowKeepACopy(text), 0);
    EXPECT_EQ(text, "true");
    EXPECT_EQ(proxy_->getTarvikVersion(text), 0);
    EXPECT_EQ(text, "13.0.99.1");
    // No delete_logs command has been handed over, so the link has no type to offer and the
    // profile's "2" is used.
    EXPECT_EQ(proxy_->getDeleteLogsParam(), 2);
}

// Calls the operations through the proxy on a store without any profile values. A reply in the
// wrong shape would show up as an error code from the proxy. For isSDcardPresent,
// isUserValidToDeploy and getDeleteLogsParam the 0 is the answer itself, not a success code.
TEST_F(DaemonBinderTest, EveryOperationSucceedsInItsReplyShape) {
    // Shared out parameters; what ends up in them is not checked here.
    std::string s;
    int n = 0;
    std::string many[2];
    std::vector<std::string> list;
    // The entries written with `, 0` drop the call's own result, so they show that the call comes
    // back and nothing more. The names are there for the failure message.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
            {"sendConfig", [&] { return proxy_->sendConfig("{}"); }},
            {"sendState", [&] { return proxy_->sendState(0); }},
            {"sendVersion", [&] { return proxy_->sendVersion("vestrad", "13.0.15.39"); }},
            {"sendConfigErrorMessage", [&] { return proxy_->sendConfigErrorMessage("{}"); }},
            {"enableNotification", [&] { return proxy_->enableNotification(true); }},
            {"startBTSnoop", [&] { return proxy_->startBTSnoop(); }},
            {"stopBTSnoop", [&] { return proxy_->stopBTSnoop(); }},
            {"setTraceLevel", [&] { return proxy_->setTraceLevel(3); }},
            {"isBTSnooplogConfigChanged", [&] { return proxy_->isBTSnooplogConfigChanged(true); }},
            {"bluetoothIsEnabled", [&] { return proxy_->bluetoothIsEnabled(); }},
            {"bluetoothIsDiscoverable", [&] { return proxy_->bluetoothIsDiscoverable(); }},
            {"bluetoothIsConnected", [&] { return proxy_->bluetoothIsConnected(); }},
            {"ambientLight", [&] { return proxy_->ambientLight(); }},
            {"stopAmbientLight", [&] { return proxy_->stopAmbientLight(), 0; }},
            {"wanSignalStrength", [&] { return proxy_->wanSignalStrength(n); }},
            {"foregroundApplication", [&] { return proxy_->foregroundApplication(many, 2); }},
            {"serialNumber", [&] { return proxy_->serialNumber(s); }},
            {"modelNumber", [&] { return proxy_->modelNumber(s); }},
            {"bspNumber", [&] { return proxy_->bspNumber(s); }},
            {"wifiSignalStrength", [&] { return proxy_->wifiSignalStrength(n); }},
            {"dhcp", [&] { return proxy_->dhcp(s); }},
            {"gateway", [&] { return proxy_->gateway(s); }},
            {"getDefaultDirPath", [&] { return proxy_->getDefaultDirPath(s); }},
            {"isSDcardPresent", [&] { return proxy_->isSDcardPresent(); }},
            {"getSDcardPath", [&] { return proxy_->getSDcardPath(s); }},
            {"getTarvikVersion", [&] { return proxy_->getTarvikVersion(s); }},
            {"isUserValidToDeploy", [&] { return proxy_->isUserValidToDeploy(); }},
            {"updateValidUserStatus", [&] { return proxy_->updateValidUserStatus(true); }},
            {"getQcMetaIdVersion", [&] { return proxy_->getQcMetaIdVersion(s); }},
            {"setQcMetaIdVersion", [&] { return proxy_->setQcMetaIdVersion("1"); }},
            {"resetToDefault", [&] { return proxy_->resetToDefault(); }},
            {"deleteZqLogs", [&] { return proxy_->deleteZqLogs(n); }},
            {"getDeleteLogsParam", [&] { return proxy_->getDeleteLogsParam(); }},
            {"updateZqBugreportStatus",
             [&] { return proxy_->updateZqBugreportStatus(0, "SUCCESS", ""), 0; }},
            {"getAppNameFromPackageName", [&] { return proxy_->getAppNameFromPackageName("a"); }},
            {"returnForegroundAppName", [&] { return proxy_->returnForegroundAppName(s); }},
            {"isOrgOwnedDevice", [&] { return proxy_->isOrgOwnedDevice(s); }},
            {"isUSBDisallowEnabled", [&] { return proxy_->isUSBDisallowEnabled(s); }},
            {"updateResetToDefaultStatus",
             [&] { return proxy_->updateResetToDefaultStatus(true), 0; }},
            {"updateDeleteLogsStatus", [&] { return proxy_->updateDeleteLogsStatus(0), 0; }},
            {"updateBackupLogStatus",
             [&] { return proxy_->updateBackupLogStatus(0, "SUCCESS", "/sdcard/x.zip"), 0; }},
            {"getCopeModeUserID", [&] { return proxy_->getCopeModeUserID(s); }},
            {"updateDeployConfigStatus",
             [&] { return proxy_->updateDeployConfigStatus(0, ""), 0; }},
            {"isBackupNowKeepACopy", [&] { return proxy_->isBackupNowKeepACopy(s); }},
            {"getCpuTemp", [&] { return proxy_->getCpuTemp(list, 0); }},
            {"getNetworkOperator", [&] { return proxy_->getNetworkOperator(s); }},
            {"getNetworkType", [&] { return proxy_->getNetworkType(s); }},
    };
    // EXPECT keeps going after a failure, so one run names all the operations that fail.
    for (const auto& call : calls)
        EXPECT_EQ(call.second(), 0) << call.first;
    // waitForResponse, receiveConfig, getState and returnSecurePassword have
    // tests of their own below.
    EXPECT_EQ(calls.size(), 47u);
}

// Sends one report of each stored kind except the config errors, restarts, and reads them back
// both from the link's view and through the proxy.
TEST_F(DaemonBinderTest, ReportsAreKeptAcrossARestartOfTheService) {
    EXPECT_EQ(proxy_->getState(), -1);  // unknown: the daemon announces its own
    // Holds a two-byte UTF-8 letter and an escaped quote. The document is stored inside a JSON
    // string, so both must come through that extra layer of escaping byte for byte.
    const std::string document =
            "{\"M\": {\"settings\": [{\"name\": \"caf\xC3\xA9\", \"type\": \"string\", "
            "\"value\": \"a\\\"b\", \"list\": []}]}}";
    proxy_->sendState(1);
    proxy_->sendVersion("vestrad", "13.0.15.39");
    // Added to the list the "vestrad" pair began, so two pairs are expected below, this one at
    // index 1.
    proxy_->sendVersion("M", "13.0.1.0");
    proxy_->sendConfig(document.c_str());
    proxy_->enableNotification(true);
    proxy_->updateZqBugreportStatus(-1, "FAILURE:Bugreport file not generated at source", "3");

    open();
    vdservice::DaemonView view = link_->view();
    EXPECT_EQ(view.state, 1);
    // The stored state is answered now, no longer -1.
    EXPECT_EQ(proxy_->getState(), 1);
    EXPECT_EQ(view.document, document);
    // With no command handed over, receiveConfig returns the daemon's own last document.
    EXPECT_EQ(proxy_->receiveConfig(), document);
    ASSERT_EQ(view.versions.size(), 2u);
    EXPECT_EQ(view.versions[1], std::make_pair(std::string("M"), std::string("13.0.1.0")));
    EXPECT_EQ(view.notifications, 1);
    // The literal must match status::kBugreport, the key the binder files this report under.
    const vdservice::StatusReport& report = view.statuses["bugreport"];
    EXPECT_TRUE(report.seen);
    EXPECT_EQ(report.status, -1);
    EXPECT_EQ(report.result, "FAILURE:Bugreport file not generated at source");
    EXPECT_EQ(report.detail, "3");
}

// Goes through the two file modes in turn: 0600 is accepted, and 0640, which lets the group read,
// is refused.
TEST_F(DaemonBinderTest, ThePasswordComesOnlyFromAPrivateFile) {
    const std::string secret = "s3cret-pw";
    // The file ends in a newline, yet the value expected below has none.
    writeFile("/data/vd_service/backup_password", secret + "\n");
    ASSERT_EQ(chmod(hostPath("/data/vd_service/backup_password").c_str(), 0600), 0);
    std::string password;
    EXPECT_EQ(proxy_->returnSecurePassword(password), 0);
    EXPECT_EQ(password, secret);

    ASSERT_EQ(chmod(hostPath("/data/vd_service/backup_password").c_str(), 0640), 0);
    // A marker value: it shows that a refused call does not write to the out parameter.
    password = "untouched";
    // The service sends status 1 for a refusal; the proxy turns it into -1.
    EXPECT_EQ(proxy_->returnSecurePassword(password), -1);
    EXPECT_EQ(password, "untouched");
    // The log must say why the file was refused, and the next check makes sure it does not hold
    // the password.
    EXPECT_NE(logText().find("mode 0640"), std::string::npos) << logText();
    EXPECT_EQ(logText().find(secret), std::string::npos);
}

// Follows two commands through the phases Queued, Delivered and Done, and checks that the database
// agrees at each step.
TEST_F(DaemonBinderTest, APollTakesTheQueueInOrderAndTheNextPollEndsTheCommand) {
    // Runs on its own thread because waitForResponse blocks until a command is queued.
    auto first = std::async(std::launch::async, [&] { return proxy_->waitForResponse(); });
    // Makes sure the poll is already waiting, so that queuing has to wake it.
    ASSERT_TRUE(await([&] { return link_->polling(); }));
    QueuedCommand start = queue("start:");
    QueuedCommand get = queue("config_get:");
    EXPECT_EQ(first.get(), "start:");
    EXPECT_EQ(phase(start.id), CommandTrack::Delivered);
    // A command that was handed over stays in the database until it is finished, so both are still
    // there.
    EXPECT_EQ(store_->queue().size(), 2u);

    // The daemon polls again only once the command's action is over.
    EXPECT_EQ(proxy_->waitForResponse(), "config_get:");
    // The second poll finished "start:" before it took "config_get:", which is why one row is
    // left.
    EXPECT_EQ(phase(start.id), CommandTrack::Done);
    EXPECT_EQ(phase(get.id), CommandTrack::Delivered);
    ASSERT_EQ(store_->queue().size(), 1u);
    EXPECT_EQ(store_->queue()[0].text, "config_get:");
}

// These two documents differ in the value of S, 1 against 2, and fit each other otherwise, so kNew
// passes the check against kOld.
const char kOld[] =
        "{\"M\": {\"settings\": [{\"name\": \"S\", \"type\": \"int\", "
        "\"value\": \"1\", \"list\": []}]}}";
const char kNew[] =
        "{\"M\": {\"settings\": [{\"name\": \"S\", \"type\": \"int\", "
        "\"value\": \"2\", \"list\": []}]}}";

// While a command is in the Delivered phase, the daemon's questions are answered from it and the
// daemon's reports are filed under it.
TEST_F(DaemonBinderTest, TheCommandBeingCarriedOutSuppliesItsDocumentAndDeletionType) {
    proxy_->sendConfig(kOld);
    queue("config_set:", kNew);
    queue("delete_logs", "", 1);
    EXPECT_EQ(proxy_->waitForResponse(), "config_set:");
    // The command names no single settings, so its whole payload is checked against kOld and
    // handed over as it is.
    EXPECT_EQ(proxy_->receiveConfig(), kNew);
    proxy_->sendConfigErrorMessage("{\"new\": {\"x\": \"bad\"}}");
    EXPECT_EQ(proxy_->waitForResponse(), "delete_logs");
    // Type 1 comes from the command, not from the profile.
    EXPECT_EQ(proxy_->getDeleteLogsParam(), 1);
    proxy_->updateDeleteLogsStatus(-2);

    std::vector<CommandTrack> tracks;
    // Relies on a new database numbering its commands from 1, in the order they were queued.
    for (int64_t id = 1; id <= 2; ++id) {
        CommandTrack t;
        ASSERT_TRUE(link_->track(id, t));
        tracks.push_back(t);
    }
    // The report is kept as the exact text the daemon sent.
    EXPECT_EQ(tracks[0].errorReports, std::vector<std::string>{"{\"new\": {\"x\": \"bad\"}}"});
    EXPECT_TRUE(tracks[1].deleteStatus.seen);
    EXPECT_EQ(tracks[1].deleteStatus.status, -2);
    // With no command of its own, receiveConfig gives the daemon's last document.
    proxy_->sendConfig("{\"last\": {\"settings\": []}}");
    queue("refresh_time");
    EXPECT_EQ(proxy_->waitForResponse(), "refresh_time");
    EXPECT_EQ(proxy_->receiveConfig(), "{\"last\": {\"settings\": []}}");
}

// The document changes between queuing and delivery. The named setting must be applied to the
// newer document, and the edit of T must survive.
TEST_F(DaemonBinderTest, NamedSettingsQueuedByAKilledServiceAreMadeOnTheDaemonsNewestDocument) {
    const char two[] =
            "{\"M\": {\"settings\": [{\"name\": \"S\", \"type\": \"int\", \"value\": "
            "\"1\", \"list\": []}, {\"name\": \"T\", \"type\": \"int\", \"value\": "
            "\"1\", \"list\": []}]}}";
    proxy_->sendConfig(two);
    QueuedCommand c;
    c.text = "config_set:";
    // Deliberately no document: if the payload were handed over in place of the named settings,
    // the comparison at the end would fail.
    c.payload = "made on the old document";
    c.settings = "[{\"module\":\"M\",\"setting\":\"S\",\"from\":\"1\",\"to\":\"2\"}]";
    ASSERT_TRUE(link_->queueCommand(c));
    open();
    // The daemon's watcher loaded an edit of T before it took the change.
    std::string edited = two;
    // rfind finds the last "1", which is the value of T, and swaps its three characters for "5"; S
    // keeps its 1 for now.
    edited.replace(edited.rfind("\"1\""), 3, "\"5\"");
    proxy_->sendConfig(edited.c_str());
    EXPECT_EQ(proxy_->waitForResponse(), "config_set:");
    // S went from 1 to 2 through the command, and T keeps the 5 from the edit.
    EXPECT_EQ(proxy_->receiveConfig(),
              "{\"M\": {\"settings\": [{\"name\": \"S\", \"type\": \"int\", \"value\": \"2\", "
              "\"list\": []}, {\"name\": \"T\", \"type\": \"int\", \"value\": \"5\", "
              "\"list\": []}]}}");
}

// A row leaves the database when its command is finished, so a restart in between finds it again
// and starts it over as Queued.
TEST_F(DaemonBinderTest, ACommandTakenButNotFinishedIsQueuedAgainAfterARestart) {
    QueuedCommand reset = queue("reset_to_default");
    EXPECT_EQ(proxy_->waitForResponse(), "reset_to_default");
    open();
    std::vector<CommandTrack> pending = link_->pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].command.id, reset.id);
    EXPECT_EQ(pending[0].phase, CommandTrack::Queued);
    EXPECT_EQ(proxy_->waitForResponse(), "reset_to_default");
}

// The process `pid` polls; true when it is handed `text`.
bool handedTo(DaemonLink& link, pid_t pid, const std::string& text) {
    android::Parcel reply;
    // Calls the link directly, since the pid is what tells one daemon from another and the proxy
    // could not choose it. A command must be queued beforehand, or the poll waits.
    if (link.poll(&reply, pid) != android::OK)
        return false;
    android::Parcel expected = vdcontrol::wire::narrow(text);
    // Compares the raw bytes of the reply with those of a reply built from `text`; the sizes are
    // compared first so that memcmp stays within both buffers.
    return reply.dataSize() == expected.dataSize() &&
           memcmp(reply.data(), expected.data(), reply.dataSize()) == 0;
}

// Polls under changing pids play daemons that end and are replaced; a repeated pid plays one that
// lives on.
TEST_F(DaemonBinderTest, ACommandWhoseDaemonEndedIsHandedOverAgainThenFailed) {
    vdservice::HistoryEntry h;
    h.who = "vdctl";
    h.operation = "stop";
    h.request = h.changes = h.answer = "{}";
    // Stored as pending, so that the outcome can be seen to stay there through the retries and
    // then turn to failed.
    h.outcome = "pending";
    ASSERT_TRUE(store_->addHistory(h));
    QueuedCommand c;
    c.text = "stop:";
    c.historyId = h.id;
    ASSERT_TRUE(link_->queueCommand(c));

    // Each daemon that takes it ends; the next one is handed it again.
    for (pid_t daemon = 100; daemon <= 300; daemon += 100) {
        EXPECT_TRUE(handedTo(*link_, daemon, "stop:"));
        CommandTrack t;
        ASSERT_TRUE(link_->track(c.id, t));
        EXPECT_EQ(t.phase, CommandTrack::Delivered);
        // The pids 100, 200 and 300 give the counts 1, 2 and 3.
        EXPECT_EQ(t.command.handovers, daemon / 100);
        EXPECT_EQ(store_->historyEntry(h.id).outcome, "pending");
    }
    // The third daemon ends with it too: it fails, and is never done.
    queue("refresh_time");
    // This poll first fails "stop:", whose three handovers are used up, and then takes
    // "refresh_time". Without a second command it would keep waiting.
    EXPECT_TRUE(handedTo(*link_, 400, "refresh_time"));
    CommandTrack t;
    ASSERT_TRUE(link_->track(c.id, t));
    EXPECT_EQ(t.phase, CommandTrack::Done);
    EXPECT_EQ(t.failure, "the daemon ended while carrying it out, 3 times");
    vdservice::HistoryEntry failed = store_->historyEntry(h.id);
    EXPECT_EQ(failed.outcome, "failed");
    EXPECT_NE(failed.answer.find("\"error\":\"the daemon ended while carrying it out, 3 times\""),
              std::string::npos)
            << failed.answer;
    // "refresh_time" has been handed over but not finished, so its row is still there.
    ASSERT_EQ(store_->queue().size(), 1u);
    EXPECT_EQ(store_->queue()[0].text, "refresh_time");

    // The daemon that polls again finished what it took.
    queue("refresh_state");
    // The same pid as before, so "refresh_time" is finished in the normal way rather than handed
    // over again.
    EXPECT_TRUE(handedTo(*link_, 400, "refresh_state"));
    EXPECT_EQ(phase(store_->queue()[0].id), CommandTrack::Delivered);
    EXPECT_EQ(store_->queue().size(), 1u) << "refresh_time is done";
}

// Sets up three pending history entries as a killed service leaves them: one with no command, one
// whose command can be retried, and one whose command has used up its handovers.
TEST_F(DaemonBinderTest, AKilledServiceLeavesNothingPendingThatNothingWaitsFor) {
    auto entry = [&](const char* operation) {
        vdservice::HistoryEntry h;
        h.who = "vdctl";
        h.operation = operation;
        h.request = h.changes = "{}";
        // The answer already has a member, to show that the error is added to it and does not
        // replace it.
        h.answer = "{\"progress\":1}";
        h.outcome = "pending";
        EXPECT_TRUE(store_->addHistory(h));
        return h.id;
    };
    int64_t bugreport = entry("bugreport");  // waited for a report, no command
    int64_t start = entry("start");
    int64_t reset = entry("reset");
    QueuedCommand startCommand;
    startCommand.text = "start:";
    startCommand.historyId = start;
    // Goes straight to the store, past the running link, so the link first learns of the command
    // when open() loads it.
    ASSERT_TRUE(store_->enqueue(startCommand));
    QueuedCommand resetCommand;
    resetCommand.text = "reset_to_default";
    resetCommand.historyId = reset;
    ASSERT_TRUE(store_->enqueue(resetCommand));
    // At the limit already, so load() must fail this command rather than queue it.
    ASSERT_TRUE(store_->setHandovers(resetCommand.id, DaemonLink::kMaxHandovers));

    open();
    vdservice::HistoryEntry lost = store_->historyEntry(bugreport);
    EXPECT_EQ(lost.outcome, "failed");
    EXPECT_EQ(lost.answer,
              "{\"progress\":1,\"error\":\"vd_service ended before the answer came\"}");
    EXPECT_GT(lost.finishedMs, 0);
    EXPECT_EQ(store_->historyEntry(start).outcome, "pending") << "its command is retried";
    EXPECT_EQ(phase(startCommand.id), CommandTrack::Queued);
    EXPECT_EQ(store_->historyEntry(reset).outcome, "failed") << "handed over as often as it may";
    ASSERT_EQ(store_->queue().size(), 1u);
    // The failed reset has left the queue, which makes "start:" the next command.
    EXPECT_EQ(proxy_->waitForResponse(), "start:");
}

// Uses a real server and socket, because the point is how a blocked poll notices that its caller
// is gone.
TEST_F(DaemonBinderTest, APollWhoseConnectionDiedLosesNoCommand) {
    makeDirs("/dev/binder");
    android::status_t status;
    sp<android::BinderServer> server =
            android::BinderServer::start(Ivd_service::descriptor, binder_, &status);
    ASSERT_NE(server, nullptr) << status;

    // A poll sent by hand, whose caller then goes away.
    std::string path;
    ASSERT_TRUE(host::binder::servicePath(Ivd_service::descriptor, path));
    int fd = host::binder::connectUnix(path);
    ASSERT_GE(fd, 0);
    android::Parcel data;
    data.writeInterfaceToken(Ivd_service::descriptor);
    // The request is framed by hand: a header whose third word is the size of the data, followed
    // by the data itself.
    uint8_t head[host::binder::kTransactionHeaderSize];
    host::binder::putU32(head, 1);
    host::binder::putU32(head + 4, 0);
    host::binder::putU32(head + 8, static_cast<uint32_t>(data.dataSize()));
    ASSERT_TRUE(host::binder::sendFully(fd, head, sizeof(head), data.data(), data.dataSize()));
    // The poll must be blocked in the link before the socket is closed; otherwise the test would
    // not exercise the waiting loop.
    ASSERT_TRUE(await([&] { return link_->polling(); }));
    ::close(fd);
    // Queued after the close: the poll checks its connection before it looks for a command, so it
    // must leave this one alone.
    QueuedCommand stop = queue("stop:");
    // The poll rechecks at least every 100 ms, and the queuing wakes it as well.
    ASSERT_TRUE(await([&] { return !link_->polling(); }));
    EXPECT_EQ(phase(stop.id), CommandTrack::Queued);

    sp<Ivd_service> daemon = Ivd_service::getInterface();
    ASSERT_NE(daemon, nullptr);
    EXPECT_EQ(daemon->waitForResponse(), "stop:");
    CommandTrack taken;
    ASSERT_TRUE(link_->track(stop.id, taken));
    // The proxy lives in this process, so the caller the link recorded is this process's own pid.
    EXPECT_EQ(taken.deliveredTo, getpid()) << "the poll's caller is known";
    daemon.clear();
    // Ends any poll that is still blocked before the server is stopped.
    link_->shutdown();
    server->stop();
}

}  // namespace
