// The database: what is stored is there, unchanged, after the store is
// closed and opened again, whatever characters it holds.
#include "control/service/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

#include "control/common/json_lines.h"
#include "tests/support/device_root_fixture.h"

namespace {

using vdservice::HistoryEntry;
using vdservice::QueuedCommand;
using vdservice::Store;

class StoreTest : public vdtest::DeviceRootTest {
  protected:
    // Opens the same file at each call, so a second store sees what the first one left on disk. A
    // failed open is recorded as a test failure, but the store is still returned.
    std::unique_ptr<Store> open() {
        auto store = std::make_unique<Store>();
        std::string error;
        EXPECT_TRUE(store->open(hostPath("/data/store.db"), error)) << error;
        return store;
    }
};

// Texts that would change a statement built by concatenation.
const char kNasty[] = "x'); DROP TABLE history; -- \"caf\xC3\xA9\"\n%s";

TEST_F(StoreTest, EverythingStoredIsThereAfterReopening) {
    {
        auto store = open();
        ASSERT_TRUE(store->setProfile("card-path", kNasty));
        ASSERT_TRUE(store->setProfile("card-path", "/storage/1A2B-3C4D/"));
        ASSERT_TRUE(store->setProfile("product-version", kNasty));
        ASSERT_TRUE(store->putReport("document", {kNasty, 1234}));

        QueuedCommand a;
        a.text = "config_set:";
        a.payload = kNasty;
        a.settings = kNasty;
        a.historyId = 7;
        QueuedCommand b;
        b.text = "delete_logs";
        b.deleteType = 2;
        ASSERT_TRUE(store->enqueue(a));
        ASSERT_TRUE(store->enqueue(b));
        EXPECT_LT(a.id, b.id);
        ASSERT_TRUE(store->setHandovers(a.id, 2));

        HistoryEntry h;
        h.timeMs = 99;
        h.who = "vdctl";
        h.operation = "set";
        h.request = kNasty;
        h.changes = "[]";
        h.answer = "{}";
        h.outcome = "pending";
        ASSERT_TRUE(store->addHistory(h));
        h.outcome = "done";
        h.answer = kNasty;
        ASSERT_TRUE(store->updateHistory(h));
    }
    auto store = open();
    auto profile = store->profile();
    EXPECT_EQ(profile["card-path"], "/storage/1A2B-3C4D/");
    EXPECT_EQ(profile["product-version"], kNasty);
    EXPECT_EQ(store->reports()["document"].value, kNasty);
    EXPECT_EQ(store->reports()["document"].timeMs, 1234);

    auto queue = store->queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].text, "config_set:");
    EXPECT_EQ(queue[0].payload, kNasty);
    EXPECT_EQ(queue[0].settings, kNasty);
    EXPECT_EQ(queue[0].handovers, 2);
    EXPECT_EQ(queue[0].historyId, 7);
    EXPECT_EQ(queue[1].deleteType, 2);
    EXPECT_EQ(queue[1].handovers, 0);
    ASSERT_TRUE(store->removeCommand(queue[0].id));
    EXPECT_EQ(store->queue().size(), 1u);

    auto history = store->history(10);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].request, kNasty);
    EXPECT_EQ(history[0].answer, kNasty);
    EXPECT_EQ(history[0].outcome, "done");
    EXPECT_EQ(store->historyEntry(history[0].id).who, "vdctl");
}

TEST_F(StoreTest, TheQueueOfAnOlderServiceIsKeptAndTakesNamedSettings) {
    // The queue as services before named settings made it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(hostPath("/data/store.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE commands (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " text TEXT NOT NULL, payload TEXT NOT NULL, delete_type INTEGER NOT"
                           " NULL, delivered INTEGER NOT NULL, history_id INTEGER NOT NULL,"
                           " queued_ms INTEGER NOT NULL);"
                           "INSERT INTO commands (text, payload, delete_type, delivered,"
                           " history_id, queued_ms) VALUES ('config_set:', '{}', -1, 0, 3, 5);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto store = open();
    QueuedCommand c;
    c.text = "config_set:";
    c.settings = "[]";
    ASSERT_TRUE(store->enqueue(c));
    auto queue = store->queue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].payload, "{}");
    EXPECT_EQ(queue[0].settings, "");
    EXPECT_EQ(queue[1].settings, "[]");
}

TEST_F(StoreTest, HistoryGivesTheLastEntriesOldestFirst) {
    auto store = open();
    for (int i = 0; i < 5; ++i) {
        HistoryEntry h;
        h.operation = "op" + std::to_string(i);
        ASSERT_TRUE(store->addHistory(h));
    }
    // The limit must keep the newest two of the five, and still give them in the order they were
    // added.
    auto last = store->history(2);
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].operation, "op3");
    EXPECT_EQ(last[1].operation, "op4");
}

// An entry of about `bytes` bytes.
HistoryEntry entryOf(size_t bytes, int i) {
    HistoryEntry h;
    h.operation = "op" + std::to_string(i);
    h.request = "{\"pad\":\"" + std::string(bytes, 'r') + "\"}";
    return h;
}

TEST_F(StoreTest, HistoryKeepsItsNewestEntriesWithinItsCountAndSize) {
    {
        auto store = open();
        store->setHistoryKeep(10);
        for (int i = 0; i < 25; ++i) {
            HistoryEntry h = entryOf(10, i);
            ASSERT_TRUE(store->addHistory(h));
        }
        auto kept = store->history(100);
        ASSERT_EQ(kept.size(), 10u);
        EXPECT_EQ(kept.front().operation, "op15");
        EXPECT_EQ(kept.back().operation, "op24");
    }
    // Entries of 30 KB each: at most 16 MiB of them stay (the size is
    // checked every 64 entries, and when the count is set).
    auto store = open();
    store->setHistoryKeep(100000);
    const int count = static_cast<int>(Store::kMaxHistoryBytes / 30000) + 100;
    for (int i = 0; i < count; ++i) {
        HistoryEntry h = entryOf(30000, i);
        ASSERT_TRUE(store->addHistory(h));
    }
    store = open();
    store->setHistoryKeep(100000);
    auto kept = store->history(100000, 0, {}, 1u << 30);
    size_t bytes = 0;
    for (const HistoryEntry& e : kept)
        bytes += e.request.size();
    EXPECT_LE(bytes, Store::kMaxHistoryBytes);
    EXPECT_GT(bytes, Store::kMaxHistoryBytes - 3 * 30100);
    EXPECT_EQ(kept.back().operation, "op" + std::to_string(count - 1));
}

TEST_F(StoreTest, AFileGrownLargeBeforeIsMadeSmallAgain) {
    auto fileSize = [&] {
        struct stat st;
        size_t size = 0;
        for (const char* suffix : {"", "-wal"}) {
            if (stat(hostPath(std::string("/data/store.db") + suffix).c_str(), &st) == 0)
                size += static_cast<size_t>(st.st_size);
        }
        return size;
    };
    {
        // As an unbounded history left it: large rows, since gone.
        auto store = open();
        ASSERT_TRUE(store->putReport("big", {std::string(48u << 20, 'b'), 1}));
        ASSERT_TRUE(store->putReport("big", {"small", 2}));
    }
    ASSERT_GT(fileSize(), 40u << 20);
    {
        auto store = open();
        store->setHistoryKeep(Store::kDefaultHistoryKeep);
        EXPECT_EQ(store->reports()["big"].value, "small");
    }
    EXPECT_LT(fileSize(), 4u << 20);
}

TEST_F(StoreTest, EveryPartOfAnEntryAndTheHistoryAnswerAreBounded) {
    auto store = open();
    const std::string huge(1u << 20, 'x');
    HistoryEntry h;
    h.operation = "profile";
    h.request = "{\"key\":\"card-path\",\"extra\":\"" + huge + "\"}";
    h.answer = "{\"error\":\"it failed\"";
    for (char c = 'a'; c < 'a' + 10; ++c)
        h.answer += std::string(",\"") + c + "\":\"" + huge + "\"";
    h.answer += "}";
    std::string changes = "[";
    for (int i = 0; i < 5000; ++i)
        changes += std::string(i > 0 ? "," : "") + "{\"module\":\"M\",\"setting\":\"S" +
                   std::to_string(i) + "\",\"from\":\"1\",\"to\":\"2\"}";
    h.changes = changes + "]";
    ASSERT_TRUE(store->addHistory(h));
    HistoryEntry stored = store->historyEntry(h.id);
    EXPECT_LE(stored.request.size(), Store::kMaxHistoryField);
    EXPECT_LE(stored.answer.size(), Store::kMaxHistoryField);
    EXPECT_LE(stored.changes.size(), Store::kMaxHistoryField);
    // A long text is cut, and says so; what is small stays.
    vdcontrol::Json request = vdcontrol::Json::parse(stored.request);
    EXPECT_EQ(request.text("key"), "card-path");
    EXPECT_EQ(request.text("extra"), std::string(4096, 'x') + "... (1044480 bytes not kept)");
    // Still too large once cut: its error and a note.
    EXPECT_EQ(stored.answer, "{\"error\":\"it failed\",\"not_kept\":\"10485851 bytes\"}");
    vdcontrol::Json kept = vdcontrol::Json::parse(stored.changes);
    ASSERT_TRUE(json_is_array(kept.get()));
    size_t n = json_array_size(kept.get());
    ASSERT_GT(n, 100u);
    json_t* last = json_array_get(kept.get(), n - 1);
    EXPECT_EQ(json_string_value(json_object_get(last, "setting")),
              std::to_string(5000 - (n - 1)) + " more changes not kept");

    // 40 entries of 30 KiB: an answer of at most 100 KiB holds the newest
    // three and says older ones were left out.
    for (int i = 0; i < 40; ++i) {
        HistoryEntry e = entryOf(30000, i);
        ASSERT_TRUE(store->addHistory(e));
    }
    bool truncated = false;
    auto last3 = store->history(50, 0, {}, 100 * 1024, &truncated);
    ASSERT_EQ(last3.size(), 3u);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(last3.back().operation, "op39");
    store->history(3, 0, {}, 100 * 1024, &truncated);
    EXPECT_FALSE(truncated);
}

TEST_F(StoreTest, TheDatabaseAndItsJournalsAreTheOwnersAlone) {
    // A database left readable by everyone, as earlier versions made it.
    {
        auto store = open();
        ASSERT_TRUE(store->setProfile("card-path", "/storage/1A2B-3C4D/"));
    }
    for (const char* suffix : {"", "-wal", "-shm"})
        chmod(hostPath(std::string("/data/store.db") + suffix).c_str(), 0644);
    auto store = open();
    ASSERT_TRUE(store->setProfile("card-path", "/storage/5E6F-7A8B/"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st;
        std::string path = hostPath(std::string("/data/store.db") + suffix);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
    // A new one is so from the start.
    Store fresh;
    std::string error;
    ASSERT_TRUE(fresh.open(hostPath("/data/fresh.db"), error)) << error;
    ASSERT_TRUE(fresh.setProfile("card-path", "/storage/1A2B-3C4D/"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st;
        std::string path = hostPath(std::string("/data/fresh.db") + suffix);
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
    }
}

// The file exists and can be opened, but its content is no database, so open must return false and
// pass on a message.
TEST_F(StoreTest, AnUnusableFileIsAnError) {
    writeFile("/data/store.db", "not a database at all, but long enough to be read as one....");
    Store store;
    std::string error;
    EXPECT_FALSE(store.open(hostPath("/data/store.db"), error));
    EXPECT_FALSE(error.empty());
}

TEST_F(StoreTest, ADamagedDatabaseIsRefusedAndLeftAsItIs) {
    {
        auto store = open();
        for (int i = 0; i < 200; ++i) {
            HistoryEntry h;
            h.who = "vdctl";
            h.operation = "set";
            h.request = std::string(200, 'r');
            h.changes = "[]";
            h.answer = "{}";
            h.outcome = "done";
            ASSERT_TRUE(store->addHistory(h));
        }
    }
    std::string path = hostPath("/data/store.db");
    std::string whole = readFile("/data/store.db");
    ASSERT_GT(whole.size(), 3 * 4096u);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
            {"no database at all", std::string(8192, 'x')},
            // A page of the history overwritten: the file opens, its tree does not add up.
            {"a damaged page",
             whole.substr(0, 2 * 4096) + std::string(4096, '\xff') + whole.substr(3 * 4096)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("/data/store.db", c.bytes);
        Store store;
        std::string error;
        EXPECT_FALSE(store.open(path, error));
        EXPECT_EQ(error.rfind("the database is damaged (", 0), 0u) << error;
        EXPECT_EQ(readFile("/data/store.db"), c.bytes) << "never rebuilt";
    }
}

}  // namespace
