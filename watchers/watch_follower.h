// Keeps a watcher's inotify watch on its file when the daemon itself
// replaces that file. The daemon writes by renaming a new file over the old
// one, which ends the watch with IN_DELETE_SELF just as a deletion would;
// these were writes, and the watch moves on to the new file. Until it does,
// a write into the new file reaches no watch: the follower tells such a
// write when the watch gets there.
#pragma once

#include <functional>
#include <vector>

#include "watchers/inotify_events.h"

namespace vd {

class WatchFollower {
  public:
    // What an event stands for.
    enum class Verdict {
        Other,     // anything else: the watcher handles it as it always did
        Replaced,  // the daemon replaced the file: a write; the watch is on the new file
        Edited,    // as Replaced, but someone wrote into the new file before the watch
                   // reached it: an edit in place
        PassOver,  // the end of a watch the follower moved on from: nothing to do
    };

    // Judges an event. For the daemon's own replacement of the file watched
    // through `wd`, `rearm` sets a watch on the new file and returns its
    // descriptor (or -1), which goes into `wd`.
    Verdict onEvent(const InotifyEvent& event, int& wd, const char* path,
                    const std::function<int()>& rearm);
    // Moves the watch at once when the daemon put a new file at `path` since
    // the watch was set, so the watcher's own writes leave it watching the
    // file. True when someone wrote into that file before the watch reached
    // it (an edit in place that no watch heard).
    bool followNow(int& wd, const char* path, const std::function<int()>& rearm);

  private:
    // True when the watch moved to a file written since the daemon put it
    // there.
    bool moveTo(int& wd, const char* path, const std::function<int()>& rearm);
    bool movedFrom(int wd) const;

    std::vector<int> movedFrom_;  // watches left behind whose end is still to come
};

}  // namespace vd
