/*
 * Rejects empty text first, since the digit loop alone would accept it.
 */
#include "base/decimal_number.h"

namespace vd {

bool isDecimalNumber(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace vd
