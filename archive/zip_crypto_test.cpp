#include "archive/zip_crypto.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bytes worked out by hand from the format's key schedule.
TEST(ZipCipher, EncryptsWithTheFormatsKeySchedule) {
    vd::ZipCipher cipher("right");
    std::vector<uint8_t> data(4, 0);
    cipher.encrypt(data.data(), data.size());
    EXPECT_EQ(data, (std::vector<uint8_t>{0x6a, 0x91, 0x83, 0x91}));
}

// The check bytes at its end are read back by the archive tests.
TEST(ZipCipher, HeadersDifferFromEntryToEntry) {
    uint8_t first[vd::ZipCipher::kHeaderSize];
    uint8_t second[vd::ZipCipher::kHeaderSize];
    vd::ZipCipher a("pw");
    vd::ZipCipher b("pw");
    ASSERT_TRUE(a.makeHeader(0xA1B2C3D4u, first));
    ASSERT_TRUE(b.makeHeader(0xA1B2C3D4u, second));
    EXPECT_NE(std::vector<uint8_t>(first, first + 10), std::vector<uint8_t>(second, second + 10));
}

}  // namespace
