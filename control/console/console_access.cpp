/*
 * Decides whether a request may proceed. checkAccess tries the token header first, which is enough
 * for any method, then the cookie and the query, which are enough only for GET and HEAD.
 */
#include "control/console/console_access.h"

#include "base/trim.h"
#include "control/console/console_token.h"

namespace vdconsole {

std::string cookieValue(const std::string& cookieHeader, const std::string& name) {
    size_t at = 0;
    while (at <= cookieHeader.size()) {
        size_t end = cookieHeader.find(';', at);
        if (end == std::string::npos)
            end = cookieHeader.size();
        std::string pair = cookieHeader.substr(at, end - at);
        size_t eq = pair.find('=');
        // Pairs after the first usually start with a space, as in "a=1; b=2", so the name is
        // trimmed and then compared whole.
        if (eq != std::string::npos && trim(pair.substr(0, eq)) == name)
            return trim(pair.substr(eq + 1));
        // Steps past the semicolon; after the last pair this exceeds the size and ends the loop.
        at = end + 1;
    }
    return "";
}

std::string cookieName(int port) {
    return "vd_console_" + std::to_string(port);
}

Access checkAccess(const Credentials& given, const std::string& cookieName,
                   const std::string& token) {
    bool header = sameToken(given.header, token);
    bool read = given.method == "GET" || given.method == "HEAD";
    if (header)
        return Access::Allowed;
    bool other = sameToken(cookieValue(given.cookieHeader, cookieName), token) ||
                 sameToken(given.query, token);
    if (!other)
        return Access::NoToken;
    return read ? Access::Allowed : Access::NeedsHeader;
}

}  // namespace vdconsole
