/*
 * Checks that pieces compressed separately join into one valid raw deflate stream, by inflating
 * the joined bytes and comparing them with the input.
 */
#include "archive/block_deflate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/zip_test_support.h"

namespace {

// Repeats enough for matches to reach back across a cut, while the varying values keep lines from
// being identical. The last line may be cut to hit the exact size.
std::string text(size_t size) {
    std::string out;
    for (unsigned line = 0; out.size() < size; ++line)
        out += "01-31 23:59:59.123 I tag" + std::to_string(line % 13) + ": value " +
               std::to_string(line * 7919 % 10007) + "\n";
    out.resize(size);
    return out;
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
        // The first piece gets no dictionary; at offset 40000 it is the full 32768 bytes.
        size_t dict = std::min(at, vd::kDeflateWindow);
        size_t size = std::min(piece, data.size() - at);
        // Finality is judged against the full count, so a run limited by `pieces` leaves the
        // stream open.
        EXPECT_TRUE(
                deflater.deflate(bytes + at - dict, dict, bytes + at, size, i + 1 == count, out));
        stream.insert(stream.end(), out.begin(), out.end());
    }
    return stream;
}

TEST(BlockDeflate, PiecesDeflatedApartInflateAsOneStream) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{100000}, size_t{1000003}}) {
        std::string data = text(size);
        // Neither size divides the larger inputs evenly: 100000 bytes become 40000, 40000 and
        // 20000.
        for (size_t piece : {size_t{40000}, size_t{262144}}) {
            std::string back;
            std::vector<uint8_t> stream = inPieces(data, piece, SIZE_MAX);
            ASSERT_TRUE(vdtest::inflateRaw(stream.data(), stream.size(), back))
                    << size << "/" << piece;
            EXPECT_TRUE(back == data) << size << "/" << piece;
        }
    }
}

TEST(BlockDeflate, AStreamCutAfterAPieceEndsWithTheEmptyFinalBlock) {
    // What the writer does when a file turns out shorter than planned.
    std::string data = text(300000);
    // Takes two of three pieces, so 200000 bytes are in and no final block has been written.
    std::vector<uint8_t> stream = inPieces(data, 100000, 2);
    stream.insert(stream.end(), vd::kDeflateEmptyFinalBlock, vd::kDeflateEmptyFinalBlock + 2);
    std::string back;
    ASSERT_TRUE(vdtest::inflateRaw(stream.data(), stream.size(), back));
    EXPECT_TRUE(back == data.substr(0, 200000));
}

}  // namespace
