// Transaction codes of Ivd_service, one per operation (codes 9 to 17 and 45
// belong to no operation).
#pragma once

#include <stdint.h>

namespace vdcode {

// The numbers are what travels between proxy and service, so both ends have to agree: renumbering
// one side alone sends a call to another operation. No operation has code 0; the fake peer's
// request() returns that when there is no such request.
constexpr uint32_t waitForResponse = 1;
constexpr uint32_t sendConfig = 2;
constexpr uint32_t receiveConfig = 3;
constexpr uint32_t sendState = 4;
constexpr uint32_t sendVersion = 5;
constexpr uint32_t sendConfigErrorMessage = 6;
constexpr uint32_t enableNotification = 7;
constexpr uint32_t getState = 8;
// Values are written out one by one rather than counted up, so adding or removing an operation
// leaves the others' codes as they are.
constexpr uint32_t startBTSnoop = 18;
constexpr uint32_t stopBTSnoop = 19;
constexpr uint32_t setTraceLevel = 20;
constexpr uint32_t isBTSnooplogConfigChanged = 21;
constexpr uint32_t bluetoothIsEnabled = 22;
constexpr uint32_t bluetoothIsDiscoverable = 23;
constexpr uint32_t bluetoothIsConnected = 24;
constexpr uint32_t ambientLight = 25;
constexpr uint32_t stopAmbientLight = 26;
constexpr uint32_t wanSignalStrength = 27;
constexpr uint32_t foregroundApplication = 28;
constexpr uint32_t serialNumber = 29;
constexpr uint32_t modelNumber = 30;
constexpr uint32_t bspNumber = 31;
constexpr uint32_t wifiSignalStrength = 32;
constexpr uint32_t dhcp = 33;
constexpr uint32_t gateway = 34;
constexpr uint32_t getDefaultDirPath = 35;
constexpr uint32_t isSDcardPresent = 36;
constexpr uint32_t getSDcardPath = 37;
constexpr uint32_t getTarvikVersion = 38;
// The answer is handed on unchanged by isPermissionGrantedToDeployConfig, which uses -1 of its own
// for an unreachable service.
constexpr uint32_t isUserValidToDeploy = 39;
constexpr uint32_t updateValidUserStatus = 40;
constexpr uint32_t getQcMetaIdVersion = 41;
constexpr uint32_t setQcMetaIdVersion = 42;
constexpr uint32_t resetToDefault = 43;
constexpr uint32_t deleteZqLogs = 44;
// The number before this one has to stay free: a fake peer test sends it and expects
// UNKNOWN_TRANSACTION.
constexpr uint32_t getDeleteLogsParam = 46;
constexpr uint32_t updateZqBugreportStatus = 47;
constexpr uint32_t getAppNameFromPackageName = 48;
constexpr uint32_t returnForegroundAppName = 49;
constexpr uint32_t isOrgOwnedDevice = 50;
constexpr uint32_t isUSBDisallowEnabled = 51;
constexpr uint32_t updateResetToDefaultStatus = 52;
constexpr uint32_t updateDeleteLogsStatus = 53;
constexpr uint32_t returnSecurePassword = 54;
constexpr uint32_t updateBackupLogStatus = 55;
// The reply is text; getCopeModeWorkProfilePath takes it only as a decimal number.
constexpr uint32_t getCopeModeUserID = 56;
constexpr uint32_t updateDeployConfigStatus = 57;
constexpr uint32_t isBackupNowKeepACopy = 58;
constexpr uint32_t getCpuTemp = 59;
constexpr uint32_t getNetworkOperator = 60;
constexpr uint32_t getNetworkType = 61;

}  // namespace vdcode
