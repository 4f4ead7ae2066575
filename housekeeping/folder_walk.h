// Removal walks over a folder tree on several threads.
//
// Every folder found goes into one work queue shared by the walk's threads,
// so a tree is taken apart in parallel wherever its width is, not only at
// its top. A folder's listing runs on one thread; the folder is finished
// (its result computed, the folder itself removed) by whichever thread
// finishes its last sub-folder, and its result then goes to its parent.
// Folders are opened relative to their parent's descriptor and never
// through a link, so a walk stays inside the tree it was given.
#pragma once

#include <dirent.h>

#include <atomic>
#include <string>

#include "base/thread_annotations.h"

namespace vd {

class FolderWalk;

// One folder of a walk, as the walk's rules see it.
class WalkFolder {
  public:
    WalkFolder(const WalkFolder&) = delete;
    WalkFolder& operator=(const WalkFolder&) = delete;

    // The device path as the walk spells it: the parent's path, "/" and the
    // name; the start folder's path as it was given.
    const std::string& path() const { return path_; }
    bool isStart() const { return parent_ == nullptr; }
    // The open folder's descriptor while it is listed.
    int fd() const { return fd_; }

    // Removes the folder as remove(3) would, or as rmdir(2), without
    // following a link at its place. While the folder is finished.
    int removeSelf() const;
    int rmdirSelf() const;

    // Sum of the sub-folders' results, and the result of the sub-folder
    // listed last (0 when there is none). Complete once the folder is
    // finished.
    int childSum() const EXCLUDES(mutex_);
    int lastChildResult() const EXCLUDES(mutex_);

    // Free for the rules; touched only by the thread listing the folder and
    // then by the one finishing it.
    int sum = 0;
    int last = 0;

  private:
    friend class FolderWalk;
    WalkFolder(WalkFolder* parent, std::string name, std::string path, unsigned ordinal);

    void childFinished(unsigned ordinal, int result) EXCLUDES(mutex_);

    WalkFolder* const parent_;
    const std::string name_;
    const std::string path_;
    // Place among the parent's sub-folders, in listing order.
    const unsigned ordinal_;
    DIR* dir_ = nullptr;
    int fd_ = -1;
    bool opened_ = false;
    // The listing, plus every sub-folder not yet finished.
    std::atomic<unsigned> pending_{1};
    unsigned subFolders_ = 0;  // listing thread only

    mutable vd::Mutex mutex_;
    int childSum_ GUARDED_BY(mutex_) = 0;
    bool anyChild_ GUARDED_BY(mutex_) = false;
    unsigned lastOrdinal_ GUARDED_BY(mutex_) = 0;
    int lastChildResult_ GUARDED_BY(mutex_) = 0;
};

// What a walk does with each entry of a folder.
enum class Visit {
    Done,          // handled here (removed, kept, counted)
    Walk,          // a sub-folder to walk
    FailedFolder,  // a sub-folder that is not walked and counts with result -1
};

// The rules of one walk. Called on any of the walk's threads, for different
// folders at once.
class WalkRules {
  public:
    virtual ~WalkRules() = default;
    // Before the folder is opened.
    virtual void start(WalkFolder&) {}
    // An entry of `folder` other than "." and "..", with its device path.
    virtual Visit visit(WalkFolder& folder, const struct dirent& entry,
                        const std::string& path) = 0;
    // Every sub-folder has finished and the listing is closed; `opened` is
    // false when the folder could not be opened. Returns the folder's
    // result, handed to its parent.
    virtual int finish(WalkFolder& folder, bool opened) = 0;
};

// Walks the tree at the device path `path` with `rules`, on the calling
// thread and up to `maxThreads - 1` helpers started as work appears.
// Returns the start folder's result.
int walkFolderTree(const char* path, WalkRules& rules, unsigned maxThreads);

// How many threads a removal walk uses: the usable processors, capped.
unsigned removalThreads();

}  // namespace vd
