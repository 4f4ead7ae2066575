// The configuration lock is never held across a call to the controlling
// service or a module: every service request of the configuration's
// operations finds configMutex and the file lock free, and every configVal
// runs with the lifecycle lock held and configMutex free.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "config/config_defaults.h"
#include "config/config_loader.h"
#include "config/config_reset.h"
#include "config/config_send.h"
#include "config/config_set.h"
#include "service/transaction_codes.h"
#include "tests/support/config_fixture.h"
#include "tests/support/fake_peer.h"

using namespace vdtest;

namespace {

// True when this thread can take `mutex` right now (and gives it back).
bool takeable(vd::Mutex& mutex) NO_THREAD_SAFETY_ANALYSIS {
    if (!mutex.try_lock())
        return false;
    mutex.unlock();
    return true;
}

// True when another thread can take `mutex` right now.
bool freeForOthers(vd::Mutex& mutex) {
    return std::async(std::launch::async, [&mutex] { return takeable(mutex); }).get();
}

// A module that reports a problem and records which locks its check found.
class CheckingModule : public TestModule {
  public:
    explicit CheckingModule(ModuleTable& table)
        : TestModule("Mod", {{"Count", "int", "1", {}}}), table_(table) {}
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        TestModule::configVal(config, problems);
        if (!freeForOthers(table_.configMutex))
            ++underConfigLock;
        if (freeForOthers(table_.lifecycle))
            ++withoutLifecycleLock;
        problems.push_back("Count");
        problems.push_back("checked");
        return 0;
    }
    std::atomic<int> underConfigLock{0};
    std::atomic<int> withoutLifecycleLock{0};

  private:
    ModuleTable& table_;
};

class ConfigLockTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // Secure mode from the service, a card from the service, and the
        // permission to deploy: every resolution asks the service.
        insertCard();
        setProperty("persist.sys.vd.storage_path", "/storage/1A2B-3C4D/");
        setProperty("vold.sdcard.state", "encrypted");
        peer_.setOrgOwnedDevice("true");
        peer_.setSDcardPresent(1);
        peer_.setSDcardPath("/storage/1A2B-3C4D/");
        peer_.setUserValidToDeploy(1);
        peer_.setObserver([this](const vdtest::PeerRequest& request) {
            // The peer answers on its own threads.
            bool free = takeable(table_.configMutex);
            bool filesFree = takeable(store_.fileMutex);
            std::lock_guard<std::mutex> lock(mutex_);
            codes_.insert(request.code);
            if (!free || !filesFree)
                underLock_.push_back(request.code);
        });
        ASSERT_TRUE(peer_.start());
        module_ = new CheckingModule(table_);
        installModules(
                {tarvikSettings(),
                 new TestModule("BTSnoopLogModule", {{"Choose Log Filter", "string", "f", {}}}),
                 module_, oneTouchModule()});
    }
    void TearDown() override {
        peer_.stop();
        ConfigTest::TearDown();
    }

    std::set<uint32_t> codes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return codes_;
    }
    std::vector<uint32_t> underLock() {
        std::lock_guard<std::mutex> lock(mutex_);
        return underLock_;
    }

    vdtest::FakePeer peer_;
    CheckingModule* module_ = nullptr;
    std::mutex mutex_;
    std::set<uint32_t> codes_;
    std::vector<uint32_t> underLock_;
};

TEST_F(ConfigLockTest, NoServiceCallOrModuleCheckRunsUnderTheConfigurationLock) {
    const char kSnoopOn[] = "\"value\": \"true\", \"list\": []}, {\"name\": \"Choose Log Filter\"";
    const char kSnoopOff[] =
            "\"value\": \"false\", \"list\": []}, {\"name\": \"Choose Log Filter\"";
    std::string base = document();

    // A change from the service that switches the snoop log off.
    std::string received = replaced(base, kSnoopOn, kSnoopOff);
    std::vector<char> text = cText(received);
    setConfig(store_, text.data());

    // A file that switches it on again, changes its filter and names a
    // folder of another device layout.
    std::string file = replaced(document(), kSnoopOff, kSnoopOn);
    file = replaced(
            file, "\"Choose Log Filter\", \"type\": \"string\", \"value\": \"f\"",
            "\"Choose Log Filter\", \"type\": \"string\", \"value\": \"/storage/sdcard1/\"");
    writeFile("/sdcard/Tarvik/config.json", file);
    loadConfigFile(store_, "/sdcard/Tarvik/config.json");

    resetToDefault(store_);
    updateConfigDefault(store_, true);
    sendConfig(store_);

    std::set<uint32_t> seen = codes();
    for (uint32_t code :
         {vdcode::stopBTSnoop, vdcode::isBTSnooplogConfigChanged, vdcode::sendConfigErrorMessage,
          vdcode::isOrgOwnedDevice, vdcode::isSDcardPresent, vdcode::getSDcardPath,
          vdcode::isUserValidToDeploy, vdcode::sendConfig, vdcode::enableNotification,
          vdcode::updateResetToDefaultStatus}) {
        EXPECT_EQ(seen.count(code), 1u) << "code " << code << " never asked";
    }
    EXPECT_EQ(underLock(), std::vector<uint32_t>{});
    EXPECT_GT(module_->configVals.load(), 0);
    EXPECT_EQ(module_->underConfigLock.load(), 0);
    EXPECT_EQ(module_->withoutLifecycleLock.load(), 0);
}

}  // namespace
