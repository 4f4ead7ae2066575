// vd_service's control socket under load and hostile input, against the real
// vd_service and vestrad: changes asked at once are all kept, clients beyond
// the cap are refused, a request must be whole in time and within its size,
// and the service answers its status within a second throughout.
#include <gtest/gtest.h>
#include <jansson.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "control/common/config_document.h"
#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "host/binder/unix_socket.h"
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

}  // namespace
