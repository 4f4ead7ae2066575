#include "archive/block_deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Deflates `data` in pieces of `piece` bytes, each on its own, the last one
// ending the stream, and the pieces after the first `pieces` as if the file
// had ended there: one empty final piece.
std::vector<uint8_t> inPieces(const std::string& data, size_t piece, size_t pieces = SIZE_MAX) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    vd::BlockDeflater deflater;
    std::vector<uint8_t> stream, out;
    size_t count = std::max<size_t>(1, (data.size() + piece - 1) / piece);  // an empty file too
    for (size_t i = 0; i < count; ++i) {
        size_t at = i * piece;
        bool cut = i == pieces;
        size_t size = cut ? 0 : std::min(piece, data.size() - at);
        bool last = cut || i + 1 == count;
        EXPECT_TRUE(deflater.deflate(bytes + at, size, last, out));
        stream.insert(stream.end(), out.begin(), out.end());
        if (cut)
            break;
    }
    return stream;
}

TEST(BlockDeflate, PiecesDeflatedApartInflateAsOneStream) {
    // Tiny pieces end their streams at every bit of a byte; noise is stored,
    // a run compresses to almost nothing.
    struct Case {
        const char* kind;
        std::string data;
        std::vector<size_t> pieces;
    };
    std::vector<Case> cases = {
            {"empty", "", {1, 40000}},
            {"one byte", "x", {1, 40000}},
            {"text", text(100000), {1, 7, 300, 40000, 262144}},
            {"long text", text(1000003), {40000, 262144}},
            {"noise", vdtest::noise(300000, 99), {65535, 65536, 100000}},
            {"run", std::string(500000, 'a'), {3, 100000}},
    };
    for (const Case& c : cases) {
        for (size_t piece : c.pieces) {
            if (piece < 10 && c.data.size() > 20000)
                continue;
            std::string back;
            std::vector<uint8_t> stream = inPieces(c.data, piece);
            ASSERT_TRUE(vdtest::inflateRaw(stream.data(), stream.size(), back))
                    << c.kind << "/" << piece;
            EXPECT_TRUE(back == c.data) << c.kind << "/" << piece;
        }
    }
}

TEST(BlockDeflate, AStreamCutAfterAPieceEndsWithAnEmptyLastPiece) {
    // What the queue makes when a file turns out shorter than planned.
    for (const std::string& data : {text(300000), vdtest::noise(300000, 99)}) {
        std::vector<uint8_t> stream = inPieces(data, 100000, 2);
        std::string back;
        ASSERT_TRUE(vdtest::inflateRaw(stream.data(), stream.size(), back));
        EXPECT_TRUE(back == data.substr(0, 200000));
    }
}

}  // namespace
