// The device profile: what the service answers when the daemon asks about
// the device (card, work profile, ownership, deployment, backups).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vdservice {

struct ProfileKey {
    const char* name;
    const char* defaultValue;
    const char* description;
};

// Every key, in the order they are shown.
const std::vector<ProfileKey>& profileKeys();
// Null for an unknown key.
const ProfileKey* profileKey(const std::string& name);

// Checks a value for `key`; false with a one-line reason.
bool checkProfileValue(const std::string& key, const std::string& value, std::string& reason);

// What makes an absolute path other than a plain one: "a \"..\" part", "a
// \".\" part", "an empty part (\"//\")" or "a final \"/\""; empty for a
// plain path.
std::string oddPathPart(const std::string& path);

// True for the keys that decide the daemon's folders: the card (the storage
// root), organisation ownership (secure mode) and the work profile.
bool affectsTheDaemonsFolders(const std::string& key);

// The stored values over the defaults, for every key.
std::map<std::string, std::string> withDefaults(const std::map<std::string, std::string>& stored);

// Key names.
namespace profile {
extern const char kCardPresent[];
extern const char kCardPath[];
extern const char kWorkProfileUser[];
extern const char kOrgOwned[];
extern const char kDeployPermitted[];
extern const char kKeepACopy[];
extern const char kProductVersion[];
extern const char kDeleteLogType[];
extern const char kPasswordFile[];
}  // namespace profile

}  // namespace vdservice
