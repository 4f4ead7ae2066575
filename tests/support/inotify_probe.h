// What inotify watches a process holds, read from /proc, so a test can await
// a watcher being armed (or re-armed on a new file) instead of sleeping.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vdtest {

struct InotifyWatch {
    int wd = 0;
    unsigned long inode = 0;
    uint32_t mask = 0;  // the events asked for
};

// The watches of every inotify descriptor of process `pid` (0: this one).
std::vector<InotifyWatch> inotifyWatches(pid_t pid = 0);

// True when a watch with exactly `mask` (IN_UNMOUNT aside) is on the file or folder that
// `hostPath` names right now (its current inode).
bool isWatched(const std::string& hostPath, uint32_t mask, pid_t pid = 0);

// Polls `condition` every few milliseconds until it holds (true) or the
// timeout passes (false).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace vdtest
