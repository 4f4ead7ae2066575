/*
 * Decodes the requests of the Ivd_service interface and builds its replies. A transaction code is
 * looked up in one table that gives the operation's reply shape, and the `wire` builders write
 * such shapes into a fresh Parcel. On the request side, RequestFields checks the token in its
 * constructor and then hands out fields as they are asked for, so callers must read them in the
 * order they were written. Failures there are collected in one flag, so a caller can read a whole
 * request and test ok() once at the end.
 */
#include "control/common/binder_codec.h"

#include <utils/String16.h>
#include <utils/String8.h>

#include "service/Ivd_service.h"
#include "service/transaction_codes.h"

using android::OK;
using android::Parcel;

namespace vdcontrol {

// The table is built on the first call and lives until the program ends, so pointers that
// operationInfo returns into it stay valid.
const std::vector<OperationInfo>& operations() {
    using S = ReplyShape;
    static const std::vector<OperationInfo> table = {
            {vdcode::waitForResponse, "waitForResponse", S::HN},
            {vdcode::sendConfig, "sendConfig", S::H},
            {vdcode::receiveConfig, "receiveConfig", S::HN},
            {vdcode::sendState, "sendState", S::H},
            {vdcode::sendVersion, "sendVersion", S::H},
            {vdcode::sendConfigErrorMessage, "sendConfigErrorMessage", S::H},
            {vdcode::enableNotification, "enableNotification", S::H},
            {vdcode::getState, "getState", S::HI},
            {vdcode::startBTSnoop, "startBTSnoop", S::H},
            {vdcode::stopBTSnoop, "stopBTSnoop", S::H},
            {vdcode::setTraceLevel, "setTraceLevel", S::H},
            {vdcode::isBTSnooplogConfigChanged, "isBTSnooplogConfigChanged", S::H},
            {vdcode::bluetoothIsEnabled, "bluetoothIsEnabled", S::HI},
            {vdcode::bluetoothIsDiscoverable, "bluetoothIsDiscoverable", S::HI},
            {vdcode::bluetoothIsConnected, "bluetoothIsConnected", S::HI},
            {vdcode::ambientLight, "ambientLight", S::HI},
            {vdcode::stopAmbientLight, "stopAmbientLight", S::H},
            // The daemon reads the header and one int32: the H+I layout.
            {vdcode::wanSignalStrength, "wanSignalStrength", S::HI},
            {vdcode::foregroundApplication, "foregroundApplication", S::SM},
            {vdcode::serialNumber, "serialNumber", S::SN},
            {vdcode::modelNumber, "modelNumber", S::SN},
            {vdcode::bspNumber, "bspNumber", S::SN},
            {vdcode::wifiSignalStrength, "wifiSignalStrength", S::SI},
            {vdcode::dhcp, "dhcp", S::SN},
            {vdcode::gateway, "gateway", S::SN},
            {vdcode::getDefaultDirPath, "getDefaultDirPath", S::SN},
            {vdcode::isSDcardPresent, "isSDcardPresent", S::HI},
            {vdcode::getSDcardPath, "getSDcardPath", S::SN},
            {vdcode::getTarvikVersion, "getTarvikVersion", S::SN},
            {vdcode::isUserValidToDeploy, "isUserValidToDeploy", S::HI},
            {vdcode::updateValidUserStatus, "updateValidUserStatus", S::H},
            {vdcode::getQcMetaIdVersion, "getQcMetaIdVersion", S::SN},
            {vdcode::setQcMetaIdVersion, "setQcMetaIdVersion", S::H},
            {vdcode::resetToDefault, "resetToDefault", S::H},
            {vdcode::deleteZqLogs, "deleteZqLogs", S::SI},
            {vdcode::getDeleteLogsParam, "getDeleteLogsParam", S::HI},
            {vdcode::updateZqBugreportStatus, "updateZqBugreportStatus", S::H},
            {vdcode::getAppNameFromPackageName, "getAppNameFromPackageName", S::None},
            {vdcode::returnForegroundAppName, "returnForegroundAppName", S::SN},
            {vdcode::isOrgOwnedDevice, "isOrgOwnedDevice", S::SN},
            {vdcode::isUSBDisallowEnabled, "isUSBDisallowEnabled", S::SN},
            {vdcode::updateResetToDefaultStatus, "updateResetToDefaultStatus", S::H},
            {vdcode::updateDeleteLogsStatus, "updateDeleteLogsStatus", S::H},
            {vdcode::returnSecurePassword, "returnSecurePassword", S::SN},
            {vdcode::updateBackupLogStatus, "updateBackupLogStatus", S::H},
            {vdcode::getCopeModeUserID, "getCopeModeUserID", S::SN},
            {vdcode::updateDeployConfigStatus, "updateDeployConfigStatus", S::H},
            {vdcode::isBackupNowKeepACopy, "isBackupNowKeepACopy", S::SN},
            {vdcode::getCpuTemp, "getCpuTemp", S::SV},
            {vdcode::getNetworkOperator, "getNetworkOperator", S::H},
            {vdcode::getNetworkType, "getNetworkType", S::H},
    };
    return table;
}

const OperationInfo* operationInfo(uint32_t code) {
    for (const OperationInfo& info : operations()) {
        if (info.code == code)
            return &info;
    }
    return nullptr;
}

// Checking the token moves the Parcel to the first field, so this has to happen before any field
// is read. Only a reference to `data` is kept: the Parcel must outlive this object.
RequestFields::RequestFields(const Parcel& data)
    : data_(data), tokenOk_(data.enforceInterface(Ivd_service::descriptor)) {}

// The flag is never set back to true, so one failed read marks the whole request even if later
// fields fit.
int32_t RequestFields::int32() {
    int32_t value = 0;
    if (data_.readInt32(&value) != OK) {
        ok_ = false;
        return 0;
    }
    return value;
}

std::string RequestFields::charArray() {
    int32_t n = int32();
    // Each byte takes a 4-byte word, so a count above dataAvail() / 4 cannot be met. With count 5
    // and one word left, 5 > 1 fails before memory is reserved. The negative test comes first
    // because the cast would turn -1 into a huge size.
    if (n < 0 || static_cast<size_t>(n) > data_.dataAvail() / 4) {
        ok_ = false;
        return std::string();
    }
    std::string text;
    text.reserve(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // A word outside one byte marks the request bad but reading goes on, so the next field
        // still starts at the right place; 0x141 adds 0x41 to the text.
        int32_t word = int32();
        if (word < 0 || word > 255)
            ok_ = false;
        text.push_back(static_cast<char>(word & 0xFF));
    }
    return text;
}

std::string RequestFields::string16() {
    android::String16 text;
    if (data_.readString16(&text) != OK)
        ok_ = false;
    return android::String8(text).str();
}

namespace wire {

// Fills in the units by hand, since a conversion to UTF-16 would merge UTF-8 bytes. "abc" becomes
// the count 3 and 6 bytes, which writeInplace pads to 8; an empty text is the count 0 alone.
void writeNarrow(Parcel& parcel, const std::string& text) {
    parcel.writeInt32(static_cast<int32_t>(text.size()));
    if (text.empty())
        return;
    uint8_t* units = static_cast<uint8_t*>(parcel.writeInplace(2 * text.size()));
    if (units == nullptr)
        return;
    for (size_t i = 0; i < text.size(); ++i) {
        // Low byte first, high byte zero: the UTF-8 bytes C3 A9 go out as C3 00 A9 00.
        units[2 * i] = static_cast<uint8_t>(text[i]);
        units[2 * i + 1] = 0;
    }
}

// The common start of the success replies: a header saying that no exception was raised.
Parcel ok() {
    Parcel p;
    p.writeNoException();
    return p;
}

Parcel int32(int32_t value) {
    Parcel p = ok();
    p.writeInt32(value);
    return p;
}

Parcel narrow(const std::string& text) {
    Parcel p = ok();
    writeNarrow(p, text);
    return p;
}

// The 0 fills the word that the reader skips, in the place where statusMulti puts its count. The
// text is written even with a status other than 0.
Parcel statusNarrow(const std::string& text, int32_t status) {
    Parcel p = ok();
    p.writeInt32(status);
    p.writeInt32(0);
    writeNarrow(p, text);
    return p;
}

Parcel statusInt(int32_t value, int32_t status) {
    Parcel p = ok();
    p.writeInt32(status);
    p.writeInt32(0);
    p.writeInt32(value);
    return p;
}

Parcel statusMulti(const std::vector<std::string>& texts, int32_t status) {
    Parcel p = ok();
    p.writeInt32(status);
    p.writeInt32(static_cast<int32_t>(texts.size()));
    for (const std::string& text : texts)
        writeNarrow(p, text);
    return p;
}

Parcel statusVector(const std::vector<std::string>& texts, int32_t tail, int32_t status) {
    Parcel p = ok();
    p.writeInt32(status);
    p.writeInt32(static_cast<int32_t>(texts.size()));
    // These are true UTF-16 strings, so UTF-8 is converted: C3 A9 becomes one unit here and two in
    // writeNarrow.
    for (const std::string& text : texts)
        p.writeString16(android::String16(text.c_str(), text.size()));
    p.writeInt32(tail);
    return p;
}

// Starts from an empty Parcel and not from ok(), since the exception code takes the place of the
// no-exception header.
Parcel exception(int32_t code, const std::string& message) {
    Parcel p;
    p.writeException(code, android::String16(message.c_str(), message.size()));
    return p;
}

Parcel emptyAnswer(ReplyShape shape) {
    switch (shape) {
        case ReplyShape::H:
            return ok();
        case ReplyShape::HI:
            return int32(0);
        case ReplyShape::HN:
            return narrow("");
        case ReplyShape::SN:
            return statusNarrow("");
        case ReplyShape::SI:
            return statusInt(0);
        case ReplyShape::SM:
            return statusMulti({});
        case ReplyShape::SV:
            return statusVector({}, 0);
        // No header either: an operation of this shape gets a Parcel without data.
        case ReplyShape::None:
            break;
    }
    return Parcel();
}

}  // namespace wire

}  // namespace vdcontrol
