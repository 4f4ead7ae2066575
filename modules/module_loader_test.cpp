#include "modules/module_loader.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/files.h"
#include "modules/module_restart.h"
#include "modules/module_table.h"
#include "modules/module_validation.h"
#include "tests/support/config_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/log_order.h"
#include "tests/support/outside_folder.h"

namespace {

class ModuleLoaderTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        setProperty("persist.sys.vd.debug_log", "true");
    }

    // A second name installs the same library under another file name. The generic fixture takes
    // its module name from it: lib_vd_aardvark.so reports "aardvark".
    void install(const std::string& file, const std::string& as = "") {
        vdtest::installPlugin(root_, file, as);
    }

    std::vector<std::string> tableNames() {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        std::vector<std::string> names;
        for (auto& record : table_.records)
            names.push_back(record.config.name);
        return names;
    }

    modulePair* record(const std::string& name) NO_THREAD_SAFETY_ANALYSIS {
        for (auto& record : table_.records) {
            if (name == record.config.name)
                return &record;
        }
        return nullptr;
    }

    // A whole log line: priority letter, tag and message.
    bool logged(char priority, const std::string& message) {
        // The space in front and the newline behind pin both ends, so a message that is merely the
        // start of a longer line does not match.
        return logText().find(std::string(" ") + priority + " vestrad: " + message + "\n") !=
               std::string::npos;
    }

    std::vector<std::string> callsOf(const std::string& module) {
        std::vector<std::string> ops;
        for (const std::string& line : vdtest::fixtureCalls(root_)) {
            // The compared prefix includes the space, so a module whose name only begins the same
            // way is left out.
            if (line.compare(0, module.size() + 1, module + " ") == 0) {
                std::string op = line.substr(module.size() + 1);
                // Keeps the operation and drops its details: "init abc" gives "init". Without a
                // space find returns npos, and substr then takes the whole rest.
                ops.push_back(op.substr(0, op.find(' ')));
            }
        }
        return ops;
    }
};

TEST_F(ModuleLoaderTest, PluginsAreSortedByteWiseBetweenTheBuiltInModules) {
    install("lib_vd_recovery.so");
    install("lib_vd_logcat.so");
    install("lib_vd_lts.so");
    install("lib_vd_btsnoop.so");
    install("lib_vd_generic.so", "lib_vd_aardvark.so");  // lower case sorts last
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);

    const std::vector<std::string> order = {"Tarvik Settings", "BTSnoopLogModule", "LTSModule",
                                            "LogcatModule",    "RecoveryModule",   "aardvark",
                                            "OneTouchModule"};
    EXPECT_EQ(tableNames(), order);
    // init in table order, each plug-in offered exactly the host's enable entry.
    EXPECT_EQ(vdtest::modulesCalled(root_, "init"),
              std::vector<std::string>(order.begin() + 1, order.end() - 1));
    for (auto it = order.begin() + 1; it != order.end() - 1; ++it)
        EXPECT_EQ(vdtest::callDetails(root_, *it, "init"), "Enable Module:boolean=true") << *it;
    // The built-in modules are initialised around them.
    std::vector<std::string> initLines;
    for (const std::string& name : order)
        initLines.push_back("D vestrad: vd so loaded init them: " + name + "\n");
    EXPECT_TRUE(vdtest::appearInOrder(logText(), initLines));
}

TEST_F(ModuleLoaderTest, APluginSeesItsCallsInContractOrder) {
    install("lib_vd_logcat.so");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    std::vector<std::string> ops = callsOf("LogcatModule");
    const std::vector<std::string> expected = {"getModule", "getVersion", "shouldLoad", "getName",
                                               "init"};
    EXPECT_EQ(ops, expected);
    EXPECT_TRUE(logged('D', "vd so file found: lib_vd_logcat.so"));
    EXPECT_TRUE(logged('D', "post open"));
    EXPECT_TRUE(logged('D', "after getModule"));
    EXPECT_TRUE(logged('D', "Post create"));
    // The record's name is the pointer getName returned.
    modulePair* logcat = record("LogcatModule");
    ASSERT_NE(logcat, nullptr);
    EXPECT_EQ(logcat->restartNeeded, 0);
}

TEST_F(ModuleLoaderTest, AnEmptyFolderGivesOnlyTheBuiltInModules) {
    writeFile("/system/lib64/libother.so", "not a plug-in");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    EXPECT_EQ(tableNames(), (std::vector<std::string>{"Tarvik Settings", "OneTouchModule"}));
}

// One row of the version test: the fixture's name, the version its script makes it report, and
// whether it should be accepted.
struct VersionCase {
    const char* module;
    const char* version;
    bool accepted;
};

TEST_F(ModuleLoaderTest, OnlyTheBaseVersionPrefixIsAccepted) {
    const std::vector<VersionCase> cases = {
            {"Exact", "13.0.", true},      {"Usual", "13.0.7.1", true},
            {"Later", "12.13.0.1", false},  // "13.0." occurs, but not first
            {"Short", "13.0", false},      {"Padded", " 13.0.1", false},
            {"Other", "13.00.1", false},   {"Empty", "", false},
    };
    std::string script;
    for (const auto& test : cases) {
        install("lib_vd_generic.so", std::string("lib_vd_") + test.module + ".so");
        script += std::string(test.module) + " version " + test.version + "\n";
    }
    vdtest::writeFixtureScript(root_, script);
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);

    for (const auto& test : cases) {
        SCOPED_TRACE(test.module);
        EXPECT_EQ(record(test.module) != nullptr, test.accepted);
        std::vector<std::string> ops = callsOf(test.module);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "init"), test.accepted ? 1 : 0);
        EXPECT_EQ(logged('E', std::string("Module: ") + test.module +
                                      " is using a different base version and cannot be loaded. "
                                      "Needed base version 13.0.X.X, actual version " +
                                      test.version),
                  !test.accepted);
    }
}

TEST_F(ModuleLoaderTest, ABadBaseVersionIsRefusedBeforeShouldLoad) {
    install("lib_vd_badversion.so");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    EXPECT_EQ(record("BadVersionModule"), nullptr);
    std::vector<std::string> ops = callsOf("BadVersionModule");
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "shouldLoad"), 0);
    EXPECT_TRUE(logged('E',
                       "Module: BadVersionModule is using a different base version and cannot be "
                       "loaded. Needed base version 13.0.X.X, actual version 12.13.0.1"));
}

TEST_F(ModuleLoaderTest, AModuleThatDeclinesToLoadNeverGetsInit) {
    install("lib_vd_notloaded.so");
    install("lib_vd_generic.so", "lib_vd_Declines.so");
    install("lib_vd_logcat.so");
    vdtest::writeFixtureScript(root_, "Declines shouldLoad 5\n");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    EXPECT_EQ(tableNames(),
              (std::vector<std::string>{"Tarvik Settings", "LogcatModule", "OneTouchModule"}));
    for (const char* name : {"NotLoadedModule", "Declines"}) {
        SCOPED_TRACE(name);
        std::vector<std::string> ops = callsOf(name);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "shouldLoad"), 1);
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "init"), 0);
        EXPECT_TRUE(logged('I', std::string("Module: ") + name +
                                        " is present but not loaded based off of the module "
                                        "determination"));
    }
}

TEST_F(ModuleLoaderTest, BrokenLibrariesAreSkippedWithAnError) {
    install("lib_vd_nogetmodule.so");
    install("lib_vd_nullmodule.so");
    install("lib_vd_logcat.so");
    writeFile("/system/lib64/lib_vd_garbage.so", "this is not an ELF file");
    makeDirs("/system/lib64/lib_vd_folder");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);

    EXPECT_EQ(tableNames(),
              (std::vector<std::string>{"Tarvik Settings", "LogcatModule", "OneTouchModule"}));
    std::string log = logText();
    // A library that does not open: its name, then the loader's error.
    for (const char* name : {"lib_vd_garbage.so", "lib_vd_folder"}) {
        SCOPED_TRACE(name);
        size_t at = log.find(std::string("E vestrad: name is ") + name + "\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(log.find("E vestrad: got an error ", at), std::string::npos);
    }
    // No getModule: the loader's error text names the symbol.
    EXPECT_NE(log.find("E vestrad: got an error "), std::string::npos);
    EXPECT_NE(log.find("getModule"), std::string::npos);
    std::vector<std::string> getModuleCalls = vdtest::modulesCalled(root_, "getModule");
    EXPECT_EQ(std::count(getModuleCalls.begin(), getModuleCalls.end(), "NoGetModule"), 0);
    // A null module is reported and skipped, not called.
    EXPECT_TRUE(logged('E', "got an error lib_vd_nullmodule.so: getModule returned no module"));
    EXPECT_EQ(callsOf("NullModule"), std::vector<std::string>{"getModule"});
}

TEST_F(ModuleLoaderTest, AFolderThatCannotBeOpenedFailsTheBuild) {
    install("lib_vd_logcat.so");
    host::testing::failCall(host::FileOp::Opendir, "/system/lib64/", EACCES);
    EXPECT_EQ(buildModuleTable(table_, "/system/lib64/"), -1);
    EXPECT_TRUE(logged('E', "Error trying to open /system/lib64/"));
    EXPECT_TRUE(vdtest::fixtureCalls(root_).empty());
}

TEST_F(ModuleLoaderTest, TheLtsLinkReachesEveryModule) {
    install("lib_vd_lts.so");
    install("lib_vd_logcat.so");
    vdtest::writeFixtureScript(root_, "LTSModule int Retention Days=7\n");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    modulePair* lts = record("LTSModule");
    ASSERT_NE(lts, nullptr);
    LifecycleHold lifecycle(table_.lifecycle);
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    // The link is LTSModule's own configuration, the record its init filled.
    for (auto& entry : table_.records) {
        SCOPED_TRACE(entry.config.name);
        EXPECT_EQ(entry.module.identity()->ltsConfig, &lts->module.configuration(lifecycle));
    }
    // The link shows the settings LTSModule declared in init.
    ASSERT_EQ(lts->config.configs.size(), 2u);
    EXPECT_STREQ(lts->module.identity()->ltsConfig->configs[1].name, "Retention Days");
}

TEST_F(ModuleLoaderTest, WithoutAnLtsModuleNoLinkIsSet) {
    install("lib_vd_logcat.so");
    install("lib_vd_generic.so", "lib_vd_LTSModuleX.so");  // a different name
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    ASSERT_EQ(table_.records.size(), 4u);
    for (auto& entry : table_.records) {
        SCOPED_TRACE(entry.config.name);
        EXPECT_EQ(entry.module.identity()->ltsConfig, nullptr);
    }
}

TEST_F(ModuleLoaderTest, TheBuiltInModulesDeclareTheirSettings) {
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    ASSERT_EQ(table_.records.size(), 2u);
    // VestradModule dropped the host's enable entry; OneTouchModule kept it off.
    EXPECT_EQ(findEnableEntry(table_.records[0].config), nullptr);
    EXPECT_EQ(table_.records[0].config.configs.size(), 4u);
    Module::config* oneTouch = findEnableEntry(table_.records[1].config);
    ASSERT_NE(oneTouch, nullptr);
    EXPECT_STREQ(oneTouch->defaultValue, "false");
    EXPECT_STREQ(oneTouch->currentValue, "false");
}

// Entries of the plug-in folder that are not regular files of the device are
// refused before anything opens them (a FIFO would block the open), and the
// build goes on. A link to a library elsewhere on the device is followed.
TEST_F(ModuleLoaderTest, OnlyRegularFilesOfTheDeviceAreLoaded) {
    namespace fs = std::filesystem;
    vdtest::OutsideFolder outside(root_);
    const std::string fixture = vdtest::fixturePluginDir() + "lib_vd_generic.so";
    fs::copy_file(fixture, outside.file("lib_vd_Outside.so"));
    makeDirs("/data/plugins");
    fs::copy_file(fixture, hostPath("/data/plugins/lib_vd_Linked.so"));
    makeDirs("/system/lib64/lib_vd_Folder.so");
    const std::string folder = hostPath("/system/lib64/");
    ASSERT_EQ(::mkfifo((folder + "lib_vd_Fifo.so").c_str(), 0644), 0);
    fs::create_symlink(outside.file("lib_vd_Outside.so"), folder + "lib_vd_Outside.so");
    fs::create_symlink("../../data/plugins/lib_vd_Linked.so", folder + "lib_vd_Linked.so");

    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    EXPECT_EQ(tableNames(),
              (std::vector<std::string>{"Tarvik Settings", "Linked", "OneTouchModule"}));
    const std::string log = logText();
    for (const char* refused : {"lib_vd_Fifo.so", "lib_vd_Folder.so"}) {
        SCOPED_TRACE(refused);
        size_t at = log.find(std::string("E vestrad: name is ") + refused + "\n");
        ASSERT_NE(at, std::string::npos) << log;
        // The reason is the next line.
        size_t next = log.find('\n', at) + 1;
        std::string reason = log.substr(next, log.find('\n', next) - next);
        EXPECT_NE(reason.find("E vestrad: got an error not a regular file"), std::string::npos)
                << reason;
    }
    EXPECT_TRUE(logged('E', "name is lib_vd_Outside.so"));
    EXPECT_TRUE(logged('E', "got an error Permission denied"));
    EXPECT_TRUE(callsOf("Outside").empty());
}

// A plug-in call that does not return is abandoned after the call limit: the
// overrun is logged with the module's name (its library's before the name is
// known), the module gets no further call, and the others go on. Each case
// loads a plug-in that hangs in one operation and then runs a check, a start
// and a stop of every module.
struct HangCase {
    const char* operation;
    const char* logged;  // the line's start
    bool inTable;
};

void PrintTo(const HangCase& c, std::ostream* out) {
    *out << c.operation;
}

class PluginHangTest : public ModuleLoaderTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(PluginHangTest, AHangingCallIsAbandonedAndTheModuleLeftOut) {
    const HangCase& c = GetParam();
    host::testing::setTimeScale(0.01);
    install("lib_vd_logcat.so");
    install("lib_vd_generic.so", "lib_vd_Hanger.so");
    vdtest::writeFixtureScript(root_, std::string("Hanger hang ") + c.operation + "\n");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    std::vector<std::string> names = {"Tarvik Settings", "LogcatModule", "OneTouchModule"};
    if (c.inTable)
        names.insert(names.begin() + 1, "Hanger");
    EXPECT_EQ(tableNames(), names);

    EXPECT_EQ(moduleValConfig(table_, 0), 0);
    {
        LifecycleHold lifecycle(table_.lifecycle);
        for (ModuleCall& call : table_.enabledModuleCalls())
            call.module.start(lifecycle, std::move(call.config));
        std::vector<HostedModule> modules = table_.enabledModules();
        for (HostedModule& module : modules)
            module.prestop(lifecycle);
        for (HostedModule& module : modules)
            module.stop(lifecycle);
    }
    EXPECT_NE(
            logText().find(std::string("E vestrad: ") + c.logged + " did not return within 2.0 s"),
            std::string::npos)
            << logText();
    // The hanging call was the module's last.
    std::vector<std::string> calls = callsOf("Hanger");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.operation);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.operation), 1);
    EXPECT_EQ(callsOf("LogcatModule"),
              (std::vector<std::string>{"getModule", "getVersion", "shouldLoad", "getName", "init",
                                        "configVal", "start", "prestop", "stop"}));
}

INSTANTIATE_TEST_SUITE_P(
        EachCall, PluginHangTest,
        ::testing::Values(HangCase{"getModule", "Module lib_vd_Hanger.so: loading", false},
                          HangCase{"getVersion", "Module lib_vd_Hanger.so: getVersion", false},
                          HangCase{"shouldLoad", "Module lib_vd_Hanger.so: shouldLoad", false},
                          HangCase{"getName", "Module lib_vd_Hanger.so: getName", false},
                          HangCase{"init", "Module Hanger: init", true},
                          HangCase{"configVal", "Module Hanger: configVal", true},
                          HangCase{"start", "Module Hanger: start", true},
                          HangCase{"prestop", "Module Hanger: prestop", true},
                          HangCase{"stop", "Module Hanger: stop", true}),
        [](const ::testing::TestParamInfo<HangCase>& info) {
            return std::string(info.param.operation);
        });

}  // namespace
