#include "tests/support/device_root_fixture.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/clock.h"
#include "host/device_root.h"
#include "host/files.h"
#include "host/properties.h"
#include "logging/debug_singleton.h"
#include "tests/support/log_order.h"

namespace vdtest {

namespace {
// Creates each parent in turn and then the path itself: "/a/b" gives "/a", then "/a/b". Starting
// at 1 skips the leading slash. Errors are ignored, so folders that exist already do no harm.
void mkdirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0777);
    }
}
}  // namespace

void removeTree(const std::string& hostPath) {
    if (hostPath.size() < 8)
        return;  // never anything like "/" or "/tmp"
    // Access is restored first, since rm cannot empty a folder whose write permission a test has
    // taken away.
    std::string cmd = "chmod -R u+rwx '" + hostPath + "' 2>/dev/null; rm -rf '" + hostPath + "'";
    if (system(cmd.c_str()) != 0) {
        // Best effort: a leftover temporary folder is harmless.
    }
}

std::vector<std::string> folderNames(const std::string& hostPath) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(hostPath.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns names in no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string buildDir() {
    const char* dir = getenv("VESTRAD_BUILD_DIR");
    // Without the variable the result is relative to the working directory, so the tests must then
    // run from the folder above "build".
    return dir != nullptr ? dir : "build";
}

void DeviceRootTest::SetUp() {
    const char* tmp = getenv("TMPDIR");
    std::string base =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vestrad-test-XXXXXX";
    char* made = mkdtemp(&base[0]);
    ASSERT_NE(made, nullptr);
    root_ = made;
    for (const char* folder : {"/sdcard", "/storage", "/system/lib64", "/system/bin", "/enterprise",
                               "/data/misc/wifi", "/mnt", "/dev/log", "/dev/__properties__"}) {
        mkdirs(root_ + folder);
    }
    host::testing::setDeviceRoot(root_);
    host::testing::clearFaults();
    // The flags are the new root's, read at their first use as in a new
    // process.
    debugSingleton::rereadForTesting();
}

void DeviceRootTest::TearDown() {
    // Hooks and clocks are shared by the whole process and may refer to objects of the finished
    // test, so they are reset here.
    host::testing::clearFaults();
    host::testing::setSleepHook(nullptr);
    host::testing::setWallClock(nullptr);
    host::testing::setMonotonicClock(nullptr);
    if (getenv("VESTRAD_KEEP_TEST_ROOT") == nullptr)
        removeTree(root_);
}

bool DeviceRootTest::logHas(const std::string& text) const {
    return logText().find(text) != std::string::npos;
}

size_t DeviceRootTest::logCount(const std::string& text) const {
    return occurrences(logText(), text);
}

std::string DeviceRootTest::hostPath(const std::string& devicePath) const {
    return root_ + devicePath;
}

void DeviceRootTest::writeFile(const std::string& devicePath, const std::string& content) const {
    std::string path = hostPath(devicePath);
    // Only the part before the last slash is created as folders: for "/data/a/b" that is
    // "/data/a".
    mkdirs(path.substr(0, path.rfind('/')));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> DeviceRootTest::filesIn(const std::string& devicePath) const {
    return folderNames(hostPath(devicePath));
}

std::string DeviceRootTest::readFile(const std::string& devicePath) const {
    std::ifstream in(hostPath(devicePath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool DeviceRootTest::exists(const std::string& devicePath) const {
    struct stat st;
    // lstat does not follow links, so a link whose target is missing still exists here.
    return ::lstat(hostPath(devicePath).c_str(), &st) == 0;
}

void DeviceRootTest::makeDirs(const std::string& devicePath) const {
    mkdirs(hostPath(devicePath));
}

void DeviceRootTest::insertCard(const std::string& name, mode_t mode) const {
    makeDirs("/storage/" + name);
    // The mode passed to mkdir is reduced by the umask, so the exact mode is set in a separate
    // step.
    ASSERT_EQ(::chmod(hostPath("/storage/" + name).c_str(), mode), 0) << name;
}

std::string DeviceRootTest::logText() const {
    return readFile("/dev/log/main.1") + readFile("/dev/log/main");
}

void DeviceRootTest::setProperty(const std::string& name, const std::string& value) const {
    ASSERT_EQ(property_set(name.c_str(), value.c_str()), 0) << name;
}

std::string DeviceRootTest::property(const std::string& name, const std::string& fallback) const {
    // property_get expects a buffer of PROPERTY_VALUE_MAX bytes and copies the fallback into it
    // when the property is not set.
    char value[PROPERTY_VALUE_MAX];
    property_get(name.c_str(), value, fallback.c_str());
    return value;
}

}  // namespace vdtest
