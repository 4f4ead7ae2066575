// Reading the status reports the daemon sends as int32, text, text
// (updateZqBugreportStatus, updateBackupLogStatus).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/support/fake_peer.h"

namespace vdtest {

struct StatusReport {
    int status = 0;
    std::string result;
    std::string detail;  // the code of a bug report, the path of a backup
};

// The reports `peer` received with `code`, in order. A request that does not
// decode as int32, String16, String16 adds a test failure.
std::vector<StatusReport> statusReports(const FakePeer& peer, uint32_t code);

// Expects exactly one report with these fields.
void expectOneReport(const FakePeer& peer, uint32_t code, int status, const std::string& result,
                     const std::string& detail);

}  // namespace vdtest
