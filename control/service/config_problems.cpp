/*
 * Flattens the daemon's reports into one list of problems, one entry for each setting named in a
 * report, kept in the order of the reports.
 */
#include "control/service/config_problems.h"

#include <jansson.h>

#include "control/common/json_lines.h"

namespace vdservice {

using vdcontrol::Json;

std::vector<ConfigProblem> configProblemsOf(const std::vector<std::string>& reports) {
    std::vector<ConfigProblem> problems;
    for (const std::string& report : reports) {
        Json parsed = Json::parse(report);
        if (!parsed || !json_is_object(parsed.get())) {
            problems.push_back({"", "", report});
            continue;
        }
        const char* module;
        json_t* settings;
        json_object_foreach(parsed.get(), module, settings) {
            const char* setting;
            json_t* message;
            // A module whose value is not an object adds nothing, since jansson iterates over no
            // members there; a message that is not a string becomes empty text.
            json_object_foreach(settings, setting, message) {
                problems.push_back({module, setting,
                                    json_is_string(message) ? json_string_value(message) : ""});
            }
        }
    }
    return problems;
}

}  // namespace vdservice
