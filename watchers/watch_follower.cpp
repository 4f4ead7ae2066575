/*
 * Carries an inotify watch over from a replaced file to its successor. A watcher records the
 * file's device and inode through armed, then passes events to onEvent or calls followNow after
 * its own writes; both end in moveTo, which rearms and remembers the old descriptor until its
 * IN_IGNORED arrives.
 */
#include "watchers/watch_follower.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>

#include "host/safe_files.h"
#include "logging/vlog.h"

namespace vd {
namespace {
// Ends of watches are awaited for this many watches left behind at most.
constexpr size_t kMovedFromLimit = 16;
}  // namespace

void WatchFollower::armed(const char* path) {
    struct stat st;
    if (host::lstatNoFollow(path, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    } else {
        // With no file there, 0/0 is kept, so followNow takes a later file as new.
        dev_ = 0;
        ino_ = 0;
    }
}

bool WatchFollower::movedFrom(int wd) const {
    return std::find(movedFrom_.begin(), movedFrom_.end(), wd) != movedFrom_.end();
}

void WatchFollower::moveTo(int& wd, const char* path, const std::function<int()>& rearm) {
    VLOGD("%s was rewritten by the daemon, watching the new file", path);
    int old = wd;
    int fresh = rearm();
    // A descriptor that rearm returns again stays out of the list, or events of the live watch
    // would be taken for those of an abandoned one.
    if (fresh >= 0 && fresh != old && old >= 0) {
        if (movedFrom_.size() >= kMovedFromLimit)
            movedFrom_.erase(movedFrom_.begin());
        movedFrom_.push_back(old);
    }
    wd = fresh;
    armed(path);
}

WatchFollower::Verdict WatchFollower::onEvent(const InotifyEvent& event, int& wd, const char* path,
                                              const std::function<int()>& rearm) {
    if (movedFrom(event.wd)) {
        if ((event.mask & IN_IGNORED) != 0) {
            movedFrom_.erase(std::find(movedFrom_.begin(), movedFrom_.end(), event.wd));
            return Verdict::PassOver;
        }
        // The old file's end: the daemon's replacement, already followed.
        return (event.mask & IN_DELETE_SELF) != 0 ? Verdict::Replaced : Verdict::Other;
    }
    // The replacement check comes last, asked only about the current watch's deletion.
    if ((event.mask & IN_DELETE_SELF) == 0 || event.wd != wd || !host::isOwnReplacement(path))
        return Verdict::Other;
    moveTo(wd, path, rearm);
    return Verdict::Replaced;
}

void WatchFollower::followNow(int& wd, const char* path, const std::function<int()>& rearm) {
    struct stat st;
    if (host::lstatNoFollow(path, &st) != 0 || (st.st_dev == dev_ && st.st_ino == ino_) ||
        !host::isOwnReplacement(path))
        return;
    moveTo(wd, path, rearm);
}

}  // namespace vd
