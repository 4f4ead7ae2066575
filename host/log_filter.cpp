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
    return shows(line.data(), line.size());
}

bool LogFilter::showsEverything() const {
    if (defaultRank_ != 0)
        return false;
    for (const auto& entry : byTag_) {
        if (entry.second != 0)
            return false;
    }
    return true;
}

bool LogFilter::shows(const char* line, size_t size) const {
    if (size < 19)
        return true;
    size_t pos = 18;
    for (int field = 0; field < 2; ++field) {
        while (pos < size && line[pos] == ' ')
            ++pos;
        while (pos < size && line[pos] != ' ')
            ++pos;
    }
    while (pos < size && line[pos] == ' ')
        ++pos;
    if (pos + 2 >= size)
        return true;
    int rank = priorityRank(line[pos]);
    size_t tagStart = pos + 2;
    const char* colon = nullptr;
    for (size_t i = tagStart; i + 1 < size; ++i) {
        if (line[i] == ':' && line[i + 1] == ' ') {
            colon = line + i;
            break;
        }
    }
    if (rank < 0 || colon == nullptr)
        return true;
    auto it = byTag_.find(std::string(line + tagStart, colon));
    int wanted = it != byTag_.end() ? it->second : defaultRank_;
    return rank >= wanted && wanted < priorityRank('S');
}

}  // namespace host
