// UTF-8 checks and cuts for texts that end up in the configuration
// document, which must stay valid UTF-8 to be serialised at all.
#pragma once

#include <stddef.h>

#include <string>

namespace vd {

// True when the `length` bytes at `text` are well-formed UTF-8 (no overlong
// forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const char* text, size_t length);
inline bool isValidUtf8(const std::string& text) {
    return isValidUtf8(text.data(), text.size());
}

// Length of the longest prefix of at most `limit` of the `length` bytes at
// `text` that does not end inside a multi-byte character.
size_t utf8CutLength(const char* text, size_t length, size_t limit);

// The text of a narrow string from the controlling service, whose bytes are
// Latin-1 (the low bytes of UTF-16 units), as UTF-8.
std::string latin1ToUtf8(const std::string& text);

}  // namespace vd
