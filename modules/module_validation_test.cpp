#include "modules/module_validation.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/module_loader.h"
#include "modules/module_restart.h"
#include "modules/module_table.h"
#include "service/transaction_codes.h"
#include "tests/support/config_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/recording_module.h"

namespace {

class ModuleValidationTest : public vdtest::ConfigTest {
  protected:
    vdtest::RecordingModule* add(const std::string& name, std::vector<std::string> problems) {
        modules_.push_back(std::make_unique<vdtest::RecordingModule>(name, &log_));
        modules_.back()->problems = std::move(problems);
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(modules_.back().get()));
        return modules_.back().get();
    }

    std::string report(bool& found) {
        json_t* report = collectConfigProblems(table_, found);
        char* text = json_dumps(report, 0);
        std::string result = text != nullptr ? text : "<null>";
        free(text);
        json_decref(report);
        return result;
    }

    vdtest::CallLog log_;
    std::vector<std::unique_ptr<vdtest::RecordingModule>> modules_;
};

struct ReportCase {
    const char* what;
    std::vector<std::vector<std::string>> problems;  // per module A, B, C
    std::string report;
    bool found;
};

TEST_F(ModuleValidationTest, ReportShape) {
    const std::vector<ReportCase> cases = {
            {"no problems", {{}, {}, {}}, "{}", false},
            {"one problem of one module",
             {{}, {"Log Level", "must be 1 to 5"}, {}},
             R"({"B": {"Log Level": "must be 1 to 5"}})",
             true},
            {"several modules and settings, in table order",
             {{"Size", "too big", "Path", "not on storage"}, {}, {"Filter", "too long"}},
             R"({"A": {"Size": "too big", "Path": "not on storage"}, "C": {"Filter": "too long"}})",
             true},
            {"a later pair for the same setting replaces the earlier",
             {{"Size", "first", "Size", "second"}, {}, {}},
             R"({"A": {"Size": "second"}})",
             true},
            {"an unpaired last string is ignored",
             {{"Size", "too big", "Dangling"}, {}, {}},
             R"({"A": {"Size": "too big"}})",
             true},
            {"a lone unpaired string leaves an empty entry",
             {{}, {"Dangling"}, {}},
             R"({"B": {}})",
             true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        {
            vd::LockGuard<vd::Mutex> lock(table_.configMutex);
            table_.records.clear();
        }
        modules_.clear();
        log_.clear();
        add("A", test.problems[0]);
        add("B", test.problems[1]);
        add("C", test.problems[2]);
        bool found = !test.found;
        EXPECT_EQ(report(found), test.report);
        EXPECT_EQ(found, test.found);
        EXPECT_EQ(log_.lines(),
                  (std::vector<std::string>{"A configVal", "B configVal", "C configVal"}));
    }
}

TEST_F(ModuleValidationTest, EveryModuleIsCheckedWhateverNotifyIs) {
    add("A", {"Size", "too big"});
    add("B", {});
    for (int notify : {0, 1}) {
        SCOPED_TRACE(notify);
        log_.clear();
        EXPECT_EQ(moduleValConfig(table_, notify), 0);
        EXPECT_EQ(log_.lines(), (std::vector<std::string>{"A configVal", "B configVal"}));
    }
    // Only notify 1 looks for the service (unreachable here).
    std::string log = logText();
    size_t first = log.find("Failed to obtain a handle on vd_service");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Failed to obtain a handle on vd_service", first + 1), std::string::npos);
}

TEST_F(ModuleValidationTest, NothingIsSentWithoutProblems) {
    add("A", {});
    EXPECT_EQ(moduleValConfig(table_, 1), 0);
    EXPECT_EQ(logText().find("Failed to obtain a handle on vd_service"), std::string::npos);
}

TEST_F(ModuleValidationTest, TheReportGoesToTheServiceOnlyWithNotify) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    add("A", {});
    add("B", {"Log Level", "must be 1 to 5", "Unpaired"});

    EXPECT_EQ(moduleValConfig(table_, 0), 0);
    EXPECT_EQ(peer.count(vdcode::sendConfigErrorMessage), 0u);

    EXPECT_EQ(moduleValConfig(table_, 1), 0);
    ASSERT_EQ(peer.count(vdcode::sendConfigErrorMessage), 1u);
    vdtest::RequestReader reader(peer.request(vdcode::sendConfigErrorMessage, 0));
    EXPECT_EQ(reader.charArray(), R"({"B": {"Log Level": "must be 1 to 5"}})");
    EXPECT_TRUE(reader.ok());
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(peer.requests().size(), 1u);  // nothing else was asked
}

TEST_F(ModuleValidationTest, NoReportIsSentWhenNoModuleComplains) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    add("A", {});
    EXPECT_EQ(moduleValConfig(table_, 1), 0);
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(ModuleValidationTest, APluginsFindingsCrossTheLibraryBoundary) {
    vdtest::installPlugin(root_, "lib_vd_logcat.so");
    vdtest::writeFixtureScript(root_,
                               "LogcatModule int Log Level=9\n"
                               "LogcatModule problem Log Level=must be 1 to 5\n"
                               "LogcatModule unpaired Dangling\n"
                               "LogcatModule correct Log Level=5\n");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    bool found = false;
    EXPECT_EQ(report(found), R"({"LogcatModule": {"Log Level": "must be 1 to 5"}})");
    EXPECT_TRUE(found);
    EXPECT_EQ(vdtest::callDetails(root_, "LogcatModule", "configVal"),
              "Enable Module:boolean=true | Log Level:int=9");
    // The module corrected its value in the host's record.
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    ASSERT_EQ(table_.records.size(), 3u);
    EXPECT_STREQ(table_.records[1].config.configs[1].currentValue, "5");
}

// The details of every `operation` call of `module`, in order.
std::vector<std::string> detailsOf(const std::string& root, const std::string& module,
                                   const std::string& operation) {
    std::vector<std::string> details;
    const std::string prefix = module + " " + operation;
    for (const std::string& line : vdtest::fixtureCalls(root)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            details.push_back(line.size() > prefix.size() ? line.substr(prefix.size() + 1) : "");
    }
    return details;
}

void setValueAt(ModuleTable& table, size_t record, size_t entry, const char* value) {
    vd::LockGuard<vd::Mutex> lock(table.configMutex);
    strcpy(table.records.at(record).config.configs.at(entry).currentValue, value);
}

std::vector<std::string> settingsOf(ModuleTable& table, size_t record) {
    vd::LockGuard<vd::Mutex> lock(table.configMutex);
    std::vector<std::string> settings;
    for (const auto& entry : table.records.at(record).config.configs)
        settings.push_back(std::string(entry.name) + "=" + entry.currentValue);
    return settings;
}

// A plug-in's configuration is one record for the module's life: one that
// keeps its address from init finds the current values there at configVal
// and start, and what one adds in configVal stays in the table without
// undoing the host's later changes.
TEST_F(ModuleValidationTest, APluginsConfigurationStaysWhereInitFoundIt) {
    vdtest::installPlugin(root_, "lib_vd_generic.so", "lib_vd_Adder.so");
    vdtest::installPlugin(root_, "lib_vd_generic.so", "lib_vd_Keeper.so");
    vdtest::writeFixtureScript(root_,
                               "Keeper keep\n"
                               "Keeper string Label=first\n"
                               "Adder add Added=by configVal\n");
    ASSERT_EQ(buildModuleTable(table_, "/system/lib64/"), 0);
    const size_t adder = 1, keeper = 2;
    ASSERT_EQ(settingsOf(table_, keeper),
              (std::vector<std::string>{"Enable Module=true", "Label=first"}));

    setValueAt(table_, keeper, 1, "second");
    EXPECT_EQ(moduleValConfig(table_, 0), 0);
    EXPECT_EQ(detailsOf(root_, "Keeper", "kept"),
              std::vector<std::string>{"same Enable Module:boolean=true | Label:string=second"});
    EXPECT_EQ(settingsOf(table_, adder),
              (std::vector<std::string>{"Enable Module=true", "Added=by configVal"}));

    // The host changes the added setting; the next check keeps that change
    // and adds nothing twice.
    setValueAt(table_, adder, 1, "edited");
    EXPECT_EQ(moduleValConfig(table_, 0), 0);
    EXPECT_EQ(settingsOf(table_, adder),
              (std::vector<std::string>{"Enable Module=true", "Added=edited"}));

    setValueAt(table_, keeper, 1, "third");
    {
        LifecycleHold lifecycle(table_.lifecycle);
        for (ModuleCall& call : table_.enabledModuleCalls())
            call.module.start(lifecycle, std::move(call.config));
    }
    EXPECT_EQ(detailsOf(root_, "Keeper", "kept").back(),
              "same Enable Module:boolean=true | Label:string=third");
    EXPECT_EQ(detailsOf(root_, "Adder", "kept"), std::vector<std::string>{});
}

}  // namespace

// Corrects "Level" and its default while another thread changes "Label" in
// the table: the corrections land, and the other change is not undone.
class CorrectingModule : public vdtest::RecordingModule {
  public:
    CorrectingModule(ModuleTable& table, const std::string& name, vdtest::CallLog* log)
        : RecordingModule(name, log), table_(table) {}
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        strcpy(config.configs[1].currentValue, "10");
        strcpy(config.configs[1].defaultValue, "20");
        {
            vd::LockGuard<vd::Mutex> lock(table_.configMutex);
            strcpy(table_.records.at(0).config.configs[2].currentValue, "changed meanwhile");
        }
        return RecordingModule::configVal(config, problems);
    }

  private:
    ModuleTable& table_;
};

TEST_F(ModuleValidationTest, CorrectionsLandWithoutUndoingAChangeMadeMeanwhile) {
    modules_.push_back(std::make_unique<CorrectingModule>(table_, "Corrector", &log_));
    Module* module = modules_.back().get();
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(module));
        module->addConfigInt(table_.records[0].config, "Level", "99");
        module->addConfigString(table_.records[0].config, "Label", "first");
    }
    bool found = true;
    EXPECT_EQ(report(found), "{}");
    EXPECT_FALSE(found);
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    const Module::moduleConfig& config = table_.records[0].config;
    EXPECT_STREQ(config.configs[1].currentValue, "10");
    EXPECT_STREQ(config.configs[1].defaultValue, "20");
    EXPECT_STREQ(config.configs[2].currentValue, "changed meanwhile");
    EXPECT_STREQ(config.configs[0].currentValue, "true");
}
