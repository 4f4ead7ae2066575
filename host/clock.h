// Time for the daemon: pauses scaled by VESTRAD_TIME_SCALE and the wall clock.
//
// Every pause of the daemon goes through sleepFor(), so tests can run whole
// scenarios at a fraction of real time, or replace the pause altogether.
// Wall-clock readings and file times are never scaled.
#pragma once

#include <time.h>

#include <chrono>
#include <functional>
#include <string>

namespace host {

// Pauses for `duration` times the time scale.
void sleepFor(std::chrono::nanoseconds duration);
inline void sleepSeconds(int seconds) {
    sleepFor(std::chrono::seconds(seconds));
}
inline void sleepMillis(int millis) {
    sleepFor(std::chrono::milliseconds(millis));
}

// The current time scale, a factor in (0, 1].
double timeScale();

// Wall clock in whole seconds (time(2)), replaceable in tests.
time_t wallClockSeconds();

// Seconds since boot on a clock that is never set (CLOCK_BOOTTIME: it also
// counts while the device sleeps), replaceable in tests. Its difference to
// the wall clock changes only when the wall clock is set.
time_t monotonicSeconds();

// Parses a time-scale text; returns false for anything outside (0, 1].
bool parseTimeScale(const char* text, double& scale);

// Error text for a bad VESTRAD_TIME_SCALE in the environment, empty when fine.
std::string checkTimeScaleEnvironment();

namespace testing {
// Replaces every pause: the hook receives the unscaled duration and returns
// when the pause should end. An empty function restores real pauses
// (exposed for testing).
void setSleepHook(std::function<void(std::chrono::nanoseconds)> hook);
// Replaces the wall clock; an empty function restores time(2) (exposed for testing).
void setWallClock(std::function<time_t()> clock);
// Replaces the monotonic clock; an empty function restores the real one
// (exposed for testing).
void setMonotonicClock(std::function<time_t()> clock);
// Overrides the scale read from the environment (exposed for testing).
void setTimeScale(double scale);
}  // namespace testing

}  // namespace host
