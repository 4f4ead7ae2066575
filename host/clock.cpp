/*
 * Provides scaled pauses and second-resolution clocks, each of which a test can replace. A call
 * first looks at an atomic flag, and only when a replacement is set does it take the mutex, copy
 * the function and run the copy unlocked. The scale is read from the environment once, on first
 * use, and stays at 1.0 when the text is missing or invalid.
 */
#include "host/clock.h"

#include <errno.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace host {
namespace {

std::mutex gHookMutex;
std::function<void(std::chrono::nanoseconds)> gSleepHook;
std::function<time_t()> gWallClock;
std::function<time_t()> gMonotonicClock;
std::atomic<bool> gHasSleepHook{false};
std::atomic<bool> gHasWallClock{false};
std::atomic<bool> gHasMonotonicClock{false};

std::once_flag gScaleOnce;
std::atomic<double> gScale{1.0};

void loadScale() {
    std::call_once(gScaleOnce, [] {
        double scale = 1.0;
        const char* text = getenv("VESTRAD_TIME_SCALE");
        if (text != nullptr && text[0] != '\0' && parseTimeScale(text, scale))
            gScale = scale;
    });
}

}  // namespace

bool parseTimeScale(const char* text, double& scale) {
    if (text == nullptr || text[0] == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    double value = strtod(text, &end);
    // The whole text must be consumed: "0.5x" stops at the x and is refused, as is a number that
    // strtod reports as out of range through errno.
    if (errno != 0 || end == text || *end != '\0')
        return false;
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(value > 0.0 && value <= 1.0))
        return false;
    scale = value;
    return true;
}

std::string checkTimeScaleEnvironment() {
    const char* text = getenv("VESTRAD_TIME_SCALE");
    // Unset is fine, but a variable set to empty text is reported as an error, although loadScale
    // treats both as 1.0.
    if (text == nullptr)
        return "";
    double scale;
    if (!parseTimeScale(text, scale)) {
        return std::string("VESTRAD_TIME_SCALE must be a decimal number in (0, 1], not \"") + text +
               "\"";
    }
    return "";
}

double timeScale() {
    loadScale();
    return gScale.load();
}

void sleepFor(std::chrono::nanoseconds duration) {
    if (gHasSleepHook.load()) {
        std::function<void(std::chrono::nanoseconds)> hook;
        {
            std::lock_guard<std::mutex> lock(gHookMutex);
            hook = gSleepHook;
        }
        // The hook may have been cleared between the flag check and the lock; the copy is then
        // empty and the real pause below runs.
        if (hook) {
            hook(duration);
            return;
        }
    }
    auto scaled = std::chrono::duration_cast<std::chrono::nanoseconds>(duration * timeScale());
    if (scaled.count() > 0)
        std::this_thread::sleep_for(scaled);
}

namespace {

// The clock a test put in place of `real`, or `real` itself.
time_t readClock(const std::atomic<bool>& hooked, const std::function<time_t()>& hook,
                 time_t (*real)()) {
    // The function arrives by reference to the shared global, so it may be touched only under the
    // mutex.
    if (hooked.load()) {
        std::function<time_t()> clock;
        {
            std::lock_guard<std::mutex> lock(gHookMutex);
            clock = hook;
        }
        if (clock)
            return clock();
    }
    return real();
}

time_t realWallClock() {
    return time(nullptr);
}

time_t realBootClock() {
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return now.tv_sec;
}

}  // namespace

time_t wallClockSeconds() {
    return readClock(gHasWallClock, gWallClock, realWallClock);
}

time_t monotonicSeconds() {
    return readClock(gHasMonotonicClock, gMonotonicClock, realBootClock);
}

namespace testing {
void setSleepHook(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHasSleepHook = static_cast<bool>(hook);
    gSleepHook = std::move(hook);
}
void setWallClock(std::function<time_t()> clock) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHasWallClock = static_cast<bool>(clock);
    gWallClock = std::move(clock);
}
void setMonotonicClock(std::function<time_t()> clock) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gHasMonotonicClock = static_cast<bool>(clock);
    gMonotonicClock = std::move(clock);
}
void setTimeScale(double scale) {
    // Uses up the one-time load first; otherwise a later timeScale() could overwrite this value
    // with the one from the environment.
    loadScale();
    gScale = scale;
}
}  // namespace testing

}  // namespace host
