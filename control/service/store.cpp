#include "control/service/store.h"

#include <fcntl.h>
#include <jansson.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace vdservice {

namespace {

// A text member of a history entry is cut beyond this: a setting's value is
// never longer.
constexpr size_t kMaxHistoryText = 4096;
// The size is checked after this many new entries (and at the start): the
// history outgrows its size by that many entries at most.
constexpr size_t kSizeCheckEvery = 64;

// The first `max` bytes of a text, not cut inside a UTF-8 character.
std::string cutText(const char* text, size_t size, size_t max) {
    if (size <= max)
        return std::string(text, size);
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text, end);
}

// Cuts every text inside `value` that is longer than kMaxHistoryText, and
// says so at its end.
void cutTexts(json_t* value) {
    if (json_is_string(value) && json_string_length(value) > kMaxHistoryText) {
        std::string kept =
                cutText(json_string_value(value), json_string_length(value), kMaxHistoryText);
        std::string note = "... (" + std::to_string(json_string_length(value) - kept.size()) +
                           " bytes not kept)";
        kept += note;
        json_string_setn(value, kept.data(), kept.size());
    } else if (json_is_object(value)) {
        const char* key;
        json_t* member;
        json_object_foreach(value, key, member) cutTexts(member);
    } else if (json_is_array(value)) {
        size_t i;
        json_t* element;
        json_array_foreach(value, i, element) cutTexts(element);
    }
}

std::string dumped(json_t* value) {
    char* text = json_dumps(value, JSON_COMPACT | JSON_ENCODE_ANY);
    std::string out = text != nullptr ? text : "";
    free(text);
    return out;
}

// A request or answer (a JSON object) within kMaxHistoryField bytes.
std::string boundedObject(const std::string& text) {
    const size_t max = Store::kMaxHistoryField;
    if (text.size() <= max)
        return text;
    json_t* value = json_loadb(text.data(), text.size(), JSON_DECODE_ANY, nullptr);
    std::string out;
    if (value != nullptr) {
        cutTexts(value);
        out = dumped(value);
    }
    if (out.empty() || out.size() > max) {
        // Still too large: a note, and the error that says what went wrong.
        json_t* note = json_object();
        json_t* error = json_object_get(value, "error");
        if (json_is_string(error))
            json_object_set(note, "error", error);
        json_object_set_new(note, "not_kept",
                            json_string((std::to_string(text.size()) + " bytes").c_str()));
        out = dumped(note);
        json_decref(note);
    }
    json_decref(value);
    return out;
}

// The changes (a JSON array) that fit in kMaxHistoryField bytes; a last
// element says how many more there were.
std::string boundedChanges(const std::string& text) {
    const size_t max = Store::kMaxHistoryField;
    if (text.size() <= max)
        return text;
    json_t* all = json_loadb(text.data(), text.size(), 0, nullptr);
    json_t* kept = json_array();
    size_t size = 2;
    size_t left = 0;
    size_t i;
    json_t* change;
    json_array_foreach(all, i, change) {
        cutTexts(change);
        size_t more = dumped(change).size() + 1;
        if (left == 0 && size + more <= max - 256) {
            json_array_append(kept, change);
            size += more;
        } else {
            ++left;
        }
    }
    if (left > 0 || !json_is_array(all)) {
        std::string what =
                left > 0 ? std::to_string(left) + " more changes not kept" : "changes not kept";
        json_array_append_new(kept, json_pack("{s:s,s:s,s:s,s:s}", "module", "...", "setting",
                                              what.c_str(), "from", "", "to", ""));
    }
    std::string out = dumped(kept);
    json_decref(kept);
    json_decref(all);
    return out;
}

const char kSchema[] =
        "CREATE TABLE IF NOT EXISTS profile (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS reports (key TEXT PRIMARY KEY, value TEXT NOT NULL,"
        " time_ms INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS commands (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " text TEXT NOT NULL, payload TEXT NOT NULL, delete_type INTEGER NOT NULL,"
        " delivered INTEGER NOT NULL, history_id INTEGER NOT NULL, queued_ms INTEGER NOT NULL,"
        " settings TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " time_ms INTEGER NOT NULL, who TEXT NOT NULL, operation TEXT NOT NULL,"
        " request TEXT NOT NULL, changes TEXT NOT NULL, answer TEXT NOT NULL,"
        " outcome TEXT NOT NULL, finished_ms INTEGER NOT NULL);";

// One prepared statement, finalised with its scope.
class Statement {
  public:
    // A missing database or a failed prepare leaves the statement null. The binds then do nothing
    // and run and row return false, so a chain of calls needs one check at its end.
    Statement(sqlite3* db, const char* sql) {
        if (db == nullptr || sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    // sqlite3_finalize accepts null, so a failed prepare needs no special case.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr && good_; }
    // Each call fills the next question mark, counted from 1, so the order of the calls must match
    // the SQL. The length is passed explicitly, which keeps text with a NUL byte whole, and
    // SQLITE_TRANSIENT makes SQLite copy the text. One failed bind is remembered and stops the
    // statement from running.
    Statement& bind(const std::string& text) {
        if (stmt_ != nullptr &&
            sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT) != SQLITE_OK)
            good_ = false;
        return *this;
    }
    Statement& bind(int64_t value) {
        if (stmt_ != nullptr && sqlite3_bind_int64(stmt_, ++index_, value) != SQLITE_OK)
            good_ = false;
        return *this;
    }
    // Runs a statement without rows.
    bool run() { return ok() && sqlite3_step(stmt_) == SQLITE_DONE; }
    // Steps to the next row; false at the end or on error.
    bool row() { return ok() && sqlite3_step(stmt_) == SQLITE_ROW; }
    // Columns count from 0, unlike the parameters. The text is fetched before its size, because
    // fetching may convert the value and the size must be that of the converted text. NULL becomes
    // an empty string.
    std::string text(int column) const {
        const unsigned char* value = sqlite3_column_text(stmt_, column);
        int size = sqlite3_column_bytes(stmt_, column);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value),
                                              static_cast<size_t>(size))
                                : std::string();
    }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
    bool good_ = true;
};

// The column numbers follow the order in kHistoryColumns, so the two must change together.
HistoryEntry historyFrom(const Statement& s) {
    HistoryEntry e;
    e.id = s.integer(0);
    e.timeMs = s.integer(1);
    e.who = s.text(2);
    e.operation = s.text(3);
    e.request = s.text(4);
    e.changes = s.text(5);
    e.answer = s.text(6);
    e.outcome = s.text(7);
    e.finishedMs = s.integer(8);
    return e;
}

const char kHistoryColumns[] =
        "id, time_ms, who, operation, request, changes, answer, outcome, finished_ms";

}  // namespace

Store::~Store() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // No statement is left open at this point, since each one lives inside a single method call.
    // sqlite3_close would refuse to close a connection with unfinalised statements.
    if (db_ != nullptr)
        sqlite3_close(db_);
    db_ = nullptr;
}

bool Store::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Store::open(const std::string& hostPath, std::string& error) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    if (db_ != nullptr)
        return true;
    // The database is the owner's alone, and so are its journal files
    // (SQLite gives them the database's mode), however they were left.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        int flags =
                O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (suffix[0] == '\0' ? O_CREAT : 0);
        int fd = ::open((hostPath + suffix).c_str(), flags, 0600);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            fchmod(fd, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(hostPath.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    std::string damage = quickCheck();
    // Write-ahead logging keeps the file whole through a kill or a power cut;
    // FULL syncs the log at every commit, so no commit is lost either.
    if (!damage.empty() || !exec("PRAGMA journal_mode=WAL;") || !exec("PRAGMA synchronous=FULL;") ||
        !exec(kSchema) || !addSettingsColumn()) {
        error = !damage.empty() ? "the database is damaged (" + damage + "); it is left as it is"
                                : sqlite3_errmsg(db_);
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

bool Store::addSettingsColumn() {
    Statement columns(db_, "PRAGMA table_info(commands)");
    while (columns.row()) {
        if (columns.text(1) == "settings")
            return true;
    }
    return exec("ALTER TABLE commands ADD COLUMN settings TEXT NOT NULL DEFAULT ''");
}

void Store::setHistoryKeep(size_t entries) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    historyKeep_ = std::max<size_t>(entries, 1);
    pruneHistory(true);
    // The pages of what was pruned are reused, but a file grown large
    // before (an unbounded history) is only made small again by a vacuum.
    int64_t unused = 0;
    {
        Statement pages(db_, "PRAGMA freelist_count");
        Statement size(db_, "PRAGMA page_size");
        if (pages.row() && size.row())
            unused = pages.integer(0) * size.integer(0);
    }
    if (unused > kMaxFreeBytes)
        exec("VACUUM");
}

void Store::pruneHistory(bool bySize) {
    bool pruned = Statement(db_,
                            "DELETE FROM history WHERE outcome != 'pending' AND id <= (SELECT id"
                            " FROM history ORDER BY id DESC LIMIT 1 OFFSET ?)")
                          .bind(static_cast<int64_t>(historyKeep_))
                          .run() &&
                  sqlite3_changes(db_) > 0;
    if (bySize || ++addedSincePrune_ >= kSizeCheckEvery) {
        addedSincePrune_ = 0;
        int64_t last = 0;
        {
            Statement s(db_,
                        "SELECT id, length(CAST(request AS BLOB)) + length(CAST(changes AS BLOB))"
                        " + length(CAST(answer AS BLOB)) + length(CAST(who AS BLOB))"
                        " + length(CAST(operation AS BLOB)) + 64 FROM history ORDER BY id DESC");
            size_t total = 0;
            while (s.row()) {
                total += static_cast<size_t>(s.integer(1));
                if (total > kMaxHistoryBytes) {
                    last = s.integer(0);
                    break;
                }
            }
        }
        if (last > 0 && Statement(db_, "DELETE FROM history WHERE outcome != 'pending' AND id <= ?")
                                .bind(last)
                                .run())
            pruned = true;
    }
    if (pruned)
        ++historyVersion_;
}

std::string Store::quickCheck() {
    // Reading a file that is no database at all fails before any row.
    Statement s(db_, "PRAGMA quick_check(1)");
    if (!s.row())
        return sqlite3_errmsg(db_);
    std::string verdict = s.text(0);
    if (verdict == "ok")
        return std::string();
    for (char& c : verdict)
        c = c == '\n' ? ' ' : c;  // one line for the error
    return verdict;
}

std::string Store::lastError() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return db_ != nullptr ? sqlite3_errmsg(db_) : "database not open";
}

std::map<std::string, std::string> Store::profile() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::map<std::string, std::string> values;
    Statement s(db_, "SELECT key, value FROM profile");
    while (s.row())
        values[s.text(0)] = s.text(1);
    return values;
}

bool Store::setProfile(const std::string& key, const std::string& value) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // Inserts the key or, if it is already there, replaces its value; "excluded" is the row that
    // the insert tried to add.
    return Statement(db_,
                     "INSERT INTO profile (key, value) VALUES (?, ?)"
                     " ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            .bind(key)
            .bind(value)
            .run();
}

std::map<std::string, Report> Store::reports() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::map<std::string, Report> values;
    Statement s(db_, "SELECT key, value, time_ms FROM reports");
    while (s.row())
        values[s.text(0)] = Report{s.text(1), s.integer(2)};
    return values;
}

bool Store::putReport(const std::string& key, const Report& report) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // The value and its time are replaced in one statement, so a report is not stored with the
    // time of another.
    return Statement(db_,
                     "INSERT INTO reports (key, value, time_ms) VALUES (?, ?, ?)"
                     " ON CONFLICT(key) DO UPDATE SET value = excluded.value,"
                     " time_ms = excluded.time_ms")
            .bind(key)
            .bind(report.value)
            .bind(report.timeMs)
            .run();
}

bool Store::enqueue(QueuedCommand& command) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    bool ok = Statement(db_,
                        "INSERT INTO commands (text, payload, delete_type, delivered,"
                        " history_id, queued_ms, settings) VALUES (?, ?, ?, ?, ?, ?, ?)")
                      .bind(command.text)
                      .bind(command.payload)
                      .bind(static_cast<int64_t>(command.deleteType))
                      .bind(static_cast<int64_t>(command.handovers))
                      .bind(command.historyId)
                      .bind(command.queuedMs)
                      .bind(command.settings)
                      .run();
    command.id = ok ? sqlite3_last_insert_rowid(db_) : 0;
    return ok;
}

bool Store::setHandovers(int64_t id, int handovers) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // The column has always counted: 0 or 1 in files of older services.
    return Statement(db_, "UPDATE commands SET delivered = ? WHERE id = ?")
            .bind(static_cast<int64_t>(handovers))
            .bind(id)
            .run();
}

bool Store::removeCommand(int64_t id) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return Statement(db_, "DELETE FROM commands WHERE id = ?").bind(id).run();
}

std::vector<QueuedCommand> Store::queue() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::vector<QueuedCommand> commands;
    Statement s(db_,
                "SELECT id, text, payload, delete_type, delivered, history_id, queued_ms,"
                " settings FROM commands ORDER BY id");
    while (s.row()) {
        QueuedCommand c;
        c.id = s.integer(0);
        c.text = s.text(1);
        c.payload = s.text(2);
        c.deleteType = static_cast<int>(s.integer(3));
        c.handovers = static_cast<int>(s.integer(4));
        c.historyId = s.integer(5);
        c.queuedMs = s.integer(6);
        c.settings = s.text(7);
        commands.push_back(std::move(c));
    }
    return commands;
}

bool Store::addHistory(HistoryEntry& entry) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    bool ok = Statement(db_,
                        "INSERT INTO history (time_ms, who, operation, request, changes, answer,"
                        " outcome, finished_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                      .bind(entry.timeMs)
                      .bind(cutText(entry.who.data(), entry.who.size(), 64))
                      .bind(cutText(entry.operation.data(), entry.operation.size(), 64))
                      .bind(boundedObject(entry.request))
                      .bind(boundedChanges(entry.changes))
                      .bind(boundedObject(entry.answer))
                      .bind(entry.outcome)
                      .bind(entry.finishedMs)
                      .run();
    entry.id = ok ? sqlite3_last_insert_rowid(db_) : 0;
    ++historyVersion_;
    if (ok)
        pruneHistory(false);
    return ok;
}

bool Store::updateHistory(const HistoryEntry& entry) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    ++historyVersion_;
    return Statement(db_,
                     "UPDATE history SET changes = ?, answer = ?, outcome = ?, finished_ms = ?"
                     " WHERE id = ?")
            .bind(boundedChanges(entry.changes))
            .bind(boundedObject(entry.answer))
            .bind(entry.outcome)
            .bind(entry.finishedMs)
            .bind(entry.id)
            .run();
}

std::vector<HistoryEntry> Store::history(int limit) {
    return history(limit, 0, {});
}

std::vector<HistoryEntry> Store::history(int limit, int64_t beforeId,
                                         const std::vector<std::string>& skipped, size_t maxBytes,
                                         bool* truncated) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::vector<HistoryEntry> entries;
    std::string where = beforeId > 0 ? " WHERE id < ?" : " WHERE 1";
    for (size_t i = 0; i < skipped.size(); ++i)
        where += " AND operation != ?";
    // Newest first, so that the size bound leaves out the oldest.
    std::string sql = std::string("SELECT ") + kHistoryColumns + " FROM history" + where +
                      " ORDER BY id DESC LIMIT ?";
    Statement s(db_, sql.c_str());
    if (beforeId > 0)
        s.bind(beforeId);
    for (const std::string& operation : skipped)
        s.bind(operation);
    s.bind(static_cast<int64_t>(limit));
    size_t size = 0;
    bool cut = false;
    while (s.row()) {
        HistoryEntry e = historyFrom(s);
        size += e.who.size() + e.operation.size() + e.request.size() + e.changes.size() +
                e.answer.size() + e.outcome.size() + 64;
        if (size > maxBytes && !entries.empty()) {
            cut = true;
            break;
        }
        entries.push_back(std::move(e));
    }
    std::reverse(entries.begin(), entries.end());
    if (truncated != nullptr)
        *truncated = cut;
    return entries;
}

std::vector<HistoryEntry> Store::pendingHistory() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::vector<HistoryEntry> entries;
    std::string sql = std::string("SELECT ") + kHistoryColumns +
                      " FROM history WHERE outcome = 'pending' ORDER BY id";
    Statement s(db_, sql.c_str());
    while (s.row())
        entries.push_back(historyFrom(s));
    return entries;
}

HistoryEntry Store::historyEntry(int64_t id) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::string sql = std::string("SELECT ") + kHistoryColumns + " FROM history WHERE id = ?";
    Statement s(db_, sql.c_str());
    s.bind(id);
    // An unknown id gives a default entry with id 0, which no stored row has because the ids that
    // SQLite assigns here start at 1.
    return s.row() ? historyFrom(s) : HistoryEntry();
}

}  // namespace vdservice
