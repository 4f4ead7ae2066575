// A device root, the fake controlling service, a small module table and
// watcher threads, for the watchers' tests.
#pragma once

#include <sys/inotify.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/config_fixture.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/inotify_probe.h"
#include "tests/support/pause_gate.h"

namespace vdtest {

constexpr char kInternal[] = "/sdcard/Tarvik/config.json";
constexpr char kCard[] = "/storage/1234-5678/";
constexpr char kCardConfig[] = "/storage/1234-5678/Tarvik/config.json";

class WatcherTest : public vdtest::ConfigTest {
  protected:
    // Debug lines on, storage root "/sdcard/", the peer listening, the modules
    // "Tarvik Settings", "Mod" (setting "Count" = "1") and "OneTouchModule",
    // and the internal file holding their document. Pauses run at 1/1000.
    void SetUp() override;
    // Ends the threads through the stop flag, then stops the peer.
    void TearDown() override;

    // Holds pauses of `duration` at the gate from now on (call before run).
    void gatePauses(std::chrono::nanoseconds duration);
    // Runs a thread body.
    void run(std::function<void()> body);
    // Sets the stop flag, lets every pause go, joins the threads and clears
    // the flag again.
    void stopThreads();

    // A card: a folder below "/storage/" with the group read and write bits,
    // made with its mode in one step (its creation event finds it complete).
    void makeCard(const std::string& root = kCard);

    // The documents the peer received with sendConfig.
    std::vector<std::string> sentConfigs() const;
    bool watched(const std::string& devicePath, uint32_t mask) const {
        return vdtest::isWatched(hostPath(devicePath), mask);
    }

    vdtest::FakePeer peer;
    std::unique_ptr<vdtest::PauseGate> gate;

  private:
    std::vector<std::thread> threads_;
};

}  // namespace vdtest
