// The entries of a folder tree, walked and compressed ahead of the archive
// writer.
//
// One thread walks the tree in the archive's order (directory-listing
// order, a folder before its contents) and hands out the entries; a pool of
// workers at background priority reads and deflates the files' data in
// pieces of kPackBlock bytes (a large file in many pieces, primed with the
// 32 KiB before each) and computes their CRCs. The writer takes the entries
// and the pieces strictly in order. A fixed amount of data is in flight at
// any time, so memory stays bounded whatever the tree holds.
#pragma once

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"

namespace vd {

class BlockDeflater;

// Size of the pieces a file is deflated in, and how much of the files' data
// may be in flight (read, deflated, not yet written). A piece counts at
// least kPackMinCharge, so many small files are bounded too.
constexpr size_t kPackBlock = 256 * 1024;
constexpr size_t kPackBytesInFlight = 16 * 1024 * 1024;
constexpr size_t kPackMinCharge = 4 * 1024;

// One piece of a file: its place, and what a worker made of it.
struct PackBlock {
    uint64_t offset = 0;
    size_t length = 0;  // as planned from the file's size
    bool last = false;  // ends the entry's deflate stream
    // Results, valid once the queue has handed the block out.
    bool readFailed = false;
    bool deflateFailed = false;
    size_t got = 0;             // bytes read; fewer than `length` when the file shrank
    uint32_t crc = 0;           // of the bytes read
    std::vector<uint8_t> out;   // the deflated bytes
    std::vector<uint8_t> dict;  // the bytes the piece was primed with
    std::vector<uint8_t> tail;  // the last kDeflateWindow bytes read
};

struct PackItem {
    enum class Kind {
        Walk,    // a folder is walked: `path`, and whether it could be opened
        Folder,  // a folder entry: `entry`
        File,    // a file entry: `entry`, `path`, its data in `blockCount` pieces
        End,     // the walk is over
    };
    Kind kind = Kind::End;
    std::string path;   // device path, as the walk spells it
    std::string entry;  // entry name
    bool opened = false;
    bool link = false;  // Walk: a link stood where the folder should be
    int fd = -1;
    uint64_t size = 0;  // the file's size when it was opened; only this much is read
    size_t blockCount = 0;
    // A file of several pieces: CRC-32 and bytes read of [0, size), for the
    // encryption header that precedes the data (a read error ends the count;
    // the data's own read reports it).
    uint32_t crc = 0;
    uint64_t crcBytes = 0;
};

class PackQueue {
  public:
    // Walks `sourceDir` (a device path) with `workers` compressing threads.
    // Throws std::system_error when not even one of them can be started.
    PackQueue(std::string sourceDir, unsigned workers);
    // Stops the walk and the workers and closes every file left open.
    ~PackQueue();
    PackQueue(const PackQueue&) = delete;
    PackQueue& operator=(const PackQueue&) = delete;

    // The next item in archive order; Kind::End once the walk is over. The
    // item handed out before is finished then: pieces not taken are dropped
    // and its file is closed.
    const PackItem& next() EXCLUDES(mutex_);
    // For a file of several pieces: waits until its CRC is known.
    void waitCrc(const PackItem& item) EXCLUDES(mutex_);
    // Piece `index` of the file, once deflated. Null when the writer gave
    // the file up (abandon) or the queue was cancelled.
    PackBlock* block(const PackItem& item, size_t index) EXCLUDES(mutex_);
    // Deflates `block` again, read afresh and primed with `dict`: for a
    // piece whose priming is not what the piece before it read, because the
    // file changed in between. On the writer's thread.
    void reprime(const PackItem& item, PackBlock& block, const std::vector<uint8_t>& dict);
    // Stops walking and compressing; items already handed out stay valid.
    void cancel() EXCLUDES(mutex_);

    // How many workers compress: the usable processors, capped.
    static unsigned defaultWorkers();

  private:
    struct Slot;
    struct Job {
        Slot* slot;
        bool crc;      // a CRC chunk rather than a piece to deflate
        size_t index;  // of the piece or chunk
    };

    // Ends the workers' loops and waits for them.
    void stopWorkers() EXCLUDES(mutex_);
    // Drops what is left of the item handed out last.
    void finishFront() REQUIRES(mutex_);

    void walk() EXCLUDES(mutex_);
    bool walkFolder(DIR* dir, const std::string& dirPath, const std::string& prefix)
            EXCLUDES(mutex_);
    bool addFile(int dirFd, const char* name, const std::string& path, const std::string& entry)
            EXCLUDES(mutex_);
    // Appends an item; false when cancelled.
    bool push(std::unique_ptr<Slot> slot) EXCLUDES(mutex_);
    void work() EXCLUDES(mutex_);
    void deflateBlock(const Job& job, std::vector<uint8_t>& buffer, BlockDeflater& deflater);
    void crcChunk(const Job& job, std::vector<uint8_t>& buffer);

    const std::string sourceDir_;
    vd::Mutex mutex_;
    // Waited on with mutex_ itself as the lock.
    std::condition_variable_any changed_;
    std::deque<std::unique_ptr<Slot>> items_ GUARDED_BY(mutex_);
    std::deque<Job> jobs_ GUARDED_BY(mutex_);
    size_t bytesInFlight_ GUARDED_BY(mutex_) = 0;
    bool handedOut_ GUARDED_BY(mutex_) = false;  // the front item is the writer's
    bool cancelled_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    // Files whose data is still being planned by the walker.
    const Slot* submitting_ GUARDED_BY(mutex_) = nullptr;
    std::unique_ptr<BlockDeflater> writerDeflater_;  // for reprime
    std::thread walker_;
    std::vector<std::thread> workers_;
};

}  // namespace vd
