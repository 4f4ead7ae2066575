// The console's JSON API against the real vd_service (with --http) and
// vestrad: each endpoint's errors, a change that reaches the daemon and the
// history, the same state as vdctl sees, the log files and the resource
// samples.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/time.h>

#include <map>
#include <memory>
#include <string>

#include "control/common/json_lines.h"
#include "host/log.h"
#include "tests/support/control_e2e_fixture.h"

namespace {

using vdcontrol::Json;
using vdtest::ProcessResult;

class ConsoleApiTest : public vdtest::ControlE2eTest {
  protected:
    void SetUp() override {
        ControlE2eTest::SetUp();
        serviceArguments_ = {"--http", "0"};
        ASSERT_NO_FATAL_FAILURE(startBoth());
        ASSERT_NO_FATAL_FAILURE(awaitConsole());
        EXPECT_EQ(readFile("/data/vd_service/console_token"), console_.token + "\n");
        client_ = std::make_unique<httplib::Client>("127.0.0.1", console_.port);
        client_->set_read_timeout(90, 0);
    }
    void TearDown() override {
        client_.reset();
        ControlE2eTest::TearDown();
    }

    // The final message of an operation, and its HTTP status.
    Json post(const std::string& op, const std::string& body, int* status = nullptr) {
        auto res = client_->Post(("/api/" + op).c_str(), {{"X-Vd-Token", console_.token}}, body,
                                 "application/json");
        EXPECT_TRUE(res) << op;
        if (!res)
            return Json();
        if (status != nullptr)
            *status = res->status;
        return Json::parse(res->body);
    }
    Json get(const std::string& path) {
        auto res = client_->Get(path.c_str(), {{"X-Vd-Token", console_.token}});
        EXPECT_TRUE(res) << path;
        EXPECT_TRUE(res && res->status == 200) << path << ": " << (res ? res->body : "");
        return res ? Json::parse(res->body) : Json();
    }
    static json_t* result(const Json& message) { return json_object_get(message.get(), "result"); }

    std::unique_ptr<httplib::Client> client_;
};

// The statuses tell the refusals apart: 400 for a request or value that cannot be used, 404 for an
// unknown operation, 422 for a configuration document that is refused.
TEST_F(ConsoleApiTest, EachEndpointRefusesWhatIsWrongAndChangesNothing) {
    struct Case {
        const char* op;
        const char* body;
        int status;
        const char* error;  // the start of it
    } cases[] = {
            {"set", "{\"module\": ", 400, "the body is not a JSON object"},
            {"frobnicate", "{}", 404, "unknown operation \"frobnicate\""},
            {"set", R"({"module":"NoSuchModule","setting":"Log Path","value":"/sdcard/x/"})", 400,
             "the daemon has no module \"NoSuchModule\""},
            {"set", R"({"module":"LogcatModule","setting":"No such setting","value":"1"})", 400,
             "the module \"LogcatModule\" has no setting \"No such setting\""},
            {"set", R"({"module":"LogcatModule","setting":"Main log file count","value":"many"})",
             400, "LogcatModule / Main log file count"},
            {"set", R"({"module":"LogcatModule","setting":"Enable Module","value":"yes"})", 400,
             "LogcatModule / Enable Module"},
            {"set", R"({"module":"LogcatModule","setting":"Main log file count","value":3})", 400,
             "set needs a \"module\", a \"setting\" and a text \"value\""},
            {"config-set", R"({"document":{"LogcatModule":{"settings":[]}}})", 422,
             "the document is refused"},
            {"delete-logs", R"({"type":"all"})", 400, "the delete-logs type must be 0, 1 or 2"},
            {"history", R"({"limit":0})", 400, "the history limit must be 1 to 100000"},
            {"profile", R"({"key":"card-present","value":"maybe"})", 400, "card-present"},
    };
    for (const Case& c : cases) {
        // Reset for each case, because post() leaves it alone when no response comes.
        int status = 0;
        Json answer = post(c.op, c.body, &status);
        ASSERT_TRUE(answer) << c.op << " " << c.body;
        EXPECT_EQ(status, c.status) << c.op << " " << c.body;
        EXPECT_FALSE(answer.boolean("ok", true));
        // rfind from position 0 can match only at the start, so this is a prefix test: 0 on a
        // match, npos otherwise. The rest of the message is free to vary.
        EXPECT_EQ(answer.text("error").rfind(c.error, 0), 0u)
                << c.op << " " << c.body << ": " << answer.text("error");
    }
    // The cases tried to set the count to "many" and to the number 3, and card-present to "maybe";
    // both must still have their former values.
    std::string document = vdctl({"config", "get", "--json"}).out;
    EXPECT_NE(document.find("\"Main log file count\", \"type\": \"int\", \"value\": \"2\""),
              std::string::npos)
            << document;
    EXPECT_EQ(vdctl({"profile", "card-present"}).out, "false\n");
}

TEST_F(ConsoleApiTest, AChangeReachesTheDaemonAndTheHistoryNamesTheConsole) {
    int status = 0;
    Json answer = post(
            "set", R"({"module":"LogcatModule","setting":"Main log filter","value":"api:I *:S"})",
            &status);
    ASSERT_TRUE(answer);
    ASSERT_EQ(status, 200) << answer.dump();
    json_t* change = json_array_get(json_object_get(result(answer), "changes"), 0);
    EXPECT_STREQ(json_string_value(json_object_get(change, "from")), "*:V");
    EXPECT_STREQ(json_string_value(json_object_get(change, "to")), "api:I *:S");
    // With a limit of 1 the single entry has to be the set just made, so the history is expected
    // to give its newest entry.
    Json history = get("/api/history?limit=1");
    json_t* entry = json_array_get(json_object_get(result(history), "entries"), 0);
    EXPECT_STREQ(json_string_value(json_object_get(entry, "who")), "console");
    EXPECT_STREQ(json_string_value(json_object_get(entry, "operation")), "set");
    EXPECT_STREQ(json_string_value(json_object_get(entry, "outcome")), "done");
    EXPECT_EQ(json_array_size(json_object_get(entry, "changes")), 1u);
    // The history still owns the entry, so the temporary Json gets a reference of its own to
    // release.
    EXPECT_TRUE(json_is_true(json_object_get(json_object_get(entry, "answer"), "document_sent")))
            << Json(json_incref(entry)).dump();
    ProcessResult document = vdctl({"config", "get", "--json"});
    EXPECT_NE(document.out.find("\"value\": \"api:I *:S\""), std::string::npos) << document.out;

    // vdctl and the console see one service: a start by vdctl is the
    // console's status, a stop by the console is vdctl's.
    ASSERT_EQ(vdctl({"start"}).status, 0);
    // The temporary Json lives until the end of the whole expression, so the pointer into it is
    // still good when the integer is read. State 1 is running, 0 is stopped.
    EXPECT_EQ(json_integer_value(json_object_get(result(get("/api/status")), "state")), 1);
    answer = post("stop", "{}", &status);
    EXPECT_EQ(status, 200) << answer.dump();
    EXPECT_NE(statusJson().find("\"state\": 0"), std::string::npos);
}

TEST_F(ConsoleApiTest, TheStatusDescribesEachSettingForItsControl) {
    // The daemon reports its run state before it sends its document.
    Json status;
    json_t* logcat = nullptr;
    // Until the document has arrived the module can be missing, so the status is fetched again.
    // Each round frees the former tree, which is why logcat is looked up anew together with it.
    ASSERT_TRUE(service_->waitFor([&] {
        status = get("/api/status");
        logcat = elementWith(json_object_get(result(status), "modules"), "name", "LogcatModule");
        return logcat != nullptr;
    })) << status.dump();
    // The values point into status, which must not be assigned again while the map is in use.
    // Looking up an unknown name inserts a null pointer.
    std::map<std::string, json_t*> entries;
    size_t i;
    json_t* e;
    json_array_foreach(json_object_get(logcat, "entries"), i, e)
            entries[json_string_value(json_object_get(e, "name"))] = e;
    json_t* count = entries["Main log file count"];
    ASSERT_NE(count, nullptr);
    EXPECT_STREQ(json_string_value(json_object_get(count, "type")), "int");
    EXPECT_EQ(json_integer_value(json_object_get(json_object_get(count, "range"), "min")), 1);
    EXPECT_EQ(json_integer_value(json_object_get(json_object_get(count, "range"), "max")), 20);
    // The member has to be there as a JSON null: for a missing one the lookup gives a null
    // pointer, and json_is_null is false for that.
    EXPECT_TRUE(json_is_null(json_object_get(entries["Main log filter"], "range")));
    EXPECT_STREQ(json_string_value(json_object_get(entries["Enable Module"], "type")), "boolean");
    // The profile answers the card and work-profile questions.
    json_t* profile = json_object_get(result(status), "profile");
    // The profile's values are text. A JSON boolean would make json_string_value return null and
    // fail the comparison.
    EXPECT_STREQ(json_string_value(json_object_get(profile, "card-present")), "false");
    EXPECT_STREQ(json_string_value(json_object_get(profile, "work-profile-user")), "");
}

TEST_F(ConsoleApiTest, LogFilesAreListedWithTheirModuleAndDownloaded) {
    ASSERT_EQ(vdctl({"start"}).status, 0);
    __android_log_print(ANDROID_LOG_INFO, "api", "to the capture");
    ASSERT_TRUE(daemon_->waitFor([&] {
        return readFile("/sdcard/Tarvik/logcat_main.log").find("to the capture") !=
               std::string::npos;
    }));
    Json files = get("/api/files");
    json_t* logcat = elementWith(json_object_get(result(files), "files"), "path",
                                 "/sdcard/Tarvik/logcat_main.log");
    ASSERT_NE(logcat, nullptr) << files.dump();
    EXPECT_STREQ(json_string_value(json_object_get(logcat, "module")), "LogcatModule");
    json_t* use = elementWith(json_object_get(result(files), "use"), "module", "LogcatModule");
    EXPECT_NE(use, nullptr) << files.dump();
    EXPECT_EQ(json_integer_value(json_object_get(use, "bytes")),
              json_integer_value(json_object_get(logcat, "size")))
            << files.dump();

    auto res = client_->Get("/api/file?path=/sdcard/Tarvik/logcat_main.log",
                            {{"X-Vd-Token", console_.token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("to the capture"), std::string::npos);
}

TEST_F(ConsoleApiTest, ResourceSamplesOfTheLastHourAreRead) {
    timeval now;
    gettimeofday(&now, nullptr);
    // Milliseconds since the epoch: 5 s and 250000 us give 5250. The cast comes before the
    // multiplication, which could overflow a 32-bit time_t.
    long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    std::string lines;
    // One sample is two hours old, one ten minutes and one a minute. The first lies outside the
    // last hour, so two are left.
    for (long long t : {nowMs - 2 * 3600 * 1000LL, nowMs - 600 * 1000LL, nowMs - 60 * 1000LL}) {
        lines +=
                "{\"type\":\"resource_sample\",\"epoch_ms\":" + std::to_string(t) +
                ",\"interval_s\":60,\"cpu\":{\"use_pct\":12.5,\"cores\":8},\"memory\":{\"used_pct\""
                ":47.5},\"load\":{\"avg_1m\":0.52,\"avg_5m\":0.58,\"avg_15m\":0.59}}\n";
    }
    // Logging is not started in this test, so these lines stand in for what a capture would have
    // written.
    writeFile("/sdcard/Tarvik/resource.jsonl", lines);
    Json resources = get("/api/resources");
    json_t* samples = json_object_get(result(resources), "samples");
    ASSERT_EQ(json_array_size(samples), 2u) << resources.dump();
    // Samples keep the order of time, so index 1 is the newest. The nested members of the file
    // come back flat: use_pct of "cpu" as cpu_pct, avg_1m of "load" as load_1m.
    json_t* last = json_array_get(samples, 1);
    EXPECT_EQ(json_integer_value(json_object_get(last, "epoch_ms")), nowMs - 60 * 1000);
    EXPECT_DOUBLE_EQ(json_number_value(json_object_get(last, "cpu_pct")), 12.5);
    EXPECT_DOUBLE_EQ(json_number_value(json_object_get(last, "memory_pct")), 47.5);
    EXPECT_DOUBLE_EQ(json_number_value(json_object_get(last, "load_1m")), 0.52);
    EXPECT_EQ(json_integer_value(json_object_get(result(resources), "interval_s")), 60);
    // Only what came after a time.
    resources = get("/api/resources?since_ms=" + std::to_string(nowMs - 120 * 1000));
    // The limit is two minutes back: the sample of ten minutes ago drops out and that of one
    // minute ago stays.
    EXPECT_EQ(json_array_size(json_object_get(result(resources), "samples")), 1u);
}

}  // namespace
