// The console's JSON API over HTTP: "POST /api/OP" with the operation's
// parameters as a JSON object, "GET /api/OP?NAME=VALUE" for the operations
// that only read. Each becomes the same request the control socket takes,
// asked by "console".
#pragma once

#include <map>
#include <string>

#include "control/common/json_lines.h"
#include "control/service/op_context.h"

namespace vdconsole {

// The request of operation `name` from a POST body (a JSON object; an empty
// body is {}). False with `refusal` set (kind Invalid) otherwise.
bool requestFromBody(const std::string& name, const std::string& body, vdcontrol::Json& request,
                     vdservice::OpResult& refusal);

// The request of a read from query parameters: a whole number becomes a
// number, "true" and "false" a boolean, anything else a text. False with
// `refusal` set when `name` does not only read.
bool requestFromQuery(const std::string& name, const std::multimap<std::string, std::string>& query,
                      vdcontrol::Json& request, vdservice::OpResult& refusal);

// 200 done, 400 refused, 422 failed, 504 timed out.
int httpStatus(const vdservice::OpResult& result);

}  // namespace vdconsole
