// Process-wide flags read once from their properties.
#pragma once

#include <atomic>

class debugSingleton {
  public:
    // Built on first use, from whichever thread comes first; concurrent
    // callers wait for the first one. Never rebuilt.
    static debugSingleton& getInstance();

    // Debug-priority messages are printed only while this is set
    // ("persist.sys.vd.debug_log").
    std::atomic<bool> debugLog{false};
    // Logging restricted to internal storage ("persist.sys.vd.internal_sd");
    // overwritten at run time by the daemon's own setting.
    std::atomic<bool> internalSd{false};
    // Mirror of the secure-mode decision ("persist.sys.vd.cope_backup_state").
    std::atomic<bool> copeBackupState{false};

    // Makes the next getInstance read the flags from their properties again,
    // as a new process would (exposed for testing: one test program runs
    // many cases).
    static void rereadForTesting();

  private:
    debugSingleton();
    void read();

    std::atomic<bool> stale_{false};
    debugSingleton(const debugSingleton&) = delete;
    debugSingleton& operator=(const debugSingleton&) = delete;
};
