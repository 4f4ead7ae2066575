#include "config/after_unlock.h"

#include <utility>

namespace vd {

AfterUnlock::~AfterUnlock() {
    run();
}

void AfterUnlock::add(std::function<void()> step) {
    steps_.push_back(std::move(step));
}

void AfterUnlock::run() {
    for (size_t i = 0; i < steps_.size(); ++i) {
        // A step may queue more: take it out before it runs.
        std::function<void()> step = std::move(steps_[i]);
        step();
    }
    steps_.clear();
}

}  // namespace vd
