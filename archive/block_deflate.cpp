#include "archive/block_deflate.h"

#include <string.h>

#include <libdeflate.h>

namespace vd {

namespace {
constexpr int kWindowBits = -MAX_WBITS;  // deflate without a zlib header
// Where the walk of a piece's blocks puts the bytes it inflates.
constexpr size_t kScratch = 64 * 1024;
// The empty stored block of a sync flush, after its three header bits.
constexpr uint8_t kStoredEmpty[4] = {0x00, 0x00, 0xff, 0xff};
}  // namespace

BlockDeflater::BlockDeflater() : scratch_(kScratch) {
    compressor_ = libdeflate_alloc_compressor(kDeflateLevel);
    memset(&scan_, 0, sizeof(scan_));
    scanReady_ = inflateInit2(&scan_, kWindowBits) == Z_OK;
}

BlockDeflater::~BlockDeflater() {
    if (compressor_ != nullptr)
        libdeflate_free_compressor(compressor_);
    if (scanReady_)
        inflateEnd(&scan_);
}

bool BlockDeflater::deflate(const uint8_t* data, size_t size, bool last,
                            std::vector<uint8_t>& out) {
    out.clear();
    if (compressor_ == nullptr || !scanReady_)
        return false;
    // Compressed into room for the worst case, then kept at its own size:
    // many pieces wait in memory for the writer.
    work_.resize(libdeflate_deflate_compress_bound(compressor_, size));
    size_t made = libdeflate_deflate_compress(compressor_, data, size, work_.data(), work_.size());
    if (made == 0)
        return false;
    // With room for the stored block that may follow.
    out.reserve(made + 8);
    out.assign(work_.data(), work_.data() + made);
    return last || leaveOpen(out);
}

bool BlockDeflater::leaveOpen(std::vector<uint8_t>& out) {
    if (inflateReset(&scan_) != Z_OK)
        return false;
    scan_.next_in = out.data();
    scan_.avail_in = static_cast<uInt>(out.size());
    // Bit positions in `out`: where the last block's header starts, and
    // where the stream ends.
    uint64_t lastHeader = 0, end = 0;
    for (;;) {
        scan_.next_out = scratch_.data();
        scan_.avail_out = static_cast<uInt>(scratch_.size());
        // Stops at every block boundary; data_type then tells how many bits
        // of the last byte taken are still unused, and whether the block
        // just ended was the last.
        int result = inflate(&scan_, Z_BLOCK);
        if (result != Z_OK)
            return false;  // the stream ends only after its last block
        if ((scan_.data_type & 128) == 0)
            continue;
        uint64_t at = static_cast<uint64_t>(scan_.total_in) * 8 -
                      static_cast<uint64_t>(scan_.data_type & 7);
        if ((scan_.data_type & 64) != 0) {
            end = at;
            break;
        }
        lastHeader = at;  // the next block's header starts here
    }
    if (end == 0 || (end + 7) / 8 > out.size())
        return false;
    out[lastHeader / 8] &= static_cast<uint8_t>(~(1u << (lastHeader % 8)));
    out.resize((end + 7) / 8);
    unsigned used = static_cast<unsigned>(end % 8);
    if (used != 0)
        out.back() &= static_cast<uint8_t>((1u << used) - 1);  // the padding, cleared
    // The stored block's three zero header bits, in what is left of the last
    // byte or in a byte of their own, then its empty length.
    if (used == 0 || used > 5)
        out.push_back(0);
    out.insert(out.end(), kStoredEmpty, kStoredEmpty + sizeof(kStoredEmpty));
    return true;
}

}  // namespace vd
