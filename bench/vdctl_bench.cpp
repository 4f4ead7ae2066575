// What a person waits for with vdctl, beside the daemon's own time for the
// same work: a setting changed with `vdctl set` (a vdctl process, vd_service,
// the daemon applying the document and restarting the logcat module), and
// the same change handed to the same daemon by a bare peer that only queues
// "config_set:" and waits for the next poll. And `vdctl status` alone. The
// device console is the service's other face: the same change and a status
// through its HTTP API, beside vdctl's change and a status request on the
// control socket.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/support/bench_root.h"
#include "bench/support/daemon_bench.h"
#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "host/binder/unix_socket.h"
#include "host/properties.h"
#include "service/transaction_codes.h"
#include "tests/support/console_client.h"
#include "tests/support/daemon_process.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/process_runner.h"

namespace {

constexpr double kChangeTarget = 4.0;  // vdctl set against the bare change
constexpr double kStatusTargetMs = 50.0;
constexpr double kConsoleChangeTarget = 1.5;  // the console's change against vdctl's
constexpr double kConsoleStatusTarget = 3.0;  // its status against the socket's
// The document's text right before the count's first digit; the bare-peer benchmark searches for
// it to find the character to change.
constexpr char kFrom[] = "\"Main log file count\", \"type\": \"int\", \"value\": \"";

// Both tools must exit with 0. setprop gets the root through its environment, so the property
// lands in that device and not in the one this process uses.
bool layOut(const std::string& root) {
    vdtest::ProcessResult setup =
            vdtest::runProcess({vdtest::toolPath("vestrad-device-setup"), "--plugins",
                                vdtest::buildDir() + "/lib/plugins", root});
    vdtest::ProcessResult prop = vdtest::runProcess(
            {vdtest::toolPath("setprop"), "persist.sys.vd.storage_path", "/sdcard/"},
            {"VESTRAD_DEVICE_ROOT=" + root});
    return setup.status == 0 && prop.status == 0;
}

// An empty program leaves the default of DaemonOptions in place; vd_service is started through the
// same options with its name given.
vdtest::DaemonOptions options(const std::string& root, const std::string& program = "") {
    vdtest::DaemonOptions o;
    o.root = root;
    o.timeScale = "1";
    if (!program.empty())
        o.program = vdtest::toolPath(program);
    return o;
}

// A device driven by vd_service, its own root beside the bench root.
struct ServiceDevice {
    std::string root;
    std::unique_ptr<vdtest::DaemonProcess> service, daemon;
    int consolePort = 0;
    std::string token;

    bool start() {
        std::string base = "/tmp/vestrad-bench-vdctl-XXXXXX";
        char* made = mkdtemp(&base[0]);
        if (made == nullptr || !layOut(made))
            return false;
        root = made;
        vdtest::DaemonOptions serviceOptions = options(root, "vd_service");
        serviceOptions.arguments = {"--http", "0"};
        serviceOptions.stdoutPath = root + "/vd_service.stdout";
        service = std::make_unique<vdtest::DaemonProcess>(serviceOptions);
        vdtest::ConsoleAddress console;
        std::string out;
        if (!service->start() ||
            !vdtest::awaitConsole(*service, serviceOptions.stdoutPath, console, out))
            return false;
        consolePort = console.port;
        token = console.token;
        daemon = std::make_unique<vdtest::DaemonProcess>(options(root));
        return daemon->start() && vdctl({"start", "--timeout", "30"}).status == 0;
    }
    vdtest::ProcessResult vdctl(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {vdtest::toolPath("vdctl")};
        argv.insert(argv.end(), args.begin(), args.end());
        return vdtest::runProcess(argv, {"VESTRAD_DEVICE_ROOT=" + root});
    }
    ~ServiceDevice() {
        daemon.reset();
        service.reset();
        if (chdir("/") != 0) {
        }
        vdtest::removeTree(root);
    }
};

// The device is shared by the benchmarks that call this, so its start is paid once and outside
// their loops. A failed start ends the program, since none of them could run.
ServiceDevice& serviceDevice() {
    static ServiceDevice device;
    static const bool started = [] {
        vdbench::locateBuildTree();
        return device.start();
    }();
    if (!started) {
        fprintf(stderr, "vdctl_bench: the vd_service device did not start\n");
        exit(1);
    }
    return device;
}

void BM_ChangeThroughVdctl(benchmark::State& state) {
    ServiceDevice& device = serviceDevice();
    int i = 0;
    for (auto _ : state) {
        // Values alternate between 3 and 2, so two sets in a row within a run differ and the
        // document really changes.
        std::string value = (i++ % 2 == 0) ? "3" : "2";
        vdtest::ProcessResult set =
                device.vdctl({"set", "LogcatModule", "Main log file count", value});
        if (set.status != 0) {
            state.SkipWithError(("vdctl set failed: " + set.err).c_str());
            return;
        }
    }
    state.SetLabel(vdbench::targetLabel(kChangeTarget));
}
BENCHMARK(BM_ChangeThroughVdctl)->Name("setting_change/vestrad")->Unit(benchmark::kMillisecond);

// Runs in the bench root with a FakePeer in the place of vd_service. The peer is up before the
// daemon starts, and the first poll is awaited before a command is queued.
void BM_ChangeThroughABarePeer(benchmark::State& state) {
    vdbench::locateBuildTree();
    const std::string& root = vdbench::benchRoot();
    if (!layOut(root)) {
        state.SkipWithError("cannot lay out the device");
        return;
    }
    property_set("persist.sys.vd.storage_path", "/sdcard/");
    vdtest::FakePeer peer;
    if (!peer.start()) {
        state.SkipWithError("the peer did not start");
        return;
    }
    vdtest::DaemonProcess daemon(options(root));
    auto polls = [&] { return peer.count(vdcode::waitForResponse); };
    if (!daemon.start() || !peer.waitForRequest(vdcode::waitForResponse, 1)) {
        state.SkipWithError("the daemon did not poll");
        return;
    }
    auto command = [&](const std::string& text) {
        // The count is taken before queuing, or a quick poll could slip into it and the wait would
        // ask for one too many. With 5 polls seen, the sixth shows that the daemon is done with
        // the command.
        size_t before = polls();
        peer.queueCommand(text);
        return peer.waitForRequest(vdcode::waitForResponse, before + 1);
    };
    command("start:");
    // config_get makes the daemon send its document, which is then the last sendConfig request of
    // the peer.
    command("config_get:");
    std::string document = vdtest::RequestReader(peer.lastRequest(vdcode::sendConfig)).charArray();
    size_t at = document.find(kFrom);
    if (at == std::string::npos) {
        state.SkipWithError("no LogcatModule in the document");
        return;
    }
    // The -1 leaves out the terminating null, so `at` lands on the digit itself. Overwriting one
    // character keeps the document's length and the rest of its text, and relies on a one-digit
    // count.
    at += sizeof(kFrom) - 1;
    int i = 0;
    for (auto _ : state) {
        document[at] = (i++ % 2 == 0) ? '3' : '2';
        peer.setConfig(document);
        if (!command("config_set:")) {
            state.SkipWithError("the daemon did not apply the change");
            return;
        }
    }
    daemon.kill();
}
BENCHMARK(BM_ChangeThroughABarePeer)
        ->Name("setting_change/baseline")
        ->Unit(benchmark::kMillisecond);

void BM_Status(benchmark::State& state) {
    ServiceDevice& device = serviceDevice();
    double total = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        vdtest::ProcessResult status = device.vdctl({"status", "--json"});
        double ms = 1000 * vdbench::secondsSince(begin);
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        if (status.status != 0) {
            state.SkipWithError("vdctl status failed");
            return;
        }
    }
    double mean = total / static_cast<double>(state.iterations());
    state.counters["status_ms"] = mean;
    state.counters["ratio"] = mean / kStatusTargetMs;
    state.counters["target"] = 1.0;
}
BENCHMARK(BM_Status)
        ->Name("vdctl/status_round_trip")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(50);

// The console's answer to `op`; false when it is not done.
bool console(ServiceDevice& device, httplib::Client& client, const std::string& op,
             const std::string& body) {
    // The result is false when no HTTP answer came at all, so it is tested before the status is
    // read. The token from the service's start line goes along with the request.
    auto res = client.Post(("/api/" + op).c_str(), {{"X-Vd-Token", device.token}}, body,
                           "application/json");
    return res && res->status == 200;
}

void BM_ChangeThroughTheConsole(benchmark::State& state) {
    ServiceDevice& device = serviceDevice();
    // One client serves the whole run, so building it is not timed. The read timeout of a minute
    // leaves room for a slow change before it counts as failed.
    httplib::Client client("127.0.0.1", device.consolePort);
    client.set_read_timeout(60, 0);
    client.set_tcp_nodelay(true);  // as browsers do
    int i = 0;
    for (auto _ : state) {
        std::string value = (i++ % 2 == 0) ? "3" : "2";
        if (!console(device, client, "set",
                     "{\"module\":\"LogcatModule\",\"setting\":\"Main log file count\","
                     "\"value\":\"" +
                             value + "\"}")) {
            state.SkipWithError("the console's set failed");
            return;
        }
    }
    state.SetLabel(vdbench::targetLabel(kConsoleChangeTarget));
}
BENCHMARK(BM_ChangeThroughTheConsole)
        ->Name("console_setting_change/vestrad")
        ->Unit(benchmark::kMillisecond);

// The anchor: the same change through vdctl.
BENCHMARK(BM_ChangeThroughVdctl)
        ->Name("console_setting_change/baseline")
        ->Unit(benchmark::kMillisecond);

void BM_StatusThroughTheConsole(benchmark::State& state) {
    ServiceDevice& device = serviceDevice();
    httplib::Client client("127.0.0.1", device.consolePort);
    client.set_tcp_nodelay(true);
    for (auto _ : state) {
        auto res = client.Get("/api/status", {{"X-Vd-Token", device.token}});
        if (!res || res->status != 200) {
            state.SkipWithError("the console's status failed");
            return;
        }
    }
    state.SetLabel(vdbench::targetLabel(kConsoleStatusTarget));
}
BENCHMARK(BM_StatusThroughTheConsole)
        ->Name("console_status/vestrad")
        ->Unit(benchmark::kMicrosecond);

// The anchor: one status request on the control socket, from this process.
void BM_StatusOnTheSocket(benchmark::State& state) {
    ServiceDevice& device = serviceDevice();
    std::string socket = device.root + vdcontrol::kControlSocket;
    std::string line = "{\"op\":\"status\",\"client\":\"bench\"}\n";
    for (auto _ : state) {
        int fd = host::binder::connectUnix(socket);
        vdcontrol::LineChannel channel(fd);
        vdcontrol::Json message;
        // The chain stops at the first failure: nothing is sent without a connection, and no
        // answer is awaited for a request that did not go out. The descriptor is closed on both
        // outcomes, before an error ends the loop.
        bool ok = fd >= 0 && host::binder::sendFully(fd, line.data(), line.size(), nullptr, 0) &&
                  channel.receive(message, 10000) && message.boolean("ok");
        if (fd >= 0)
            close(fd);
        if (!ok) {
            state.SkipWithError("the socket's status failed");
            return;
        }
    }
}
BENCHMARK(BM_StatusOnTheSocket)->Name("console_status/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
