// The fixture of the end-to-end tests of the controlling side: a device laid
// out by vestrad-device-setup with the reference plug-ins, the real
// vd_service and vestrad started on it, and vdctl run against it.
#pragma once

#include <jansson.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/console_client.h"
#include "tests/support/daemon_process.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/process_runner.h"

namespace vdtest {

class ControlE2eTest : public DeviceRootTest {
  protected:
    // Lays out the device as a first boot would; starts nothing.
    void SetUp() override;
    void TearDown() override;

    // Starts vd_service and waits until its control socket is there.
    void startService();
    // Starts vestrad and waits until it has carried out a command.
    void startDaemon();
    // Both, the service first.
    void startBoth();
    // With "--http" among the service's arguments: waits until the started
    // service is ready and reads its console's address into `console_`.
    void awaitConsole();

    // Runs vdctl with `args` on this device, feeding it `input`.
    ProcessResult vdctl(const std::vector<std::string>& args, const std::string& input = "");
    // `vdctl status --json`, parsed member by member by the caller.
    std::string statusJson();
    // The last element of the JSON array `array` whose member `key` is the
    // text `value`; null when there is none.
    static json_t* elementWith(json_t* array, const char* key, const std::string& value);

    // Arguments of vd_service (such as "--http", "0"); its standard output
    // goes to "/vd_service.stdout" of the device root.
    std::vector<std::string> serviceArguments_;
    std::unique_ptr<DaemonProcess> service_;
    std::unique_ptr<DaemonProcess> daemon_;
    ConsoleAddress console_;
};

}  // namespace vdtest
