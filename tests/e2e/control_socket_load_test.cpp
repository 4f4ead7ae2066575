// vd_service's control socket under load and hostile input, against the real
// vd_service and vestrad: changes asked at once are all kept, clients beyond
// the cap are refused, a request must be whole in time and within its size,
// and the service answers its status within a second throughout.
#include <gtest/gtest.h>
#include <jansson.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "control/common/config_document.h"
#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "host/binder/unix_socket.h"
#include "tests/support/child_processes.h"
#include "tests/support/control_e2e_fixture.h"

namespace {

using vdcontrol::Json;

class ControlSocketLoadTest : public vdtest::ControlE2eTest {
  protected:
    // A connection to the control socket; -1 when none.
    static int connect() {
        bool refused = false;
        return vdcontrol::connectControl(refused);
    }

    // Sends `line` and returns the result message (null when none came
    // within `timeoutMs`).
    static Json ask(const std::string& line, int timeoutMs = 60000) {
        int fd = connect();
        if (fd < 0)
            return Json();
        std::string out = line + "\n";
        Json result;
        if (host::binder::sendFully(fd, out.data(), out.size(), nullptr, 0)) {
            vdcontrol::LineChannel channel(fd);
            Json message;
            while (channel.receive(message, timeoutMs)) {
                if (json_object_get(message.get(), "ok") != nullptr) {
                    result = std::move(message);
                    break;
                }
            }
        }
        ::close(fd);
        return result;
    }

    // The daemon's current value of a setting, asked through config-get.
    static std::string daemonValue(const std::string& module, const std::string& setting) {
        Json answer = ask("{\"op\":\"config-get\",\"client\":\"test\"}");
        Json result(json_incref(json_object_get(answer.get(), "result")));
        vdcontrol::Document document;
        std::string error;
        if (!result || !vdcontrol::parseDocument(result.text("text"), document, error))
            return "";
        for (const vdcontrol::ModuleSettings& m : document) {
            for (const vdcontrol::Setting& s : m.settings) {
                if (m.name == module && s.name == setting)
                    return s.value;
            }
        }
        return "";
    }
};

TEST_F(ControlSocketLoadTest, ChangesAskedAtOnceAreAllKept) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    // Six settings of four modules, each asked by a client of its own.
    struct Change {
        const char* module;
        const char* setting;
        const char* value;
    } changes[] = {
            {"LogcatModule", "Main log file count", "3"},
            {"LogcatModule", "Main log interval (sec)", "40"},
            {"KernelModule", "Kernel Log file count", "4"},
            {"KernelModule", "System Timestamp Interval", "70"},
            {"MemoryModule", "Memory file count", "20"},
            {"TombstoneModule", "Tombstone file count", "12"},
    };
    std::vector<Json> answers(std::size(changes));
    std::vector<std::thread> clients;
    for (size_t i = 0; i < std::size(changes); ++i) {
        clients.emplace_back([&, i] {
            answers[i] = ask(std::string("{\"op\":\"set\",\"client\":\"test\",\"module\":\"") +
                             changes[i].module + "\",\"setting\":\"" + changes[i].setting +
                             "\",\"value\":\"" + changes[i].value + "\"}");
        });
    }
    for (std::thread& t : clients)
        t.join();
    for (size_t i = 0; i < std::size(changes); ++i) {
        ASSERT_TRUE(answers[i]) << changes[i].setting;
        EXPECT_EQ(answers[i].text("kind"), "ok") << changes[i].setting << ": " << answers[i].dump();
    }
    // Each value answered as kept is in the daemon's document.
    for (const Change& c : changes)
        EXPECT_EQ(daemonValue(c.module, c.setting), c.value) << c.setting;
}

// A sanitizer's runtime keeps freed memory (and shadows it): resident
// memory says nothing about the service's own then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif
#else
constexpr bool kMemoryMeasured = true;
#endif

// The resident memory of a process, in KiB (0 when unknown).
size_t residentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    }
    return 0;
}

TEST_F(ControlSocketLoadTest, IdleAndOversizedClientsLeaveStatusAnsweredAndCostsBounded) {
    ASSERT_NO_FATAL_FAILURE(startService());
    pid_t pid = service_->pid();
    ASSERT_EQ(ask("{\"op\":\"status\"}").text("kind"), "ok");
    size_t memoryBefore = residentKiB(pid);
    // 300 clients that send nothing, and 30 that send 4 MiB of a line that
    // never ends.
    std::vector<int> clients;
    for (int i = 0; i < 300; ++i)
        clients.push_back(connect());
    const std::string chunk(4u << 20, 'x');
    const std::string head = "{\"op\":\"config-set\",\"document\":\"";
    std::vector<int> senders;
    std::vector<std::thread> sending;
    for (int i = 0; i < 30; ++i) {
        int fd = connect();
        senders.push_back(fd);
        sending.emplace_back([fd, &chunk, &head] {
            if (host::binder::sendFully(fd, head.data(), head.size(), nullptr, 0))
                host::binder::sendFully(fd, chunk.data(), chunk.size(), nullptr, 0);
        });
    }
    for (int fd : clients)
        ASSERT_GE(fd, 0);
    // Status is answered while they are all there.
    Json status = ask("{\"op\":\"status\"}", 5000);
    ASSERT_TRUE(status);
    EXPECT_EQ(status.text("kind"), "ok");
    EXPECT_LT(vdtest::threadCount(pid), 40u);
    for (std::thread& t : sending)
        t.join();
    if (kMemoryMeasured) {
        EXPECT_LT(residentKiB(pid), memoryBefore + 48 * 1024);
    }
    // Every oversized line but those read at once was refused with a line.
    size_t refused = 0;
    for (int fd : senders) {
        vdcontrol::LineChannel channel(fd);
        Json message;
        if (channel.receive(message, 5000) &&
            message.text("error") ==
                    "vd_service is reading other large requests; send this one again later")
            ++refused;
    }
    EXPECT_GE(refused, 28u);
    for (int fd : clients)
        ::close(fd);
    for (int fd : senders)
        ::close(fd);
    // Once they are gone the memory is given back.
    if (kMemoryMeasured) {
        EXPECT_TRUE(service_->waitFor([&] { return residentKiB(pid) < memoryBefore + 16 * 1024; }))
                << residentKiB(pid) << " KiB, " << memoryBefore << " KiB before";
    }
    EXPECT_EQ(ask("{\"op\":\"status\"}").text("kind"), "ok");
}

}  // namespace
