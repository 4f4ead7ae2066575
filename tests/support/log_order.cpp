/*
 * Searches a captured log for plain substrings, to check either their relative order or how often
 * one occurs.
 */
#include "tests/support/log_order.h"

namespace vdtest {

::testing::AssertionResult appearInOrder(const std::string& log,
                                         const std::vector<std::string>& texts) {
    size_t from = 0;
    for (const std::string& text : texts) {
        size_t at = log.find(text, from);
        if (at == std::string::npos) {
            bool anywhere = log.find(text) != std::string::npos;
            return ::testing::AssertionFailure()
                   << "\"" << text << "\" " << (anywhere ? "comes too early" : "is missing")
                   << " in:\n"
                   << log;
        }
        // The search resumes behind the match, so listing "a" twice needs two separate
        // occurrences.
        from = at + text.size();
    }
    return ::testing::AssertionSuccess();
}

size_t occurrences(const std::string& log, const std::string& text) {
    size_t count = 0;
    // Advancing by one character counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

}  // namespace vdtest
