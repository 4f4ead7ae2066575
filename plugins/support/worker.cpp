/*
 * Runs one body at a time on a thread, each with a fresh signal and done flag that the thread
 * shares. A new start first stops and joins the old run. Where both locks are needed, lifecycle_
 * is taken before state_.
 */
#include "worker.h"

#include <system_error>
#include <utility>

namespace vdplugin {

Worker::~Worker() {
    stop();
}

bool Worker::start(Body body) {
    Lock lock(lifecycle_);
    stopLocked();
    auto signal = std::make_shared<StopSignal>();
    auto done = std::make_shared<bool>(false);
    {
        Lock state(state_);
        signal_ = signal;
        done_ = done;
    }
    try {
        thread_ = std::thread([this, body = std::move(body), signal, done] {
            body(*signal);
            Lock state(state_);
            *done = true;
        });
    } catch (const std::system_error&) {
        Lock state(state_);
        *done = true;
        return false;
    }
    return true;
}

void Worker::requestStop() {
    Lock state(state_);
    if (signal_)
        signal_->raise();
}

void Worker::stop() {
    Lock lock(lifecycle_);
    stopLocked();
}

void Worker::stopLocked() {
    requestStop();
    // Joined without state_ held, because the ending thread needs that lock to set its flag.
    if (thread_.joinable())
        thread_.join();
    Lock state(state_);
    signal_.reset();
    done_.reset();
}

bool Worker::running() const {
    Lock state(state_);
    return done_ && !*done_;
}

}  // namespace vdplugin
