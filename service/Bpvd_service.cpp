// The 51 operations of the client proxy. Each builds its request (interface
// token, then its fields), makes one transaction with flags 0 and reads its
// reply shape; only getCpuTemp looks at the transaction's own status.
#include "service/Bpvd_service.h"

#include <stdint.h>

#include "logging/vlog.h"
#include "service/transaction_codes.h"

using android::Parcel;
using android::status_t;
using android::String16;

namespace {

// The exception header of an H, H+I or H+N reply; true on success.
bool headerGood(const Parcel& reply) {
    // All operations but getCpuTemp drop the transaction's status, so a call that died has to be
    // caught here: its empty reply must read as a nonzero code.
    int32_t code = reply.readExceptionCode();
    if (code != 0) {
        // Printed at debug level, so with the debug flag off an exception on this path shows only
        // in the caller's result. The status-carrying replies log theirs as errors in the codec.
        VLOGD("vd_service got an exception %i", code);
        return false;
    }
    return true;
}

// Folds every exception code into -1; which exception it was goes to the debug line alone.
int headerResult(const Parcel& reply) {
    return headerGood(reply) ? 0 : -1;
}

}  // namespace

Bpvd_service::Bpvd_service(const android::sp<android::IBinder>& impl)
    : android::BpInterface<Ivd_service>(impl) {}

// `code` is only printed here. The transaction takes its own copy of the code, so a caller must
// pass the same constant to both or the log names the wrong operation.
void Bpvd_service::begin(Parcel& data, uint32_t code, DebugLine line) const {
    // The choice of line changes the log text only; the request bytes are the same for all three.
    switch (line) {
        case DebugLine::Enabled:
            VLOGD("Ivd_service transaction enabled: %i", code);
            break;
        case DebugLine::Discoverable:
            VLOGD("Ivd_service transaction discoveable: %i", code);
            break;
        case DebugLine::Connected:
            VLOGD("Ivd_service transaction connected: %i", code);
            break;
    }
    // The token has to come before any field, because a Parcel is read back in the order it was
    // written and the peer expects the token first.
    data.writeInterfaceToken(getInterfaceDescriptor());
}

// Flags 0 makes the call two-way: the thread blocks until the peer has replied or the transaction
// has failed. A one-way call would come back with an empty reply, which the readers take as a
// failure.
status_t Bpvd_service::transact(uint32_t code, const Parcel& data, Parcel& reply) const {
    return remote()->transact(code, data, &reply, 0);
}

int Bpvd_service::callH(uint32_t code, DebugLine line) {
    Parcel data, reply;
    begin(data, code, line);
    // The status returned is dropped here and in the other shared shapes; a failed transaction
    // shows through the reply header instead.
    transact(code, data, reply);
    return headerResult(reply);
}

// Flags also travel this way, turned into 1 or 0 by the caller.
int Bpvd_service::callIntH(uint32_t code, int32_t value, DebugLine line) {
    Parcel data, reply;
    begin(data, code, line);
    data.writeInt32(value);
    transact(code, data, reply);
    return headerResult(reply);
}

// The text "ab" becomes the words 2, 'a', 'b', which is 12 bytes after the token. A null text goes
// out as the single word 0.
int Bpvd_service::callTextH(uint32_t code, const char* text) {
    Parcel data, reply;
    begin(data, code);
    writeString(data, text);
    transact(code, data, reply);
    return headerResult(reply);
}

// `failure` stands in for the value, so it should be a number the peer does not send as a real
// answer. With the default, a reply of -1 and a failed call look the same.
int Bpvd_service::callHI(uint32_t code, DebugLine line, int failure) {
    Parcel data, reply;
    begin(data, code, line);
    transact(code, data, reply);
    if (!headerGood(reply))
        return failure;
    return reply.readInt32();
}

// "Error" means the header was bad. A good header followed by an unusable length gives an empty
// string instead, so the two cases can be told apart.
std::string Bpvd_service::callHN(uint32_t code) {
    Parcel data, reply;
    begin(data, code);
    transact(code, data, reply);
    if (!headerGood(reply))
        return "Error";
    return getString(reply);
}

// Returns -1 with `value` untouched on a bad header or status word. A bad string length after a
// good status still returns 0, with `value` emptied.
int Bpvd_service::callSN(uint32_t code, std::string& value) {
    Parcel data, reply;
    begin(data, code);
    data.writeInt32(1);
    transact(code, data, reply);
    return getString(reply, value);
}

// `value` is written only once the header and status word are good, so a caller may preset a
// default.
int Bpvd_service::callSI(uint32_t code, int& value) {
    Parcel data, reply;
    begin(data, code);
    data.writeInt32(1);
    transact(code, data, reply);
    return getInt(reply, value);
}

// Holds the calling thread for as long as the peer keeps the reply back; no timeout is set here.
std::string Bpvd_service::waitForResponse() {
    return callHN(vdcode::waitForResponse);
}

int Bpvd_service::sendConfig(const char* text) {
    return callTextH(vdcode::sendConfig, text);
}

std::string Bpvd_service::receiveConfig() {
    return callHN(vdcode::receiveConfig);
}

int Bpvd_service::sendState(int state) {
    return callIntH(vdcode::sendState, state);
}

// The two strings follow each other without a separator, as each carries its own length: "ab" and
// "c" become the words 2, 'a', 'b', 1, 'c'. Swapping the writes would swap the fields for the
// peer.
int Bpvd_service::sendVersion(const char* name, const char* version) {
    Parcel data, reply;
    begin(data, vdcode::sendVersion);
    writeString(data, name);
    writeString(data, version);
    transact(vdcode::sendVersion, data, reply);
    return headerResult(reply);
}

int Bpvd_service::sendConfigErrorMessage(const char* text) {
    return callTextH(vdcode::sendConfigErrorMessage, text);
}

int Bpvd_service::enableNotification(bool enable) {
    return callIntH(vdcode::enableNotification, enable ? 1 : 0);
}

// Takes the same steps as callHI, spelled out so that the value read can be printed before it is
// returned.
int Bpvd_service::getState() {
    Parcel data, reply;
    begin(data, vdcode::getState);
    transact(vdcode::getState, data, reply);
    if (!headerGood(reply))
        return -1;
    int value = reply.readInt32();
    VLOGD("Ivd_service transaction called get state and value is : %d", value);
    return value;
}

int Bpvd_service::startBTSnoop() {
    return callH(vdcode::startBTSnoop);
}

int Bpvd_service::stopBTSnoop() {
    return callH(vdcode::stopBTSnoop);
}

// Writes the token itself instead of calling begin, because its debug line carries the level as
// well as the code.
int Bpvd_service::setTraceLevel(int level) {
    Parcel data, reply;
    VLOGD("Ivd_service transaction enabled: %i and %i", vdcode::setTraceLevel, level);
    data.writeInterfaceToken(getInterfaceDescriptor());
    data.writeInt32(level);
    transact(vdcode::setTraceLevel, data, reply);
    return headerResult(reply);
}

int Bpvd_service::isBTSnooplogConfigChanged(bool changed) {
    return callIntH(vdcode::isBTSnooplogConfigChanged, changed ? 1 : 0);
}

// Hands back the peer's integer as it is, or -1 on failure. A plain truth test would therefore
// take a failed call for "enabled".
int Bpvd_service::bluetoothIsEnabled() {
    return callHI(vdcode::bluetoothIsEnabled);
}

int Bpvd_service::bluetoothIsDiscoverable() {
    return callHI(vdcode::bluetoothIsDiscoverable, DebugLine::Discoverable);
}

int Bpvd_service::bluetoothIsConnected() {
    return callHI(vdcode::bluetoothIsConnected, DebugLine::Connected);
}

// Failure is INT32_MIN here, not the usual -1, so callers must compare with that value.
int Bpvd_service::ambientLight() {
    return callHI(vdcode::ambientLight, DebugLine::Connected, INT32_MIN);
}

void Bpvd_service::stopAmbientLight() {
    callH(vdcode::stopAmbientLight, DebugLine::Connected);
}

// This reply has no status word between header and value, so callSI, which expects one, cannot
// read it.
int Bpvd_service::wanSignalStrength(int& value) {
    Parcel data, reply;
    begin(data, vdcode::wanSignalStrength);
    data.writeInt32(1);
    transact(vdcode::wanSignalStrength, data, reply);
    if (!headerGood(reply))
        return -1;
    // Stored before it is judged: a reply of -1 overwrites `value` and fails, while an exception
    // leaves `value` as it was.
    value = reply.readInt32();
    VLOGD("vd_service::wanSignalStrength::value == %d", value);
    return value == -1 ? -1 : 0;
}

// `values` must have room for `count` strings. A result of 0 does not say how many were stored, so
// preset the array to recognise the unused slots.
int Bpvd_service::foregroundApplication(std::string* values, size_t count) {
    Parcel data, reply;
    begin(data, vdcode::foregroundApplication);
    // The field is 2 whatever `count` is; `count` only limits how many names are stored from the
    // reply.
    data.writeInt32(2);
    transact(vdcode::foregroundApplication, data, reply);
    return getMultString(reply, values, count);
}

int Bpvd_service::serialNumber(std::string& value) {
    return callSN(vdcode::serialNumber, value);
}

int Bpvd_service::modelNumber(std::string& value) {
    return callSN(vdcode::modelNumber, value);
}

int Bpvd_service::bspNumber(std::string& value) {
    return callSN(vdcode::bspNumber, value);
}

int Bpvd_service::wifiSignalStrength(int& value) {
    return callSI(vdcode::wifiSignalStrength, value);
}

int Bpvd_service::dhcp(std::string& value) {
    return callSN(vdcode::dhcp, value);
}

int Bpvd_service::gateway(std::string& value) {
    return callSN(vdcode::gateway, value);
}

int Bpvd_service::getDefaultDirPath(std::string& value) {
    return callSN(vdcode::getDefaultDirPath, value);
}

int Bpvd_service::isSDcardPresent() {
    return callHI(vdcode::isSDcardPresent);
}

int Bpvd_service::getSDcardPath(std::string& value) {
    return callSN(vdcode::getSDcardPath, value);
}

int Bpvd_service::getTarvikVersion(std::string& value) {
    return callSN(vdcode::getTarvikVersion, value);
}

int Bpvd_service::isUserValidToDeploy() {
    return callHI(vdcode::isUserValidToDeploy);
}

int Bpvd_service::updateValidUserStatus(bool valid) {
    return callIntH(vdcode::updateValidUserStatus, valid ? 1 : 0);
}

int Bpvd_service::getQcMetaIdVersion(std::string& value) {
    return callSN(vdcode::getQcMetaIdVersion, value);
}

int Bpvd_service::setQcMetaIdVersion(const char* value) {
    return callTextH(vdcode::setQcMetaIdVersion, value);
}

int Bpvd_service::resetToDefault() {
    return callH(vdcode::resetToDefault);
}

// `value` is output only; the request carries the fixed 1 that callSI writes.
int Bpvd_service::deleteZqLogs(int& value) {
    return callSI(vdcode::deleteZqLogs, value);
}

int Bpvd_service::getDeleteLogsParam() {
    return callHI(vdcode::getDeleteLogsParam);
}

void Bpvd_service::updateZqBugreportStatus(int status, const std::string& result,
                                           const std::string& code) {
    Parcel data, reply;
    begin(data, vdcode::updateZqBugreportStatus);
    data.writeInt32(status);
    // These texts go as UTF-16 decoded from UTF-8, unlike the char-array strings, which carry raw
    // bytes. Passing c_str() ends the text at its first zero byte.
    data.writeString16(String16(result.c_str()));
    data.writeString16(String16(code.c_str()));
    transact(vdcode::updateZqBugreportStatus, data, reply);
    // Read only so that an exception reaches the debug line; the caller gets no result.
    headerGood(reply);
}

// The result is 0 even when the peer died, so it says nothing about delivery.
int Bpvd_service::getAppNameFromPackageName(const char* packageName) {
    Parcel data, reply;
    begin(data, vdcode::getAppNameFromPackageName);
    writeString(data, packageName);
    transact(vdcode::getAppNameFromPackageName, data, reply);
    return 0;  // the reply is not read
}

int Bpvd_service::returnForegroundAppName(std::string& value) {
    return callSN(vdcode::returnForegroundAppName, value);
}

int Bpvd_service::isOrgOwnedDevice(std::string& value) {
    return callSN(vdcode::isOrgOwnedDevice, value);
}

int Bpvd_service::isUSBDisallowEnabled(std::string& value) {
    return callSN(vdcode::isUSBDisallowEnabled, value);
}

void Bpvd_service::updateResetToDefaultStatus(bool done) {
    callIntH(vdcode::updateResetToDefaultStatus, done ? 1 : 0);
}

void Bpvd_service::updateDeleteLogsStatus(int status) {
    callIntH(vdcode::updateDeleteLogsStatus, status, DebugLine::Connected);
}

int Bpvd_service::returnSecurePassword(std::string& value) {
    // The reply routine prints the password's length only, never the text.
    return callSN(vdcode::returnSecurePassword, value);
}

void Bpvd_service::updateBackupLogStatus(int status, const std::string& result,
                                         const std::string& detail) {
    Parcel data, reply;
    begin(data, vdcode::updateBackupLogStatus, DebugLine::Connected);
    data.writeInt32(status);
    data.writeString16(String16(result.c_str()));
    data.writeString16(String16(detail.c_str()));
    transact(vdcode::updateBackupLogStatus, data, reply);
    headerGood(reply);
}

int Bpvd_service::getCopeModeUserID(std::string& value) {
    return callSN(vdcode::getCopeModeUserID, value);
}

void Bpvd_service::updateDeployConfigStatus(int status, const std::string& text) {
    Parcel data, reply;
    begin(data, vdcode::updateDeployConfigStatus, DebugLine::Connected);
    data.writeInt32(status);
    data.writeString16(String16(text.c_str()));
    transact(vdcode::updateDeployConfigStatus, data, reply);
    headerGood(reply);
}

int Bpvd_service::isBackupNowKeepACopy(std::string& value) {
    return callSN(vdcode::isBackupNowKeepACopy, value);
}

// The one operation that checks the transaction status. It can fail in three places: the
// transaction, the header or status word, and the list count. Only a bad count empties `values`;
// the earlier failures leave it alone.
int Bpvd_service::getCpuTemp(std::vector<std::string>& values, int which) {
    Parcel data, reply;
    // The token is written without begin, so this operation prints no debug line before its
    // transaction.
    data.writeInterfaceToken(getInterfaceDescriptor());
    data.writeInt32(which);
    status_t status = transact(vdcode::getCpuTemp, data, reply);
    if (status != 0) {
        VLOGE("getCpuTemp transaction failed with status %d", status);
        return -1;
    }
    if (readStringVector(reply, values) != 0) {
        VLOGE("Failed to read string vector from reply.");
        return -1;
    }
    // The result is the int32 behind the list, so it can be read only after every string has been
    // consumed. A list of two strings followed by 3 returns 3.
    return reply.readInt32();
}

// `text` is input here: it is sent and stays unchanged whether the call succeeds or fails.
int Bpvd_service::getNetworkOperator(std::string& text) {
    Parcel data, reply;
    begin(data, vdcode::getNetworkOperator);
    data.writeString16(String16(text.c_str()));
    transact(vdcode::getNetworkOperator, data, reply);
    return headerResult(reply);
}

int Bpvd_service::getNetworkType(std::string& text) {
    Parcel data, reply;
    begin(data, vdcode::getNetworkType);
    data.writeString16(String16(text.c_str()));
    transact(vdcode::getNetworkType, data, reply);
    return headerResult(reply);
}
