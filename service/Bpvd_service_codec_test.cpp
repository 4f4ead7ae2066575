// The reply readers on replies they were not built for: every truncation of
// a good reply and random bytes. They must stay inside the reply (the
// sanitizer builds check the memory side) and never invent more text than
// the reply holds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "service/Bpvd_service.h"
#include "tests/support/fake_peer.h"

namespace {

using android::Parcel;
namespace reply = vdtest::reply;

// Runs every reader on `bytes`; the text read can never be longer than the
// reply, since each character takes at least two of its bytes.
void readAll(const std::vector<uint8_t>& bytes) {
    auto parcel = [&] {
        Parcel p;
        p.setData(bytes.data(), bytes.size());
        return p;
    };
    size_t limit = bytes.size() / 2;
    {
        Parcel p = parcel();
        p.readExceptionCode();
        EXPECT_LE(Bpvd_service::getString(p).size(), limit);
    }
    {
        std::string value = "untouched";
        int r = Bpvd_service::getString(parcel(), value);
        EXPECT_TRUE(r == 0 ? value.size() <= limit : value == "untouched");
    }
    {
        int value = 7;
        int r = Bpvd_service::getInt(parcel(), value);
        EXPECT_TRUE(r == 0 || value == 7);
    }
    {
        std::string values[4];
        Bpvd_service::getMultString(parcel(), values, 4);
        size_t total = 0;
        for (const std::string& v : values)
            total += v.size();
        EXPECT_LE(total, limit);
    }
    {
        std::vector<std::string> values = {"old"};
        int r = Bpvd_service::readStringVector(parcel(), values);
        EXPECT_LE(values.size(), r == 0 ? 100u : 1u);
    }
}

std::vector<uint8_t> bytesOf(const Parcel& p) {
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

// Lengths on both sides of the codec's 16-character blocks, every byte value.
TEST(Codec, WidensAndNarrowsEveryLengthAndByteExactly) {
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 1000u}) {
        SCOPED_TRACE(n);
        std::string text(n, '\0');
        for (size_t i = 0; i < n; ++i)
            text[i] = static_cast<char>(1 + (i * 37) % 255);  // 0x01..0xFF, no terminator

        Parcel request;
        Bpvd_service::writeString(request, text.c_str());
        request.setDataPosition(0);
        ASSERT_EQ(request.readInt32(), static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(request.readInt32(), static_cast<unsigned char>(text[i])) << i;
        EXPECT_EQ(request.dataAvail(), 0u);

        if (n == 0)
            continue;
        // A narrow string whose units carry a high byte too: only the low
        // byte of each is the daemon's.
        std::u16string units(n, u'\0');
        for (size_t i = 0; i < n; ++i)
            units[i] = static_cast<char16_t>(0x1200 | static_cast<unsigned char>(text[i]));
        Parcel reply;
        reply::writeNarrowUnits(reply, units);
        reply.setDataPosition(0);
        EXPECT_EQ(Bpvd_service::readString(reply), text);
    }
}

TEST(ReplyReaders, EveryTruncationOfAGoodReplyStaysInside) {
    std::vector<Parcel> replies = {
            reply::narrow("config_set:"),
            reply::statusNarrow("/storage/ABCD-1234/"),
            reply::statusInt(12),
            reply::statusMulti({"com.a", "com.b", "com.c"}),
            reply::statusVector({"45.5", "cpu0", "\xC5\x81"}, 3),
            reply::exception(),
    };
    for (const Parcel& r : replies) {
        std::vector<uint8_t> whole = bytesOf(r);
        for (size_t n = 0; n <= whole.size(); ++n)
            readAll(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
    }
}

TEST(ReplyReaders, RandomRepliesStayInside) {
    std::mt19937 random(20261220);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes(random() % 96);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        // Small words make the lengths and counts plausible more often.
        for (size_t w = 0; w + 4 <= bytes.size(); w += 4) {
            if (random() % 3 == 0) {
                bytes[w] = static_cast<uint8_t>(random() % 8);
                bytes[w + 1] = bytes[w + 2] = bytes[w + 3] = 0;
            }
        }
        readAll(bytes);
    }
}

}  // namespace
