// Texts in a log: their order, and how often one occurs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vdtest {

// Success when every text occurs in `log`, each after the previous one.
::testing::AssertionResult appearInOrder(const std::string& log,
                                         const std::vector<std::string>& texts);

// How often `text` occurs in `log`.
size_t occurrences(const std::string& log, const std::string& text);

}  // namespace vdtest
