/*
 * Reads a process's memory figures from the text of /proc and writes repeatable log files for the
 * daemon's benchmarks. The two memory readers differ in the status field they ask for and share
 * the -1 for a process or field that is not found.
 */
#include "bench/support/daemon_bench.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace vdbench {

namespace {
long statusField(pid_t pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon makes the match cover the whole field name; strtol then skips the blanks and stops
    // at the unit.
    std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}
}  // namespace

long residentKiB(pid_t pid) {
    return statusField(pid, "VmRSS");
}

long peakResidentKiB(pid_t pid) {
    return statusField(pid, "VmHWM");
}

void writeLogFile(const std::string& hostPath, size_t size, unsigned seed) {
    static const char* const kTags[] = {"ActivityManager", "WifiService",  "wpa_supplicant",
                                        "Zygote",          "BatteryStats", "InputDispatcher",
                                        "chatty",          "libc",         "TelephonyManager"};
    static const char* const kWords[] = {"connected", "scan",  "rssi=-61", "freed", "timeout",
                                         "Displayed", "state", "ok",       "pid",   "uid=10123"};
    FILE* out = fopen(hostPath.c_str(), "wb");
    if (out == nullptr)
        abort();
    std::string chunk;
    // Unsigned arithmetic wraps, so a seed gives the same text on each run.
    unsigned state = seed * 2654435761u + 1;
    size_t written = 0;
    char line[256];
    for (unsigned n = 0; written < size; ++n) {
        state = state * 1103515245u + 12345u;
        // For the clock n counts hundredths of a second, so n = 6150 prints 00:01:01; the other
        // fields take different bits of `state`.
        int len = snprintf(
                line, sizeof(line), "01-31 %02u:%02u:%02u.%03u %5u %5u %c %s: %s %s %u %s\n",
                (n / 360000) % 24, (n / 6000) % 60, (n / 100) % 60, (state >> 7) % 1000,
                1000 + state % 900, 1000 + (state >> 10) % 900, "VDIWE"[(state >> 3) % 5],
                kTags[(state >> 5) % 9], kWords[(state >> 9) % 10], kWords[(state >> 13) % 10],
                (state >> 16) % 100000, kWords[(state >> 20) % 10]);
        size_t take = static_cast<size_t>(len);
        // The last line is cut short where needed, so the file has exactly `size` bytes and
        // written == size is sure to flush the last chunk.
        if (take > size - written)
            take = size - written;
        chunk.append(line, take);
        written += take;
        if (chunk.size() >= (1 << 20) || written == size) {
            if (fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size())
                abort();
            chunk.clear();
        }
    }
    fclose(out);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vdbench
