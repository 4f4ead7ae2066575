// Folder and file names shared by the whole daemon.
#pragma once

namespace vd {

// Internal shared storage, the default storage root.
constexpr const char kInternalRoot[] = "/sdcard/";
// Removable cards live directly below this folder.
constexpr const char kStorageFolder[] = "/storage/";
// Mode folders below a storage root.
constexpr const char kNormalModeFolder[] = "Tarvik/";
constexpr const char kSecureModeFolder[] =
        "Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
// Marks a path inside the app-scoped (secure) folder.
constexpr const char kScopedFolderMarker[] = "Android/data/com.zentrik.tarvik/";
// The primary configuration file.
constexpr const char kInternalConfigPath[] = "/sdcard/Tarvik/config.json";
constexpr const char kConfigFileName[] = "config.json";
// The plug-in folder.
constexpr const char kPluginFolder[] = "/system/lib64/";

}  // namespace vd
