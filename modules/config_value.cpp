#include "modules/config_value.h"

#include <string.h>

#include "base/utf8_text.h"

namespace vd {

size_t fittingValueLength(const char* text, size_t length) {
    return utf8CutLength(text, length, kValueBufferSize - 1);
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
