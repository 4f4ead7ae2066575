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

bool addressedHere(const std::string& host, const std::string& origin, bool hasOrigin, int port) {
    // "127.0.0.1" or "localhost", without a port or with this one.
    auto named = [port](std::string text) {
        const std::string suffix = ":" + std::to_string(port);
        if (text.size() > suffix.size() &&
            text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
            text.resize(text.size() - suffix.size());
        for (char& c : text)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text == "127.0.0.1" || text == "localhost";
    };
    if (!named(host))
        return false;
    const std::string scheme = "http://";
    return !hasOrigin ||
           (origin.compare(0, scheme.size(), scheme) == 0 && named(origin.substr(scheme.size())));
}

const std::vector<std::pair<std::string, std::string>>& securityHeaders() {
    // The page is ours alone: scripts, styles and images from this server
    // only, connections back to it only, no frames, no forms sent anywhere.
    static const std::vector<std::pair<std::string, std::string>> headers = {
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
             "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"},
            {"Cross-Origin-Resource-Policy", "same-origin"},
            {"Cache-Control", "no-store"},
    };
    return headers;
}

}  // namespace vdconsole
