/*
 * Turns each log call into threadtime lines and hands them to the log file and, unless switched
 * off, to standard error. The print calls format into memory first and, like the plain write call,
 * end in emit, which builds one prefix, repeats it before every line of the text and passes the
 * whole block on in one go. The code between formatting and writing avoids malloc and, in a forked
 * child, the time-zone lock, because another thread may have held either at the fork. The state
 * shared between calls is three atomics: the mirror switch, the owning process id and its UTC
 * offset.
 */
#include "host/log.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "base/write_fully.h"
#include "host/log_file.h"

namespace {

std::atomic<bool> gMirror{true};

// Local-time offset last seen by the owning process; a forked child uses it
// instead of localtime_r, whose time-zone lock may be held by a thread that
// does not exist in the child.
std::atomic<pid_t> gOwnerPid{0};
std::atomic<long> gUtcOffset{0};

// Memory for formatting: on the stack when small, else mmap (no malloc lock).
class Buffer {
  public:
    explicit Buffer(size_t size) {
        if (size <= sizeof(stack_)) {
            data_ = stack_;
        } else {
            void* p =
                    mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED) {
                data_ = static_cast<char*>(p);
                mapped_ = size;
            }
        }
    }
    ~Buffer() {
        if (mapped_ != 0)
            munmap(data_, mapped_);
    }
    char* data() { return data_; }

  private:
    char stack_[8192];
    char* data_ = nullptr;
    // Stays 0 for stack memory and for a failed mapping, so the destructor unmaps only what was
    // mapped.
    size_t mapped_ = 0;
};

// Converts days since 1970-01-01 to a calendar date by pure arithmetic, counting years from 1
// March so that a leap day comes last. Day 0 becomes 719468: era 4, yoe 369, doy 306, mp 10, which
// gives 1 January 1970.
void civilFromDays(long days, int& year, int& month, int& day) {
    days += 719468;
    long era = (days >= 0 ? days : days - 146096) / 146097;
    long doe = days - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

struct LocalTime {
    int month, day, hour, minute, second;
};

LocalTime localTime(time_t now) {
    pid_t self = static_cast<pid_t>(syscall(SYS_getpid));
    pid_t owner = gOwnerPid.load();
    if (owner == 0) {
        // The first process to log becomes the owner; threads racing here store the same id.
        gOwnerPid.compare_exchange_strong(owner, self);
        owner = gOwnerPid.load();
    }
    if (owner == self) {
        struct tm tm;
        if (localtime_r(&now, &tm) != nullptr) {
            gUtcOffset = tm.tm_gmtoff;
            return LocalTime{tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
        }
    }
    // A forked child has another id and lands here with the offset copied at the fork.
    long t = static_cast<long>(now) + gUtcOffset.load();
    // Rounds down for times before 1970 too: t = -1 gives day -1 and second 86399, not a negative
    // time of day.
    long days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    long secs = t - days * 86400;
    int year, month, day;
    civilFromDays(days, year, month, day);
    return LocalTime{month, day, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                     static_cast<int>(secs % 60)};
}

// Out-of-range priorities are clamped, so 0 and 1 print as V and 8 as F.
char priorityChar(int prio) {
    static const char kChars[] = "VDIWEF";
    if (prio < ANDROID_LOG_VERBOSE)
        prio = ANDROID_LOG_VERBOSE;
    if (prio > ANDROID_LOG_FATAL)
        prio = ANDROID_LOG_FATAL;
    return kChars[prio - ANDROID_LOG_VERBOSE];
}

void emit(int prio, const char* tag, const char* text, size_t len) {
    if (len > 0 && text[len - 1] == '\n')
        --len;  // one trailing line feed is dropped
    if (tag == nullptr)
        tag = "";

    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime lt = localTime(ts.tv_sec);
    char prefix[128];
    int prefixLen =
            snprintf(prefix, sizeof(prefix), "%02d-%02d %02d:%02d:%02d.%03d %5d %5d %c ", lt.month,
                     lt.day, lt.hour, lt.minute, lt.second, static_cast<int>(ts.tv_nsec / 1000000),
                     static_cast<int>(syscall(SYS_getpid)), static_cast<int>(syscall(SYS_gettid)),
                     priorityChar(prio));
    size_t tagLen = strlen(tag);
    size_t lines = 1;
    for (size_t i = 0; i < len; ++i)
        lines += text[i] == '\n';
    // The 3 covers the colon, space and line feed. Inner line feeds are also counted in len, so
    // the total is an upper bound: "a\nb" leaves one byte spare.
    size_t total = len + lines * (static_cast<size_t>(prefixLen) + tagLen + 3);

    Buffer out(total);
    char* o = out.data();
    if (o == nullptr)
        return;
    size_t pos = 0;
    size_t start = 0;
    // Running to i == len flushes the last line, which has no line feed, and gives an empty text
    // one line of its own.
    for (size_t i = 0; i <= len; ++i) {
        if (i < len && text[i] != '\n')
            continue;
        memcpy(o + pos, prefix, static_cast<size_t>(prefixLen));
        pos += static_cast<size_t>(prefixLen);
        memcpy(o + pos, tag, tagLen);
        pos += tagLen;
        o[pos++] = ':';
        o[pos++] = ' ';
        memcpy(o + pos, text + start, i - start);
        pos += i - start;
        o[pos++] = '\n';
        start = i + 1;
    }
    host::appendToLog(o, pos);
    if (gMirror.load(std::memory_order_relaxed))
        vd::writeFully(STDERR_FILENO, o, pos);
}

}  // namespace

int __android_log_write(int prio, const char* tag, const char* text) {
    if (text == nullptr)
        text = "";
    emit(prio, tag, text, strlen(text));
    return 1;
}

int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    char small[4097];
    va_list copy;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof(small), fmt, ap);
    if (n < 0) {
        va_end(copy);
        return -1;
    }
    // A result of 4096 still fits with its terminator; 4097 is formatted again at full length.
    if (static_cast<size_t>(n) < sizeof(small)) {
        emit(prio, tag, small, static_cast<size_t>(n));
    } else {
        Buffer big(static_cast<size_t>(n) + 1);
        if (big.data() != nullptr) {
            vsnprintf(big.data(), static_cast<size_t>(n) + 1, fmt, copy);
            emit(prio, tag, big.data(), static_cast<size_t>(n));
        }
    }
    va_end(copy);
    return 1;
}

int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}

namespace host {
void setLogMirrorToStderr(bool mirror) {
    gMirror = mirror;
}
namespace testing {
void setLogMirrorToStderr(bool mirror) {
    // Without host:: the name would resolve to this function and recurse.
    host::setLogMirrorToStderr(mirror);
}
}  // namespace testing
}  // namespace host
