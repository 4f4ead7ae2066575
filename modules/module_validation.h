// Letting every module check its settings.
#pragma once

#include <jansson.h>

// Runs every module's configVal in table order and returns the report: one
// member per module that found problems, named after the module, holding one
// string member per problem (setting name: message). `found` tells whether
// any module reported. The caller releases the report (json_decref).
// Exposed for moduleValConfig and its tests.
json_t* collectConfigProblems(bool& found);
