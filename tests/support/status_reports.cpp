/*
 * Decodes the status requests a fake peer received and compares them with what a test expects.
 */
#include "tests/support/status_reports.h"

#include <gtest/gtest.h>

namespace vdtest {

std::vector<StatusReport> statusReports(const FakePeer& peer, uint32_t code) {
    std::vector<StatusReport> out;
    for (const PeerRequest& request : peer.requests(code)) {
        RequestReader reader(request);
        StatusReport report;
        report.status = reader.int32();
        report.result = reader.string16();
        report.detail = reader.string16();
        // Leftover data fails as well as missing data. The report is still added, so the result
        // keeps one element for each request.
        EXPECT_TRUE(reader.ok() && reader.atEnd()) << "a report of code " << code;
        out.push_back(report);
    }
    return out;
}

void expectOneReport(const FakePeer& peer, uint32_t code, int status, const std::string& result,
                     const std::string& detail) {
    std::vector<StatusReport> all = statusReports(peer, code);
    // Returns here on any other count, so the element access below never meets an empty list.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].status, status);
    EXPECT_EQ(all[0].result, result);
    EXPECT_EQ(all[0].detail, detail);
}

}  // namespace vdtest
