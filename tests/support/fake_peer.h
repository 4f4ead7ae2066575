// A scriptable fake controlling service for tests.
//
// FakePeer plays "com.zentrik.vd.Ivd_service" on the real binder transport:
// start() listens at "/dev/binder/com.zentrik.vd.Ivd_service" in the current
// device root (creating "/dev/binder/"), and every connection gets a thread of
// its own. It works in-process (the code under test looks it up with
// Ivd_service::getInterface) and as the peer of a daemon process started on
// the same device root.
//
// Every code has a sensible default answer, so a test scripts only what it
// cares about:
//   - getState (8), isSDcardPresent (36), isUserValidToDeploy (39),
//     getDeleteLogsParam (46): the values of setState() & co. (default 0);
//   - getSDcardPath (37), getTarvikVersion (38), isOrgOwnedDevice (50),
//     returnSecurePassword (54), getCopeModeUserID (56),
//     isBackupNowKeepACopy (58): S+N replies with the texts of setSDcardPath()
//     & co. (defaults "", "13.0.0", "false", "fake-peer-password", "",
//     "false");
//   - receiveConfig (3): the text of setConfig(), or else the document last
//     received with sendConfig (2), or "";
//   - waitForResponse (1): blocks until a command is queued (queueCommand) and
//     answers it; stop(), kill() and dropConnections() release a blocked poll
//     by closing its connection unanswered;
//   - every other operation: success in its reply shape, with 0 or "";
//   - codes of no operation: status UNKNOWN_TRANSACTION, empty reply;
//   - a request without Ivd_service's interface token: an exception reply.
// Scripted answers (setReply, setHandler, dropNext) take precedence over the
// defaults, in the order dropNext, setHandler, setReply.
//
// Every request is recorded (code, flags, parcel bytes) before it is
// answered; waitForRequest() awaits a request without sleeping, and
// RequestReader decodes the daemon's request encodings:
//
//   vdtest::FakePeer peer;
//   ASSERT_TRUE(peer.start());
//   peer.setState(1);
//   ... code under test ...
//   ASSERT_TRUE(peer.waitForRequest(vdcode::sendState, 2));
//   EXPECT_EQ(vdtest::RequestReader(peer.request(vdcode::sendState, 1)).int32(), 2);
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <binder/BinderServer.h>
#include <binder/Parcel.h>

#include "base/thread_annotations.h"
#include "control/common/binder_codec.h"
#include "service/transaction_codes.h"

namespace vdtest {

// One request as the peer received it.
struct PeerRequest {
    uint32_t code = 0;  // 0: no such request
    uint32_t flags = 0;
    std::vector<uint8_t> data;  // the raw parcel bytes

    // A parcel holding `data`, positioned at its start.
    android::Parcel parcel() const;
};

// Reads the fields of a recorded request in order, after checking its
// interface token. A read that does not fit the request yields 0 or "" and
// clears ok().
class RequestReader {
  public:
    explicit RequestReader(const PeerRequest& request);
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // The request began with the interface token of Ivd_service.
    bool tokenOk() const { return fields_.tokenOk(); }
    int32_t int32() { return fields_.int32(); }
    // A char-array string: int32 n, then n 32-bit words of one byte each. A
    // word above 255 (a sign-extended byte, say) clears ok().
    std::string charArray() { return fields_.charArray(); }
    // A UTF-16 string, as UTF-8.
    std::string string16() { return fields_.string16(); }
    // The raw UTF-16 units of a UTF-16 string.
    std::u16string string16Units();
    // The token was good and every read so far fitted the request.
    bool ok() const { return fields_.ok() && unitsOk_; }
    // Nothing is left to read.
    bool atEnd() const { return parcel_.dataAvail() == 0; }

  private:
    android::Parcel parcel_;
    // The reference service's decoder, so both read the daemon alike.
    vdcontrol::RequestFields fields_;
    bool unitsOk_ = true;
};

// Reply parcels in the reply shapes the daemon reads.
namespace reply {
// H: exception header 0 alone.
android::Parcel ok();
// H+I: header 0 and the value.
android::Parcel int32(int32_t value);
// H+N: header 0 and a narrow string of `text` (one unit per byte).
android::Parcel narrow(const std::string& text);
// H+N with the exact units given (e.g. U+0141).
android::Parcel narrowUnits(const std::u16string& units);
// S+N: header 0, status word, an int32 0 the daemon skips, narrow string.
android::Parcel statusNarrow(const std::string& text, int32_t status = 0);
// S+I: header 0, status word, an int32 0 the daemon skips, the value.
android::Parcel statusInt(int32_t value, int32_t status = 0);
// S+M: header 0, status word, the count, one narrow string each.
android::Parcel statusMulti(const std::vector<std::string>& texts, int32_t status = 0);
// S+V: header 0, status word, the count, one UTF-16 string each, `tail`.
android::Parcel statusVector(const std::vector<std::string>& texts, int32_t tail,
                             int32_t status = 0);
// An exception reply: the code, a UTF-16 message, int32 0.
android::Parcel exception(int32_t code = android::EX_ILLEGAL_STATE,
                          const std::string& message = "fake peer exception");

// Encodings, for hand-built replies.
void writeNarrow(android::Parcel& parcel, const std::string& text);
void writeNarrowUnits(android::Parcel& parcel, const std::u16string& units);
}  // namespace reply

// What a handler answers: a reply parcel with a transaction status, or no
// answer at all (the connection is closed, as when the service dies).
struct PeerReply {
    PeerReply(android::Parcel reply, android::status_t status = android::OK)
        : parcel(std::move(reply)), status(status) {}
    static PeerReply dropConnection() {
        PeerReply r{android::Parcel()};
        r.drop = true;
        return r;
    }

    android::Parcel parcel;
    android::status_t status;
    bool drop = false;
};

// Called on the connection's thread, without any lock of the peer held. A
// handler that blocks must return by itself: stop() waits for it.
using PeerHandler = std::function<PeerReply(const PeerRequest&)>;

class FakePeer {
  public:
    FakePeer();
    // Stops the peer.
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    // Starts listening in the current device root; false (with a gtest
    // failure message) when the socket cannot be set up. May follow stop().
    bool start();
    // Stops listening, closes every connection (blocked polls are released
    // unanswered) and waits for the connection threads. Idempotent.
    void stop();
    // The service dies: every transaction in flight gets no reply (the caller
    // sees DEAD_OBJECT and takes its exception path) and nothing listens any
    // more. On the wire this is what stop() does too; kill() says so in a
    // test about a dying service.
    void kill();
    // Closes every open connection unanswered but goes on listening, as a
    // restarted service would.
    void dropConnections();
    bool running() const;
    // Connections open right now.
    size_t connectionCount() const;

    // Answers every request with `code` with a copy of `reply`.
    void setReply(uint32_t code, const android::Parcel& reply);
    // Answers every request with `code` through `handler`.
    void setHandler(uint32_t code, PeerHandler handler);
    // Back to the default answer for `code`.
    void clearScript(uint32_t code);
    // The next `count` requests with `code` are recorded and then get no
    // reply: their connection is closed (the service died mid-transaction).
    void dropNext(uint32_t code, int count = 1);
    // Called with every request, on its connection's thread and before it is
    // answered, without any lock of the peer held (null: none).
    void setObserver(std::function<void(const PeerRequest&)> observer);

    // Values of the default answers.
    void setState(int state);
    void setSDcardPresent(int present);
    void setSDcardPath(const std::string& path);
    void setTarvikVersion(const std::string& version);
    void setUserValidToDeploy(int valid);
    void setDeleteLogsParam(int type);
    void setOrgOwnedDevice(const std::string& text);
    void setSecurePassword(const std::string& password);
    void setCopeModeUserID(const std::string& id);
    void setBackupNowKeepACopy(const std::string& text);
    // The document receiveConfig answers (instead of the last one sent).
    void setConfig(const std::string& document);

    // Queues a command for waitForResponse; a blocked poll gets it at once.
    void queueCommand(const std::string& text);
    size_t pendingCommands() const;

    // Every request so far, in order of arrival.
    std::vector<PeerRequest> requests() const;
    std::vector<PeerRequest> requests(uint32_t code) const;
    // The index-th (from 0) request with `code`; code 0 when there is none.
    PeerRequest request(uint32_t code, size_t index) const;
    // The last request with `code`; code 0 when there is none.
    PeerRequest lastRequest(uint32_t code) const;
    size_t count(uint32_t code) const;
    // Waits until at least `count` requests with `code` have arrived; false
    // on timeout.
    bool waitForRequest(uint32_t code, size_t count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    void clearRequests();

    // The socket's device path.
    static const char* servicePath();

  private:
    class Binder;

    android::status_t handle(uint32_t code, const android::Parcel& data, android::Parcel* reply,
                             uint32_t flags);
    // `generation`: releaseGeneration_ when the request was recorded.
    android::status_t defaultReply(const PeerRequest& request, unsigned generation,
                                   android::Parcel* reply) EXCLUDES(mutex_);
    android::status_t poll(unsigned generation, android::Parcel* reply) EXCLUDES(mutex_);
    // Releases every blocked poll unanswered.
    void releasePolls() EXCLUDES(mutex_);
    // Takes the server out of the peer, releasing blocked polls first.
    android::sp<android::BinderServer> takeServer() EXCLUDES(mutex_);

    mutable vd::Mutex mutex_;
    // Waited on with mutex_ itself as the lock.
    mutable std::condition_variable_any changed_;
    android::sp<android::BinderServer> server_ GUARDED_BY(mutex_);
    // Set from just before the server starts until stop(); polls end when cleared.
    bool running_ GUARDED_BY(mutex_) = false;
    std::vector<PeerRequest> requests_ GUARDED_BY(mutex_);
    std::map<uint32_t, PeerHandler> handlers_ GUARDED_BY(mutex_);
    std::map<uint32_t, android::Parcel> canned_ GUARDED_BY(mutex_);
    std::map<uint32_t, int> drops_ GUARDED_BY(mutex_);
    std::function<void(const PeerRequest&)> observer_ GUARDED_BY(mutex_);
    std::deque<std::string> commands_ GUARDED_BY(mutex_);
    // Bumped to release blocked polls.
    unsigned releaseGeneration_ GUARDED_BY(mutex_) = 0;

    int state_ GUARDED_BY(mutex_) = 0;
    int sdcardPresent_ GUARDED_BY(mutex_) = 0;
    std::string sdcardPath_ GUARDED_BY(mutex_);
    std::string tarvikVersion_ GUARDED_BY(mutex_) = "13.0.0";
    int userValidToDeploy_ GUARDED_BY(mutex_) = 0;
    int deleteLogsParam_ GUARDED_BY(mutex_) = 0;
    std::string orgOwnedDevice_ GUARDED_BY(mutex_) = "false";
    std::string securePassword_ GUARDED_BY(mutex_) = "fake-peer-password";
    std::string copeModeUserID_ GUARDED_BY(mutex_);
    std::string backupNowKeepACopy_ GUARDED_BY(mutex_) = "false";
    bool configSet_ GUARDED_BY(mutex_) = false;
    std::string config_ GUARDED_BY(mutex_);
    std::string lastSentConfig_ GUARDED_BY(mutex_);
};

}  // namespace vdtest
