// UTF-16 text, as binder carries it.
#pragma once

#include <stddef.h>

#include <string>

namespace android {

class String8;

class String16 {
  public:
    String16();
    // From UTF-8 text; each invalid byte becomes U+FFFD. Null is the empty text.
    String16(const char* utf8);
    String16(const char* utf8, size_t length);
    String16(const char16_t* units, size_t length);
    explicit String16(const std::u16string& units);
    explicit String16(const String8& text);

    const char16_t* c_str() const { return mUnits.c_str(); }
    const char16_t* string() const { return mUnits.c_str(); }
    size_t size() const { return mUnits.size(); }
    bool operator==(const String16& o) const { return mUnits == o.mUnits; }
    bool operator!=(const String16& o) const { return mUnits != o.mUnits; }
    const std::u16string& units() const { return mUnits; }

  private:
    std::u16string mUnits;
};

}  // namespace android
