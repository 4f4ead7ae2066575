// The controlling service's binder interface, as the daemon sees it.
//
// The daemon is a pure client: it looks the service up per operation
// (getInterface), makes one synchronous transaction and drops the proxy.
// The wire layout of every operation is fixed by Bpvd_service. What the
// daemon relies on from the service is listed in service/README.md.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

#include <binder/IBinder.h>
#include <binder/IInterface.h>
#include <utils/String16.h>
#include <utils/StrongPointer.h>

class Ivd_service : public android::IInterface {
  public:
    // "com.zentrik.vd.Ivd_service": the interface descriptor and the name
    // the service is registered under.
    static const android::String16 descriptor;
    virtual const android::String16& getInterfaceDescriptor() const;
    static android::sp<Ivd_service> asInterface(const android::sp<android::IBinder>& binder);
    // Fresh lookup every call; null when the service cannot be reached, with
    // the line that says why in `failure` when it is given.
    static android::sp<Ivd_service> getInterface(const char** failure = nullptr);

    // The 51 operations, in slot order.
    virtual std::string waitForResponse() = 0;
    virtual int sendConfig(const char* text) = 0;
    virtual std::string receiveConfig() = 0;
    virtual int sendState(int state) = 0;
    virtual int sendVersion(const char* name, const char* version) = 0;
    virtual int sendConfigErrorMessage(const char* text) = 0;
    virtual int enableNotification(bool enable) = 0;
    virtual int getState() = 0;
    virtual int startBTSnoop() = 0;
    virtual int stopBTSnoop() = 0;
    virtual int setTraceLevel(int level) = 0;
    virtual int isBTSnooplogConfigChanged(bool changed) = 0;
    virtual int bluetoothIsEnabled() = 0;
    virtual int bluetoothIsDiscoverable() = 0;
    virtual int bluetoothIsConnected() = 0;
    virtual int ambientLight() = 0;
    virtual void stopAmbientLight() = 0;
    virtual int wanSignalStrength(int& value) = 0;
    // Stores at most `count` strings into `values`.
    virtual int foregroundApplication(std::string* values, size_t count) = 0;
    virtual int serialNumber(std::string& value) = 0;
    virtual int modelNumber(std::string& value) = 0;
    virtual int bspNumber(std::string& value) = 0;
    virtual int wifiSignalStrength(int& value) = 0;
    virtual int dhcp(std::string& value) = 0;
    virtual int gateway(std::string& value) = 0;
    virtual int getDefaultDirPath(std::string& value) = 0;
    virtual int isSDcardPresent() = 0;
    virtual int getSDcardPath(std::string& value) = 0;
    virtual int getTarvikVersion(std::string& value) = 0;
    virtual int isUserValidToDeploy() = 0;
    virtual int updateValidUserStatus(bool valid) = 0;
    virtual int getQcMetaIdVersion(std::string& value) = 0;
    virtual int setQcMetaIdVersion(const char* value) = 0;
    virtual int resetToDefault() = 0;
    virtual int deleteZqLogs(int& value) = 0;
    virtual int getDeleteLogsParam() = 0;
    virtual void updateZqBugreportStatus(int status, const std::string& result,
                                         const std::string& code) = 0;
    virtual int getAppNameFromPackageName(const char* packageName) = 0;
    virtual int returnForegroundAppName(std::string& value) = 0;
    virtual int isOrgOwnedDevice(std::string& value) = 0;
    virtual int isUSBDisallowEnabled(std::string& value) = 0;
    virtual void updateResetToDefaultStatus(bool done) = 0;
    virtual void updateDeleteLogsStatus(int status) = 0;
    virtual int returnSecurePassword(std::string& value) = 0;
    virtual void updateBackupLogStatus(int status, const std::string& result,
                                       const std::string& detail) = 0;
    virtual int getCopeModeUserID(std::string& value) = 0;
    virtual void updateDeployConfigStatus(int status, const std::string& text) = 0;
    virtual int isBackupNowKeepACopy(std::string& value) = 0;
    virtual int getCpuTemp(std::vector<std::string>& values, int which) = 0;
    virtual int getNetworkOperator(std::string& text) = 0;
    virtual int getNetworkType(std::string& text) = 0;
};
