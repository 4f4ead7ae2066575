/*
 * Finds inotify watches by walking a process's descriptors in /proc and parsing the fdinfo text of
 * the inotify ones. isWatched() compares such a snapshot with a path's inode and mask.
 * eventually() is a plain polling loop that can repeat a check of this kind until it holds.
 */
#include "tests/support/inotify_probe.h"

#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace vdtest {

std::vector<InotifyWatch> inotifyWatches(pid_t pid) {
    std::string base = pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid);
    std::vector<InotifyWatch> watches;
    DIR* fds = opendir((base + "/fd").c_str());
    // A process that has gone or may not be inspected gives an empty list, just like one without
    // watches.
    if (fds == nullptr)
        return watches;
    while (struct dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        char target[PATH_MAX];
        std::string link = base + "/fd/" + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        // readlink() adds no terminator, hence the byte kept free in its size argument.
        target[n] = '\0';
        if (strcmp(target, "anon_inode:inotify") != 0)
            continue;
        // Lines like "inotify wd:1 ino:1a2b sdev:800001 mask:608 ignored_mask:0 ...".
        std::ifstream info(base + "/fdinfo/" + entry->d_name);
        std::string line;
        while (std::getline(info, line)) {
            InotifyWatch w;
            unsigned mask = 0;
            // The device is skipped by %*x and not counted, so a full match is 3: the sample line
            // gives wd 1, inode 0x1a2b and mask 0x608. Other fdinfo lines, such as "pos:", convert
            // nothing.
            if (sscanf(line.c_str(), "inotify wd:%d ino:%lx sdev:%*x mask:%x", &w.wd, &w.inode,
                       &mask) == 3) {
                w.mask = mask;
                watches.push_back(w);
            }
        }
    }
    closedir(fds);
    return watches;
}

bool isWatched(const std::string& hostPath, uint32_t mask, pid_t pid) {
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0)
        return false;
    // The kernel sends IN_UNMOUNT unasked and does not list it with a watch.
    const uint32_t listed = mask & ~static_cast<uint32_t>(IN_UNMOUNT);
    for (const InotifyWatch& w : inotifyWatches(pid)) {
        if (w.inode == st.st_ino && w.mask == listed)
            return true;
    }
    return false;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        // Tested after the condition, so even a zero timeout evaluates it once.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vdtest
