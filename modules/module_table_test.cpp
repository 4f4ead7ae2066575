/*
 * Builds small configurations entry by entry and passes each to findEnableEntry and
 * isModuleEnabled. The first must return the address of the expected entry, or null, and the
 * second must be true only when that entry holds exactly "true". Having both expectations in one
 * row shows which entry decided the answer.
 */
#include "modules/module_table.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "tests/support/recording_module.h"

namespace {

struct EnableCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> entries;  // name, type
    // Parallel to entries: values[i] becomes the current value of entries[i], so both lists need
    // the same length.
    std::vector<const char*> values;
    int foundIndex;  // -1: none
    bool enabled;
};

TEST(ModuleTableTest, EnableEntryRules) {
    const std::vector<EnableCase> cases = {
            {"exactly \"true\"", {{"Enable Module", "boolean"}}, {"true"}, 0, true},
            {"\"false\"", {{"Enable Module", "boolean"}}, {"false"}, 0, false},
            {"another letter case", {{"Enable Module", "boolean"}}, {"True"}, 0, false},
            {"a trailing blank", {{"Enable Module", "boolean"}}, {"true "}, 0, false},
            {"no entry", {{"Level", "int"}}, {"true"}, -1, false},
            {"an entry of another type is passed over",
             {{"Enable Module", "string"}, {"Enable Module", "boolean"}},
             {"true", "false"},
             1,
             false},
            {"the first boolean entry decides",
             {{"Enable Module", "boolean"}, {"Enable Module", "boolean"}},
             {"false", "true"},
             0,
             false},
            {"the name is case-sensitive", {{"enable module", "boolean"}}, {"true"}, -1, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        Module::moduleConfig config{};
        for (size_t i = 0; i < test.entries.size(); ++i) {
            config.configs.emplace_back();
            config.configs.back().name = test.entries[i].first;
            config.configs.back().type = test.entries[i].second;
            strcpy(config.configs.back().currentValue, test.values[i]);
        }
        // The result points into config.configs, which has stopped growing by now, so addresses
        // can be compared. With two boolean entries holding "false" and "true", entry 0 is
        // expected and the later "true" must not count.
        Module::config* found = findEnableEntry(config);
        if (test.foundIndex < 0)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found, &config.configs[test.foundIndex]);
        EXPECT_EQ(isModuleEnabled(config), test.enabled);
    }
}

}  // namespace
