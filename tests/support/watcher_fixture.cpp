/*
 * Builds and takes down what a watcher test runs in. The threads started with run share stopFlag
 * and the pause gate, so TearDown ends them first, while the peer, the gate and the base fixture
 * still exist.
 */
#include "tests/support/watcher_fixture.h"

#include <sys/stat.h>

#include <utility>

#include "base/stop_flag.h"

namespace vdtest {

void WatcherTest::SetUp() {
    ConfigTest::SetUp();
    setProperty("persist.sys.vd.debug_log", "true");
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    gate = std::make_unique<vdtest::PauseGate>(std::chrono::nanoseconds(0));
    ASSERT_TRUE(peer.start());
    stopFlag = 0;
    installModules({vdtest::tarvikSettings(),
                    new vdtest::TestModule("Mod", {{"Count", "int", "1", {}}}),
                    vdtest::oneTouchModule()});
    writeFile(kInternal, document());
}

void WatcherTest::TearDown() {
    stopThreads();
    peer.stop();
    gate.reset();
    ConfigTest::TearDown();
}

void WatcherTest::gatePauses(std::chrono::nanoseconds duration) {
    // Destroys the old gate first; the assignment alone would construct the new one while the old
    // still existed.
    gate.reset();
    gate = std::make_unique<vdtest::PauseGate>(duration);
}

void WatcherTest::run(std::function<void()> body) {
    threads_.emplace_back(std::move(body));
}

void WatcherTest::stopThreads() {
    stopFlag = 1;
    // Opened after the flag is set and before the joins: a thread held in a pause could not end,
    // and join would wait for it.
    if (gate)
        gate->open();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    stopFlag = 0;
}

void WatcherTest::makeCard(const std::string& root) {
    std::string path = hostPath(root);
    if (path.back() == '/')
        path.pop_back();
    // mkdir's mode is cut by the umask: with 022, 0770 would become 0750 and lose the group write
    // bit.
    mode_t old = umask(0);
    ASSERT_EQ(::mkdir(path.c_str(), 0770), 0) << path;
    umask(old);
}

std::vector<std::string> WatcherTest::sentConfigs() const {
    std::vector<std::string> texts;
    for (const vdtest::PeerRequest& request : peer.requests(vdcode::sendConfig))
        texts.push_back(vdtest::RequestReader(request).charArray());
    return texts;
}

}  // namespace vdtest
