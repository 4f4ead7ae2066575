#include "watchers/watch_follower.h"

#include <sys/inotify.h>

#include <algorithm>

#include "host/safe_files.h"
#include "logging/vlog.h"

namespace vd {
namespace {
// Ends of watches are awaited for this many watches left behind at most.
constexpr size_t kMovedFromLimit = 16;
}  // namespace

bool WatchFollower::movedFrom(int wd) const {
    return std::find(movedFrom_.begin(), movedFrom_.end(), wd) != movedFrom_.end();
}

bool WatchFollower::moveTo(int& wd, const char* path, const std::function<int()>& rearm) {
    int old = wd;
    int fresh = rearm();
    if (fresh >= 0 && fresh == old)
        return false;  // still the watched file: its writes reach the watch
    VLOGD("%s was rewritten by the daemon, watching the new file", path);
    if (fresh >= 0 && fresh != old && old >= 0) {
        if (movedFrom_.size() >= kMovedFromLimit)
            movedFrom_.erase(movedFrom_.begin());
        movedFrom_.push_back(old);
    }
    wd = fresh;
    // Looked at once the watch is set: a later write reaches the watch, an
    // earlier one shows in the file.
    if (fresh < 0 || host::ownReplacementState(path) != host::OwnFile::WrittenSince)
        return false;
    VLOGD("%s was written in place before its watch was set", path);
    return true;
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
    if ((event.mask & IN_DELETE_SELF) == 0 || event.wd != wd || !host::isOwnReplacement(path))
        return Verdict::Other;
    return moveTo(wd, path, rearm) ? Verdict::Edited : Verdict::Replaced;
}

bool WatchFollower::followNow(int& wd, const char* path, const std::function<int()>& rearm) {
    // The file's number cannot tell: a file renamed over twice may get the
    // number of the watched one back. A watch set on the file that is there
    // returns the descriptor it has when it is the watched one.
    if (!host::isOwnReplacement(path))
        return false;
    return moveTo(wd, path, rearm);
}

}  // namespace vd
