/*
 * Plays the controlling service for the daemon: it listens below "/dev/binder" of the device root,
 * records what it is asked and answers from a script or with defaults. A transaction enters
 * through handle, which tries a scripted drop, then a handler, then a canned reply, and last
 * defaultReply. A request for the next command waits in poll until a command is queued or the wait
 * is released. Tests and transactions share the state under mutex_, and changed_ wakes both the
 * waiting polls and waitForRequest.
 */
#include "tests/support/fake_peer.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <binder/Binder.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include "control/common/binder_codec.h"
#include "host/device_root.h"
#include "service/Ivd_service.h"

namespace vdtest {

using android::OK;
using android::Parcel;
using android::status_t;

// ---- requests ----

Parcel PeerRequest::parcel() const {
    // Each call builds a new parcel from the recorded bytes, so several readers can go through one
    // request without moving each other's read position.
    Parcel p;
    p.setData(data.data(), data.size());
    return p;
}

// parcel_ must be initialised before fields_, which reads from it. The order in which the class
// declares the two members decides this, not the order written here.
RequestReader::RequestReader(const PeerRequest& request)
    : parcel_(request.parcel()), fields_(parcel_) {}

std::u16string RequestReader::string16Units() {
    android::String16 text;
    // A failed read is noted in unitsOk_, so a text that could not be read can be told from one
    // that is really empty.
    if (parcel_.readString16(&text) != OK)
        unitsOk_ = false;
    return text.units();
}

// ---- replies ----

namespace reply {

void writeNarrowUnits(Parcel& parcel, const std::u16string& units) {
    // The length counts 16-bit units, not bytes. Each unit goes out low byte first: 0x20AC becomes
    // AC, then 20. The units are not checked, so a test can send unpaired surrogates.
    parcel.writeInt32(static_cast<int32_t>(units.size()));
    std::vector<uint8_t> bytes;
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    parcel.write(bytes.data(), bytes.size());
}

void writeNarrow(Parcel& parcel, const std::string& text) {
    vdcontrol::wire::writeNarrow(parcel, text);
}

// The shapes are written by the reference service's codec, so both serve
// the daemon the same bytes.
Parcel ok() {
    return vdcontrol::wire::ok();
}

Parcel int32(int32_t value) {
    return vdcontrol::wire::int32(value);
}

Parcel narrow(const std::string& text) {
    return vdcontrol::wire::narrow(text);
}

Parcel narrowUnits(const std::u16string& units) {
    Parcel p = ok();
    writeNarrowUnits(p, units);
    return p;
}

Parcel statusNarrow(const std::string& text, int32_t status) {
    return vdcontrol::wire::statusNarrow(text, status);
}

Parcel statusInt(int32_t value, int32_t status) {
    return vdcontrol::wire::statusInt(value, status);
}

Parcel statusMulti(const std::vector<std::string>& texts, int32_t status) {
    return vdcontrol::wire::statusMulti(texts, status);
}

Parcel statusVector(const std::vector<std::string>& texts, int32_t tail, int32_t status) {
    return vdcontrol::wire::statusVector(texts, tail, status);
}

Parcel exception(int32_t code, const std::string& message) {
    return vdcontrol::wire::exception(code, message);
}

}  // namespace reply

// ---- the peer ----

class FakePeer::Binder : public android::BBinder {
  public:
    explicit Binder(FakePeer* peer) : peer_(peer) {}

  protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        return peer_->handle(code, data, reply, flags);
    }

  private:
    FakePeer* peer_;
};

const char* FakePeer::servicePath() {
    return "/dev/binder/com.zentrik.vd.Ivd_service";
}

FakePeer::FakePeer() {}

// The server's binder object holds a bare pointer to this peer, so the server is stopped while the
// members still exist.
FakePeer::~FakePeer() {
    stop();
}

bool FakePeer::start() {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (server_ != nullptr)
            return true;
        // Set before the server exists: a request can arrive before start returns, and poll would
        // turn it away if running_ were still false.
        running_ = true;
    }
    std::string dev, folder;
    if (!host::mapPath("/dev", dev) || !host::mapPath("/dev/binder", folder)) {
        ADD_FAILURE() << "fake peer: no usable device root";
        return false;
    }
    ::mkdir(dev.c_str(), 0755);
    ::mkdir(folder.c_str(), 0755);
    status_t status = OK;
    // The mutex is not held during this call, because handle needs it for a request that arrives
    // while the server is starting.
    android::sp<android::BinderServer> server =
            android::BinderServer::start(Ivd_service::descriptor, new Binder(this), &status);
    vd::LockGuard<vd::Mutex> lock(mutex_);
    if (server == nullptr) {
        running_ = false;
        ADD_FAILURE() << "fake peer: cannot listen at " << folder << ": status " << status;
        return false;
    }
    server_ = server;
    return true;
}

// Detaches the server under the lock and leaves it to the caller to stop it without the lock.
// Clearing running_ and raising the generation make waiting polls give up, so none stays blocked
// while the server stops. A second call returns null, which makes stop repeatable.
android::sp<android::BinderServer> FakePeer::takeServer() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    running_ = false;
    ++releaseGeneration_;
    changed_.notify_all();
    android::sp<android::BinderServer> server = server_;
    server_ = nullptr;
    return server;
}

void FakePeer::stop() {
    android::sp<android::BinderServer> server = takeServer();
    if (server != nullptr)
        server->stop();
}

void FakePeer::kill() {
    stop();
}

// Ends the polls that are waiting now by making their generation out of date. If they hold 3, the
// counter moves to 4 and they return DEAD_OBJECT; a request that arrives later takes 4 and waits
// as usual. Queued commands are kept.
void FakePeer::releasePolls() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    ++releaseGeneration_;
    changed_.notify_all();
}

void FakePeer::dropConnections() {
    // Waiting polls are released first, so that none goes on waiting for a command on a connection
    // that is about to close. The server is then called through a copied pointer, outside the
    // lock; server_ stays set, so running() remains true.
    releasePolls();
    android::sp<android::BinderServer> server;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        server = server_;
    }
    if (server != nullptr)
        server->dropConnections();
}

bool FakePeer::running() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return server_ != nullptr;
}

size_t FakePeer::connectionCount() const {
    android::sp<android::BinderServer> server;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        server = server_;
    }
    return server != nullptr ? server->connectionCount() : 0;
}

void FakePeer::setReply(uint32_t code, const Parcel& reply) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // Stays in force for every later request with this code until it is replaced or cleared. A
    // handler for the same code takes precedence.
    canned_[code] = reply;
}

void FakePeer::setHandler(uint32_t code, PeerHandler handler) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    handlers_[code] = std::move(handler);
}

// Returns the code to its default reply. The observer, the recorded requests and the queued
// commands are not touched.
void FakePeer::clearScript(uint32_t code) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    handlers_.erase(code);
    canned_.erase(code);
    drops_.erase(code);
}

void FakePeer::setObserver(std::function<void(const PeerRequest&)> observer) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    observer_ = std::move(observer);
}

void FakePeer::dropNext(uint32_t code, int count) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // Counts add up: two calls with 2 drop the next four requests. Once they are used up, a
    // handler or canned reply for the code takes effect again.
    drops_[code] += count;
}

// Defines the setters for values that defaultReply reads under the same mutex. A new value shows
// from the next default reply on, but not while a handler or canned reply covers the code.
#define VD_PEER_SETTER(name, type, member)     \
    void FakePeer::name(type value) {          \
        vd::LockGuard<vd::Mutex> lock(mutex_); \
        member = value;                        \
    }
VD_PEER_SETTER(setState, int, state_)
VD_PEER_SETTER(setSDcardPresent, int, sdcardPresent_)
VD_PEER_SETTER(setSDcardPath, const std::string&, sdcardPath_)
VD_PEER_SETTER(setTarvikVersion, const std::string&, tarvikVersion_)
VD_PEER_SETTER(setUserValidToDeploy, int, userValidToDeploy_)
VD_PEER_SETTER(setDeleteLogsParam, int, deleteLogsParam_)
VD_PEER_SETTER(setOrgOwnedDevice, const std::string&, orgOwnedDevice_)
VD_PEER_SETTER(setSecurePassword, const std::string&, securePassword_)
VD_PEER_SETTER(setCopeModeUserID, const std::string&, copeModeUserID_)
VD_PEER_SETTER(setBackupNowKeepACopy, const std::string&, backupNowKeepACopy_)
#undef VD_PEER_SETTER

void FakePeer::setConfig(const std::string& document) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    config_ = document;
    // The flag tells an empty document that was set on purpose from none at all. Once it is set,
    // receiveConfig no longer returns what the daemon sent last.
    configSet_ = true;
}

void FakePeer::queueCommand(const std::string& text) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    commands_.push_back(text);
    // All waiters are woken because polls and waitForRequest share changed_; waking a single
    // thread could pick one that has no use for the command.
    changed_.notify_all();
}

size_t FakePeer::pendingCommands() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return commands_.size();
}

std::vector<PeerRequest> FakePeer::requests() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return requests_;
}

std::vector<PeerRequest> FakePeer::requests(uint32_t code) const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::vector<PeerRequest> out;
    for (const PeerRequest& r : requests_) {
        if (r.code == code)
            out.push_back(r);
    }
    return out;
}

PeerRequest FakePeer::request(uint32_t code, size_t index) const {
    std::vector<PeerRequest> matching = requests(code);
    // An index past the end gives an empty request instead of a failure, so a test should check
    // count or wait for the request first.
    return index < matching.size() ? matching[index] : PeerRequest();
}

PeerRequest FakePeer::lastRequest(uint32_t code) const {
    std::vector<PeerRequest> matching = requests(code);
    return matching.empty() ? PeerRequest() : matching.back();
}

size_t FakePeer::count(uint32_t code) const {
    return requests(code).size();
}

// Waits for a total, not for new arrivals: with three matching requests recorded, waiting for one
// more takes a count of 4. clearRequests starts the total again at zero.
bool FakePeer::waitForRequest(uint32_t code, size_t count,
                              std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (;;) {
        size_t seen = 0;
        for (const PeerRequest& r : requests_)
            seen += r.code == code ? 1 : 0;
        if (seen >= count)
            return true;
        // The clock is checked as well, so a wait that ends early goes round again. The last count
        // catches a request that was recorded just as the time ran out.
        if (changed_.wait_until(mutex_, deadline) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            seen = 0;
            for (const PeerRequest& r : requests_)
                seen += r.code == code ? 1 : 0;
            return seen >= count;
        }
    }
}

void FakePeer::clearRequests() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    requests_.clear();
}

// The reply is chosen under the lock but produced after it is released. A handler may therefore
// call the peer's own methods, and a slow one does not hold up other requests.
status_t FakePeer::handle(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    PeerRequest request;
    request.code = code;
    request.flags = flags;
    request.data.assign(data.data(), data.data() + data.dataSize());

    bool drop = false;
    PeerHandler handler;
    bool haveCanned = false;
    Parcel canned;
    unsigned generation;
    std::function<void(const PeerRequest&)> observer;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        // The observer is copied and called without the lock, so it may use the peer itself. It
        // runs before the request is recorded, so waitForRequest cannot report a request whose
        // observer is still at work.
        observer = observer_;
    }
    if (observer)
        observer(request);
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        // Read in the same locked step that records the request. A test that has seen the poll and
        // then calls releasePolls is sure to end it; if poll read the number itself, it could pick
        // up the new value and keep waiting.
        generation = releaseGeneration_;
        requests_.push_back(request);
        changed_.notify_all();
        auto d = drops_.find(code);
        if (d != drops_.end() && d->second > 0) {
            drop = true;
            if (--d->second == 0)
                drops_.erase(d);
        } else if (handlers_.count(code) != 0) {
            handler = handlers_[code];
        } else if (canned_.count(code) != 0) {
            canned = canned_[code];
            haveCanned = true;
        }
    }
    if (drop)
        return android::DEAD_OBJECT;  // closes the connection unanswered
    if (handler) {
        // The handler decides on the whole outcome: it can close the connection by asking for a
        // drop, or return a status of its own with the parcel.
        PeerReply answer = handler(request);
        if (answer.drop)
            return android::DEAD_OBJECT;
        *reply = std::move(answer.parcel);
        return answer.status;
    }
    if (haveCanned) {
        *reply = canned;
        return OK;
    }
    return defaultReply(request, generation, reply);
}

status_t FakePeer::poll(unsigned generation, Parcel* reply) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    while (commands_.empty() && running_ && generation == releaseGeneration_)
        changed_.wait(mutex_);
    // The release is checked before the queue is used, so a poll that was released leaves any
    // command in place for the next one.
    if (!running_ || generation != releaseGeneration_)
        return android::DEAD_OBJECT;
    // A caller that has gone away must not take the command with it.
    if (!android::BinderServer::callerConnected())
        return android::DEAD_OBJECT;
    *reply = reply::narrow(commands_.front());
    commands_.pop_front();
    return OK;
}

status_t FakePeer::defaultReply(const PeerRequest& request, unsigned generation, Parcel* out) {
    RequestReader reader(request);
    if (!reader.tokenOk()) {
        *out = reply::exception(android::EX_SECURITY, "bad interface token");
        // The transaction itself succeeds here; the refusal travels inside the reply as an
        // exception.
        return OK;
    }
    // Handled before the lock below is taken, because poll locks the mutex itself and may wait for
    // a long time.
    if (request.code == vdcode::waitForResponse)
        return poll(generation, out);

    vd::LockGuard<vd::Mutex> lock(mutex_);
    switch (request.code) {
        case vdcode::sendConfig:
            // Kept so that receiveConfig can hand the daemon its own document back until a test
            // calls setConfig.
            lastSentConfig_ = reader.charArray();
            *out = reply::ok();
            break;
        case vdcode::receiveConfig:
            *out = reply::narrow(configSet_ ? config_ : lastSentConfig_);
            break;
        case vdcode::getState:
            *out = reply::int32(state_);
            break;
        case vdcode::isSDcardPresent:
            *out = reply::int32(sdcardPresent_);
            break;
        case vdcode::isUserValidToDeploy:
            *out = reply::int32(userValidToDeploy_);
            break;
        case vdcode::getDeleteLogsParam:
            *out = reply::int32(deleteLogsParam_);
            break;
        // These have no setter; a test that needs another value scripts the code with setReply or
        // setHandler.
        case vdcode::bluetoothIsEnabled:
        case vdcode::bluetoothIsDiscoverable:
        case vdcode::bluetoothIsConnected:
        case vdcode::ambientLight:
        case vdcode::wanSignalStrength:
            *out = reply::int32(0);
            break;
        case vdcode::getSDcardPath:
            *out = reply::statusNarrow(sdcardPath_);
            break;
        case vdcode::getTarvikVersion:
            *out = reply::statusNarrow(tarvikVersion_);
            break;
        case vdcode::isOrgOwnedDevice:
            *out = reply::statusNarrow(orgOwnedDevice_);
            break;
        case vdcode::returnSecurePassword:
            *out = reply::statusNarrow(securePassword_);
            break;
        case vdcode::getCopeModeUserID:
            *out = reply::statusNarrow(copeModeUserID_);
            break;
        case vdcode::isBackupNowKeepACopy:
            *out = reply::statusNarrow(backupNowKeepACopy_);
            break;
        case vdcode::serialNumber:
        case vdcode::modelNumber:
        case vdcode::bspNumber:
        case vdcode::dhcp:
        case vdcode::gateway:
        case vdcode::getDefaultDirPath:
        case vdcode::getQcMetaIdVersion:
        case vdcode::returnForegroundAppName:
        case vdcode::isUSBDisallowEnabled:
            *out = reply::statusNarrow("");
            break;
        case vdcode::wifiSignalStrength:
        case vdcode::deleteZqLogs:
            *out = reply::statusInt(0);
            break;
        case vdcode::foregroundApplication:
            *out = reply::statusMulti({});
            break;
        case vdcode::getCpuTemp:
            *out = reply::statusVector({}, 0);
            break;
        // Acknowledged without any effect on the peer's state. The arguments remain in the
        // recorded requests, where a test can read them.
        case vdcode::sendState:
        case vdcode::sendVersion:
        case vdcode::sendConfigErrorMessage:
        case vdcode::enableNotification:
        case vdcode::startBTSnoop:
        case vdcode::stopBTSnoop:
        case vdcode::setTraceLevel:
        case vdcode::isBTSnooplogConfigChanged:
        case vdcode::stopAmbientLight:
        case vdcode::updateValidUserStatus:
        case vdcode::setQcMetaIdVersion:
        case vdcode::resetToDefault:
        case vdcode::updateZqBugreportStatus:
        case vdcode::getAppNameFromPackageName:
        case vdcode::updateResetToDefaultStatus:
        case vdcode::updateDeleteLogsStatus:
        case vdcode::updateBackupLogStatus:
        case vdcode::updateDeployConfigStatus:
        case vdcode::getNetworkOperator:
        case vdcode::getNetworkType:
            *out = reply::ok();
            break;
        default:
            // An unlisted code fails as a transaction and gets no reply parcel, unlike a bad
            // token.
            return android::UNKNOWN_TRANSACTION;
    }
    return OK;
}

}  // namespace vdtest
