/*
 * Compresses pieces one by one through a single zlib stream, allocated once and reset before each
 * piece. Nothing carries over between calls, so what a piece may refer back to comes only from the
 * dictionary passed in.
 */
#include "archive/block_deflate.h"

#include <string.h>

namespace vd {

namespace {
constexpr int kWindowBits = -MAX_WBITS;  // deflate without a zlib header
constexpr int kMemLevel = 8;
}  // namespace

const uint8_t kDeflateEmptyFinalBlock[2] = {0x03, 0x00};

BlockDeflater::BlockDeflater() {
    // Null allocator fields make zlib use its own defaults.
    memset(&stream_, 0, sizeof(stream_));
    ready_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel,
                          Z_DEFAULT_STRATEGY) == Z_OK;
}

BlockDeflater::~BlockDeflater() {
    if (ready_)
        deflateEnd(&stream_);
}

bool BlockDeflater::deflate(const uint8_t* dict, size_t dictSize, const uint8_t* data, size_t size,
                            bool last, std::vector<uint8_t>& out) {
    out.clear();
    if (!ready_ || deflateReset(&stream_) != Z_OK)
        return false;
    // Has to come after the reset, which drops the old dictionary, and before any input is
    // compressed.
    if (dictSize > 0 && deflateSetDictionary(&stream_, dict, static_cast<uInt>(dictSize)) != Z_OK)
        return false;
    // Room for the whole piece at once, plus the flush marker.
    out.resize(deflateBound(&stream_, static_cast<uLong>(size)) + 16);
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    size_t produced = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        stream_.next_out = out.data() + produced;
        stream_.avail_out = static_cast<uInt>(out.size() - produced);
        int result = ::deflate(&stream_, flush);
        produced = out.size() - stream_.avail_out;
        // Z_BUF_ERROR is not a failure here; it only means no progress was possible.
        if (result == Z_STREAM_ERROR)
            return false;
        // Without the final flag, a completely filled buffer may hide pending output, so only
        // leftover room proves the flush complete.
        if (last ? result == Z_STREAM_END : stream_.avail_out > 0)
            break;
        out.resize(out.size() * 2);
    }
    out.resize(produced);
    return true;
}

}  // namespace vd
