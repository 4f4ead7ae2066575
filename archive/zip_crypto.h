// Traditional PKWARE encryption of ZIP entry data.
//
// The system's minizip derives the cipher keys from zlib's CRC table read
// with the wrong element width on 64-bit builds, so the archives it encrypts
// open with no standard tool. The archive writer therefore hands minizip the
// finished (deflated and encrypted) bytes, and this class makes them.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vd {

class ZipCipher {
  public:
    // Size of the encryption header that starts an encrypted entry's data.
    static constexpr size_t kHeaderSize = 12;

    explicit ZipCipher(const char* password);
    ~ZipCipher();
    ZipCipher(const ZipCipher&) = delete;
    ZipCipher& operator=(const ZipCipher&) = delete;

    // Fills `header` with ten random bytes and the two high bytes of `crc`
    // (the check a reader uses on the password), encrypted. False when no
    // random bytes could be had.
    bool makeHeader(uint32_t crc, uint8_t header[kHeaderSize]);
    // Encrypts in place.
    void encrypt(uint8_t* data, size_t size);

  private:
    void update(uint8_t plain);

    uint32_t keys_[3];
};

}  // namespace vd
