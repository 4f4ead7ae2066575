// The platform log.
//
// Each message becomes one or more logcat "threadtime" lines, appended to the
// device file "/dev/log/main" (a ring buffer of two files, host/log_file.h)
// and mirrored to standard error. No writer waits for another and each
// message reaches each file in a single write, so lines from threads and
// from forked children never interleave or deadlock.
#pragma once

#include <stdarg.h>

enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT = 1,
    ANDROID_LOG_VERBOSE = 2,
    ANDROID_LOG_DEBUG = 3,
    ANDROID_LOG_INFO = 4,
    ANDROID_LOG_WARN = 5,
    ANDROID_LOG_ERROR = 6,
    ANDROID_LOG_FATAL = 7,
    ANDROID_LOG_SILENT = 8,
};

int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap)
        __attribute__((format(printf, 3, 0)));
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
        __attribute__((format(printf, 3, 4)));

namespace host {
// Whether messages are mirrored to standard error (by default they are);
// the log tool writes to the log alone.
void setLogMirrorToStderr(bool mirror);
namespace testing {
// Stops mirroring to standard error, e.g. in benchmarks (exposed for testing).
void setLogMirrorToStderr(bool mirror);
}  // namespace testing
}  // namespace host
