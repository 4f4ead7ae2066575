/*
 * Packs integers, UTF-16 texts and raw bytes into one flat buffer and reads them back. Writes end
 * up in writeInplace, which appends at the end and leaves mPos alone; reads end up in readInplace,
 * which checks the bounds and moves mPos on. Items carry no type mark, so a reader must ask for
 * them in the order they were written. The position changes even through a const Parcel, so all
 * readers of one parcel share it.
 */
#include <endian.h>
#include <string.h>

#include <algorithm>

#include <binder/Parcel.h>

namespace android {
namespace {

// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8. For the top three values of size_t the
// sum wraps and the result is 0.
constexpr size_t pad4(size_t n) {
    return (n + 3) & ~static_cast<size_t>(3);
}

}  // namespace

Parcel::Parcel() : mPos(0) {}
Parcel::~Parcel() {}

const uint8_t* Parcel::data() const {
    return mData.data();
}
size_t Parcel::dataSize() const {
    return mData.size();
}
size_t Parcel::dataPosition() const {
    return mPos;
}
size_t Parcel::dataAvail() const {
    return mPos < mData.size() ? mData.size() - mPos : 0;
}

void Parcel::setDataPosition(size_t pos) const {
    mPos = pos < mData.size() ? pos : mData.size();
}

status_t Parcel::setData(const uint8_t* buffer, size_t length) {
    if (buffer == nullptr && length != 0)
        return BAD_VALUE;
    mData.assign(buffer, buffer + length);
    mPos = 0;
    return OK;
}

void Parcel::adoptData(Buffer&& bytes) {
    mData = std::move(bytes);
    mPos = 0;
}

Parcel::Buffer Parcel::releaseData() {
    Buffer bytes;
    // Swapping hands over the allocation itself and leaves mData empty.
    bytes.swap(mData);
    mPos = 0;
    return bytes;
}

void Parcel::freeData() {
    // clear() keeps the capacity, so the next writes can reuse the storage.
    mData.clear();
    mPos = 0;
}

void* Parcel::writeInplace(size_t length) {
    size_t padded = pad4(length);
    // The first test catches a wrapped pad4. The second subtracts rather than adds, so that at +
    // padded below cannot overflow.
    if (padded < length || padded > mData.max_size() - mData.size())
        return nullptr;
    size_t at = mData.size();
    // Growing by doubling keeps a long run of small writes linear.
    if (mData.capacity() < at + padded)
        mData.reserve(std::max(at + padded, mData.capacity() * 2));
    // The allocator leaves the new bytes uninitialized, so the padding is zeroed by hand and the
    // caller has to fill all of its `length` bytes.
    mData.resize(at + padded);
    // An empty parcel has no storage: memset must not see its null pointer.
    if (padded > length)
        memset(mData.data() + at + length, 0, padded - length);
    return mData.data() + at;
}

status_t Parcel::write(const void* data, size_t length) {
    if (data == nullptr && length != 0)
        return BAD_VALUE;
    void* at = writeInplace(length);
    if (at == nullptr)
        return NO_MEMORY;
    if (length != 0)
        memcpy(at, data, length);
    return OK;
}

status_t Parcel::writeInt32(int32_t value) {
    uint32_t le = htole32(static_cast<uint32_t>(value));
    return write(&le, sizeof(le));
}

status_t Parcel::writeString16(const char16_t* units, size_t length) {
    if (units == nullptr)
        return writeNullString16();
    if (length > static_cast<size_t>(INT32_MAX) - 1)
        return BAD_VALUE;
    status_t st = writeInt32(static_cast<int32_t>(length));
    if (st != OK)
        return st;
    // The units, then one zero unit (writeInplace zeroes the padding).
    uint8_t* at = static_cast<uint8_t*>(writeInplace((length + 1) * 2));
    if (at == nullptr)
        return NO_MEMORY;
    // Writing byte by byte fixes the order on any host: unit 0x00E9 goes out as E9 00.
    for (size_t i = 0; i < length; ++i) {
        at[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        at[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    // The zero unit lies inside the length asked for, not in the padding, so writeInplace has not
    // cleared it.
    at[2 * length] = 0;
    at[2 * length + 1] = 0;
    return OK;
}

status_t Parcel::writeString16(const String16& text) {
    return writeString16(text.c_str(), text.size());
}

// Takes 4 bytes, while an empty text takes 8: the length 0, then the zero unit and its padding.
status_t Parcel::writeNullString16() {
    return writeInt32(-1);
}

status_t Parcel::writeInterfaceToken(const String16& descriptor) {
    writeInt32(kStrictModePolicy);
    writeInt32(kWorkSource);
    writeInt32(kInterfaceHeader);
    return writeString16(descriptor);
}

status_t Parcel::writeNoException() {
    return writeInt32(EX_NONE);
}

status_t Parcel::writeException(int32_t exceptionCode, const String16& message) {
    writeInt32(exceptionCode);
    writeString16(message);
    return writeInt32(0);
}

const void* Parcel::readInplace(size_t length) const {
    // Compared with what is left instead of being added to mPos, so even SIZE_MAX fails without
    // wrapping.
    if (length > dataAvail())
        return nullptr;
    const uint8_t* at = mData.data() + mPos;
    // The last item may lack its padding: 2 bytes read at position 4 of a 6-byte parcel round up
    // to 8, which is clamped to 6.
    setDataPosition(pad4(mPos + length));
    return at;
}

status_t Parcel::read(void* out, size_t length) const {
    const void* at = readInplace(length);
    if (at == nullptr)
        return NOT_ENOUGH_DATA;
    if (length != 0)
        memcpy(out, at, length);
    return OK;
}

status_t Parcel::readInt32(int32_t* value) const {
    uint32_t le;
    if (read(&le, sizeof(le)) != OK) {
        *value = 0;
        return NOT_ENOUGH_DATA;
    }
    *value = static_cast<int32_t>(le32toh(le));
    return OK;
}

int32_t Parcel::readInt32() const {
    int32_t value;
    readInt32(&value);
    return value;
}

status_t Parcel::readString16(String16* text) const {
    *text = String16();
    // The length word is consumed before the units are checked, so a failure has to return to this
    // point for the position to stay put.
    size_t start = mPos;
    int32_t length;
    if (readInt32(&length) != OK)
        return NOT_ENOUGH_DATA;
    if (length == -1)
        return OK;
    // The units and their zero unit must lie inside the parcel.
    const uint8_t* at = length >= 0 ? static_cast<const uint8_t*>(
                                              readInplace((static_cast<size_t>(length) + 1) * 2))
                                    : nullptr;
    if (at == nullptr) {
        setDataPosition(start);
        return length < 0 ? BAD_VALUE : NOT_ENOUGH_DATA;
    }
    std::u16string units(static_cast<size_t>(length), u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
    *text = String16(units);
    return OK;
}

String16 Parcel::readString16() const {
    String16 text;
    readString16(&text);
    return text;
}

int32_t Parcel::readExceptionCode() const {
    int32_t code;
    if (readInt32(&code) != OK)
        return EX_TRANSACTION_FAILED;
    if (code != EX_HAS_REPLY_HEADER)
        return code;
    // A reply header: its size counts from the start of the size word. A size
    // that does not fit the reply marks a broken reply, not a success.
    size_t start = mPos;
    int32_t size;
    // The size includes its own word, hence at least 4. With the words -128, 12, 7, 7, 42, start
    // is 4 and the position moves to 4 + 12 = 16, where 42 is.
    if (readInt32(&size) != OK || size < 4 || static_cast<size_t>(size) > mData.size() - start)
        return EX_TRANSACTION_FAILED;
    setDataPosition(start + static_cast<size_t>(size));
    return EX_NONE;
}

bool Parcel::enforceInterface(const String16& descriptor) const {
    int32_t strict = 0, work = 0, header = 0;
    // The first two words are only stepped over. Their results need no check, because a parcel too
    // short for them fails at the header word too.
    readInt32(&strict);
    readInt32(&work);
    if (readInt32(&header) != OK || header != kInterfaceHeader)
        return false;
    String16 name;
    if (readString16(&name) != OK)
        return false;
    return name == descriptor;
}

}  // namespace android
