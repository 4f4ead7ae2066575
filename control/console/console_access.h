// Who may reach the console: a request carries the token in the header
// "X-Vd-Token", in the console's cookie (set when the page is opened with
// "?token=") or, for a read, in the query. A change (any method but GET and
// HEAD) needs the header: a cross-site form or a plain link cannot send it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vdconsole {

constexpr const char kTokenHeader[] = "X-Vd-Token";

enum class Access {
    Allowed,
    NoToken,      // 401: no valid token at all
    NeedsHeader,  // 403: a valid token, but a change without the header
};

struct Credentials {
    std::string method;
    std::string header;        // the token header, or empty
    std::string cookieHeader;  // the whole Cookie header, or empty
    std::string query;         // the "token" query parameter, or empty
};

Access checkAccess(const Credentials& given, const std::string& cookieName,
                   const std::string& token);

// The value of cookie `name` in a Cookie header; empty when it is not there.
std::string cookieValue(const std::string& cookieHeader, const std::string& name);

// The cookie's name: one per port, as browsers share cookies between the
// ports of a host.
std::string cookieName(int port);

// True when a request's Host header names this console ("127.0.0.1" or
// "localhost", with this port or none) and its Origin header, when it has
// one, is this console's page: a page of another site that reaches
// 127.0.0.1 through a name of its own (DNS rebinding) is refused.
bool addressedHere(const std::string& host, const std::string& origin, bool hasOrigin, int port);

// The headers every answer carries: a page of this server only, no frames,
// no sniffing, no referrer, nothing cached.
const std::vector<std::pair<std::string, std::string>>& securityHeaders();

}  // namespace vdconsole
