/*
 * Turns an HTTP body or query into the JSON request that operations take, and an operation's
 * result into an HTTP status. Both converters finish in ask(), which writes "op" and "client"
 * after the caller's parameters, so values sent under those names do not survive. When a converter
 * returns false, the refusal it filled in is what the caller should answer with.
 */
#include "control/console/console_requests.h"

#include <errno.h>
#include <stdlib.h>

namespace vdconsole {

using vdcontrol::Json;
using vdservice::OpResult;

namespace {

const char* const kReads[] = {"status", "history", "profile", "files", "resources"};

bool isRead(const std::string& name) {
    for (const char* read : kReads) {
        if (name == read)
            return true;
    }
    return false;
}

void ask(Json& request, const std::string& name) {
    request.set("op", name);
    request.set("client", std::string("console"));
}

// At most 18 characters are tried as a number, which always fits a long long. "-5" becomes -5,
// while "1-2" passes the character test but stops strtoll at the second '-', so it stays a text.
json_t* queryValue(const std::string& text) {
    if (text == "true" || text == "false")
        return json_boolean(text == "true");
    if (!text.empty() && text.size() < 19 &&
        text.find_first_not_of("-0123456789") == std::string::npos) {
        char* end = nullptr;
        errno = 0;
        long long n = strtoll(text.c_str(), &end, 10);
        if (errno == 0 && end != nullptr && *end == '\0')
            return json_integer(n);
    }
    return json_stringn(text.data(), text.size());
}

}  // namespace

bool requestFromBody(const std::string& name, const std::string& body, Json& request,
                     OpResult& refusal) {
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
        request = Json::object();
    } else {
        std::string error;
        request = Json::parse(body, &error);
        if (!request || !json_is_object(request.get())) {
            refusal = OpResult::failed(
                    OpResult::Invalid,
                    "the body is not a JSON object" + (error.empty() ? "" : ": " + error));
            return false;
        }
    }
    ask(request, name);
    return true;
}

bool requestFromQuery(const std::string& name, const std::multimap<std::string, std::string>& query,
                      Json& request, OpResult& refusal) {
    // "profile" reads or writes depending on its parameters, so its name alone does not decide.
    if (!isRead(name) || (name == "profile" && query.count("value") > 0)) {
        refusal = OpResult::failed(OpResult::Invalid, "\"" + name + "\" is asked for with a POST");
        return false;
    }
    request = Json::object();
    for (const auto& pair : query) {
        if (pair.first != "token")
            request.set(pair.first.c_str(), queryValue(pair.second));
    }
    ask(request, name);
    return true;
}

int httpStatus(const OpResult& result) {
    switch (result.kind) {
        case OpResult::Ok:
            return 200;
        case OpResult::Invalid:
            return 400;
        case OpResult::Failed:
            return 422;
        case OpResult::TimedOut:
            return 504;
    }
    // Reached only by a kind that has no case above.
    return 500;
}

}  // namespace vdconsole
