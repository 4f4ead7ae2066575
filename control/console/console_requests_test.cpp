// How HTTP requests become the service's requests: the body or the query,
// asked by "console", and refusals that say what is wrong.
#include "control/console/console_requests.h"

#include <gtest/gtest.h>

namespace {

using vdcontrol::Json;
using vdservice::OpResult;

// The body brings its own "op" and "client" to show that both are overwritten: "stop" and "x" must
// come out as "set" and "console", while the other parameters pass through unchanged.
TEST(ConsoleRequestsTest, ABodyIsTheOperationsParameters) {
    Json request;
    OpResult refusal;
    ASSERT_TRUE(vdconsole::requestFromBody(
            "set", R"({"module":"M","setting":"S","value":"3","op":"stop","client":"x"})", request,
            refusal));
    // The route names the operation and the console is who asks.
    EXPECT_EQ(request.text("op"), "set");
    EXPECT_EQ(request.text("client"), "console");
    EXPECT_EQ(request.text("module"), "M");
    EXPECT_EQ(request.text("value"), "3");

    // A body of nothing but white space counts as {}. The request is reused on purpose of no value
    // being carried over: it is replaced before "op" is set.
    ASSERT_TRUE(vdconsole::requestFromBody("status", " \r\n", request, refusal));
    EXPECT_EQ(request.text("op"), "status");
}

TEST(ConsoleRequestsTest, ABodyThatIsNoJsonObjectIsRefused) {
    for (const char* body : {"{bad", "[1,2]", "\"text\"", "3", "{\"a\":1} trailing"}) {
        Json request;
        OpResult refusal;
        EXPECT_FALSE(vdconsole::requestFromBody("set", body, request, refusal)) << body;
        EXPECT_EQ(refusal.kind, OpResult::Invalid) << body;
        // Only the start is compared, because the parser's own message may follow after a colon.
        EXPECT_EQ(refusal.error.rfind("the body is not a JSON object", 0), 0u) << refusal.error;
        EXPECT_EQ(vdconsole::httpStatus(refusal), 400);
    }
}

TEST(ConsoleRequestsTest, AQueryBecomesTypedParametersOfAReadOnly) {
    Json request;
    OpResult refusal;
    // These cover each branch of the conversion: whole numbers with and without a sign, a boolean,
    // a plain text, and 24 digits, which exceed the 18-character limit and so stay a text instead
    // of overflowing.
    std::multimap<std::string, std::string> query = {
            {"limit", "20"},     {"follow", "true"}, {"key", "card-path"},
            {"token", "secret"}, {"since_ms", "-5"}, {"big", "123456789012345678901234"}};
    ASSERT_TRUE(vdconsole::requestFromQuery("history", query, request, refusal));
    EXPECT_EQ(request.integer("limit"), 20);
    EXPECT_TRUE(request.boolean("follow"));
    EXPECT_EQ(request.text("key"), "card-path");
    EXPECT_EQ(request.integer("since_ms"), -5);
    EXPECT_EQ(request.text("big"), "123456789012345678901234");
    // The token is the console's, never a parameter.
    EXPECT_EQ(json_object_get(request.get(), "token"), nullptr);
    EXPECT_EQ(request.text("client"), "console");

    // An empty query is enough here, since the name is checked before any parameter is read.
    for (const char* change : {"start", "set", "config-set", "delete-logs", "log", "bugreport"}) {
        EXPECT_FALSE(vdconsole::requestFromQuery(change, {}, request, refusal)) << change;
        EXPECT_EQ(refusal.error, "\"" + std::string(change) + "\" is asked for with a POST");
    }
    // Reading the profile is a read; setting a key is not.
    EXPECT_TRUE(vdconsole::requestFromQuery("profile", {{"key", "card-path"}}, request, refusal));
    // The "value" parameter alone turns the accepted request above into a refused one.
    EXPECT_FALSE(vdconsole::requestFromQuery("profile", {{"key", "card-path"}, {"value", "x"}},
                                             request, refusal));
}

TEST(ConsoleRequestsTest, EachOutcomeHasItsStatus) {
    // A default OpResult counts as success.
    EXPECT_EQ(vdconsole::httpStatus(OpResult()), 200);
    EXPECT_EQ(vdconsole::httpStatus(OpResult::failed(OpResult::Invalid, "x")), 400);
    EXPECT_EQ(vdconsole::httpStatus(OpResult::failed(OpResult::Failed, "x")), 422);
    EXPECT_EQ(vdconsole::httpStatus(OpResult::failed(OpResult::TimedOut, "x")), 504);
}

}  // namespace
