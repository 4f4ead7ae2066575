// UTF-8 <-> UTF-16 conversions of String16 and String8.
#include <string.h>

#include <utils/String16.h>
#include <utils/String8.h>

namespace android {
namespace {

// Written once for each undecodable byte or lone surrogate, so conversion never fails.
constexpr char16_t kReplacement = 0xFFFD;

// Length of a valid UTF-8 sequence starting at s[0] (at most `left` bytes),
// storing its code point; 0 when the sequence is invalid.
size_t decodeUtf8(const unsigned char* s, size_t left, char32_t& cp) {
    unsigned char b = s[0];
    size_t len;
    // Smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, and is
    // refused as overlong.
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off at the end is never read past `left`.
    if (len > left)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

std::u16string utf8ToUtf16(const char* text, size_t length) {
    std::u16string out;
    // Enough for any input: a sequence never yields more units than it has bytes, and four bytes
    // give two units.
    out.reserve(length);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        char32_t cp;
        size_t len = decodeUtf8(s + i, length - i, cp);
        if (len == 0) {
            out.push_back(kReplacement);
            // Skips one byte only, so a valid character right after a bad byte survives. ED A0 80
            // therefore gives three replacements.
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            // For U+1F600 this leaves 0xF600. Its upper ten bits, 0x3D, make 0xD83D and its lower
            // ten, 0x200, make 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Does not check `cp`. The caller passes no surrogates, and a surrogate pair cannot exceed
// 0x10FFFF.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf16ToUtf8(const std::u16string& units) {
    std::string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls through to the replacement branch.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // Steps over the low half, which would otherwise be taken for a lone surrogate.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

String16::String16() {}
String16::String16(const char* utf8)
    : mUnits(utf8 != nullptr ? utf8ToUtf16(utf8, strlen(utf8)) : std::u16string()) {}
// `length` counts bytes, so embedded zeros are kept, unlike in the constructor above.
String16::String16(const char* utf8, size_t length)
    : mUnits(utf8 != nullptr ? utf8ToUtf16(utf8, length) : std::u16string()) {}
String16::String16(const char16_t* units, size_t length)
    : mUnits(units != nullptr ? std::u16string(units, length) : std::u16string()) {}
String16::String16(const std::u16string& units) : mUnits(units) {}
String16::String16(const String8& text) : mUnits(utf8ToUtf16(text.c_str(), text.size())) {}

String8::String8() {}
String8::String8(const char* text) : mText(text != nullptr ? text : "") {}
// Bytes are stored unchecked. Invalid UTF-8 is replaced only when converted to String16.
String8::String8(const char* text, size_t length)
    : mText(text != nullptr ? std::string(text, length) : std::string()) {}
String8::String8(const String16& text) : mText(utf16ToUtf8(text.units())) {}

}  // namespace android
