// A parcel: the data of one transaction or reply, in 4-byte aligned items.
//
// Integers are little-endian. Every read checks the bounds: a read past the
// end fails (the value reads as 0 or the empty text, the position stays) and
// never touches memory outside the parcel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <utils/Errors.h>
#include <utils/String16.h>

namespace android {

// Exception codes of a reply's status header.
enum : int32_t {
    EX_NONE = 0,
    EX_SECURITY = -1,
    EX_BAD_PARCELABLE = -2,
    EX_ILLEGAL_ARGUMENT = -3,
    EX_NULL_POINTER = -4,
    EX_ILLEGAL_STATE = -5,
    EX_UNSUPPORTED_OPERATION = -7,
    EX_SERVICE_SPECIFIC = -8,
    EX_HAS_REPLY_HEADER = -128,
    EX_TRANSACTION_FAILED = -129,
};

class Parcel {
  public:
    // Storage that grows without zero-filling: a parcel is mostly written
    // right after it grows (a widened document is a quarter of a MiB).
    template <typename T>
    struct UninitializedAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = UninitializedAllocator<U>;
        };
        UninitializedAllocator() = default;
        template <typename U>
        UninitializedAllocator(const UninitializedAllocator<U>&) {}
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    using Buffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

    // Strict-mode word and header word of an interface token.
    static constexpr int32_t kStrictModePolicy = 0;
    static constexpr int32_t kWorkSource = -1;
    static constexpr int32_t kInterfaceHeader = 0x53595354;  // "SYST"

    Parcel();
    ~Parcel();

    const uint8_t* data() const;
    size_t dataSize() const;
    size_t dataPosition() const;
    // Positions past the end are clamped to the end.
    void setDataPosition(size_t pos) const;
    // Replaces the content (the position goes to 0).
    status_t setData(const uint8_t* buffer, size_t length);
    // Takes `bytes` as the content without copying (the position goes to 0).
    void adoptData(Buffer&& bytes);
    // Hands the content back (the parcel is left empty), e.g. to reuse its
    // buffer for the next frame.
    Buffer releaseData();
    void freeData();

    status_t writeInt32(int32_t value);
    status_t writeString16(const String16& text);
    status_t writeString16(const char16_t* units, size_t length);
    // Writes the length -1: a null text.
    status_t writeNullString16();
    // `length` bytes, zero-padded to a multiple of 4.
    status_t write(const void* data, size_t length);
    // Room for `length` bytes at the end, for the caller to fill; the padding
    // to a multiple of 4 is zeroed. Null when the parcel cannot grow. Valid
    // until the next write.
    void* writeInplace(size_t length);
    status_t writeInterfaceToken(const String16& descriptor);
    // Exception header of a successful reply: int32 0.
    status_t writeNoException();
    // Exception header of a failed reply: the code, the message, int32 0.
    status_t writeException(int32_t exceptionCode, const String16& message);

    int32_t readInt32() const;
    status_t readInt32(int32_t* value) const;
    // A null text (-1) reads as the empty text; failed reads give it too.
    String16 readString16() const;
    status_t readString16(String16* text) const;
    // `length` bytes into `out`, then the position moves on to the next
    // multiple of 4. NOT_ENOUGH_DATA (nothing read) when fewer remain.
    status_t read(void* out, size_t length) const;
    // The next `length` bytes in place, moving on as read() does; null when
    // fewer remain.
    const void* readInplace(size_t length) const;
    // The reply's exception code: 0 on success, the header skipped; -129
    // (EX_TRANSACTION_FAILED) when the reply is too short to hold one.
    int32_t readExceptionCode() const;
    // Reads an interface token; true when it names `descriptor`.
    bool enforceInterface(const String16& descriptor) const;
    // Bytes left after the position.
    size_t dataAvail() const;

  private:
    Buffer mData;
    mutable size_t mPos;
};

}  // namespace android
