// The request and reply routines of Bpvd_service: char-array strings,
// narrow strings and the status-carrying reply shapes.
#include <endian.h>
#include <stdint.h>
#include <string.h>

#include <utils/String8.h>

#include "logging/vlog.h"
#include "service/Bpvd_service.h"

using android::Parcel;

namespace {

// A narrow string's length is valid in 1..2147483646 (units).
bool validLength(int32_t n) {
    return n >= 1 && n <= 2147483646;
}

// The low byte of each of `n` UTF-16LE units, or null when fewer remain.
const uint8_t* narrowUnits(const Parcel& reply, int32_t n) {
    return static_cast<const uint8_t*>(reply.readInplace(2 * static_cast<size_t>(n)));
}

// Blocks of this many characters, a fixed count the compilers turn into
// vector instructions (SSE2 on x86-64, NEON on arm64) without intrinsics.
constexpr size_t kBlock = 16;

// Widens each of the n bytes of `text` to a little-endian 32-bit word. A
// configuration document is widened on every send, so the bulk goes a block
// at a time.
void widenBytes(uint8_t* words, const char* text, size_t n) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint32_t block[kBlock];
        for (size_t j = 0; j < kBlock; ++j)
            block[j] = htole32(static_cast<unsigned char>(text[i + j]));
        memcpy(words + 4 * i, block, sizeof(block));
    }
    for (; i < n; ++i) {
        uint32_t word = htole32(static_cast<unsigned char>(text[i]));
        memcpy(words + 4 * i, &word, 4);
    }
}

// The low byte of each of n UTF-16LE units, a block at a time.
void lowBytes(char* out, const uint8_t* units, size_t n) {
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        uint16_t wide[kBlock];
        memcpy(wide, units + 2 * i, sizeof(wide));
        char block[kBlock];
        for (size_t j = 0; j < kBlock; ++j)
            block[j] = static_cast<char>(static_cast<uint8_t>(le16toh(wide[j])));
        memcpy(out + i, block, sizeof(block));
    }
    for (; i < n; ++i)
        out[i] = static_cast<char>(units[2 * i]);
}

// The `n` units after a narrow string's length, one byte each; false (and
// nothing consumed beyond the length) when n is out of range or fewer units
// remain in the reply.
bool readNarrowUnits(const Parcel& reply, int32_t n, std::string& text) {
    if (!validLength(n))
        return false;
    const uint8_t* units = narrowUnits(reply, n);
    if (units == nullptr)
        return false;
    text.assign(static_cast<size_t>(n), '\0');
    lowBytes(&text[0], units, text.size());
    return true;
}

// Exception header and status word of a status-carrying reply.
bool statusGood(const Parcel& reply) {
    int32_t code = reply.readExceptionCode();
    if (code != 0) {
        VLOGE("Ivd_service got an exception %i", code);
        return false;
    }
    // A reply that ends before its status word carries no good status.
    int32_t status;
    if (reply.readInt32(&status) != android::OK || status != 0) {
        VLOGE("Ivd_service return status was bad");
        return false;
    }
    return true;
}

}  // namespace

void Bpvd_service::writeString(Parcel& data, const char* text) {
    size_t n = text != nullptr ? strlen(text) : 0;
    data.writeInt32(static_cast<int32_t>(n));
    if (n == 0)
        return;
    uint8_t* words = static_cast<uint8_t*>(data.writeInplace(4 * n));
    if (words != nullptr)
        widenBytes(words, text, n);
}

std::string Bpvd_service::getString(const Parcel& reply) {
    std::string text;
    if (!readNarrowUnits(reply, reply.readInt32(), text))
        return std::string();
    VLOGD("full read: %s", text.c_str());
    // The H+N form ends at the first zero byte.
    text.resize(strlen(text.c_str()));
    return text;
}

std::string Bpvd_service::readString(const Parcel& reply) {
    int32_t n = reply.readInt32();
    VLOGD("Ivd_service size is %i", n);
    std::string text;
    readNarrowUnits(reply, n, text);  // a zero byte stays in the text
    return text;
}

int Bpvd_service::getString(const Parcel& reply, std::string& value) {
    if (!statusGood(reply))
        return -1;
    reply.readInt32();  // not used
    value = readString(reply);
    return 0;
}

int Bpvd_service::getInt(const Parcel& reply, int& value) {
    if (!statusGood(reply))
        return -1;
    reply.readInt32();  // not used
    value = reply.readInt32();
    return 0;
}

int Bpvd_service::getMultString(const Parcel& reply, std::string* values, size_t capacity) {
    if (!statusGood(reply))
        return -1;
    int32_t count = reply.readInt32();
    if (count < 1 || values == nullptr)
        return 0;
    size_t store = static_cast<size_t>(count) < capacity ? static_cast<size_t>(count) : capacity;
    for (size_t i = 0; i < store; ++i)
        values[i] = readString(reply);
    return 0;
}

std::string Bpvd_service::readStringVector_V2(const Parcel& reply) {
    return android::String8(reply.readString16()).str();
}

int Bpvd_service::readStringVector(const Parcel& reply, std::vector<std::string>& values) {
    if (!statusGood(reply)) {
        VLOGE("readStringVector validation failed.");
        return -1;
    }
    values.clear();
    int32_t count = reply.readInt32();
    if (static_cast<uint32_t>(count) > 100) {
        VLOGE("readStringVector: Invalid vector size received: %d", count);
        return -1;
    }
    for (int32_t i = 0; i < count; ++i)
        values.push_back(readStringVector_V2(reply));
    return 0;
}
