// A text built in a caller's buffer, for code that must not allocate (a
// child forked from a threaded process).
#pragma once

#include <stddef.h>

namespace vd {

// A zero-terminated text in a caller's buffer; what does not fit is cut.
class FixedText {
  public:
    FixedText(char* buffer, size_t size) : buffer_(buffer), size_(size) {
        if (size_ > 0)
            buffer_[0] = '\0';
    }
    FixedText& operator<<(const char* text) {
        while (*text != '\0' && length_ + 1 < size_)
            buffer_[length_++] = *text++;
        if (size_ > 0)
            buffer_[length_] = '\0';
        return *this;
    }
    const char* c_str() const { return buffer_; }

  private:
    char* buffer_;
    size_t size_;
    size_t length_ = 0;
};

}  // namespace vd
