// A device root with an in-process module table of recording modules, for
// tests of the code that starts, stops and notifies the modules.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/config_fixture.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"
#include "tests/support/recording_module.h"

namespace vdtest {

class ModuleTableTest : public ConfigTest {
  protected:
    // Turns the debug flag on (before anything logs).
    void SetUp() override;
    // Clears the stop flag.
    void TearDown() override;

    // Appends a recording module whose enable entry reads `enabled`.
    RecordingModule* addModule(const std::string& name, const char* enabled = "true");
    // Appends a recording module without an enable entry (as VestradModule).
    RecordingModule* addModuleWithoutEnableEntry(const std::string& name);
    // Sets the current value of the enable entry of record `index`.
    void setEnabled(size_t index, const char* value);

    CallLog calls_;
    std::vector<std::unique_ptr<RecordingModule>> modules_;
};

// The states `peer` received with sendState, in order.
std::vector<int> reportedStates(const FakePeer& peer);

}  // namespace vdtest
