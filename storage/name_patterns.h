// The daemon's fixed patterns for outside text (service answers, folder and
// file names), matched by plain scans: std::regex matches ".*" recursively,
// a stack frame per character, so a long text overflows the stack.
#pragma once

#include <string>

namespace vd {

// True when `text` begins with `prefix`, ends with `suffix` (the two not
// overlapping) and holds no line feed or carriage return between them: a whole
// match of "^prefix.*suffix$" in ECMAScript grammar.
bool matchesPrefixAnySuffix(const std::string& text, const std::string& prefix,
                            const std::string& suffix);

// A card's volume name: four hexadecimal digits, a hyphen, four hexadecimal
// digits, either case.
bool isVolumeName(const std::string& name);

}  // namespace vd
