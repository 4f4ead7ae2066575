// Raw deflate of one piece of a file, so that pieces compressed apart, on
// different threads, concatenate into one deflate stream.
//
// Each piece is compressed whole by libdeflate, which has no priming: a
// piece's matches reach back only inside the piece, and every piece starts
// its own Huffman blocks. Every piece but the last is then left open: the
// final-block bit of its last block (found by walking its blocks with zlib's
// inflate) is cleared and an empty stored block brings it to a byte boundary,
// as a sync flush would, so the next piece's blocks follow on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <zlib.h>

struct libdeflate_compressor;

namespace vd {

// libdeflate's level for the pieces: the lowest whose pieces, without
// priming, come out no larger than zlib's default level in one stream on
// device logs (text with many repeated tags and words; on text of random
// words zlib's deeper search wins by a few percent).
constexpr int kDeflateLevel = 6;

class BlockDeflater {
  public:
    BlockDeflater();
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // Replaces `out` with the raw deflate of `data`. The last piece ends the
    // stream; any other is left open for the next. False when either library
    // fails (or could not be set up).
    bool deflate(const uint8_t* data, size_t size, bool last, std::vector<uint8_t>& out);

  private:
    // Clears the final-block bit of the stream in `out` and appends an empty
    // stored block.
    bool leaveOpen(std::vector<uint8_t>& out);

    libdeflate_compressor* compressor_ = nullptr;
    z_stream scan_;
    bool scanReady_ = false;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> work_;
};

}  // namespace vd
