#include "archive/pack_queue.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <zlib.h>

#include "archive/block_deflate.h"
#include "host/cpus.h"
#include "host/files_at.h"

namespace vd {

namespace {

// Compression scales with the processors; past this many the writer, which
// encrypts and writes alone, is the limit.
constexpr unsigned kMaxPackWorkers = 8;
// The CRC of a large file is computed in chunks of this size in parallel.
constexpr uint64_t kCrcChunk = 8 * 1024 * 1024;
// Entries the walk may be ahead of the writer (folders, empty files).
constexpr size_t kItemsAhead = 4096;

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
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

}  // namespace

// An item with the state of its jobs; the fields below `item` are guarded by
// the queue's mutex.
struct PackQueue::Slot {
    PackItem item;
    std::deque<std::unique_ptr<PackBlock>> blocks;  // from index `firstBlock` on
    std::vector<bool> deflated;                     // per piece planned
    size_t firstBlock = 0;
    size_t submitted = 0;
    size_t running = 0;  // jobs started and not yet done
    bool abandoned = false;
    struct Chunk {
        uint32_t crc = 0;
        uint64_t got = 0;
    };
    std::vector<Chunk> chunks;
    size_t chunksPending = 0;
};

PackQueue::PackQueue(std::string sourceDir, unsigned workers) : sourceDir_(std::move(sourceDir)) {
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
        changed_.notify_all();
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
    slot->deflated.assign(item.blockCount, false);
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
    for (size_t i = 0; i < slot->chunks.size(); ++i)
        jobs_.push_back(Job{slot, true, i});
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
    std::vector<uint8_t> buffer(kDeflateWindow + kPackBlock);
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_)
            changed_.wait(mutex_);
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
        --job.slot->running;
        if (job.crc)
            --job.slot->chunksPending;
        else
            job.slot->deflated[job.index] = true;
        changed_.notify_all();
    }
}

void PackQueue::deflateBlock(const Job& job, std::vector<uint8_t>& buffer,
                             BlockDeflater& deflater) {
    PackBlock* block;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        block = job.slot->blocks[job.index - job.slot->firstBlock].get();
    }
    const int fd = job.slot->item.fd;
    // One read for the priming and the data, so both come from the file as
    // it was at one moment.
    size_t dictSize = static_cast<size_t>(std::min<uint64_t>(block->offset, kDeflateWindow));
    ssize_t r = readAt(fd, buffer.data(), dictSize + block->length, block->offset - dictSize);
    if (r < 0) {
        block->readFailed = true;
        return;
    }
    size_t read = static_cast<size_t>(r);
    size_t primed = std::min(read, dictSize);
    block->dict.assign(buffer.data(), buffer.data() + primed);
    // A file cut short before this piece leaves nothing of it.
    block->got = primed == dictSize ? read - primed : 0;
    const uint8_t* data = buffer.data() + dictSize;
    block->crc = crcOf(data, block->got);
    // The next piece's priming is checked against this one's end.
    if (!block->last) {
        size_t tail = std::min(block->got, kDeflateWindow);
        block->tail.assign(data + block->got - tail, data + block->got);
    }
    block->deflateFailed =
            !deflater.deflate(buffer.data(), primed, data, block->got, block->last, block->out);
}

void PackQueue::crcChunk(const Job& job, std::vector<uint8_t>& buffer) {
    const PackItem& item = job.slot->item;
    Slot::Chunk result;
    uint64_t offset = job.index * kCrcChunk;
    uint64_t end = std::min(item.size, offset + kCrcChunk);
    while (offset < end) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), end - offset));
        ssize_t r = readAt(item.fd, buffer.data(), want, offset);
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

void PackQueue::reprime(const PackItem& item, PackBlock& block, const std::vector<uint8_t>& dict) {
    if (!writerDeflater_)
        writerDeflater_ = std::make_unique<BlockDeflater>();
    std::vector<uint8_t> data(block.length);
    ssize_t r = readAt(item.fd, data.data(), data.size(), block.offset);
    block.readFailed = r < 0;
    if (block.readFailed)
        return;
    block.got = static_cast<size_t>(r);
    block.crc = crcOf(data.data(), block.got);
    block.dict = dict;
    size_t tail = std::min(block.got, kDeflateWindow);
    block.tail.assign(data.data() + block.got - tail, data.data() + block.got);
    block.deflateFailed = !writerDeflater_->deflate(dict.data(), dict.size(), data.data(),
                                                    block.got, block.last, block.out);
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

void PackQueue::waitCrc(const PackItem& item) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    Slot* slot = items_.front().get();
    (void)item;
    while (slot->chunksPending > 0 && !cancelled_)
        changed_.wait(mutex_);
    PackItem& out = slot->item;
    out.crc = 0;
    out.crcBytes = 0;
    for (const Slot::Chunk& chunk : slot->chunks) {
        out.crc = static_cast<uint32_t>(
                crc32_combine(out.crc, chunk.crc, static_cast<z_off_t>(chunk.got)));
        out.crcBytes += chunk.got;
    }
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
    while (!cancelled_ && (slot->submitted <= index || !slot->deflated[index]))
        changed_.wait(mutex_);
    if (cancelled_)
        return nullptr;
    return slot->blocks[index - slot->firstBlock].get();
}

}  // namespace vd
