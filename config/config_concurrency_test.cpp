// Loading, setting, saving and reading the configuration from several
// threads at once, as the main, command and watcher threads do.
#include <jansson.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "config/config_document.h"
#include "config/config_files.h"
#include "config/config_loader.h"
#include "config/config_set.h"
#include "modules/module_restart.h"
#include "modules/run_state.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

const char kPath[] = "/sdcard/Tarvik/config.json";
constexpr int kRounds = 25;

// A module whose start proves that no thread holds configMutex meanwhile:
// another thread must be able to build the document before start returns.
class LockProbe : public TestModule {
  public:
    explicit LockProbe(ConfigStore& store)
        : TestModule("Big", {{"Blob", "string", "", {}}}), store_(store) {}
    int start(moduleConfig config) override {
        if (startsUnderLock.load() > 0)
            return TestModule::start(config);  // already caught: do not wait again
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> built = done->get_future();
        ConfigStore& store = store_;
        std::thread([done, &store] {
            free(getConfig(store));
            done->set_value();
        }).detach();
        if (built.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
            ++startsUnderLock;
        return TestModule::start(config);
    }
    std::atomic<int> startsUnderLock{0};

  private:
    ConfigStore& store_;
};

// The text of the "Blob" value of a document, or "?" when it has none.
std::string blobOf(const char* text) {
    json_t* root = json_loads(text, 0, nullptr);
    json_t* settings = json_object_get(json_object_get(root, "Big"), "settings");
    json_t* value = json_object_get(json_array_get(settings, 1), "value");
    std::string blob = json_is_string(value) ? json_string_value(value) : "?";
    json_decref(root);
    return blob;
}

bool uniform(const std::string& blob) {
    return !blob.empty() && blob.find_first_not_of(blob[0]) == std::string::npos;
}

class ConfigConcurrencyTest : public vdtest::ConfigTest {
  protected:
    void TearDown() override {
        table_.runState.reset(kStopped);
        ConfigTest::TearDown();
    }
};

TEST_F(ConfigConcurrencyTest, NoTornValueNoMixedFileNoRestartUnderTheLock) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    LockProbe* probe = new LockProbe(store_);
    installModules({tarvikSettings(), probe, oneTouchModule()});
    setValue("Big", "Blob", std::string(4095, 'a'));
    std::string base = document();
    table_.runState.reset(kRunning);

    std::atomic<int> torn{0};
    std::thread setter([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::string text = replaced(base, std::string(4095, 'a'),
                                        std::string(4095, i % 2 == 0 ? 'b' : 'c'));
            std::vector<char> buffer = cText(text);
            if (setConfig(store_, buffer.data()))
                restartModulesWhileRunning(table_);
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < kRounds * 4; ++i) {
            char* text = getConfig(store_);
            if (text == nullptr || !uniform(blobOf(text)) || blobOf(text).size() != 4095)
                ++torn;
            free(text);
        }
    });
    std::thread loader([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (loadConfigFile(store_, kPath).restartNeeded)
                restartModulesWhileRunning(table_);
        }
    });
    std::thread saver([&] {
        for (int i = 0; i < kRounds; ++i)
            updateConfigFile(store_, kPath);
    });
    setter.join();
    reader.join();
    loader.join();
    saver.join();

    EXPECT_EQ(torn.load(), 0);
    // Every load read a whole document written by one writer.
    EXPECT_EQ(logText().find("config file load failed"), std::string::npos);
    std::string file = readFile(kPath);
    EXPECT_TRUE(uniform(blobOf(file.c_str())));
    EXPECT_GT(probe->starts.load(), 0);
    EXPECT_EQ(probe->startsUnderLock.load(), 0);
}

}  // namespace
