// The entries of a folder tree, walked, compressed and encrypted ahead of
// the archive writer.
//
// One thread walks the tree in the archive's order (directory-listing
// order, a folder before its contents) and hands out the entries; a pool of
// workers at background priority reads and deflates the files' data in
// pieces of kPackBlock bytes (a large file in many pieces) and encrypts
// them. An entry's cipher runs through its data in order, so the pieces of
// one file are encrypted one after the other, by whichever worker finds the
// next one deflated; different files are encrypted at once. Before its
// first piece, a file of several pieces has its CRC (for the encryption
// header) computed in chunks in parallel. The writer takes the entries and
// the finished pieces strictly in order and only writes them. A fixed amount
// of data is in flight at any time, so memory stays bounded whatever the tree
// holds.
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

#include "archive/zip_crypto.h"
#include "base/thread_annotations.h"

namespace vd {

class BlockDeflater;

// Size of the pieces a file is deflated in, and how much of the files' data
// may be in flight (read, deflated, not yet written). A piece counts at
// least kPackMinCharge, so many small files are bounded too.
constexpr size_t kPackBlock = 512 * 1024;
constexpr size_t kPackBytesInFlight = 24 * 1024 * 1024;
constexpr size_t kPackMinCharge = 4 * 1024;

// One piece of a file: its place, and what a worker made of it.
struct PackBlock {
    uint64_t offset = 0;
    size_t length = 0;  // as planned from the file's size
    bool last = false;  // the file's last piece as planned
    // Results, valid once the queue has handed the block out.
    bool readFailed = false;
    bool deflateFailed = false;
    size_t got = 0;            // bytes read; fewer than `length` when the file shrank
    bool endsStream = false;   // the entry's data ends with this piece
    uint32_t crc = 0;          // of the bytes read
    std::vector<uint8_t> out;  // the deflated bytes, encrypted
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
    // CRC-32 and bytes read of [0, size) as the encryption header states
    // them (for a file of several pieces from a read of its own before the
    // pieces; a read error ends the count, the data's own read reports it).
    uint32_t crc = 0;
    uint64_t crcBytes = 0;
};

class PackQueue {
  public:
    // Walks `sourceDir` (a device path) with `workers` compressing threads;
    // file data is encrypted under `password`. Throws std::system_error when
    // not even one of them can be started.
    PackQueue(std::string sourceDir, std::string password, unsigned workers);
    // Stops the walk and the workers and closes every file left open.
    ~PackQueue();
    PackQueue(const PackQueue&) = delete;
    PackQueue& operator=(const PackQueue&) = delete;

    // The next item in archive order; Kind::End once the walk is over. The
    // item handed out before is finished then: pieces not taken are dropped
    // and its file is closed.
    const PackItem& next() EXCLUDES(mutex_);
    // The encryption header of the file handed out, once made (its CRC in
    // `item` is then known). False when it could not be made (no random
    // bytes) or the queue was cancelled.
    bool header(const PackItem& item, uint8_t out[ZipCipher::kHeaderSize]) EXCLUDES(mutex_);
    // Piece `index` of the file, once deflated and encrypted. Null when the
    // queue was cancelled.
    PackBlock* block(const PackItem& item, size_t index) EXCLUDES(mutex_);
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
    void deflateBlock(const Job& job, std::vector<uint8_t>& buffer, BlockDeflater& deflater)
            EXCLUDES(mutex_);
    void crcChunk(const Job& job, std::vector<uint8_t>& buffer) EXCLUDES(mutex_);
    // Makes the slot's header and encrypts its pieces in order as far as
    // they are deflated, unless another thread is at it.
    void seal(Slot& slot) REQUIRES(mutex_);

    const std::string sourceDir_;
    const std::string password_;
    vd::Mutex mutex_;
    // Waited on with mutex_ itself as the lock: by the workers for jobs
    // (one woken per job), and by the writer and the walker for everything
    // else.
    std::condition_variable_any jobsReady_;
    std::condition_variable_any changed_;
    std::deque<std::unique_ptr<Slot>> items_ GUARDED_BY(mutex_);
    std::deque<Job> jobs_ GUARDED_BY(mutex_);
    size_t bytesInFlight_ GUARDED_BY(mutex_) = 0;
    bool handedOut_ GUARDED_BY(mutex_) = false;  // the front item is the writer's
    bool cancelled_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    // Files whose data is still being planned by the walker.
    const Slot* submitting_ GUARDED_BY(mutex_) = nullptr;
    std::thread walker_;
    std::vector<std::thread> workers_;
};

}  // namespace vd
