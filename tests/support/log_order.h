// Assertions on the order of texts in a log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vdtest {

// Success when every text occurs in `log`, each after the previous one.
::testing::AssertionResult appearInOrder(const std::string& log,
                                         const std::vector<std::string>& texts);

}  // namespace vdtest
