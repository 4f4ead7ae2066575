// Round trips through the binder layer against a bare Unix-socket ping-pong
// that moves the same number of bytes each way.
//
//   getState/...              a small operation on an existing proxy
//   sendConfig64KiB/...       sendConfig with a 64 KiB document (256 KiB on the
//                             wire, each byte widened to a word)
//   lookupGetState/...        what the daemon really pays per operation: the
//                             lookup (a new connection) plus the operation
//
// The process is pinned to one CPU before any thread starts, so client and
// server threads share it. Otherwise each round trip costs two cross-CPU
// wake-ups, which on a virtual machine take far longer than the work itself
// and vary with the machine's load, drowning the layer's own cost.
#include <benchmark/benchmark.h>
#include <binder/Binder.h>
#include <binder/BinderServer.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_root.h"
#include "host/binder/unix_socket.h"
#include "service/Bpvd_service.h"
#include "service/Ivd_service.h"
#include "service/transaction_codes.h"

namespace {

using android::Parcel;
using android::sp;

// The service side: checks the token and answers getState and sendConfig.
class BenchService : public android::BBinder {
  protected:
    android::status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply,
                                 uint32_t) override {
        if (!data.enforceInterface(Ivd_service::descriptor))
            return android::PERMISSION_DENIED;
        reply->writeNoException();
        if (code == vdcode::getState)
            reply->writeInt32(1);
        return android::OK;
    }
};

// The bare baseline: a socket whose server reads `request` bytes and answers
// `reply` bytes, connection after connection.
class PingPongServer {
  public:
    PingPongServer(const std::string& path, size_t request, size_t reply)
        : request_(request), reply_(reply) {
        ::unlink(path.c_str());
        listenFd_ = host::binder::listenUnix(path, 64);
        path_ = path;
        thread_ = std::thread([this] { serve(); });
    }
    ~PingPongServer() {
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        ::close(listenFd_);
        ::unlink(path_.c_str());
    }

  private:
    void serve() {
        std::vector<uint8_t> in(request_), out(reply_);
        while (!stopping_) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0)
                continue;
            while (host::binder::readFully(fd, in.data(), in.size()) &&
                   host::binder::sendFully(fd, out.data(), out.size(), nullptr, 0)) {
            }
            ::close(fd);
        }
    }

    size_t request_, reply_;
    int listenFd_;
    std::string path_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::string devicePath(const std::string& name) {
    return vdbench::benchRoot() + "/dev/binder/" + name;
}

// Starts the service once for the whole run.
void ensureService() {
    static sp<android::BinderServer> server = [] {
        ::mkdir((vdbench::benchRoot() + "/dev/binder").c_str(), 0755);
        sp<android::BinderServer> s =
                android::BinderServer::start(Ivd_service::descriptor, new BenchService);
        if (s == nullptr)
            abort();
        return s;
    }();
}

std::string document64KiB() {
    std::string doc = "{\"VestradModule\":{";
    while (doc.size() < 64 * 1024 - 2)
        doc += "\"Setting\":\"value\",";
    doc.resize(64 * 1024 - 2);
    return doc + "}}";
}

// The frame sizes an operation puts on the wire: header + token + fields.
size_t requestFrameSize(size_t fieldBytes) {
    Parcel token;
    token.writeInterfaceToken(Ivd_service::descriptor);
    return 12 + token.dataSize() + fieldBytes;
}

void pingPong(benchmark::State& state, const char* name, size_t request, size_t reply) {
    vdbench::benchRoot();
    ::mkdir((vdbench::benchRoot() + "/dev/binder").c_str(), 0755);
    PingPongServer server(devicePath(name), request, reply);
    int fd = host::binder::connectUnix(devicePath(name));
    std::vector<uint8_t> out(request), in(reply);
    for (auto _ : state) {
        host::binder::sendFully(fd, out.data(), out.size(), nullptr, 0);
        host::binder::readFully(fd, in.data(), in.size());
    }
    ::close(fd);
}

void BM_GetState_Vestrad(benchmark::State& state) {
    ensureService();
    sp<Ivd_service> proxy = Ivd_service::getInterface();
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->getState());
    state.SetLabel(vdbench::targetLabel(2.0));
}

void BM_GetState_Baseline(benchmark::State& state) {
    // Reply: status and size, then the exception header and the value.
    pingPong(state, "baseline.getState", requestFrameSize(0), 8 + 8);
}

void BM_SendConfig_Vestrad(benchmark::State& state) {
    ensureService();
    std::string doc = document64KiB();
    sp<Ivd_service> proxy = Ivd_service::getInterface();
    for (auto _ : state)
        benchmark::DoNotOptimize(proxy->sendConfig(doc.c_str()));
    state.SetLabel(vdbench::targetLabel(1.5));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * 64 * 1024);
}

void BM_SendConfig_Baseline(benchmark::State& state) {
    pingPong(state, "baseline.sendConfig", requestFrameSize(4 + 4 * 64 * 1024), 8 + 4);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * 64 * 1024);
}

void BM_LookupGetState_Vestrad(benchmark::State& state) {
    ensureService();
    for (auto _ : state) {
        sp<Ivd_service> proxy = Ivd_service::getInterface();
        benchmark::DoNotOptimize(proxy->getState());
    }
}

void BM_LookupGetState_Baseline(benchmark::State& state) {
    const char* name = "baseline.lookup";
    ::mkdir((vdbench::benchRoot() + "/dev/binder").c_str(), 0755);
    size_t request = requestFrameSize(0), reply = 16;
    PingPongServer server(devicePath(name), request, reply);
    std::vector<uint8_t> out(request), in(reply);
    for (auto _ : state) {
        int fd = host::binder::connectUnix(devicePath(name));
        host::binder::sendFully(fd, out.data(), out.size(), nullptr, 0);
        host::binder::readFully(fd, in.data(), in.size());
        ::close(fd);
    }
}

BENCHMARK(BM_GetState_Vestrad)->Name("getState/vestrad");
BENCHMARK(BM_GetState_Baseline)->Name("getState/baseline");
BENCHMARK(BM_SendConfig_Vestrad)->Name("sendConfig64KiB/vestrad");
BENCHMARK(BM_SendConfig_Baseline)->Name("sendConfig64KiB/baseline");
BENCHMARK(BM_LookupGetState_Vestrad)->Name("lookupGetState/vestrad");
BENCHMARK(BM_LookupGetState_Baseline)->Name("lookupGetState/baseline");

void pinToOneCpu() {
    int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu >= 0 ? cpu : 0, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

}  // namespace

int main(int argc, char** argv) {
    pinToOneCpu();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
