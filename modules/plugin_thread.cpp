#include "modules/plugin_thread.h"

#include <condition_variable>
#include <system_error>
#include <thread>
#include <utility>

#include "base/thread_annotations.h"
#include "logging/vlog.h"

struct PluginThread::Shared {
    vd::Mutex mutex;
    std::condition_variable_any changed;
    std::function<void()> call GUARDED_BY(mutex);
    bool pending GUARDED_BY(mutex) = false;  // a call waits for the thread
    bool busy GUARDED_BY(mutex) = false;     // the thread runs a call
    bool stuck GUARDED_BY(mutex) = false;    // a call overran
    bool quit GUARDED_BY(mutex) = false;
    std::thread thread GUARDED_BY(mutex);
};

void PluginThread::serve(std::shared_ptr<Shared> shared) {
    Shared& s = *shared;
    for (;;) {
        std::function<void()> call;
        {
            vd::LockGuard<vd::Mutex> lock(s.mutex);
            while (!s.pending && !s.quit)
                s.changed.wait(s.mutex);
            if (!s.pending)
                return;
            call = std::move(s.call);
            s.pending = false;
            s.busy = true;
        }
        call();
        call = nullptr;  // what it holds goes while the caller still waits
        vd::LockGuard<vd::Mutex> lock(s.mutex);
        s.busy = false;
        s.changed.notify_all();
    }
}

PluginThread::PluginThread() : shared_(std::make_shared<Shared>()) {}

PluginThread::~PluginThread() {
    std::thread thread;
    bool stuck = false;
    {
        vd::LockGuard<vd::Mutex> lock(shared_->mutex);
        shared_->quit = true;
        stuck = shared_->stuck;
        thread = std::move(shared_->thread);
        shared_->changed.notify_all();
    }
    if (!thread.joinable())
        return;
    // A stuck call may come back one day; the thread then ends by itself.
    // The last owner may also be that thread, ending its call.
    if (stuck || thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

bool PluginThread::run(std::function<void()> call, std::chrono::nanoseconds limit) {
    Shared& s = *shared_;
    {
        vd::LockGuard<vd::Mutex> lock(s.mutex);
        // One call at a time: a second caller waits for the first one's.
        while ((s.pending || s.busy) && !s.stuck)
            s.changed.wait(s.mutex);
        if (s.stuck)
            return false;
        bool ready = s.thread.joinable();
        if (!ready) {
            try {
                s.thread = std::thread(serve, shared_);
                ready = true;
            } catch (const std::system_error& error) {
                VLOGE("No thread for a plug-in call (%s): it runs on the caller's", error.what());
            }
        }
        if (ready) {
            s.call = std::move(call);
            s.pending = true;
            s.changed.notify_all();
            auto done = [&]() NO_THREAD_SAFETY_ANALYSIS { return !s.pending && !s.busy; };
            if (s.changed.wait_for(s.mutex, limit, done))
                return true;
            // A call the thread has not even taken yet never runs.
            s.pending = false;
            s.call = nullptr;
            s.stuck = true;
            s.changed.notify_all();
            return false;
        }
    }
    call();
    return true;
}
