// Temporary stand-ins for operations that other parts of the daemon provide.
//
// Each block names its owner and is deleted when the real implementation is
// merged. They follow the declared contracts closely enough for the
// configuration's tests to stay valid against the real ones.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "daemon/vlog.h"
#include "host/files.h"
#include "host/properties.h"
#include "modules/onetouch.h"
#include "service/Ivd_service.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_location.h"
#include "storage/system_helpers.h"
#include "watchers/work_profile.h"

// ---------------------------------------------------------------------------
// Owner: storage (system helpers).
// ---------------------------------------------------------------------------

int getprop(char* value, const char* key, const char* defaultValue) {
    // The buffer comes first here but second in property_get. It must hold PROPERTY_VALUE_MAX
    // bytes.
    return property_get(key, value, defaultValue);
}

int setprop(const char* key, const char* value) {
    return property_set(key, value);
}

// Returns the whole file as terminated text in an array the caller must release with delete[], or
// null when the file cannot be opened.
char* fileReader(const char* path) {
    FILE* f = host::fopen(path, "rb");
    if (f == nullptr)
        return nullptr;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    // ftell reports failure as -1; the result is then an empty text instead of a huge allocation.
    if (size < 0)
        size = 0;
    fseek(f, 0, SEEK_SET);
    char* text = new char[static_cast<size_t>(size) + 1];
    size_t got = fread(text, 1, static_cast<size_t>(size), f);
    // Terminated at the count really read, which can be smaller than the measured size.
    text[got] = '\0';
    fclose(f);
    return text;
}

bool isDebugBuildorDebugEnabled() {
    // The daemon's own debug switch wins, so the build property matters only while that switch is
    // off.
    if (debugSingleton::getInstance().debugLog.load())
        return true;
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.debuggable", value, "UNKNOWN");
    return strcmp(value, "1") == 0;
}

bool isDevicePellor() {
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.build.project", value, "UNKNOWN");
    return strcmp(value, "Pellor") == 0;
}

// True only for something that is not a directory and can be opened for reading; a file that
// exists but cannot be read counts as absent.
bool isFileExists(const std::string& path) {
    struct stat st;
    if (host::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    FILE* f = host::fopen(path.c_str(), "r");
    if (f == nullptr)
        return false;
    fclose(f);
    return true;
}

// Returns the start of the text up to and including the n-th delimiter, without counting one at
// index 0. For "/storage/1A2B-3C4D/x" the counted slashes are at 8 and 18, so n = 1 gives
// "/storage/" and n = 2 gives "/storage/1A2B-3C4D/". The delimiter is taken to be one character
// long.
std::string substrNthPlace(std::string text, std::string delimiter, int n) {
    if (n < 1)
        return text.substr(0, 1);
    if (text.empty())
        return "UNKNOWN";
    size_t from = 1;
    for (int found = 0;;) {
        size_t p = text.find(delimiter, from);
        // Fewer than n delimiters: callers get "UNKNOWN" and not a shorter prefix.
        if (p == std::string::npos)
            return "UNKNOWN";
        if (++found == n)
            return text.substr(0, p + 1);
        from = p + 1;
    }
}

// Cuts at the last space or comma below index `limit`, so that no word is split. "tcp port 80"
// with limit 10 looks at index 9, then finds the space at 8 and returns "tcp port". The result has
// at most limit - 1 characters; `limit` must be at least 1, or the subtraction wraps around.
std::string truncateFilter(const std::string& filter, unsigned long limit) {
    for (unsigned long i = limit - 1; i >= 1; --i) {
        // The bounds test comes first so that positions past the end of the filter are skipped,
        // not read.
        if (i < filter.size() && (filter[i] == ' ' || filter[i] == ','))
            return filter.substr(0, i);
    }
    VLOGE("Error::filter provided is not proper without any space or comma");
    return filter.substr(0, limit - 1);
}

bool copyFile(const std::string& source, const std::string& destination, std::string& error) {
    VLOGD("copyFile::sourcePath == %s, destination path == %s", source.c_str(),
          destination.c_str());
    FILE* in = host::fopen(source.c_str(), "rb");
    if (in == nullptr) {
        // errno is saved before logging, which may overwrite it.
        error = strerror(errno);
        VLOGE("Error: Could not open source file: error == %s ", error.c_str());
        return false;
    }
    FILE* out = host::fopen(destination.c_str(), "wb");
    if (out == nullptr) {
        error = strerror(errno);
        VLOGD("Error: Could not open destination file: error == %s ", error.c_str());
        // The source is already open at this point and has to be closed on this path too.
        fclose(in);
        return false;
    }
    char buffer[8192];
    size_t n;
    bool ok = true;
    while ((n = fread(buffer, 1, sizeof(buffer), in)) > 0) {
        if (fwrite(buffer, 1, n, out) != n) {
            ok = false;
            break;
        }
    }
    // fread returns 0 both at the end of the file and on a read error; only ferror tells them
    // apart.
    if (ferror(in))
        ok = false;
    fclose(in);
    // Closing flushes what is still buffered, so a full disk may show up only here. The call comes
    // first in the test so that the file is closed even after an earlier failure.
    if (fclose(out) != 0)
        ok = false;
    if (!ok) {
        error = strerror(errno);
        VLOGD("Error: Could not copy file contents to: %s", destination.c_str());
        return false;
    }
    error.clear();
    return true;
}

// ---------------------------------------------------------------------------
// Owner: storage (secure mode).
// ---------------------------------------------------------------------------

namespace {
// A property write that would not change the value is skipped: each write
// replaces a file.
void setIfChanged(const char* key, const char* value) {
    char current[PROPERTY_VALUE_MAX];
    property_get(key, current, "");
    if (strcmp(current, value) != 0)
        property_set(key, value);
}
}  // namespace

// More than a query: it can write both mode properties. A COPE property of "true" answers at once;
// otherwise the secure mode property decides, after the updates below.
bool isTarvikSecureModeEnabled() {
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.sys.vd.zq_cope_mode_prop", value, "UNKNOWN");
    if (strcmp(value, "true") == 0)
        return true;
    // COPE mode is asked of the service; without it the device is not in COPE mode.
    if (android_get_device_api_level() >= 35)
        setIfChanged("persist.sys.vd.secure_mode", "true");
    // Whatever else the property held, or if it was unset, it becomes "false" here.
    setIfChanged("persist.sys.vd.zq_cope_mode_prop", "false");
    property_get("persist.sys.vd.secure_mode", value, "UNKNOWN");
    return strcmp(value, "true") == 0;
}

// ---------------------------------------------------------------------------
// Owner: storage (storage location).
// ---------------------------------------------------------------------------

namespace {

// Creates each folder of the path from the top down. For "/sdcard/a/" it tries "/sdcard",
// "/sdcard/a" and "/sdcard/a/"; starting at 1 avoids an empty first part. Folders that exist
// already are no error, which also covers the repeat caused by the trailing slash.
int makeAll(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string part = path.substr(0, i);
            if (host::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return -1;
        }
    }
    return 0;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return host::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool startsWithRoot(const std::string& path) {
    // rfind with position 0 can match only at the very start, so this is a prefix test that does
    // not search the whole path.
    return path.rfind("/sdcard/", 0) == 0 || path.rfind("/storage/", 0) == 0;
}

const char* modeFolder(bool secure) {
    return secure ? vd::kSecureModeFolder : vd::kNormalModeFolder;
}

}  // namespace

// Finds the first card that can be written and puts its root, with a trailing slash, in `path`. On
// false, `path` may still have been changed to "/sdcard/", so only the return value tells whether
// a card was found.
bool isExternalSDCardPresentAndReturnPath(std::string& path) {
    DIR* dir = host::opendir("/storage/");
    if (dir == nullptr)
        return false;
    // Card volumes are named like 1A2B-3C4D: two groups of four hex digits. Static, so the
    // expression is compiled once.
    static const std::regex volume("^[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}$");
    bool found = false;
    while (struct dirent* e = readdir(dir)) {
        std::string full = std::string("/storage/") + e->d_name;
        if (!isDirectory(full))
            continue;
        struct stat st;
        // 060 is group read plus group write; both bits must be set.
        if (std::regex_match(e->d_name, volume) && host::stat(full.c_str(), &st) == 0 &&
            (st.st_mode & 060) == 060) {
            // The mode bits do not prove that the card accepts writes, for instance when it is
            // mounted read-only, so a file is created and removed again.
            std::string probe = full + "/test_writable_probe.txt";
            FILE* f = host::fopen(probe.c_str(), "w");
            if (f != nullptr) {
                fclose(f);
                host::remove(probe.c_str());
                path = full + "/";
                found = true;
                break;
            }
            VLOGI("isExternalSDCardPresentAndWritable::SD card found but not writable");
        }
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
            path = "/sdcard/";
    }
    closedir(dir);
    return found;
}

// Chooses the storage root and may, on the way, rewrite the stored path and create the mode's
// folder. Callers that need the stored path to agree with the choice have to read it afterwards.
std::string getDefaultDirectory() {
    bool secure = isTarvikSecureModeEnabled();
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.sys.vd.storage_path", value, "UNKNOWN");
    std::string root = value;
    // With no stored path the internal root is used, and neither the card nor the folders are
    // touched.
    if (root == "UNKNOWN")
        return "/sdcard/";
    std::string card;
    bool present = isExternalSDCardPresentAndReturnPath(card);
    // A stored path outside the two known roots is replaced for good, not just for this call.
    if (!startsWithRoot(root)) {
        property_set("persist.sys.vd.storage_path", "/sdcard/");
        root = "/sdcard/";
    }
    if (present) {
        char internal[PROPERTY_VALUE_MAX];
        property_get("persist.sys.vd.internal_sd", internal, "0");
        char state[PROPERTY_VALUE_MAX];
        property_get("vold.sdcard.state", state, "UNKNOWN");
        // A present card is passed over when internal storage is forced, or when secure mode is on
        // and the card is not encrypted. The choice is stored, so later readers of the property
        // see it.
        if (strcmp(internal, "true") == 0 || (secure && strcmp(state, "encrypted") != 0)) {
            root = "/sdcard/";
            property_set("persist.sys.vd.storage_path", "/sdcard/");
        } else if (startsWithRoot(card)) {
            std::string test = card + modeFolder(secure);
            makeAll(test);
            // The result of makeAll is not used; what counts is whether the folder exists now.
            // Only then is the card stored and returned.
            if (isDirectory(test)) {
                property_set("persist.sys.vd.storage_path", card.c_str());
                return card;
            }
        }
    }
    std::string test = std::string("/sdcard/") + modeFolder(secure);
    makeAll(test);
    if (isDirectory(test))
        return root;
    return "/sdcard/";
}

bool ensureDirectoryExists(const std::string& filePath) {
    // Everything after the last slash is taken as the file name, so "/sdcard/a/b.txt" needs
    // "/sdcard/a", and a path ending in a slash names the directory itself.
    size_t slash = filePath.rfind('/');
    if (slash == std::string::npos) {
        VLOGE("No directory in path: %s", filePath.c_str());
        return false;
    }
    std::string dir = filePath.substr(0, slash);
    struct stat st;
    if (host::stat(dir.c_str(), &st) != 0) {
        if (makeAll(dir) != 0 && errno != EEXIST) {
            VLOGE("Failed to create directory %s: %s", dir.c_str(), strerror(errno));
            return false;
        }
        return true;
    }
    // Something other than a directory has the name, so no file can be created below it.
    if (!S_ISDIR(st.st_mode)) {
        VLOGE("%s exists but is not a directory", dir.c_str());
        return false;
    }
    return true;
}

// Builds root, mode folder and module folder in that order, so QxdmModule gets a path ending in
// "qxdm/logs/". Each call resolves the root again, with the property writes and folder creation
// that may bring.
std::string returnCorrectedLogPath(std::string moduleName) {
    static const std::pair<const char*, const char*> kFolders[] = {
            {"ANRModule", "anr/"},
            {"BTSnoopLogModule", "btsnooplog/"},
            {"LTSModule", "TarvikLTS/"},
            {"QxdmModule", "qxdm/logs/"},
            {"RamoopsModule", "ramoops/"},
            {"RecoveryModule", "recovery/"},
            {"SnapshotModule", "snapshots/"},
            {"MemoryModule", "memory/"},
            {"TCPDumpModule", "tcpdump/"},
            {"TombstoneModule", "tombstone/"}};
    std::string root = getDefaultDirectory();
    bool secure = isTarvikSecureModeEnabled();
    std::string path = root + modeFolder(secure);
    for (const auto& folder : kFolders) {
        // Letter case is ignored. A module that is not in the list keeps the bare mode folder.
        if (strcasecmp(folder.first, moduleName.c_str()) == 0) {
            path += folder.second;
            break;
        }
    }
    return path;
}

bool isInternalSDcardLoggingEnabled() {
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.sys.vd.internal_sd", value, "0");
    // Only the exact text "true" counts; the default "0" makes an unset property mean off.
    return strcmp(value, "true") == 0;
}

// ---------------------------------------------------------------------------
// Owner: watchers (work-profile helpers).
// ---------------------------------------------------------------------------

int isPermissionGrantedToDeployConfig() {
    VLOGD("vestrad: isPermissionGrantedToDeployConfig()");
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (service == nullptr) {
        VLOGE("Failed to obtain a handle on vd_service");
        // -1 reports that the service could not be reached; otherwise the service's own answer is
        // passed on.
        return -1;
    }
    return service->isUserValidToDeploy();
}

bool copyConfigFileToSecurePath(std::string source) {
    // The secure folder is used whatever the current mode is; only the root depends on the storage
    // settings.
    std::string destination = getDefaultDirectory() + vd::kSecureModeFolder + vd::kConfigFileName;
    std::string error;
    bool copied = copyFile(trim(source), trim(destination), error);
    VLOGI("copyConfigFileToSecurePath::isCopied %d", copied ? 1 : 0);
    return true;
}
