// Whether a text from a tool, a file or the service is a decimal number.
#pragma once

#include <string>

namespace vd {

// True when `text` is one or more of the digits 0 to 9 and nothing else: no
// sign, blank or fraction.
bool isDecimalNumber(const std::string& text);

}  // namespace vd
