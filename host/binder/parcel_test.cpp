/*
 * Pins the parcel's byte layout and its behaviour on broken input. The layout tests compare whole
 * buffers with hand-written bytes, so an error made alike in writing and reading still shows. The
 * read tests mostly start from raw bytes, which lets them build parcels the write methods would
 * not produce, and check the status, the value left behind and the position.
 */
#include <binder/Parcel.h>
#include <gtest/gtest.h>
#include <string.h>
#include <utils/String16.h>
#include <utils/String8.h>

#include <vector>

namespace {

using android::Parcel;
using android::String16;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const Parcel& p) {
    return Bytes(p.data(), p.data() + p.dataSize());
}

// Spells out 32-bit words byte by byte, lowest first, independently of Parcel: 0x53595354 becomes
// 54 53 59 53. Negative values are given as their unsigned pattern, so -2 is 0xFFFFFFFE.
Bytes le32(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

// The bytes are copied in and the position is 0, so a test can read at once.
Parcel parcelOf(const Bytes& bytes) {
    Parcel p;
    p.setData(bytes.data(), bytes.size());
    return p;
}

TEST(ParcelLayout, WritesItemsLittleEndianAndFourByteAligned) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*write)(Parcel&);
        Bytes expected;
    } cases[] = {
            {"int32", [](Parcel& p) { p.writeInt32(-2); }, le32({0xFFFFFFFE})},
            // length, units, zero unit, padding to 4
            {"String16 ab", [](Parcel& p) { p.writeString16(String16("ab")); },
             Bytes{2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0}},
            {"String16 abc", [](Parcel& p) { p.writeString16(String16("abc")); },
             Bytes{3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0, 0, 0}},
            {"empty String16", [](Parcel& p) { p.writeString16(String16("")); },
             Bytes{0, 0, 0, 0, 0, 0, 0, 0}},
            {"null String16", [](Parcel& p) { p.writeNullString16(); }, le32({0xFFFFFFFF})},
            {"3 raw bytes", [](Parcel& p) { p.write("xyz", 3); }, Bytes{'x', 'y', 'z', 0}},
            // No storage yet: nothing may touch the buffer's null pointer.
            {"0 raw bytes", [](Parcel& p) { p.write("", 0); }, Bytes{}},
            {"no exception", [](Parcel& p) { p.writeNoException(); }, le32({0})},
            {"exception",
             [](Parcel& p) { p.writeException(android::EX_ILLEGAL_STATE, String16("m")); },
             Bytes{0xFB, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 'm', 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Parcel p;
        c.write(p);
        EXPECT_EQ(bytesOf(p), c.expected) << c.what;
    }
}

TEST(ParcelLayout, InterfaceTokenIsPolicyWorkSourceHeaderAndDescriptor) {
    Parcel p;
    p.writeInterfaceToken(String16("a.b"));
    Bytes expected = le32({0, 0xFFFFFFFF, 0x53595354, 3});
    // Three units and the zero unit make exactly 8 bytes, so no padding follows.
    for (uint8_t b : Bytes{'a', 0, '.', 0, 'b', 0, 0, 0})
        expected.push_back(b);
    EXPECT_EQ(bytesOf(p), expected);

    p.setDataPosition(0);
    EXPECT_TRUE(p.enforceInterface(String16("a.b")));
    p.setDataPosition(0);
    EXPECT_FALSE(p.enforceInterface(String16("a.c")));
    // The descriptor here is empty and would match, which leaves the wrong header word as the sole
    // reason for the refusal.
    EXPECT_FALSE(parcelOf(le32({0, 0xFFFFFFFF, 0x12345678, 0, 0})).enforceInterface(String16("")));
}

TEST(ParcelRead, ReadsBackWhatWasWritten) {
    Parcel p;
    p.writeInt32(7);
    // The accented letter is two bytes in UTF-8 but one UTF-16 unit, so it exercises the
    // conversion both ways.
    p.writeString16(String16("h\xC3\xA9llo"));
    p.writeNullString16();
    p.write("ab", 2);
    p.writeInt32(-9);
    p.setDataPosition(0);
    EXPECT_EQ(p.readInt32(), 7);
    EXPECT_EQ(android::String8(p.readString16()).str(), "h\xC3\xA9llo");
    String16 null;
    // A null text reads back as OK and empty, so a reader cannot tell it from an empty one.
    EXPECT_EQ(p.readString16(&null), android::OK);
    EXPECT_EQ(null.size(), 0u);
    char two[2];
    ASSERT_EQ(p.read(two, 2), android::OK);
    EXPECT_EQ(memcmp(two, "ab", 2), 0);
    EXPECT_EQ(p.readInt32(), -9);  // read() moved on to the next multiple of 4
    EXPECT_EQ(p.dataAvail(), 0u);
}

TEST(ParcelRead, ReadsPastTheEndFailWithoutMovingOrTouchingMemory) {
    Parcel p = parcelOf(Bytes{1, 2, 3, 4, 5, 6});
    int32_t value = 99;
    EXPECT_EQ(p.readInt32(&value), android::OK);
    // The first read left 0x04030201 in value, so the 0 expected next must come from this failed
    // read.
    EXPECT_EQ(p.readInt32(&value), android::NOT_ENOUGH_DATA);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(p.dataPosition(), 4u);
    char out[8] = "unset!!";
    // Two bytes remain and three are asked for: the read must copy nothing, not the two it has,
    // and the preset text shows that.
    EXPECT_EQ(p.read(out, 3), android::NOT_ENOUGH_DATA);
    EXPECT_STREQ(out, "unset!!");
    EXPECT_EQ(p.readInplace(SIZE_MAX), nullptr);
    // The two trailing bytes can still be read after the failures. The position then stops at 6,
    // the end, and the next readInt32 gives 0.
    EXPECT_NE(p.readInplace(2), nullptr);
    EXPECT_EQ(p.readInt32(), 0);

    Parcel empty;
    EXPECT_EQ(empty.readInt32(), 0);
    EXPECT_EQ(empty.readString16().size(), 0u);
}

// In the second row the length 2 needs (2 + 1) * 2 = 6 bytes and only 4 follow: the units fit,
// their zero unit does not. 0xFFFFFFFB is -5, negative but not the -1 of a null text.
TEST(ParcelRead, MalformedString16LengthsGiveTheEmptyTextAndAnError) {
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
            {"length beyond the data", le32({5, 0x00620061})},
            {"no room for the zero unit", le32({2, 0x00620061})},
            {"negative length", le32({0xFFFFFFFB, 0, 0})},
            {"huge length", le32({0x7FFFFFFF, 0})},
    };
    for (const Case& c : cases) {
        Parcel p = parcelOf(c.bytes);
        // Starts non-empty, so the size 0 below proves that the failed read cleared it.
        String16 text("x");
        EXPECT_NE(p.readString16(&text), android::OK) << c.what;
        EXPECT_EQ(text.size(), 0u) << c.what;
        EXPECT_EQ(p.dataPosition(), 0u) << c.what;
    }
}

TEST(ParcelRead, ExceptionCode) {
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t code;
        int32_t next;  // the int32 after the header, when any
    } cases[] = {
            {"success", le32({0, 42}), 0, 42},
            {"exception", le32({0xFFFFFFFD, 42}), android::EX_ILLEGAL_ARGUMENT, 42},
            {"empty reply", Bytes{}, android::EX_TRANSACTION_FAILED, 0},
            {"too short", Bytes{0, 0}, android::EX_TRANSACTION_FAILED, 0},
            // -128: a header of 12 bytes counted from its size word, then data
            {"reply header skipped", le32({0xFFFFFF80, 12, 7, 7, 42}), 0, 42},
            {"reply header past the end", le32({0xFFFFFF80, 400, 42}),
             android::EX_TRANSACTION_FAILED, 42},
            {"reply header too small", le32({0xFFFFFF80, 2, 42}), android::EX_TRANSACTION_FAILED,
             42},
    };
    for (const Case& c : cases) {
        Parcel p = parcelOf(c.bytes);
        EXPECT_EQ(p.readExceptionCode(), c.code) << c.what;
        // Only a success promises that the position is at the reply's data, so `next` is compared
        // for those rows alone.
        if (c.code == 0) {
            EXPECT_EQ(p.readInt32(), c.next) << c.what;
        }
    }
}

TEST(ParcelData, SetDataAdoptDataAndPositions) {
    Parcel p;
    p.writeInt32(1);
    p.writeInt32(2);
    p.setDataPosition(100);
    // The parcel holds two int32s, so 100 is clamped to 8.
    EXPECT_EQ(p.dataPosition(), 8u);
    p.setDataPosition(4);
    EXPECT_EQ(p.readInt32(), 2);
    Bytes five = le32({5});
    // Bytes and Buffer differ in their allocator and are separate types, hence the copy through
    // iterators before the move.
    p.adoptData(Parcel::Buffer(five.begin(), five.end()));
    EXPECT_EQ(p.dataPosition(), 0u);
    EXPECT_EQ(p.readInt32(), 5);
    p.freeData();
    EXPECT_EQ(p.dataSize(), 0u);
    uint8_t* room = static_cast<uint8_t*>(p.writeInplace(5));
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(p.dataSize(), 8u);
    // Five bytes were asked for and 8 added. Bytes 0 to 4 are the caller's to fill and may hold
    // anything, so only the padding is checked; the OR is 0 only if all three are.
    EXPECT_EQ(room[5] | room[6] | room[7], 0);
}

}  // namespace
