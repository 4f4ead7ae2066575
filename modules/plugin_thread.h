// The thread one plug-in's calls run on, so that the host can stop waiting
// for a call that does not return.
//
// Every call of a plug-in runs on its own thread, one after another, and
// the caller waits for each at most a bounded time. A call that overruns
// keeps the thread: it is abandoned to it and takes no further call (the
// module is marked failed by its caller). The thread lives as long as the
// module, so a child process a plug-in forks with a parent-death signal
// outlives the call that forked it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

class PluginThread {
  public:
    PluginThread();
    // Ends the thread once it is idle; a thread held by an overrun call is
    // left to end by itself.
    ~PluginThread();
    PluginThread(const PluginThread&) = delete;
    PluginThread& operator=(const PluginThread&) = delete;

    // Runs `call` on the thread and waits for it at most `limit`. False when
    // it overran; everything the call uses must then outlive it (capture by
    // value or by shared pointer). After an overrun no call runs any more
    // and run returns false at once. When no thread can be made, `call` runs
    // on the caller's thread.
    bool run(std::function<void()> call, std::chrono::nanoseconds limit);

  private:
    struct Shared;
    static void serve(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
};
