/*
 * Runs a walk as a shared stack of folders that the calling thread and its helpers take from.
 * Listing a folder asks the rules about each entry and queues the sub-folders to walk; the thread
 * that brings a folder's pending count to zero finishes it and climbs to the parent. The walk's
 * mutex guards the queue, the idle count and the end state, while each folder has its own lock for
 * child results. A folder stays open until its sub-folders are finished, because they are opened
 * and removed relative to its descriptor.
 */
#include "housekeeping/folder_walk.h"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <vector>

#include "host/cpus.h"
#include "host/files_at.h"
#include "housekeeping/dir_entries.h"

namespace vd {

namespace {
// Deleting is bound by the file system; past a few threads the journal and
// directory locks take the gain.
constexpr unsigned kMaxRemovalThreads = 8;
}  // namespace

WalkFolder::WalkFolder(WalkFolder* parent, std::string name, std::string path, unsigned ordinal)
    : parent_(parent), name_(std::move(name)), path_(std::move(path)), ordinal_(ordinal) {}

int WalkFolder::removeSelf() const {
    // The start folder has no parent descriptor to work from, so it is addressed by its path.
    if (parent_ == nullptr)
        return host::removeNoFollow(path_.c_str());
    return host::removeAt(parent_->fd_, name_.c_str(), path_.c_str());
}

int WalkFolder::rmdirSelf() const {
    if (parent_ == nullptr)
        return host::removeNoFollow(path_.c_str());
    return host::rmdirAt(parent_->fd_, name_.c_str(), path_.c_str());
}

int WalkFolder::childSum() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return childSum_;
}

int WalkFolder::lastChildResult() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return lastChildResult_;
}

void WalkFolder::childFinished(unsigned ordinal, int result) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    childSum_ += result;
    // Sub-folders finish in any order: if ordinal 2 reports before ordinal 0, the result of 2 is
    // kept. anyChild_ is needed because lastOrdinal_ starts at 0, so a first report from ordinal 0
    // would fail the comparison.
    if (!anyChild_ || ordinal > lastOrdinal_) {
        anyChild_ = true;
        lastOrdinal_ = ordinal;
        lastChildResult_ = result;
    }
}

// One walk: the queue of folders to list and the threads that list them.
class FolderWalk {
  public:
    // The calling thread counts towards maxThreads, so 0 and 1 both mean no helpers; the test
    // keeps 0 - 1 from wrapping around.
    FolderWalk(WalkRules& rules, unsigned maxThreads)
        : rules_(rules), maxHelpers_(maxThreads > 0 ? maxThreads - 1 : 0) {}

    int run(const char* path) EXCLUDES(mutex_) {
        auto* start = new WalkFolder(nullptr, std::string(), path, 0);
        {
            vd::LockGuard<vd::Mutex> lock(mutex_);
            queue_.push_back(start);
        }
        work(false);
        std::vector<std::thread> helpers;
        int result;
        {
            vd::LockGuard<vd::Mutex> lock(mutex_);
            helpers.swap(helpers_);
            result = result_;
        }
        // Joined without the lock, because a waiting helper must take mutex_ again to see done_
        // and return.
        for (std::thread& helper : helpers)
            helper.join();
        return result;
    }

  private:
    // Lists folders until the start folder is finished. A helper starts
    // counted as idle already.
    void work(bool countedIdle) EXCLUDES(mutex_) {
        for (;;) {
            WalkFolder* folder = nullptr;
            {
                vd::LockGuard<vd::Mutex> lock(mutex_);
                // A helper was counted by enqueue() when it was started, so counting it again on
                // its first round would make the walk believe it has a spare thread.
                if (!countedIdle)
                    ++idle_;
                countedIdle = false;
                while (queue_.empty() && !done_)
                    changed_.wait(mutex_);
                --idle_;
                if (done_)
                    return;
                // Newest first: the walk goes deep before wide, which keeps
                // few folders open at a time.
                folder = queue_.back();
                queue_.pop_back();
            }
            list(*folder);
        }
    }

    void list(WalkFolder& folder) EXCLUDES(mutex_) {
        rules_.start(folder);
        if (folder.parent_ == nullptr) {
            folder.dir_ = openStartFolder(folder.path_.c_str());
        } else {
            folder.dir_ = host::openFolderAt(folder.parent_->fd_, folder.name_.c_str(),
                                             folder.path_.c_str());
        }
        std::vector<WalkFolder*> found;
        if (folder.dir_ != nullptr) {
            // Kept apart from dir_, which is already cleared when the rules are told whether the
            // folder opened.
            folder.opened_ = true;
            folder.fd_ = dirfd(folder.dir_);
            std::string path = folder.path_ + "/";
            const size_t prefix = path.size();
            while (struct dirent* entry = readdir(folder.dir_)) {
                if (isDotEntry(entry->d_name))
                    continue;
                // Cuts the buffer back to the folder part: for "/sdcard/t" the prefix is 10
                // characters, so "d1" replaces "d0" instead of following it.
                path.resize(prefix);
                path += entry->d_name;
                Visit visit = rules_.visit(folder, *entry, path);
                if (visit == Visit::FailedFolder) {
                    // Takes an ordinal like a walked sub-folder, so a failed one can also be the
                    // last listed.
                    folder.childFinished(folder.subFolders_++, -1);
                } else if (visit == Visit::Walk) {
                    // Counted before the sub-folder is queued, so the count cannot reach zero
                    // early. Relaxed order is enough while the listing holds its own share.
                    folder.pending_.fetch_add(1, std::memory_order_relaxed);
                    found.push_back(
                            new WalkFolder(&folder, entry->d_name, path, folder.subFolders_++));
                }
            }
        }
        // Queued only after the listing has ended, so no sub-folder is finished, and perhaps
        // removed, while readdir() is still reading here.
        if (!found.empty())
            enqueue(found);
        // Gives up the listing's share. With two sub-folders the count starts at 3 here, and
        // whichever thread sees the old value 1 finishes the folder. Any other thread must not
        // touch the folder after this, as it may already be deleted.
        if (folder.pending_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            finish(&folder);
    }

    void enqueue(const std::vector<WalkFolder*>& found) EXCLUDES(mutex_) {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        // Reversed, so the first listed comes out first.
        queue_.insert(queue_.end(), found.rbegin(), found.rend());
        // One more helper while there is more queued than idle threads.
        while (helpers_.size() < maxHelpers_ && queue_.size() > idle_) {
            try {
                // The new thread blocks on mutex_ until this function releases it, so the
                // increment below comes before the helper's own decrement.
                helpers_.emplace_back([this] { work(true); });
                ++idle_;
            } catch (const std::system_error&) {
                break;  // the threads there are do the work
            }
        }
        changed_.notify_all();
    }

    // Finishes `folder` and every parent whose last sub-folder it was.
    void finish(WalkFolder* folder) EXCLUDES(mutex_) {
        while (folder != nullptr) {
            // Closed before the rules run, so they can remove the folder with no listing of it
            // open.
            if (folder->dir_ != nullptr)
                closedir(folder->dir_);
            folder->dir_ = nullptr;
            folder->fd_ = -1;
            int result = rules_.finish(*folder, folder->opened_);
            WalkFolder* parent = folder->parent_;
            if (parent == nullptr) {
                delete folder;
                vd::LockGuard<vd::Mutex> lock(mutex_);
                result_ = result;
                done_ = true;
                changed_.notify_all();
                return;
            }
            // The order matters: the result must arrive before the parent's count drops, since
            // after that another thread may finish and delete the parent.
            parent->childFinished(folder->ordinal_, result);
            delete folder;
            folder = parent->pending_.fetch_sub(1, std::memory_order_acq_rel) == 1 ? parent
                                                                                   : nullptr;
        }
    }

    WalkRules& rules_;
    const size_t maxHelpers_;
    vd::Mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<WalkFolder*> queue_ GUARDED_BY(mutex_);
    std::vector<std::thread> helpers_ GUARDED_BY(mutex_);
    // Threads waiting for work, plus helpers started but not yet running.
    size_t idle_ GUARDED_BY(mutex_) = 0;
    bool done_ GUARDED_BY(mutex_) = false;
    int result_ GUARDED_BY(mutex_) = 0;
};

int walkFolderTree(const char* path, WalkRules& rules, unsigned maxThreads) {
    FolderWalk walk(rules, maxThreads);
    return walk.run(path);
}

unsigned removalThreads() {
    // For example, 4 usable processors give 4 threads and 12 give 8.
    return std::min(host::usableCpus(), kMaxRemovalThreads);
}

}  // namespace vd
