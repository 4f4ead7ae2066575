#include "archive/block_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

std::string text(size_t size) {
    std::string out;
    for (unsigned line = 0; out.size() < size; ++line)
        out += "01-31 23:59:59.123 I tag" + std::to_string(line % 13) + ": value " +
               std::to_string(line * 7919 % 10007) + "\n";
    out.resize(size);
    return out;
}

bool inflateAll(const std::vector<uint8_t>& in, std::string& out) {
    z_stream s{};
    if (inflateInit2(&s, -MAX_WBITS) != Z_OK)
        return false;
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    char buffer[8192];
    int r;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof(buffer);
        r = inflate(&s, Z_NO_FLUSH);
        out.append(buffer, sizeof(buffer) - s.avail_out);
    } while (r == Z_OK);
    inflateEnd(&s);
    return r == Z_STREAM_END && s.avail_in == 0;
}

// Deflates `data` in pieces of `piece` bytes, each primed with the window
// before it, the last `pieces` of them (or all) ending the stream.
std::vector<uint8_t> inPieces(const std::string& data, size_t piece, size_t pieces) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    vd::BlockDeflater deflater;
    std::vector<uint8_t> stream, out;
    size_t count = std::max<size_t>(1, (data.size() + piece - 1) / piece);  // an empty file too
    for (size_t i = 0; i < std::min(count, pieces); ++i) {
        size_t at = i * piece;
        size_t dict = std::min(at, vd::kDeflateWindow);
        size_t size = std::min(piece, data.size() - at);
        EXPECT_TRUE(
                deflater.deflate(bytes + at - dict, dict, bytes + at, size, i + 1 == count, out));
        stream.insert(stream.end(), out.begin(), out.end());
    }
    return stream;
}

TEST(BlockDeflate, PiecesDeflatedApartInflateAsOneStream) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{100000}, size_t{1000003}}) {
        std::string data = text(size);
        for (size_t piece : {size_t{40000}, size_t{262144}}) {
            std::string back;
            ASSERT_TRUE(inflateAll(inPieces(data, piece, SIZE_MAX), back)) << size << "/" << piece;
            EXPECT_TRUE(back == data) << size << "/" << piece;
        }
    }
}

TEST(BlockDeflate, AStreamCutAfterAPieceEndsWithTheEmptyFinalBlock) {
    // What the writer does when a file turns out shorter than planned.
    std::string data = text(300000);
    std::vector<uint8_t> stream = inPieces(data, 100000, 2);
    stream.insert(stream.end(), vd::kDeflateEmptyFinalBlock, vd::kDeflateEmptyFinalBlock + 2);
    std::string back;
    ASSERT_TRUE(inflateAll(stream, back));
    EXPECT_TRUE(back == data.substr(0, 200000));
}

}  // namespace
