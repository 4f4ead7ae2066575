// Frames of the binder transport. All integers are little-endian.
//
//   transaction: u32 code, u32 flags, u32 size, size bytes of parcel data
//   reply:       i32 status, u32 size, size bytes of reply parcel
//
// One-way transactions (flags bit 0) get no reply. Parcel data over 1 MiB is
// never sent nor accepted.
#pragma once

#include <endian.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include <binder/Parcel.h>

#include "host/binder/unix_socket.h"

namespace host {
namespace binder {

constexpr size_t kMaxFrameData = 1u << 20;
constexpr size_t kTransactionHeaderSize = 12;
constexpr size_t kReplyHeaderSize = 8;

inline void putU32(uint8_t* at, uint32_t value) {
    value = htole32(value);
    memcpy(at, &value, 4);
}

inline uint32_t getU32(const uint8_t* at) {
    uint32_t value;
    memcpy(&value, at, 4);
    return le32toh(value);
}

// Reads `size` bytes of frame data into `out`; false when the stream ends.
// Reusing `out` for frames of similar sizes spares the allocation.
inline bool readBody(int fd, size_t size, android::Parcel::Buffer& out) {
    out.resize(size);
    return size == 0 || readFully(fd, out.data(), size);
}

}  // namespace binder
}  // namespace host
