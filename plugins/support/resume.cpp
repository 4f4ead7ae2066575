#include "resume.h"

#include <algorithm>
#include <utility>

namespace vdplugin {

namespace {
// Held-back output beyond this is no backlog of the stored lines any more.
constexpr size_t kMaxPendingBytes = 32 * 1024 * 1024;
}  // namespace

ResumeFilter::ResumeFilter(std::vector<std::string> stored, LineKey key, uint64_t slack)
    : resuming_(!stored.empty()), stored_(std::move(stored)), key_(key), slack_(slack) {
    hasKey_ = resuming_ && key_ != nullptr && key_(stored_.back(), lastKey_);
    // The output starts at the first line of the stored end's time, so the
    // stored lines of that time or later at the end (lines of one time
    // written out of order, a line logged twice) are all in it.
    tailRun_ = resuming_ ? 1 : 0;
    while (hasKey_ && tailRun_ < stored_.size()) {
        uint64_t earlier = 0;
        if (!key_(stored_[stored_.size() - 1 - tailRun_], earlier) || earlier < lastKey_)
            break;
        ++tailRun_;
    }
}

bool ResumeFilter::metStoredEnd(const std::string& line) const {
    if (line != stored_.back() || pending_.size() + 1 < tailRun_)
        return false;
    // The lines before it must be the stored ones before it too, as far as
    // they were printed.
    size_t compare = std::min(stored_.size() - 1, pending_.size());
    for (size_t i = 1; i <= compare; ++i) {
        if (pending_[pending_.size() - i] != stored_[stored_.size() - 1 - i])
            return false;
    }
    return true;
}

void ResumeFilter::take(const std::string& line, std::vector<std::string>& out) {
    if (!resuming_) {
        out.push_back(line);
        return;
    }
    if (metStoredEnd(line)) {
        pending_.clear();
        pendingBytes_ = 0;
        resuming_ = false;
        return;
    }
    pending_.push_back(line);
    pendingBytes_ += line.size();
    uint64_t key = 0;
    if ((hasKey_ && key_(line, key) && key > lastKey_ + slack_) ||
        pendingBytes_ > kMaxPendingBytes) {
        giveUp(out);
    }
}

void ResumeFilter::giveUp(std::vector<std::string>& out) {
    for (std::string& line : pending_) {
        uint64_t key = 0;
        if (!hasKey_ || !key_(line, key) || key > lastKey_)
            out.push_back(std::move(line));
    }
    pending_.clear();
    pendingBytes_ = 0;
    resuming_ = false;
}

}  // namespace vdplugin
