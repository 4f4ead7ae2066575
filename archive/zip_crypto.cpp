#include "archive/zip_crypto.h"

#include <errno.h>
#include <string.h>
#include <sys/random.h>

#include <array>

namespace vd {

namespace {

// The CRC-32 table (reflected polynomial 0xEDB88320) the key schedule steps
// with, made at compile time.
constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// One step of the CRC-32 the cipher uses, without the pre- and
// post-inversion of crc32().
constexpr uint32_t crcStep(uint32_t crc, uint8_t byte) {
    return kCrcTable[(crc ^ byte) & 0xff] ^ (crc >> 8);
}

bool randomBytes(uint8_t* out, size_t size) {
    while (size > 0) {
        ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

ZipCipher::ZipCipher(const char* password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
    for (const char* p = password; *p != '\0'; ++p)
        update(static_cast<uint8_t>(*p));
}

ZipCipher::~ZipCipher() {
    // The keys stand for the password.
    explicit_bzero(keys_, sizeof(keys_));
}

void ZipCipher::update(uint8_t plain) {
    keys_[0] = crcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xff)) * 134775813u + 1;
    keys_[2] = crcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

void ZipCipher::encrypt(uint8_t* data, size_t size) {
    // The steps of update() and of the key byte on local copies: this loop runs
    // over every byte an entry stores.
    uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
    for (size_t i = 0; i < size; ++i) {
        uint32_t t = (k2 & 0xffff) | 2;
        uint8_t plain = data[i];
        data[i] = plain ^ static_cast<uint8_t>((t * (t ^ 1)) >> 8);
        k0 = crcStep(k0, plain);
        k1 = (k1 + (k0 & 0xff)) * 134775813u + 1;
        k2 = crcStep(k2, static_cast<uint8_t>(k1 >> 24));
    }
    keys_[0] = k0;
    keys_[1] = k1;
    keys_[2] = k2;
}

bool ZipCipher::makeHeader(uint32_t crc, uint8_t header[kHeaderSize]) {
    if (!randomBytes(header, kHeaderSize - 2))
        return false;
    header[kHeaderSize - 2] = static_cast<uint8_t>(crc >> 16);
    header[kHeaderSize - 1] = static_cast<uint8_t>(crc >> 24);
    encrypt(header, kHeaderSize);
    return true;
}

}  // namespace vd
