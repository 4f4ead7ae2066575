// A parcel: the data of one transaction or reply, in 4-byte aligned items.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <utils/Errors.h>
#include <utils/String16.h>

namespace android {

class Parcel {
public:
    Parcel();
    ~Parcel();

    const uint8_t* data() const;
    size_t dataSize() const;
    size_t dataPosition() const;
    void setDataPosition(size_t pos) const;
    // Replaces the content (the position goes to 0).
    status_t setData(const uint8_t* buffer, size_t length);
    void freeData();

    status_t writeInt32(int32_t value);
    status_t writeString16(const String16& text);
    status_t writeString16(const char16_t* units, size_t length);
    status_t write(const void* data, size_t length);
    status_t writeInterfaceToken(const String16& descriptor);
    // Writes an exception header: 0 alone, or code, message and 0.
    status_t writeNoException();

    int32_t readInt32() const;
    status_t readInt32(int32_t* value) const;
    // Null (-1) and failed reads give the empty text.
    String16 readString16() const;
    status_t read(void* out, size_t length) const;
    int32_t readExceptionCode() const;
    // Bytes left after the position.
    size_t dataAvail() const;

private:
    std::vector<uint8_t> mData;
    mutable size_t mPos;
};

}  // namespace android
