#include "archive/pack_queue.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <libdeflate.h>
#include <zlib.h>

#include "archive/block_deflate.h"
#include "host/cpus.h"
#include "host/files_at.h"

namespace vd {

namespace {

// Past this many workers, memory bandwidth rather than processors bounds
// the compression.
constexpr unsigned kMaxPackWorkers = 32;
// The CRC of a large file is computed in chunks of this size in parallel.
constexpr uint64_t kCrcChunk = 8 * 1024 * 1024;
// Entries the walk may be ahead of the writer (folders, empty files).
constexpr size_t kItemsAhead = 4096;

// What has become of a planned piece.
enum Stage : uint8_t {
    kPlanned,   // queued or being deflated
    kDeflated,  // deflated, waiting for its turn in the entry's cipher
    kSealed,    // encrypted (or failed): the writer's
};

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
// -1 on a read error.
ssize_t readAt(int fd, uint8_t* out, size_t size, uint64_t offset) {
    size_t got = 0;
    while (got < size) {
        ssize_t r = ::pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// What a piece counts against the data in flight.
size_t charge(const PackBlock& block) {
    return std::max(kPackMinCharge, block.length);
}

uint32_t crcOf(const uint8_t* data, size_t size, uint32_t crc = 0) {
    return libdeflate_crc32(crc, data, size);
}

}  // namespace

// An item with the state of its jobs and of its cipher; the fields below
// `item` are guarded by the queue's mutex, except where said.
struct PackQueue::Slot {
    PackItem item;
    std::deque<std::unique_ptr<PackBlock>> blocks;  // from index `firstBlock` on
    std::vector<Stage> stages;                      // per piece planned
    size_t firstBlock = 0;
    size_t submitted = 0;
    size_t running = 0;  // jobs and sealing steps started and not yet done
    bool abandoned = false;
    struct Chunk {
        uint32_t crc = 0;
        uint64_t got = 0;
    };
    std::vector<Chunk> chunks;
    size_t chunksPending = 0;
    // The cipher and the header, used by one sealing thread at a time
    // (`sealing`); the header is read once `headerDone`.
    std::unique_ptr<ZipCipher> cipher;
    uint8_t header[ZipCipher::kHeaderSize] = {};
    bool headerDone = false;
    bool headerFailed = false;
    bool sealing = false;
    size_t nextSeal = 0;  // the next piece for the cipher
    bool ended = false;   // a piece sealed so far ended the entry's data
};

PackQueue::PackQueue(std::string sourceDir, std::string password, unsigned workers)
    : sourceDir_(std::move(sourceDir)), password_(std::move(password)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            if (workers_.empty())
                throw;
            break;  // fewer workers do the same work
        }
    }
    try {
        walker_ = std::thread([this] { walk(); });
    } catch (const std::system_error&) {
        stopWorkers();
        throw;
    }
}

void PackQueue::stopWorkers() {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        stopping_ = true;
        jobsReady_.notify_all();
    }
    for (std::thread& worker : workers_)
        worker.join();
    workers_.clear();
}

PackQueue::~PackQueue() {
    cancel();
    walker_.join();
    stopWorkers();
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (const std::unique_ptr<Slot>& slot : items_) {
        if (slot->item.fd >= 0)
            ::close(slot->item.fd);
    }
}

unsigned PackQueue::defaultWorkers() {
    return std::min(host::usableCpus(), kMaxPackWorkers);
}

void PackQueue::cancel() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    cancelled_ = true;
    jobs_.clear();
    changed_.notify_all();
}

bool PackQueue::push(std::unique_ptr<Slot> slot) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    while (items_.size() >= kItemsAhead && !cancelled_)
        changed_.wait(mutex_);
    if (cancelled_) {
        if (slot->item.fd >= 0)
            ::close(slot->item.fd);
        return false;
    }
    items_.push_back(std::move(slot));
    changed_.notify_all();
    return true;
}

void PackQueue::walk() {
    DIR* dir = host::openFolder(sourceDir_.c_str());
    bool link = dir == nullptr && errno == ELOOP;
    auto start = std::make_unique<Slot>();
    start->item.kind = PackItem::Kind::Walk;
    start->item.path = sourceDir_;
    start->item.opened = dir != nullptr;
    start->item.link = link;
    if (push(std::move(start)) && dir != nullptr)
        walkFolder(dir, sourceDir_, "");
    if (dir != nullptr)
        closedir(dir);
    auto end = std::make_unique<Slot>();
    end->item.kind = PackItem::Kind::End;
    push(std::move(end));
}

// False when the walk must stop: a folder or file could not be opened, or
// the writer gave up.
bool PackQueue::walkFolder(DIR* dir, const std::string& dirPath, const std::string& prefix) {
    bool go = true;
    while (go) {
        struct dirent* found = readdir(dir);
        if (found == nullptr)
            break;
        const char* name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        std::string full = dirPath + "/" + name;
        std::string entry = prefix.empty() ? std::string(name) : prefix + "/" + name;
        // The entry's own type: a soft link is neither a folder nor a
        // regular file and is skipped, so a link planted in the folder
        // cannot pull files from elsewhere into the archive.
        struct stat st;
        if (host::lstatAt(dirfd(dir), name, &st, full.c_str()) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            DIR* sub = host::openFolderAt(dirfd(dir), name, full.c_str());
            bool link = sub == nullptr && errno == ELOOP;
            auto folder = std::make_unique<Slot>();
            folder->item.kind = PackItem::Kind::Folder;
            folder->item.entry = entry;
            auto walked = std::make_unique<Slot>();
            walked->item.kind = PackItem::Kind::Walk;
            walked->item.path = full;
            walked->item.opened = sub != nullptr;
            walked->item.link = link;
            go = push(std::move(folder)) && push(std::move(walked)) && sub != nullptr &&
                 walkFolder(sub, full, entry);
            if (sub != nullptr)
                closedir(sub);
        } else if (S_ISREG(st.st_mode)) {
            go = addFile(dirfd(dir), name, full, entry);
        }
    }
    return go;
}

bool PackQueue::addFile(int dirFd, const char* name, const std::string& path,
                        const std::string& entry) {
    auto owned = std::make_unique<Slot>();
    Slot* slot = owned.get();
    PackItem& item = slot->item;
    item.kind = PackItem::Kind::File;
    item.path = path;
    item.entry = entry;
    item.fd = host::openRegularFileAt(dirFd, name, path.c_str());
    struct stat st;
    item.opened = item.fd >= 0 && ::fstat(item.fd, &st) == 0;
    if (!item.opened) {
        push(std::move(owned));
        return false;  // the writer stops at this entry
    }
    // Only the bytes there now are read: a log that grows meanwhile is
    // archived as it was when it was opened.
    item.size = static_cast<uint64_t>(st.st_size);
    item.blockCount = item.size <= kPackBlock ? 1 : (item.size + kPackBlock - 1) / kPackBlock;
    slot->stages.assign(item.blockCount, kPlanned);
    if (item.blockCount > 1) {
        slot->chunks.resize((item.size + kCrcChunk - 1) / kCrcChunk);
        slot->chunksPending = slot->chunks.size();
    }
    {
        // Until its pieces are planned, the writer must not let the item go.
        vd::LockGuard<vd::Mutex> lock(mutex_);
        submitting_ = slot;
    }
    if (!push(std::move(owned))) {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        submitting_ = nullptr;
        return false;
    }

    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (size_t i = 0; i < slot->chunks.size(); ++i) {
        jobs_.push_back(Job{slot, true, i});
        jobsReady_.notify_one();
    }
    for (size_t i = 0; i < item.blockCount; ++i) {
        auto owned = std::make_unique<PackBlock>();
        PackBlock* block = owned.get();
        block->offset = static_cast<uint64_t>(i) * kPackBlock;
        block->length =
                static_cast<size_t>(std::min<uint64_t>(kPackBlock, item.size - block->offset));
        block->last = i + 1 == item.blockCount;
        while (bytesInFlight_ > 0 && bytesInFlight_ + charge(*block) > kPackBytesInFlight &&
               !cancelled_ && !slot->abandoned) {
            changed_.wait(mutex_);
        }
        if (cancelled_ || slot->abandoned)
            break;
        slot->blocks.push_back(std::move(owned));
        ++slot->submitted;
        bytesInFlight_ += charge(*block);
        jobs_.push_back(Job{slot, false, i});
        jobsReady_.notify_one();
        changed_.notify_all();
    }
    submitting_ = nullptr;
    bool go = !cancelled_;
    changed_.notify_all();
    return go;
}

void PackQueue::work() {
    host::lowerThreadPriority();
    BlockDeflater deflater;
    std::vector<uint8_t> buffer(kPackBlock);
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_)
            jobsReady_.wait(mutex_);
        if (stopping_)
            return;
        Job job = jobs_.front();
        jobs_.pop_front();
        ++job.slot->running;
        mutex_.unlock();
        if (job.crc)
            crcChunk(job, buffer);
        else
            deflateBlock(job, buffer, deflater);
        mutex_.lock();
        if (job.crc)
            --job.slot->chunksPending;
        else
            job.slot->stages[job.index] = kDeflated;
        seal(*job.slot);
        --job.slot->running;
        changed_.notify_all();
    }
}

void PackQueue::deflateBlock(const Job& job, std::vector<uint8_t>& buffer,
                             BlockDeflater& deflater) {
    PackBlock* block;
    int fd;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        block = job.slot->blocks[job.index - job.slot->firstBlock].get();
        fd = job.slot->item.fd;
    }
    ssize_t r = readAt(fd, buffer.data(), block->length, block->offset);
    if (r < 0) {
        block->readFailed = true;
        return;
    }
    block->got = static_cast<size_t>(r);
    block->crc = crcOf(buffer.data(), block->got);
    // A file cut short ends with what was read.
    block->endsStream = block->last || block->got < block->length;
    block->deflateFailed =
            !deflater.deflate(buffer.data(), block->got, block->endsStream, block->out);
}

void PackQueue::crcChunk(const Job& job, std::vector<uint8_t>& buffer) {
    int fd;
    uint64_t size;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        fd = job.slot->item.fd;
        size = job.slot->item.size;
    }
    Slot::Chunk result;
    uint64_t offset = job.index * kCrcChunk;
    uint64_t end = std::min(size, offset + kCrcChunk);
    while (offset < end) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - offset));
        ssize_t r = readAt(fd, buffer.data(), want, offset);
        if (r < 0)
            break;
        result.crc = crcOf(buffer.data(), static_cast<size_t>(r), result.crc);
        result.got += static_cast<uint64_t>(r);
        offset += static_cast<uint64_t>(r);
        if (static_cast<size_t>(r) < want)
            break;  // the file is shorter now
    }
    vd::LockGuard<vd::Mutex> lock(mutex_);
    job.slot->chunks[job.index] = result;
}

void PackQueue::seal(Slot& slot) {
    PackItem& item = slot.item;
    while (!slot.sealing && !slot.abandoned && !cancelled_) {
        if (!slot.headerDone) {
            // The header states the CRC of the whole file.
            if (item.blockCount > 1) {
                if (slot.chunksPending > 0)
                    return;
                item.crc = 0;
                item.crcBytes = 0;
                for (const Slot::Chunk& chunk : slot.chunks) {
                    item.crc = static_cast<uint32_t>(
                            crc32_combine(item.crc, chunk.crc, static_cast<z_off_t>(chunk.got)));
                    item.crcBytes += chunk.got;
                }
            } else {
                if (slot.submitted == 0 || slot.stages[0] == kPlanned)
                    return;
                item.crc = slot.blocks.front()->crc;
                item.crcBytes = slot.blocks.front()->got;
            }
            uint32_t crc = item.crc;
            slot.sealing = true;
            ++slot.running;
            mutex_.unlock();
            auto cipher = std::make_unique<ZipCipher>(password_.c_str());
            bool made = cipher->makeHeader(crc, slot.header);
            mutex_.lock();
            slot.cipher = std::move(cipher);
            slot.headerDone = true;
            slot.headerFailed = !made;
        } else {
            size_t index = slot.nextSeal;
            if (index >= slot.submitted || slot.stages[index] != kDeflated)
                return;
            PackBlock* block = slot.blocks[index - slot.firstBlock].get();
            bool failed = slot.headerFailed || block->readFailed || block->deflateFailed;
            // Nothing after the end of the data, nor after a failure, is written.
            bool encrypt = !slot.ended && !failed;
            slot.ended = slot.ended || failed || block->endsStream;
            slot.sealing = true;
            ++slot.running;
            mutex_.unlock();
            if (encrypt)
                slot.cipher->encrypt(block->out.data(), block->out.size());
            mutex_.lock();
            slot.stages[index] = kSealed;
            ++slot.nextSeal;
        }
        slot.sealing = false;
        --slot.running;
        changed_.notify_all();
    }
}

const PackItem& PackQueue::next() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    if (handedOut_)
        finishFront();
    while (items_.empty())
        changed_.wait(mutex_);
    handedOut_ = true;
    return items_.front()->item;
}

void PackQueue::finishFront() {
    Slot* slot = items_.front().get();
    slot->abandoned = true;
    changed_.notify_all();
    // Nothing may still read the file or fill its pieces.
    while (submitting_ == slot || slot->running > 0)
        changed_.wait(mutex_);
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(),
                               [slot](const Job& job) { return job.slot == slot; }),
                jobs_.end());
    for (const std::unique_ptr<PackBlock>& block : slot->blocks)
        bytesInFlight_ -= charge(*block);
    if (slot->item.fd >= 0)
        ::close(slot->item.fd);
    items_.pop_front();
    handedOut_ = false;
    changed_.notify_all();
}

bool PackQueue::header(const PackItem& item, uint8_t out[ZipCipher::kHeaderSize]) {
    (void)item;
    vd::LockGuard<vd::Mutex> lock(mutex_);
    Slot* slot = items_.front().get();
    while (!slot->headerDone && !cancelled_)
        changed_.wait(mutex_);
    if (cancelled_ || slot->headerFailed)
        return false;
    std::copy(slot->header, slot->header + ZipCipher::kHeaderSize, out);
    return true;
}

PackBlock* PackQueue::block(const PackItem& item, size_t index) {
    (void)item;
    vd::LockGuard<vd::Mutex> lock(mutex_);
    Slot* slot = items_.front().get();
    // The pieces before this one are done with.
    while (slot->firstBlock < index && !slot->blocks.empty()) {
        bytesInFlight_ -= charge(*slot->blocks.front());
        slot->blocks.pop_front();
        ++slot->firstBlock;
        changed_.notify_all();
    }
    while (!cancelled_ && (slot->submitted <= index || slot->stages[index] != kSealed))
        changed_.wait(mutex_);
    if (cancelled_)
        return nullptr;
    return slot->blocks[index - slot->firstBlock].get();
}

}  // namespace vd
