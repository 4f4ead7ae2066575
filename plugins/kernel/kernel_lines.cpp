/*
 * Reads and writes the bracketed kernel time that starts both dmesg lines and marker lines, and
 * picks the stored lines a new capture resumes after. kernelKey is the base: isMarker builds on
 * it, markerBoot on isMarker, and resumeLines uses all three. What markerLine writes must stay
 * readable by isMarker and markerBoot, so both directions share the same two text constants.
 */
#include "kernel_lines.h"

#include <stdio.h>

namespace vdkernel {

namespace {
const char kMarkerText[] = "] KernelModule: wall time ";
const char kBootText[] = ", boot ";
}  // namespace

bool kernelKey(const std::string& line, uint64_t& key) {
    if (line.size() < 4 || line[0] != '[')
        return false;
    size_t at = 1;
    while (at < line.size() && line[at] == ' ')
        ++at;
    uint64_t seconds = 0, micros = 0;
    size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits)
        seconds = seconds * 10 + static_cast<uint64_t>(line[at] - '0');
    // More than 12 digits may wrap the unsigned `seconds`; rejecting them also keeps the key below
    // 10^18, well inside 64 bits.
    if (digits == 0 || digits > 12 || at >= line.size() || line[at] != '.')
        return false;
    ++at;
    for (digits = 0; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits)
        micros = micros * 10 + static_cast<uint64_t>(line[at] - '0');
    // Exactly six digits, so `micros` needs no scaling: "1.234567" gives 1 * 1000000 + 234567 =
    // 1234567.
    if (digits != 6 || at >= line.size() || line[at] != ']')
        return false;
    key = seconds * 1000000 + micros;
    return true;
}

std::string markerLine(const struct timespec& kernel, const struct timespec& wall,
                       const std::string& bootId) {
    struct tm tm;
    time_t seconds = wall.tv_sec;
    char when[96] = "?";
    if (localtime_r(&seconds, &tm) != nullptr) {
        char date[32], zone[16];
        strftime(date, sizeof(date), "%Y-%m-%d %H:%M:%S", &tm);
        strftime(zone, sizeof(zone), "%z", &tm);
        snprintf(when, sizeof(when), "%s.%06ld %s", date, wall.tv_nsec / 1000, zone);
    }
    char line[256];
    snprintf(line, sizeof(line), "[%5lld.%06ld%s%s%s%s", static_cast<long long>(kernel.tv_sec),
             kernel.tv_nsec / 1000, kMarkerText, when, kBootText, bootId.c_str());
    return line;
}

bool isMarker(const std::string& line) {
    uint64_t key;
    // kernelKey has proved that a ']' exists, so two failed searches cannot compare equal. The
    // marker text must begin at the first ']', not later in a message.
    return kernelKey(line, key) && line.find(kMarkerText) == line.find(']');
}

std::string markerBoot(const std::string& line) {
    if (!isMarker(line))
        return "";
    size_t at = line.rfind(kBootText);
    return at == std::string::npos ? "" : line.substr(at + sizeof(kBootText) - 1);
}

std::vector<std::string> resumeLines(const std::vector<std::string>& tail,
                                     const std::string& bootId, uint64_t uptimeMicros,
                                     size_t keep) {
    std::vector<std::string> lines;
    // Searched from the end: the newest marker alone decides the boot.
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        if (isMarker(*it)) {
            if (markerBoot(*it) != bootId)
                return {};
            break;
        }
    }
    for (const std::string& line : tail) {
        if (!isMarker(line))
            lines.push_back(line);
    }
    uint64_t last = 0;
    if (!lines.empty() && kernelKey(lines.back(), last) && last > uptimeMicros)
        return {};
    if (lines.size() > keep)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(keep));
    return lines;
}

}  // namespace vdkernel
