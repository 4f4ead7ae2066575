#include "modules/config_value.h"

#include <string.h>

namespace vd {

size_t fittingValueLength(const char* text, size_t length) {
    if (length < kValueBufferSize)
        return length;
    size_t cut = kValueBufferSize - 1;
    // Step back over continuation bytes (10xxxxxx) so that the cut does not
    // fall inside a multi-byte character. A character has at most three of
    // them; a longer run is not UTF-8 and is cut where it stands.
    size_t steps = 0;
    while (steps < 3 && (static_cast<unsigned char>(text[cut - steps]) & 0xC0) == 0x80)
        ++steps;
    if (steps == 3 && (static_cast<unsigned char>(text[cut - 3]) & 0xC0) == 0x80)
        return cut;
    return cut - steps;
}

size_t storeValue(char (&buffer)[kValueBufferSize], const char* text) {
    if (text == nullptr)
        text = "";
    size_t len = fittingValueLength(text, strlen(text));
    // memmove: a value may be stored onto itself.
    memmove(buffer, text, len);
    buffer[len] = '\0';
    return len;
}

size_t storeValue(char (&buffer)[kValueBufferSize], const std::string& text) {
    size_t len = fittingValueLength(text.data(), text.size());
    // Stop at an embedded zero, as the C-string form would.
    const void* zero = memchr(text.data(), '\0', len);
    if (zero != nullptr)
        len = static_cast<size_t>(static_cast<const char*>(zero) - text.data());
    memmove(buffer, text.data(), len);
    buffer[len] = '\0';
    return len;
}

}  // namespace vd
