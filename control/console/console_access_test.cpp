// Who the console lets in: the token in the header always, in the cookie or
// the query only for reads, and nothing else.
#include "control/console/console_access.h"

#include <gtest/gtest.h>

namespace {

using vdconsole::Access;
using vdconsole::checkAccess;
using vdconsole::Credentials;

const std::string kToken(64, 'a');
// As long as kToken and different only in its last character, so the rows that use it fail a check
// that compares lengths or stops early.
const std::string kOther = std::string(63, 'a') + "b";
// The name includes the port. The rows with 8751 and with an "x" in front differ from it by one
// character, so a search for part of the name would not pass them.
const char kCookie[] = "vd_console_8750";

// Each row gives the method, the token header, the whole Cookie header and the query token, in
// that order. NeedsHeader differs from NoToken: it means a good token came by cookie or query, but
// the method is not a read. The row with a wrong header and a good cookie shows that a failed
// header does not end the check, since the cookie still turns NoToken into NeedsHeader.
TEST(ConsoleAccessTest, TheTokenDecidesAndAChangeNeedsTheHeader) {
    struct Case {
        const char* what;
        Credentials given;
        Access expected;
    } cases[] = {
            {"nothing", {"GET", "", "", ""}, Access::NoToken},
            {"header, read", {"GET", kToken, "", ""}, Access::Allowed},
            {"header, change", {"POST", kToken, "", ""}, Access::Allowed},
            {"cookie, read", {"GET", "", "vd_console_8750=" + kToken, ""}, Access::Allowed},
            {"query, read", {"GET", "", "", kToken}, Access::Allowed},
            {"cookie, change", {"POST", "", "vd_console_8750=" + kToken, ""}, Access::NeedsHeader},
            {"query, change", {"POST", "", "", kToken}, Access::NeedsHeader},
            {"cookie, other method",
             {"DELETE", "", "vd_console_8750=" + kToken, ""},
             Access::NeedsHeader},
            {"wrong header, good cookie, change",
             {"POST", kOther, "vd_console_8750=" + kToken, ""},
             Access::NeedsHeader},
            {"wrong header", {"GET", kOther, "", ""}, Access::NoToken},
            {"a prefix of the token", {"GET", kToken.substr(0, 32), "", ""}, Access::NoToken},
            {"the token and more", {"GET", kToken + "a", "", ""}, Access::NoToken},
            {"the cookie of another port",
             {"GET", "", "vd_console_8751=" + kToken, ""},
             Access::NoToken},
            {"among other cookies",
             {"GET", "", "a=1; vd_console_8750=" + kToken + "; b=2", ""},
             Access::Allowed},
            {"a cookie whose name ends like it",
             {"GET", "", "xvd_console_8750=" + kToken, ""},
             Access::NoToken},
    };
    // EXPECT_EQ goes on after a failure, so one run reports every wrong row, each by its `what`.
    for (const Case& c : cases)
        EXPECT_EQ(checkAccess(c.given, kCookie, kToken), c.expected) << c.what;
}

// With an empty expected token, a plain comparison would match a request that sends nothing at
// all. The second check does the same through a cookie that is there but has an empty value.
TEST(ConsoleAccessTest, AnEmptyTokenLetsNobodyIn) {
    EXPECT_EQ(checkAccess({"GET", "", "", ""}, kCookie, ""), Access::NoToken);
    EXPECT_EQ(checkAccess({"GET", "", "vd_console_8750=", ""}, kCookie, ""), Access::NoToken);
}

// The host must match as a whole: rows extend the address with a further domain, or the port with
// a further digit (87500), to catch a prefix comparison. An Origin, when sent, must agree in
// scheme, name and port.
TEST(ConsoleAccessTest, OnlyThisConsolesNamesOnItsPortAreAnswered) {
    struct Case {
        const char* host;
        const char* origin;  // null: no Origin header
        bool answered;
    } cases[] = {
            {"127.0.0.1:8750", nullptr, true},
            {"localhost:8750", nullptr, true},
            {"LocalHost:8750", nullptr, true},
            {"127.0.0.1", nullptr, true},
            {"127.0.0.1:8750", "http://127.0.0.1:8750", true},
            {"localhost:8750", "http://localhost:8750", true},
            // A name of another site that leads to 127.0.0.1 (DNS rebinding).
            {"rebind.example:8750", nullptr, false},
            {"rebind.example:8750", "http://rebind.example:8750", false},
            {"127.0.0.1.rebind.example:8750", nullptr, false},
            {"127.0.0.1:8751", nullptr, false},
            {"127.0.0.1:87500", nullptr, false},
            {"", nullptr, false},
            // The page of another site, or of no site, asking this console.
            {"127.0.0.1:8750", "http://rebind.example:8750", false},
            {"127.0.0.1:8750", "https://127.0.0.1:8750", false},
            {"127.0.0.1:8750", "http://127.0.0.1:8751", false},
            {"127.0.0.1:8750", "null", false},
            {"127.0.0.1:8750", "", false},
    };
    for (const Case& c : cases) {
        // A std::string cannot be made from null, so a missing Origin goes in as "" with the flag
        // false. The last row sends "" with the flag true and must be refused, so the flag, not
        // the text, tells the two apart.
        EXPECT_EQ(vdconsole::addressedHere(c.host, c.origin ? c.origin : "", c.origin != nullptr,
                                           8750),
                  c.answered)
                << c.host << " " << (c.origin ? c.origin : "(no origin)");
    }
}

}  // namespace
