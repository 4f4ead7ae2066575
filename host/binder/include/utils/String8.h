// UTF-8 text.
#pragma once

#include <stddef.h>

#include <string>

namespace android {

class String16;

class String8 {
  public:
    String8();
    // Null is the empty text.
    String8(const char* text);
    String8(const char* text, size_t length);
    // From UTF-16 text; unpaired surrogates become U+FFFD.
    explicit String8(const String16& text);

    const char* c_str() const { return mText.c_str(); }
    const char* string() const { return mText.c_str(); }
    size_t size() const { return mText.size(); }
    size_t length() const { return mText.size(); }
    bool operator==(const String8& o) const { return mText == o.mText; }
    bool operator!=(const String8& o) const { return mText != o.mText; }
    const std::string& str() const { return mText; }

  private:
    std::string mText;
};

}  // namespace android
