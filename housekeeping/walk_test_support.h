// Helpers for the deletion walk tests (exposed for testing).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "logging/debug_singleton.h"
#include "tests/support/device_root_fixture.h"

namespace vdtest {

class WalkTest : public DeviceRootTest {
  protected:
    // Every entry below a device folder, relative to it; folders end in "/".
    std::set<std::string> tree(const std::string& deviceFolder) const {
        std::set<std::string> out;
        std::function<void(const std::string&, const std::string&)> walk =
                [&](const std::string& host, const std::string& rel) {
                    DIR* dir = ::opendir(host.c_str());
                    if (dir == nullptr)
                        return;
                    while (struct dirent* e = ::readdir(dir)) {
                        std::string name = e->d_name;
                        if (name == "." || name == "..")
                            continue;
                        struct stat st;
                        std::string path = host + "/" + name;
                        bool folder = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                        out.insert(rel + name + (folder ? "/" : ""));
                        if (folder)
                            walk(path, rel + name + "/");
                    }
                    ::closedir(dir);
                };
        walk(hostPath(deviceFolder), "");
        return out;
    }
    // The names of a folder in the order the directory lists them.
    std::vector<std::string> listingOrder(const std::string& deviceFolder) const {
        std::vector<std::string> names;
        DIR* dir = ::opendir(hostPath(deviceFolder).c_str());
        while (dir != nullptr) {
            struct dirent* e = ::readdir(dir);
            if (e == nullptr)
                break;
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        if (dir != nullptr)
            ::closedir(dir);
        return names;
    }
    // A symbolic link at a device path pointing at a host path.
    void symlinkTo(const std::string& hostTarget, const std::string& deviceLink) const {
        ASSERT_EQ(::symlink(hostTarget.c_str(), hostPath(deviceLink).c_str()), 0) << deviceLink;
    }
    // A folder by its own type (a link to one is not).
    bool isFolder(const std::string& devicePath) const {
        struct stat st;
        return ::lstat(hostPath(devicePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    void files(const std::string& deviceFolder, const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            if (!name.empty() && name.back() == '/')
                makeDirs(deviceFolder + name);
            else
                writeFile(deviceFolder + name, "x");
        }
    }
};

}  // namespace vdtest
