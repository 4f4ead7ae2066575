#include "storage/storage_root.h"

#include <string.h>

#include <string>

#include "logging/vlog.h"
#include "storage/card_root.h"
#include "storage/card_scan.h"
#include "storage/checks.h"
#include "storage/directories.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"

namespace {

constexpr const char kStoragePathProp[] = "persist.sys.vd.storage_path";
constexpr const char kInternalSdProp[] = "persist.sys.vd.internal_sd";

void useInternalRoot(std::string& remembered) {
    remembered = vd::kInternalRoot;
    setprop(kStoragePathProp, vd::kInternalRoot);
}

// Every caller gets a root ending in "/", whatever was stored.
std::string asRoot(std::string root) {
    if (root.empty() || root.back() != '/')
        root += '/';
    return root;
}

// The card's root and whether one is present: from the service when it is
// reachable, from a scan of "/storage/" otherwise.
bool findCard(vd::ServiceAccess& access, std::string& cardPath) {
    android::sp<Ivd_service> service = access.serviceOrLog(nullptr);
    if (service == nullptr)
        return isExternalSDCardPresentAndReturnPath(cardPath);
    bool present = service->isSDcardPresent() != 0;
    service->getSDcardPath(cardPath);
    return present;
}

// Prepares the card's mode folder; true when the card can take the logs. The
// other mode's logs on the card are to go either way.
bool prepareCard(const std::string& cardRoot, bool secure, StorageRoot& resolved) {
    resolved.cleanRoots.push_back(cardRoot);
    std::string testFolder;
    if (secure) {
        testFolder = cardRoot + vd::kSecureModeFolder;
        mkdir_all(testFolder.c_str());
        mkdir_all(cardRoot.c_str());
    } else {
        testFolder = cardRoot + vd::kNormalModeFolder;
        mkdir_all(testFolder.c_str());
    }
    return vd::isFolder(testFolder);
}

}  // namespace

StorageRoot resolveStorageRoot(vd::ServiceAccess& access) {
    VLOGD("Utility::getDefaultDirectory::Start");
    StorageRoot resolved;
    bool secure = isTarvikSecureModeEnabled(access);
    resolved.secure = secure;
    resolved.root = vd::kInternalRoot;
    char stored[PROPERTY_VALUE_MAX];
    getprop(stored, kStoragePathProp, "UNKNOWN");
    // The root remembered in the property, as this resolution corrects it.
    std::string remembered = stored;
    if (strcmp(stored, "UNKNOWN") != 0) {
        std::string cardPath;
        bool present = findCard(access, cardPath);
        // A remembered root that could climb out of its folder is no root.
        if (!startsWithSdcardOrStorage(remembered) || vd::hasParentComponent(remembered))
            useInternalRoot(remembered);
        if (present) {
            if (vd::propertyIs(kInternalSdProp, "0", "true")) {
                useInternalRoot(remembered);
            } else if (secure && !secureModeExternalSDCardEncryptCheck()) {
                useInternalRoot(remembered);
            } else if (cardPath.size() > vd::kMaxRootLength) {
                // Refused on its length alone, before anything scans it.
                VLOGE("getDefaultDirectory::refusing a card path of %zu characters",
                      cardPath.size());
            } else if (!cardPath.empty() && startsWithSdcardOrStorage(cardPath)) {
                // The folders below are named from the root, so it needs its "/".
                std::string cardRoot = asRoot(cardPath);
                if (!vd::isAcceptableCardRoot(cardRoot)) {
                    VLOGE("getDefaultDirectory::refusing card path %s", cardPath.c_str());
                } else {
                    if (prepareCard(cardRoot, secure, resolved)) {
                        setprop(kStoragePathProp, cardRoot.c_str());
                        resolved.root = cardRoot;
                        return resolved;
                    }
                }
            }
        }
        // Internal fallback: the test folder is always the internal one, even
        // when the remembered root is a card's.
        resolved.cleanRoots.push_back(asRoot(remembered));
        std::string testFolder = std::string(vd::kInternalRoot) +
                                 (secure ? vd::kSecureModeFolder : vd::kNormalModeFolder);
        mkdir_all(testFolder.c_str());
        if (vd::isFolder(testFolder)) {
            resolved.root = asRoot(remembered);
            return resolved;
        }
    }
    VLOGD("getDefaultDirectory returning /sdcard/");
    return resolved;
}

bool isInternalSDcardLoggingEnabled() {
    return vd::propertyIs(kInternalSdProp, "0", "true");
}
