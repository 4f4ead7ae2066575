// vestrad-device-setup [--plugins DIR]... [--card NAME] [ROOT]
//
// Lays out a simulated device at ROOT (default: $VESTRAD_DEVICE_ROOT): the
// device's folders, a few platform properties, and the "settings",
// "bugreportz", "logcat", "dmesg" and "log" stand-ins in "/system/bin/". Existing files and
// properties are kept, so running it again on a used device changes nothing
// that matters.
//   --plugins DIR   copies DIR's lib_vd_* plug-ins into "/system/lib64/"
//   --card NAME     adds a removable card folder "/storage/NAME/"
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/device_root.h"
#include "host/properties.h"

namespace {

const char* const kFolders[] = {
        "/sdcard/",         "/storage/", "/system/lib64/", "/system/bin/", "/enterprise/",
        "/data/misc/wifi/", "/mnt/",     "/dev/binder/",   "/dev/log/",    "/dev/__properties__/"};

const struct {
    const char* name;
    const char* value;
} kProperties[] = {
        {"ro.build.version.sdk", "34"},
        {"settings.global.boot_count", "5"},
        {"ro.debuggable", "0"},
};

const char* const kTools[] = {"settings", "bugreportz", "logcat", "dmesg", "log"};

bool makeDirs(const std::string& path, mode_t mode = 0775) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
            fprintf(stderr, "vestrad-device-setup: cannot create %s: %s\n", part.c_str(),
                    strerror(errno));
            return false;
        }
    }
    return true;
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fprintf(stderr, "vestrad-device-setup: cannot read %s: %s\n", from.c_str(),
                strerror(errno));
        return false;
    }
    std::string tmp = to + ".tmp";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = out >= 0;
    char buf[65536];
    ssize_t n;
    while (ok && (n = read(in, buf, sizeof(buf))) > 0)
        ok = write(out, buf, static_cast<size_t>(n)) == n;
    close(in);
    if (out >= 0)
        ok = (close(out) == 0) && ok;
    ok = ok && chmod(tmp.c_str(), mode) == 0 && rename(tmp.c_str(), to.c_str()) == 0;
    if (!ok) {
        fprintf(stderr, "vestrad-device-setup: cannot install %s: %s\n", to.c_str(),
                strerror(errno));
        unlink(tmp.c_str());
    }
    return ok;
}

std::string ownFolder() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return ".";
    self[n] = '\0';
    std::string path = self;
    return path.substr(0, path.rfind('/'));
}

int usage() {
    fprintf(stderr, "usage: vestrad-device-setup [--plugins DIR]... [--card NAME] [ROOT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pluginDirs;
    std::vector<std::string> cards;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--plugins" && i + 1 < argc) {
            pluginDirs.push_back(argv[++i]);
        } else if (arg == "--card" && i + 1 < argc) {
            cards.push_back(argv[++i]);
        } else if (!arg.empty() && arg[0] != '-' && root.empty()) {
            root = arg;
        } else {
            return usage();
        }
    }
    if (root.empty()) {
        const char* env = getenv("VESTRAD_DEVICE_ROOT");
        if (env == nullptr || env[0] == '\0') {
            fprintf(stderr, "vestrad-device-setup: give ROOT or set VESTRAD_DEVICE_ROOT\n");
            return 2;
        }
        root = env;
    }
    // Relative paths are taken from where the tool was started: it works in
    // the device root later on.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr)
        return 2;
    if (root[0] != '/')
        root = std::string(cwd) + "/" + root;
    for (std::string& dir : pluginDirs) {
        if (!dir.empty() && dir[0] != '/')
            dir = std::string(cwd) + "/" + dir;
    }
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    for (const auto& card : cards) {
        if (card.empty() || card.find('/') != std::string::npos || card == "." || card == "..") {
            fprintf(stderr, "vestrad-device-setup: bad card name \"%s\"\n", card.c_str());
            return 2;
        }
    }

    if (!makeDirs(root))
        return 1;
    for (const char* folder : kFolders) {
        if (!makeDirs(root + folder))
            return 1;
    }
    for (const auto& card : cards) {
        // A card is a folder with the group read and write bits.
        if (!makeDirs(root + "/storage/" + card, 0770) ||
            chmod((root + "/storage/" + card).c_str(), 0770) != 0) {
            return 1;
        }
    }

    host::testing::setDeviceRoot(root);
    char value[PROPERTY_VALUE_MAX];
    for (const auto& p : kProperties) {
        if (property_get(p.name, value, "") == 0 && property_set(p.name, p.value) != 0) {
            fprintf(stderr, "vestrad-device-setup: cannot set %s\n", p.name);
            return 1;
        }
    }

    std::string tools = ownFolder();
    for (const char* tool : kTools) {
        if (!copyFile(tools + "/" + tool, root + "/system/bin/" + tool, 0755))
            return 1;
    }
    for (const auto& dir : pluginDirs) {
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) {
            fprintf(stderr, "vestrad-device-setup: cannot open %s: %s\n", dir.c_str(),
                    strerror(errno));
            return 1;
        }
        while (dirent* e = readdir(d)) {
            if (strncmp(e->d_name, "lib_vd_", 7) != 0)
                continue;
            if (!copyFile(dir + "/" + e->d_name, root + "/system/lib64/" + e->d_name, 0644)) {
                closedir(d);
                return 1;
            }
        }
        closedir(d);
    }
    printf("device root ready: %s\n", root.c_str());
    return 0;
}
