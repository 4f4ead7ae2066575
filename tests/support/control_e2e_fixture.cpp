#include "tests/support/control_e2e_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "host/binder/unix_socket.h"

namespace vdtest {

void ControlE2eTest::SetUp() {
    DeviceRootTest::SetUp();
    ProcessResult setup = runProcess(
            {toolPath("vestrad-device-setup"), "--plugins", buildDir() + "/lib/plugins", root_});
    ASSERT_EQ(setup.status, 0) << setup.err;
    // A first boot remembers internal storage as the storage root.
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
}

void ControlE2eTest::TearDown() {
    // The processes end before the base class removes the folder they work in; dropping the
    // pointer kills and reaps a child that still runs.
    daemon_.reset();
    service_.reset();
    DeviceRootTest::TearDown();
}

void ControlE2eTest::startService() {
    DaemonOptions options;
    options.root = root_;
    options.program = toolPath("vd_service");
    options.arguments = serviceArguments_;
    options.stderrPath = root_ + "/vd_service.stderr";
    options.stdoutPath = root_ + "/vd_service.stdout";
    service_ = std::make_unique<DaemonProcess>(options);
    ASSERT_TRUE(service_->start());
    // A killed service leaves its socket file: wait until someone listens.
    std::string socket = hostPath("/data/vd_service/control.sock");
    // Each probe opens a real connection and closes it at once. If the service exits early,
    // waitFor gives up before its deadline, and the captured standard error is shown.
    ASSERT_TRUE(service_->waitFor([&] {
        int fd = host::binder::connectUnix(socket);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    })) << readFile("/vd_service.stderr");
}

void ControlE2eTest::startDaemon() {
    DaemonOptions options;
    options.root = root_;
    daemon_ = std::make_unique<DaemonProcess>(options);
    ASSERT_TRUE(daemon_->start());
    ProcessResult ready = vdctl({"refresh-state", "--timeout", "20"});
    ASSERT_EQ(ready.status, 0) << ready.err << daemon_->log();
}

void ControlE2eTest::startBoth() {
    startService();
    startDaemon();
}

void ControlE2eTest::awaitConsole() {
    std::string out;
    ASSERT_TRUE(vdtest::awaitConsole(*service_, hostPath("/vd_service.stdout"), console_, out))
            << out;
}

ProcessResult ControlE2eTest::vdctl(const std::vector<std::string>& args,
                                    const std::string& input) {
    std::vector<std::string> argv = {toolPath("vdctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"VESTRAD_DEVICE_ROOT=" + root_};
    if (input.empty())
        return runProcess(argv, env);
    // Standard input comes from a file the shell redirects.
    std::string file = root_ + "/vdctl.stdin";
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
            ADD_FAILURE() << "cannot write " << file;
        close(fd);
    }
    // With exec the shell is replaced by vdctl, so the returned status is that of vdctl. For the
    // argument "status" the command reads exec '.../vdctl' 'status' < '.../vdctl.stdin'.
    std::string command = "exec";
    for (const std::string& a : argv)
        command += " '" + a + "'";
    command += " < '" + file + "'";
    return runProcess({"/bin/sh", "-c", command}, env);
}

std::string ControlE2eTest::statusJson() {
    ProcessResult status = vdctl({"status", "--json"});
    EXPECT_EQ(status.status, 0) << status.err;
    return status.out;
}

json_t* ControlE2eTest::elementWith(json_t* array, const char* key, const std::string& value) {
    json_t* found = nullptr;
    size_t i;
    json_t* element;
    json_array_foreach(array, i, element) {
        // A missing or non-string member gives null and is passed over. The loop runs on after a
        // match, so a later one wins. The result is a borrowed reference, valid only while the
        // array lives.
        const char* text = json_string_value(json_object_get(element, key));
        if (text != nullptr && value == text)
            found = element;
    }
    return found;
}

}  // namespace vdtest
