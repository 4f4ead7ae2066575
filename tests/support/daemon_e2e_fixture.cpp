/*
 * Runs the real daemon against the fake service and takes the daemon's request for its next
 * command as the sign that earlier work is done. The service has to listen before the daemon
 * boots, so SetUp starts it.
 */
#include "tests/support/daemon_e2e_fixture.h"

#include "service/transaction_codes.h"
#include "tests/support/device_fixtures.h"

namespace vdtest {

void DaemonE2eTest::SetUp() {
    DeviceRootTest::SetUp();
    installSettingsTool(root_, "5");
    ASSERT_TRUE(peer_.start());
}

void DaemonE2eTest::boot() {
    size_t polls = peer_.count(vdcode::waitForResponse);
    DaemonOptions options;
    options.root = root_;
    daemon_ = std::make_unique<DaemonProcess>(options);
    ASSERT_TRUE(daemon_->start());
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, polls + 1)) << daemon_->log();
}

void DaemonE2eTest::command(const std::string& text) {
    // Counted before the command is queued: counting afterwards could include the very poll that
    // is awaited, and the wait would then time out.
    size_t polls = peer_.count(vdcode::waitForResponse);
    peer_.queueCommand(text);
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, polls + 1)) << daemon_->log();
}

std::string DaemonE2eTest::lastSentDocument() const {
    return RequestReader(peer_.lastRequest(vdcode::sendConfig)).charArray();
}

}  // namespace vdtest
