// The problems the daemon reports when it applies a configuration document:
// each report is a JSON object {"MODULE": {"SETTING": "message"}}.
#pragma once

#include <string>
#include <vector>

namespace vdservice {

struct ConfigProblem {
    std::string module;
    std::string setting;
    std::string message;
};

// Every problem of `reports`, in order; a report that is no such object is
// one problem of no module and no setting, its text the message.
std::vector<ConfigProblem> configProblemsOf(const std::vector<std::string>& reports);

}  // namespace vdservice
