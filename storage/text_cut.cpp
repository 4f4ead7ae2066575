#include "storage/text_cut.h"

#include "base/utf8_text.h"
#include "logging/vlog.h"

std::string substrNthPlace(std::string text, std::string delimiter, int n) {
    if (n < 1)
        return text.substr(0, 1);
    if (text.empty())
        return "UNKNOWN";
    // The first character is never a match position.
    size_t from = 1;
    for (int found = 1;; ++found) {
        size_t at = text.find(delimiter, from);
        if (at == std::string::npos)
            return "UNKNOWN";
        if (found == n)
            return text.substr(0, at + 1);
        from = at + 1;
    }
}

std::string truncateFromSubstring(const std::string& text, const std::string& marker) {
    size_t at = text.find(marker);
    if (at == std::string::npos) {
        VLOGE("truncateFromSubstring::substring not found in orginal string");
        return std::string();
    }
    std::string rest = text.substr(at + marker.size());
    VLOGD("truncateFromSubstring::truncate string::return str == %s", rest.c_str());
    return rest;
}

std::string truncateFilter(const std::string& filter, unsigned long limit) {
    // A filter that already fits is returned whole rather than read past
    // its end.
    if (limit == 0)
        return std::string();
    if (filter.size() <= limit - 1)
        return filter;
    for (size_t i = limit - 1; i >= 1; --i) {
        if (filter[i] == ' ' || filter[i] == ',')
            return filter.substr(0, i);
    }
    VLOGE("Error::filter provided is not proper without any space or comma");
    // Not inside a character: a cut one would make the document unwritable.
    return filter.substr(0, vd::utf8CutLength(filter.data(), filter.size(), limit - 1));
}
