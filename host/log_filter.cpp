/*
 * Decides which device log lines to show by ranking their priority letters. Accepted specs store a
 * lowest rank for a tag or replace the default, and each line is then judged by its tag's rank, or
 * by the default when the tag has none.
 */
#include "host/log_filter.h"

#include <string.h>

namespace host {

namespace {

int priorityRank(char p) {
    const char* order = "VDIWEFS";
    const char* at = strchr(order, p);
    return (p != '\0' && at != nullptr) ? static_cast<int>(at - order) : -1;
}

}  // namespace

bool LogFilter::add(const std::string& spec) {
    size_t colon = spec.rfind(':');
    // The last colon must be followed by one letter, so "a:b:W" sets rank 3 for the tag "a:b", and
    // "a:" is refused.
    if (colon == std::string::npos || colon + 2 != spec.size())
        return false;
    int rank = priorityRank(spec[colon + 1]);
    if (rank < 0)
        return false;
    std::string tag = spec.substr(0, colon);
    if (tag == "*")
        defaultRank_ = rank;
    else
        byTag_[tag] = rank;
    return true;
}

void LogFilter::silenceByDefault() {
    defaultRank_ = priorityRank('S');
}

bool LogFilter::shows(const std::string& line) const {
    if (line.size() < 19)
        return true;
    // Index 18 follows the time stamp; the two rounds step over pid and tid.
    size_t pos = 18;
    for (int field = 0; field < 2; ++field) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
    }
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    if (pos + 2 >= line.size())
        return true;
    int rank = priorityRank(line[pos]);
    size_t tagStart = pos + 2;
    size_t tagEnd = line.find(": ", tagStart);
    if (rank < 0 || tagEnd == std::string::npos)
        return true;
    auto it = byTag_.find(line.substr(tagStart, tagEnd - tagStart));
    int wanted = it != byTag_.end() ? it->second : defaultRank_;
    // With "vestrad:D" the wanted rank is 1: I (2) passes, V (0) does not. A wanted S hides even S
    // lines.
    return rank >= wanted && wanted < priorityRank('S');
}

}  // namespace host
