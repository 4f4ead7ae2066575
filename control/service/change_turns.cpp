#include "control/service/change_turns.h"

#include <algorithm>

namespace vdservice {

void ChangeTurns::Turn::leave() {
    if (turns_ != nullptr)
        turns_->leave(id_);
    turns_ = nullptr;
}

void ChangeTurns::take(Turn& turn) {
    turn.leave();
    vd::LockGuard<vd::Mutex> lock(mutex_);
    turn.turns_ = this;
    turn.id_ = ++next_;
    line_.push_back(turn.id_);
}

size_t ChangeTurns::aheadLocked(uint64_t id) const {
    auto at = std::find(line_.begin(), line_.end(), id);
    return static_cast<size_t>(std::distance(line_.begin(), at));
}

size_t ChangeTurns::ahead(const Turn& turn) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return aheadLocked(turn.id_);
}

size_t ChangeTurns::waitForMove(const Turn& turn, Clock::time_point until) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    size_t before = aheadLocked(turn.id_);
    while (before > 0 && aheadLocked(turn.id_) == before) {
        if (moved_.wait_until(mutex_, until) == std::cv_status::timeout)
            break;
    }
    return aheadLocked(turn.id_);
}

void ChangeTurns::leave(uint64_t id) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    line_.remove(id);
    moved_.notify_all();
}

}  // namespace vdservice
