// Raw deflate of one piece of a file, so that pieces compressed apart
// concatenate into one deflate stream.
//
// Each piece is primed with the 32 KiB of the file before it, so matches
// reach back across the cut as they would in one stream, and every piece but
// the last ends byte-aligned with a sync flush. The archive's compressed size
// thus stays within a fraction of a percent of a one-piece deflate.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <zlib.h>

namespace vd {

// The deflate window: how far back a piece's priming reaches.
constexpr size_t kDeflateWindow = 32 * 1024;

// The bytes that end a raw deflate stream after a sync flush: an empty final
// block.
extern const uint8_t kDeflateEmptyFinalBlock[2];

class BlockDeflater {
  public:
    // The archive's parameters: default level, raw deflate (window bits
    // -15), memory level 8, default strategy.
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Replaces `out` with the deflate of `data`, primed with `dict` (at most
    // kDeflateWindow bytes, the ones just before `data`; may be empty). The
    // last piece ends the stream. False when zlib fails.
    bool deflate(const uint8_t* dict, size_t dictSize, const uint8_t* data, size_t size, bool last,
                 std::vector<uint8_t>& out);

  private:
    z_stream stream_;
    bool ready_ = false;
};

}  // namespace vd
