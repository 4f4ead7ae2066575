// The fixture of the end-to-end tests: a device root with the settings tool,
// the fake controlling service, and the real daemon started on demand.
#pragma once

#include <memory>
#include <string>

#include "tests/support/daemon_process.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace vdtest {

class DaemonE2eTest : public DeviceRootTest {
  protected:
    // Installs a settings tool answering boot count 5 (no boot wait) and
    // starts the peer. Plug-ins and scripts are the test's to install.
    void SetUp() override;

    // Starts a daemon (replacing one still running) and waits until its
    // command thread polls: start-up, and any autostart, are over then.
    void boot();
    // Queues a command and waits until the daemon polls for the next one,
    // so the command's action has run to its end.
    void command(const std::string& text);
    // The document the service received last with sendConfig.
    std::string lastSentDocument() const;

    FakePeer peer_;
    std::unique_ptr<DaemonProcess> daemon_;
};

}  // namespace vdtest
