#include "config/after_unlock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/thread_annotations.h"

namespace {

TEST(AfterUnlockTest, StepsRunInOrderOnceAndThoseTheyQueueRunToo) {
    std::string trace;
    vd::AfterUnlock after;
    after.add([&] { trace += "a"; });
    after.add([&] {
        trace += "b";
        after.add([&] { trace += "d"; });
    });
    after.add([&] { trace += "c"; });
    EXPECT_EQ(trace, "");
    after.run();
    EXPECT_EQ(trace, "abcd");
    after.run();
    EXPECT_EQ(trace, "abcd");
}

TEST(AfterUnlockTest, WhatIsLeftRunsAfterTheLockEvenWhenTheSectionThrows) {
    bool freeWhenRun = false;
    bool ran = false;
    vd::Mutex configMutex;
    try {
        vd::AfterUnlock after;
        vd::LockGuard<vd::Mutex> lock(configMutex);
        after.add([&]() NO_THREAD_SAFETY_ANALYSIS {
            ran = true;
            freeWhenRun = configMutex.try_lock();
            if (freeWhenRun)
                configMutex.unlock();
        });
        throw std::runtime_error("merge failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(ran);
    EXPECT_TRUE(freeWhenRun);
}

}  // namespace
