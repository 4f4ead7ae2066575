// vd_service under the loads that once starved it: what a person waits for
// is the status, and what the device pays is threads and memory.
//   service_load/socket_status_loaded: status on the control socket while 300
//     clients send nothing and 30 hold 4 MiB of a line they never end,
//     beside socket_status_alone, the same status with no other client;
//   service_load/console_status_loaded: GET /api/status while 30 clients hold
//     live-update streams and 30 send half a request without the token,
//     beside console_status_alone.
// Each also reports the service's threads and resident memory under the
// load against the bounds the service keeps to.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_root.h"
#include "bench/support/daemon_bench.h"
#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "host/binder/unix_socket.h"
#include "host/device_root.h"
#include "tests/support/child_processes.h"
#include "tests/support/console_client.h"
#include "tests/support/daemon_process.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/process_runner.h"

namespace {

constexpr double kStatusLimitMs = 1000;  // under load, a status within a second
constexpr double kThreadsLimit = 64;     // the service's threads under the load
constexpr double kMemoryLimitMiB = 96;   // its resident memory under the load

struct Service {
    std::string root;
    std::unique_ptr<vdtest::DaemonProcess> process;
    int port = 0;
    std::string token;

    bool start() {
        vdbench::locateBuildTree();
        std::string base = "/tmp/vestrad-bench-load-XXXXXX";
        char* made = mkdtemp(&base[0]);
        if (made == nullptr)
            return false;
        root = made;
        vdtest::ProcessResult setup =
                vdtest::runProcess({vdtest::toolPath("vestrad-device-setup"), "--plugins",
                                    vdtest::buildDir() + "/lib/plugins", root});
        if (setup.status != 0)
            return false;
        host::testing::setDeviceRoot(root);
        vdtest::DaemonOptions o;
        o.root = root;
        o.timeScale = "1";
        o.program = vdtest::toolPath("vd_service");
        o.arguments = {"--http", "0"};
        o.stdoutPath = root + "/vd_service.stdout";
        process = std::make_unique<vdtest::DaemonProcess>(o);
        vdtest::ConsoleAddress console;
        std::string out;
        if (!process->start() || !vdtest::awaitConsole(*process, o.stdoutPath, console, out))
            return false;
        port = console.port;
        token = console.token;
        return true;
    }
    ~Service() {
        process.reset();
        vdtest::removeTree(root);
    }
};

Service& service() {
    static Service s;
    static const bool started = s.start();
    if (!started) {
        fprintf(stderr, "service_load_bench: vd_service did not start\n");
        exit(1);
    }
    return s;
}

// One status on the control socket; false without a result.
bool socketStatus() {
    bool refused = false;
    int fd = vdcontrol::connectControl(refused);
    if (fd < 0)
        return false;
    std::string line = "{\"op\":\"status\",\"client\":\"bench\"}\n";
    bool ok = host::binder::sendFully(fd, line.data(), line.size(), nullptr, 0);
    vdcontrol::LineChannel channel(fd);
    vdcontrol::Json message;
    ok = ok && channel.receive(message, 10000) && message.text("kind") == "ok";
    close(fd);
    return ok;
}

// Clients that stay until the benchmark ends.
struct Load {
    std::vector<int> fds;
    ~Load() {
        for (int fd : fds)
            close(fd);
    }
    int tcp(int port, const std::string& text) {
        int fd = vdtest::connectLoopback(port);
        if (fd >= 0)
            host::binder::sendFully(fd, text.data(), text.size(), nullptr, 0);
        fds.push_back(fd);
        return fd;
    }
};

void report(benchmark::State& state, double total, Service& s, bool loaded) {
    double mean = total / static_cast<double>(state.iterations());
    state.counters["status_ms"] = mean;
    state.counters["ratio"] = mean / kStatusLimitMs;
    state.counters["target"] = 1.0;
    if (loaded) {
        double threads = static_cast<double>(vdtest::threadCount(s.process->pid()));
        double memory = static_cast<double>(vdbench::residentKiB(s.process->pid())) / 1024;
        state.counters["threads"] = threads;
        state.counters["rss_mib"] = memory;
        state.counters["ratio:threads"] = threads / kThreadsLimit;
        state.counters["target:threads"] = 1.0;
        state.counters["ratio:memory"] = memory / kMemoryLimitMiB;
        state.counters["target:memory"] = 1.0;
    }
}

void BM_SocketStatus(benchmark::State& state) {
    Service& s = service();
    bool loaded = state.range(0) != 0;
    Load load;
    std::vector<std::thread> senders;
    const std::string chunk(4u << 20, 'x');
    if (loaded) {
        bool refused = false;
        for (int i = 0; i < 300; ++i)
            load.fds.push_back(vdcontrol::connectControl(refused));
        for (int i = 0; i < 30; ++i) {
            int fd = vdcontrol::connectControl(refused);
            load.fds.push_back(fd);
            senders.emplace_back([fd, &chunk] {
                std::string head = "{\"op\":\"config-set\",\"document\":\"";
                if (host::binder::sendFully(fd, head.data(), head.size(), nullptr, 0))
                    host::binder::sendFully(fd, chunk.data(), chunk.size(), nullptr, 0);
            });
        }
    }
    double total = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        bool ok = socketStatus();
        double ms = 1000 * vdbench::secondsSince(begin);
        state.SetIterationTime(ms / 1000);
        total += ms;
        if (!ok) {
            state.SkipWithError("no status");
            break;
        }
    }
    report(state, total, s, loaded);
    for (std::thread& t : senders)
        t.join();
}
BENCHMARK(BM_SocketStatus)
        ->Name("service_load/socket_status_loaded")
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
BENCHMARK(BM_SocketStatus)
        ->Name("service_load/socket_status_alone")
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);

void BM_ConsoleStatus(benchmark::State& state) {
    Service& s = service();
    bool loaded = state.range(0) != 0;
    Load load;
    if (loaded) {
        for (int i = 0; i < 30; ++i)
            load.tcp(s.port, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Vd-Token: " +
                                     s.token + "\r\n\r\n");
        for (int i = 0; i < 30; ++i)
            load.tcp(s.port, "POST /api/start HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le");
    }
    httplib::Client client("127.0.0.1", s.port);
    client.set_read_timeout(10, 0);
    client.set_tcp_nodelay(true);
    double total = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        auto res = client.Get("/api/status", {{"X-Vd-Token", s.token}});
        double ms = 1000 * vdbench::secondsSince(begin);
        state.SetIterationTime(ms / 1000);
        total += ms;
        if (!res || res->status != 200) {
            state.SkipWithError("no status from the console");
            break;
        }
    }
    report(state, total, s, loaded);
}
BENCHMARK(BM_ConsoleStatus)
        ->Name("service_load/console_status_loaded")
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
BENCHMARK(BM_ConsoleStatus)
        ->Name("service_load/console_status_alone")
        ->Arg(0)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
