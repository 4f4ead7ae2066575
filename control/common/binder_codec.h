// The server side of the Ivd_service wire: what the daemon's requests hold
// and the replies it reads, shape by shape.
//
// Texts going to the daemon are sent one UTF-16 unit per byte, since the
// daemon keeps the low byte of each unit: UTF-8 bytes arrive unchanged.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <binder/Parcel.h>

namespace vdcontrol {

// How the daemon reads the reply of an operation.
enum class ReplyShape {
    H,     // exception header
    HI,    // header, int32
    HN,    // header, narrow string
    SN,    // header, status word, skipped int32, narrow string
    SI,    // header, status word, skipped int32, int32
    SM,    // header, status word, count, narrow strings
    SV,    // header, status word, count, UTF-16 strings, int32
    None,  // nothing is read
};

struct OperationInfo {
    uint32_t code;
    const char* name;
    ReplyShape shape;
};

// The operation with transaction code `code`; null for a code of no operation.
const OperationInfo* operationInfo(uint32_t code);
// Every operation, in slot order.
const std::vector<OperationInfo>& operations();

// Reads a request's fields in order after checking its interface token. A
// field that does not fit yields 0 or "" and clears ok().
class RequestFields {
  public:
    explicit RequestFields(const android::Parcel& data);

    bool tokenOk() const { return tokenOk_; }
    bool ok() const { return tokenOk_ && ok_; }
    int32_t int32();
    // int32 n, then n words of one byte each.
    std::string charArray();
    // A UTF-16 string, as UTF-8.
    std::string string16();

  private:
    const android::Parcel& data_;
    bool tokenOk_;
    bool ok_ = true;
};

namespace wire {
// int32 n, then n UTF-16LE units, one per byte of `text`, padded to 4 bytes.
void writeNarrow(android::Parcel& parcel, const std::string& text);

android::Parcel ok();
android::Parcel int32(int32_t value);
android::Parcel narrow(const std::string& text);
android::Parcel statusNarrow(const std::string& text, int32_t status = 0);
android::Parcel statusInt(int32_t value, int32_t status = 0);
android::Parcel statusMulti(const std::vector<std::string>& texts, int32_t status = 0);
android::Parcel statusVector(const std::vector<std::string>& texts, int32_t tail,
                             int32_t status = 0);
android::Parcel exception(int32_t code, const std::string& message);
// The empty success answer of `shape`: 0, "" or no items.
android::Parcel emptyAnswer(ReplyShape shape);
}  // namespace wire

}  // namespace vdcontrol
