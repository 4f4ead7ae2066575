// The client proxy of Ivd_service: one synchronous transaction per operation
// on the remote binder, which is its only state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include <binder/IInterface.h>
#include <binder/Parcel.h>

#include "service/Ivd_service.h"

class Bpvd_service : public android::BpInterface<Ivd_service> {
  public:
    explicit Bpvd_service(const android::sp<android::IBinder>& impl);

    std::string waitForResponse() override;
    int sendConfig(const char* text) override;
    std::string receiveConfig() override;
    int sendState(int state) override;
    int sendVersion(const char* name, const char* version) override;
    int sendConfigErrorMessage(const char* text) override;
    int enableNotification(bool enable) override;
    int getState() override;
    int startBTSnoop() override;
    int stopBTSnoop() override;
    int setTraceLevel(int level) override;
    int isBTSnooplogConfigChanged(bool changed) override;
    int bluetoothIsEnabled() override;
    int bluetoothIsDiscoverable() override;
    int bluetoothIsConnected() override;
    int ambientLight() override;
    void stopAmbientLight() override;
    int wanSignalStrength(int& value) override;
    int foregroundApplication(std::string* values, size_t count) override;
    int serialNumber(std::string& value) override;
    int modelNumber(std::string& value) override;
    int bspNumber(std::string& value) override;
    int wifiSignalStrength(int& value) override;
    int dhcp(std::string& value) override;
    int gateway(std::string& value) override;
    int getDefaultDirPath(std::string& value) override;
    int isSDcardPresent() override;
    int getSDcardPath(std::string& value) override;
    int getTarvikVersion(std::string& value) override;
    int isUserValidToDeploy() override;
    int updateValidUserStatus(bool valid) override;
    int getQcMetaIdVersion(std::string& value) override;
    int setQcMetaIdVersion(const char* value) override;
    int resetToDefault() override;
    int deleteZqLogs(int& value) override;
    int getDeleteLogsParam() override;
    void updateZqBugreportStatus(int status, const std::string& result,
                                 const std::string& code) override;
    int getAppNameFromPackageName(const char* packageName) override;
    int returnForegroundAppName(std::string& value) override;
    int isOrgOwnedDevice(std::string& value) override;
    int isUSBDisallowEnabled(std::string& value) override;
    void updateResetToDefaultStatus(bool done) override;
    void updateDeleteLogsStatus(int status) override;
    int returnSecurePassword(std::string& value) override;
    void updateBackupLogStatus(int status, const std::string& result,
                               const std::string& detail) override;
    int getCopeModeUserID(std::string& value) override;
    void updateDeployConfigStatus(int status, const std::string& text) override;
    int isBackupNowKeepACopy(std::string& value) override;
    int getCpuTemp(std::vector<std::string>& values, int which) override;
    int getNetworkOperator(std::string& text) override;
    int getNetworkType(std::string& text) override;

    // Request and reply routines.

    // A char-array string: int32 n (the bytes before the terminator), then
    // each byte zero-extended to a 32-bit word. Null is sent as "".
    static void writeString(android::Parcel& data, const char* text);
    // A narrow string after an exception header: the text up to its first
    // zero byte; empty for a length outside 1..2147483646 or longer than
    // what remains.
    static std::string getString(const android::Parcel& reply);
    // S+N: exception header, status word, a skipped int32, a narrow string
    // into `value`. 0, or -1 with `value` untouched.
    static int getString(const android::Parcel& reply, std::string& value);
    // S+I: exception header, status word, a skipped int32, an int32 into
    // `value`. 0, or -1 with `value` untouched.
    static int getInt(const android::Parcel& reply, int& value);
    // S+M: exception header, status word, a count, then that many narrow
    // strings, of which at most `capacity` are stored into `values`.
    static int getMultString(const android::Parcel& reply, std::string* values, size_t capacity);
    // A narrow string with every one of its n bytes (zero bytes included).
    static std::string readString(const android::Parcel& reply);
    // S+V up to its list: exception header, status word, a count of at most
    // 100, that many UTF-16 strings. 0, or -1 (`values` emptied on a bad count,
    // untouched before).
    static int readStringVector(const android::Parcel& reply, std::vector<std::string>& values);
    // One UTF-16 string element, as UTF-8.
    static std::string readStringVector_V2(const android::Parcel& reply);

  private:
    // The debug line printed before a transaction.
    enum class DebugLine { Enabled, Discoverable, Connected };

    // Prints the debug line and writes the interface token.
    void begin(android::Parcel& data, uint32_t code, DebugLine line = DebugLine::Enabled) const;
    android::status_t transact(uint32_t code, const android::Parcel& data,
                               android::Parcel& reply) const;

    // Shapes shared by many operations.
    int callH(uint32_t code, DebugLine line = DebugLine::Enabled);
    int callIntH(uint32_t code, int32_t value, DebugLine line = DebugLine::Enabled);
    int callTextH(uint32_t code, const char* text);
    int callHI(uint32_t code, DebugLine line = DebugLine::Enabled, int failure = -1);
    std::string callHN(uint32_t code);
    int callSN(uint32_t code, std::string& value);
    int callSI(uint32_t code, int& value);
};
