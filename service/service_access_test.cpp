/*
 * Checks what serviceOrLog returns and logs when the service is absent, reachable or replaced by a
 * test's own lookup. The cases count matching lines in the fixture's log, so they depend on the
 * exact wording. FakePeer provides the reachable service.
 */
#include "service/service_access.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

class ServiceAccessTest : public vdtest::DeviceRootTest {
  protected:
    void TearDown() override {
        // The replacement applies to the whole process, so it is removed even after a test that
        // failed halfway.
        vd::testing::setServiceLookup(nullptr);
        DeviceRootTest::TearDown();
    }
};

TEST_F(ServiceAccessTest, AnAbsentServicePrintsTheCallersLineOrNothing) {
    EXPECT_EQ(vd::serviceOrLog(), nullptr);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service"), 1u);
    EXPECT_EQ(vd::serviceOrLog("generateBackup::Failed to obtain a handle on vd_service"), nullptr);
    EXPECT_EQ(logCount("E vestrad: generateBackup::Failed to obtain a handle on vd_service"), 1u);
    EXPECT_EQ(vd::serviceOrLog(nullptr), nullptr);
    // Both earlier lines contain this text, so 2 means that the null line added nothing.
    EXPECT_EQ(logCount("Failed to obtain a handle on vd_service"), 2u);
}

TEST_F(ServiceAccessTest, AReachableServiceIsHandedOutWithoutALine) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    android::sp<Ivd_service> service = vd::serviceOrLog();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->getState(), 0);
    // The shorter text also covers the lines that the lookup itself prints.
    EXPECT_EQ(logCount("Failed to obtain a handle"), 0u);
}

TEST_F(ServiceAccessTest, TheLookupCanBeReplacedForTesting) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    int lookups = 0;
    vd::testing::setServiceLookup([&] {
        ++lookups;
        return android::sp<Ivd_service>();
    });
    EXPECT_EQ(vd::serviceOrLog(), nullptr);
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service"), 1u);
    vd::testing::setServiceLookup(nullptr);
    EXPECT_NE(vd::serviceOrLog(), nullptr);
    EXPECT_EQ(lookups, 1);
}

}  // namespace
