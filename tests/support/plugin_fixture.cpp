#include "tests/support/plugin_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "host/files.h"
#include "tests/support/inotify_probe.h"

namespace vdtest {

namespace {
// Through a new file renamed into place: a library that is loaded, or a tool
// that runs, is never overwritten under its mappings.
void copyExecutable(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    std::string part = to + ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    // The file is complete and closed before it gets its final name, so nobody can open a
    // half-written copy there.
    out.close();
    ASSERT_EQ(::chmod(part.c_str(), 0755), 0);
    ASSERT_EQ(::rename(part.c_str(), to.c_str()), 0);
}
}  // namespace

void PluginTest::SetUp() {
    DeviceRootTest::SetUp();
    // A sanitizer's runtime makes a helper thread of its own with the first
    // thread; made now, it is there before a test counts threads.
    std::thread([] {}).join();
    setenv("VESTRAD_DEVICE_ROOT", root_.c_str(), 1);
    unsetenv("VESTRAD_TIME_SCALE");
}

void PluginTest::TearDown() {
    // The module goes first, while the device root it works in still stands.
    module_.reset();
    DeviceRootTest::TearDown();
}

// A failed ASSERT leaves only this function, not the calling test, and a failure before the reset
// leaves module_ as it was.
void PluginTest::load(const std::string& stem) {
    std::string file = "lib_vd_" + stem + ".so";
    copyExecutable(buildDir() + "/lib/plugins/" + file, hostPath("/system/lib64/" + file));
    void* library = host::dlopen(("/system/lib64/" + file).c_str(), RTLD_LAZY);
    ASSERT_NE(library, nullptr) << dlerror();
    auto getModule = reinterpret_cast<GetModuleFn>(dlsym(library, "getModule"));
    ASSERT_NE(getModule, nullptr);
    module_.reset(getModule());
    ASSERT_NE(module_, nullptr);
    config_.name = module_->getName();
    // The record carries the module's name and the enable entry before init sees it.
    config_.configs.clear();
    module_->addConfigBoolean(config_, "Enable Module", "true");
    module_->init(config_);
    // Taken after init, so the copy also holds whatever init put into the record.
    declared_ = config_;
}

void PluginTest::installTool(const std::string& name, const std::string& as) {
    copyExecutable(buildDir() + "/bin/" + name,
                   hostPath("/system/bin/" + (as.empty() ? name : as)));
}

void PluginTest::set(const char* name, const std::string& value) {
    for (auto& entry : config_.configs) {
        if (strcmp(entry.name, name) == 0) {
            // A value longer than the field is cut to fit and stays terminated.
            snprintf(entry.currentValue, sizeof(entry.currentValue), "%s", value.c_str());
            return;
        }
    }
    // A misspelt setting fails the test instead of silently changing nothing.
    ADD_FAILURE() << "no setting " << name;
}

std::vector<std::string> PluginTest::problems() {
    std::vector<std::string> found;
    module_->configVal(config_, found);
    return found;
}

void PluginTest::expectProblems(const std::vector<SettingCase>& cases) {
    // What each setting was last accepted with: the declared value at first.
    std::map<std::string, std::string> accepted;
    for (const auto& entry : declared_.configs)
        accepted[entry.name] = entry.currentValue;
    for (const SettingCase& c : cases) {
        config_ = declared_;
        set(c.setting, c.value);
        std::vector<std::string> found = problems();
        std::string now = valueOf(c.setting);
        if (!c.problem) {
            EXPECT_TRUE(found.empty()) << c.setting << " = " << c.value;
            EXPECT_EQ(now, c.value) << c.setting;
            accepted[c.setting] = c.value;
            continue;
        }
        // Refused: the value last accepted is back, and the message says so.
        EXPECT_EQ(now, accepted[c.setting]) << c.setting << " = " << c.value;
        EXPECT_EQ(found.size(), 2u) << c.setting << " = " << c.value;
        if (found.size() == 2) {
            EXPECT_EQ(found[0], c.setting);
            std::string tail = ": \"" + std::string(c.value) + "\" refused, \"" +
                               accepted[c.setting] + "\" kept";
            EXPECT_GT(found[1].size(), tail.size()) << found[1];
            EXPECT_NE(found[1].find(tail), std::string::npos) << found[1];
        }
    }
}

std::string PluginTest::valueOf(const char* name) const {
    for (const auto& entry : config_.configs) {
        if (strcmp(entry.name, name) == 0)
            return entry.currentValue;
    }
    return "";
}

std::vector<std::string> PluginTest::declaredSettings() const {
    std::vector<std::string> out;
    for (const auto& entry : config_.configs)
        out.push_back(std::string(entry.name) + ":" + entry.type + "=" + entry.currentValue);
    return out;
}

bool PluginTest::eventually(const std::function<bool()>& condition) {
    // The namespace is needed: the bare name would find this member and call itself without end.
    return vdtest::eventually(condition);
}

}  // namespace vdtest
