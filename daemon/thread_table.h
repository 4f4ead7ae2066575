// The daemon's ten worker threads, one slot each.
#pragma once

#include <functional>
#include <thread>

// Slots in the order the daemon creates them.
enum class Worker {
    SystemTimeCheker,             // one-shot
    SyncServiceState,             // one-shot
    MonitorEOF,                   // endless, 60 s rounds
    WatchConfig,                  // one-shot
    WatchConfigFileChange,        // endless, inotify
    GenerateBugreport,            // endless, 30 s polls
    GenerateBackup,               // endless, 30 s polls
    DeployConfigCopeMode,         // endless, 60 s polls
    ExternalSdcardConfigWatcher,  // endless, inotify
    MessageHandler,               // endless, the service's command poll
};
constexpr int kWorkerCount = 10;

class ThreadTable {
  public:
    ThreadTable() = default;
    ThreadTable(const ThreadTable&) = delete;
    ThreadTable& operator=(const ThreadTable&) = delete;
    // Threads still running are let go: they live as long as the process.
    ~ThreadTable();

    // Runs `body` on a new thread in `slot`. A thread that cannot be created
    // ends the process.
    void start(Worker slot, std::function<void()> body);
    // Waits for the thread in `slot` to end; returns at once for an empty slot.
    void join(Worker slot);

  private:
    std::thread threads_[kWorkerCount];
};
