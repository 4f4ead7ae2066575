// The service's operations by name: the one implementation of each that
// every client (vdctl, the console) calls.
#pragma once

#include <string>
#include <vector>

#include "control/service/op_context.h"

namespace vdservice {

using Operation = OpResult (*)(OpContext&);

// The operation named `name`; null when there is none.
Operation findOperation(const std::string& name);
// Every operation name.
std::vector<std::string> operationNames();

// The final message of an operation: {"ok", "kind", "error", "result"}.
vdcontrol::Json resultMessage(const OpResult& result);

}  // namespace vdservice
