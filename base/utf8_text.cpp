/*
 * Validates, cuts and produces UTF-8 by working on the bit patterns of unsigned bytes. The
 * validator decodes each character from its lead byte and checks the resulting code, while the
 * cutter looks only at continuation bytes around the limit and does not validate.
 */
#include "base/utf8_text.h"

namespace vd {
namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

bool isValidUtf8(const char* text, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned long min;
        unsigned long code;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The bytes left include the lead, so equality already means one is missing; the loop
        // below relies on this to stay within the text.
        if (length - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if (!isContinuation(p[i + k]))
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

size_t utf8CutLength(const char* text, size_t length, size_t limit) {
    if (length <= limit)
        return length;
    // Step back over continuation bytes (10xxxxxx) so that the cut does not
    // fall inside a character. A character has at most three of them; a
    // longer run is not UTF-8 and is cut where it stands.
    size_t steps = 0;
    // Starts at the first byte dropped, readable because length exceeds limit. With E2 82 AC at
    // offsets 4 to 6 and limit 6, two steps give 4.
    while (steps < 3 && steps < limit &&
           isContinuation(static_cast<unsigned char>(text[limit - steps])))
        ++steps;
    if (steps == 3 && limit > 3 && isContinuation(static_cast<unsigned char>(text[limit - 3])))
        return limit;
    return limit - steps;
}

std::string latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // 0xE9 becomes C3 A9: the top two bits, then the low six.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

}  // namespace vd
