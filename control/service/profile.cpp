#include "control/service/profile.h"

#include <string.h>

#include <algorithm>

#include "base/decimal_number.h"
#include "storage/paths.h"

namespace vdservice {

namespace profile {
const char kCardPresent[] = "card-present";
const char kCardPath[] = "card-path";
const char kWorkProfileUser[] = "work-profile-user";
const char kOrgOwned[] = "org-owned";
const char kDeployPermitted[] = "deploy-permitted";
const char kKeepACopy[] = "keep-a-copy";
const char kProductVersion[] = "product-version";
const char kDeleteLogType[] = "delete-log-type";
const char kPasswordFile[] = "password-file";
}  // namespace profile

namespace {

// Only these exact spellings pass; "True", "1" and an empty text are refused.
bool isBoolean(const std::string& v) {
    return v == "true" || v == "false";
}

bool printable(const std::string& v) {
    // Read as unsigned, bytes from 0x80 up pass, so UTF-8 text is allowed; as signed values they
    // would be negative and count as control characters.
    for (unsigned char c : v) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

}  // namespace

std::string oddPathPart(const std::string& path) {
    for (size_t at = 1; at <= path.size();) {
        size_t next = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, next - at);
        if (part == "..")
            return "a \"..\" part";
        if (part == ".")
            return "a \".\" part";
        if (part.empty())
            return next == path.size() ? "a final \"/\"" : "an empty part (\"//\")";
        at = next + 1;
    }
    return "";
}

const std::vector<ProfileKey>& profileKeys() {
    using namespace profile;
    // Built once and never changed, so the pointers that profileKey returns stay valid while the
    // program runs.
    static const std::vector<ProfileKey> keys = {
            {kCardPresent, "false", "a removable card is usable (true or false)"},
            {kCardPath, "", "the card root, \"/storage/\" + volume name + \"/\""},
            {kWorkProfileUser, "", "the work profile's user id (digits), empty when none"},
            {kOrgOwned, "false", "organisation-owned device with a work profile (true or false)"},
            {kDeployPermitted, "false", "configuration deployment is permitted (true or false)"},
            {kKeepACopy, "false", "a backup copied to the work profile stays (true or false)"},
            {kProductVersion, "13.0.13.0", "the product version the daemon shows as \"Json ver\""},
            {kDeleteLogType, "0", "delete-logs type when none is given (0, 1 or 2)"},
            {kPasswordFile, "/data/vd_service/backup_password",
             "device path of the backup password file (mode 0600)"},
    };
    return keys;
}

const ProfileKey* profileKey(const std::string& name) {
    for (const ProfileKey& key : profileKeys()) {
        if (name == key.name)
            return &key;
    }
    return nullptr;
}

bool checkProfileValue(const std::string& key, const std::string& value, std::string& reason) {
    using namespace profile;
    if (profileKey(key) == nullptr) {
        reason = "unknown profile key \"" + key + "\"";
        return false;
    }
    // Every answer travels as a property-sized narrow text at most.
    if (value.size() > 255 || !printable(value)) {
        reason = key + ": the value must be printable text of at most 255 bytes";
        return false;
    }
    if (key == kCardPresent || key == kOrgOwned || key == kDeployPermitted || key == kKeepACopy) {
        if (!isBoolean(value)) {
            reason = key + ": \"" + value + "\" is not true or false";
            return false;
        }
    } else if (key == kCardPath) {
        const char* prefix = vd::kStorageFolder;
        size_t n = strlen(prefix);
        std::string name = value.size() > n + 1 ? value.substr(n, value.size() - n - 1) : "";
        if (!value.empty() &&
            (value.compare(0, n, prefix) != 0 || value.back() != '/' || name.empty() ||
             name.find('/') != std::string::npos || name == "." || name == "..")) {
            reason = key + ": \"" + value + "\" is not of the form /storage/NAME/";
            return false;
        }
    } else if (key == kWorkProfileUser) {
        if (!value.empty() && !vd::isDecimalNumber(value)) {
            reason = key + ": \"" + value + "\" is not a user id (digits) or empty";
            return false;
        }
    } else if (key == kDeleteLogType) {
        if (value != "0" && value != "1" && value != "2") {
            reason = key + ": \"" + value + "\" is not 0, 1 or 2";
            return false;
        }
    } else if (key == kPasswordFile) {
        if (value.empty() || value[0] != '/') {
            reason = key + ": \"" + value + "\" is not an absolute device path";
            return false;
        }
        std::string part = oddPathPart(value);
        if (!part.empty()) {
            reason = key + ": \"" + value + "\" has " + part + "; give the file's path without it";
            return false;
        }
    } else if (key == kProductVersion) {
        if (value.empty()) {
            reason = key + ": the version must not be empty";
            return false;
        }
    }
    return true;
}

bool affectsTheDaemonsFolders(const std::string& key) {
    return key == profile::kCardPresent || key == profile::kCardPath || key == profile::kOrgOwned;
}

std::map<std::string, std::string> withDefaults(const std::map<std::string, std::string>& stored) {
    std::map<std::string, std::string> values;
    // The loop goes over the known keys, so the result has exactly one entry for each. A stored
    // empty text still counts as set and hides the default.
    for (const ProfileKey& key : profileKeys()) {
        auto it = stored.find(key.name);
        values[key.name] = it != stored.end() ? it->second : key.defaultValue;
    }
    return values;
}

}  // namespace vdservice
