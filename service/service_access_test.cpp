#include "service/service_access.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

class ServiceAccessTest : public vdtest::DeviceRootTest {};

TEST_F(ServiceAccessTest, AnAbsentServicePrintsTheCallersLineOrNothing) {
    EXPECT_EQ(service_.serviceOrLog(), nullptr);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service"), 1u);
    EXPECT_EQ(service_.serviceOrLog("generateBackup::Failed to obtain a handle on vd_service"),
              nullptr);
    EXPECT_EQ(logCount("E vestrad: generateBackup::Failed to obtain a handle on vd_service"), 1u);
    EXPECT_EQ(service_.serviceOrLog(nullptr), nullptr);
    EXPECT_EQ(logCount("Failed to obtain a handle on vd_service"), 2u);
}

// The lookup's own line says why the service is away: the first failure
// prints it, and a changed reason prints its line at once instead of being
// counted with the old one.
TEST_F(ServiceAccessTest, AChangedReasonIsToldAtOnce) {
    const char* const kNoManager = "Failed to obtain a handle to the default Service Manager";
    const char* const kNoListener = "Failed to obtain a handle to the vd_service";
    const char* cause = kNoManager;
    vd::ServiceAccess access([&] {
        vd::ServiceLookup found;
        found.failure = cause;
        return found;
    });
    struct Step {
        const char* cause;
        size_t noManagerLines;
        size_t noListenerLines;
    } steps[] = {
            {kNoManager, 1, 0},  {kNoManager, 1, 0}, {kNoListener, 1, 1},
            {kNoListener, 1, 1}, {kNoManager, 2, 1},
    };
    for (const Step& step : steps) {
        cause = step.cause;
        EXPECT_EQ(access.serviceOrLog(), nullptr);
        EXPECT_EQ(logCount(std::string("E vestrad: ") + kNoManager + "\n"), step.noManagerLines);
        EXPECT_EQ(logCount(std::string("E vestrad: ") + kNoListener + "\n"), step.noListenerLines);
    }
    // The caller's own line came with the first failure alone.
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 1u);
}

TEST_F(ServiceAccessTest, AReachableServiceIsHandedOutWithoutALine) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    android::sp<Ivd_service> service = service_.serviceOrLog();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->getState(), 0);
    EXPECT_EQ(logCount("Failed to obtain a handle"), 0u);
}

TEST_F(ServiceAccessTest, TheLookupIsTheOneHandedIn) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    int lookups = 0;
    vd::ServiceAccess absent([&] {
        ++lookups;
        return vd::ServiceLookup{};
    });
    EXPECT_EQ(absent.serviceOrLog(), nullptr);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service"), 1u);
    // Each access keeps its own records: this one has seen no absence.
    EXPECT_NE(service_.serviceOrLog(), nullptr);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(logCount("vd_service is back"), 0u);
}

TEST_F(ServiceAccessTest, AThreadThatEndedLeavesNoAbsenceBehind) {
    // A thread that forgets its record tells the next absence in full, even
    // if a later thread reuses its id.
    for (int i = 0; i < 2; ++i) {
        std::thread([&] {
            service_.serviceOrLog();
            service_.serviceOrLog();
            service_.forgetThread();
        }).join();
    }
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 2u);
    EXPECT_TRUE(service_.serviceOrLog() == nullptr);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 3u);
}

}  // namespace
