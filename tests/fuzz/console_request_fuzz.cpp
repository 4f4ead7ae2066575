// libFuzzer target: what the device console reads from a browser or script
// before any operation runs: the Cookie header and the token check, a POST
// body, and query parameters.
//
//   build-fuzz/fuzz/console_request_fuzz -max_total_time=60 /tmp/new
//       $PWD/tests/fuzz/corpus/console_requests  (one command line)
//
// Input: parts separated by a 0 byte: the Cookie header, the token header,
// the body, then query parameters as NAME=VALUE parts.
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "control/console/console_access.h"
#include "control/console/console_requests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    parts.resize(std::max<size_t>(parts.size(), 3));
    const std::string token(64, 'f');
    for (const char* method : {"GET", "POST"}) {
        vdconsole::Credentials given{method, parts[1], parts[0], parts[1]};
        vdconsole::checkAccess(given, "vd_console_8750", token);
    }
    vdconsole::cookieValue(parts[0], "vd_console_8750");

    vdcontrol::Json request;
    vdservice::OpResult refusal;
    if (vdconsole::requestFromBody("set", parts[2], request, refusal) &&
        request.text("op") != "set")
        __builtin_trap();  // the route, never the body, names the operation
    std::multimap<std::string, std::string> query;
    for (size_t i = 3; i < parts.size(); ++i) {
        size_t eq = parts[i].find('=');
        query.emplace(parts[i].substr(0, eq),
                      eq == std::string::npos ? "" : parts[i].substr(eq + 1));
    }
    if (vdconsole::requestFromQuery("history", query, request, refusal) &&
        request.text("client") != "console")
        __builtin_trap();  // who asks is the console, whatever the query says
    return 0;
}
