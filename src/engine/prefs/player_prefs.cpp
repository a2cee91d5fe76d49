#include "engine/prefs/player_prefs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/log/logger.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// Stored in the `type` column; a read answers its default unless the stored type matches.
constexpr int kTypeInt = 1;
constexpr int kTypeFloat = 2;
constexpr int kTypeString = 3;

// PRAGMA user_version of the files we write.
constexpr int kFormatVersion = 1;
// Another process holding the file (someone inspecting it) gets this long before we give up on it.
constexpr int kBusyTimeoutMs = 500;

constexpr const char* kMemoryPath = ":memory:";

std::atomic<bool> g_readOnlyForTesting{false};

// Damaged: the file cannot serve as a store (garbage, malformed, somebody else's database).
// NotWritable: the file could not be opened for writing (read-only file or directory, no
//   permission); whether it is readable and healthy is found out by reading it read-only.
// Unavailable: the file may be fine (busy, I/O trouble, a newer format); it is left alone.
enum class Failure { None, Damaged, NotWritable, Unavailable };

Failure Classify(int rc) {
    switch (rc & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT: return Failure::Damaged;
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: return Failure::NotWritable;
        default: return Failure::Unavailable;
    }
}

class Connection {
public:
    ~Connection() {
        for (sqlite3_stmt* s : {get, put, remove, clear}) sqlite3_finalize(s);
        sqlite3_close_v2(db);
    }

    sqlite3* db = nullptr;
    bool isFile = false;
    sqlite3_stmt* get = nullptr;     // ?1 key -> type, value
    sqlite3_stmt* put = nullptr;     // ?1 key, ?2 type, ?3 value
    sqlite3_stmt* remove = nullptr;  // ?1 key
    sqlite3_stmt* clear = nullptr;
};

struct OpenResult {
    std::unique_ptr<Connection> connection;
    Failure failure = Failure::None;
    std::string reason;
};

OpenResult Fail(Failure failure, std::string reason) {
    OpenResult r;
    r.failure = failure;
    r.reason = std::move(reason);
    return r;
}

OpenResult FailCode(int rc) { return Fail(Classify(rc), sqlite3_errstr(rc & 0xff)); }

bool Exists(const fs::path& p);
void ResetStatement(sqlite3_stmt* stmt);

// Runs a statement without parameters; `firstText` receives column 0 of its first row.
int Exec(sqlite3* db, const char* sql, std::string* firstText = nullptr) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return rc;
    bool first = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (first && firstText) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            *firstText = text ? reinterpret_cast<const char*>(text) : "";
        }
        first = false;
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int QueryInt(sqlite3* db, const char* sql, int* out) {
    std::string text;
    int rc = Exec(db, sql, &text);
    if (rc == SQLITE_OK) *out = std::atoi(text.c_str());
    return rc;
}

// The checks that need no write: the file reads as a whole, is a store of ours (or empty), and is
// of a format this version knows. `version` gets its format (0: empty, no store yet).
OpenResult Validate(sqlite3* db, int& version) {
    // The first read of the file: garbage and truncated databases show up here.
    std::string check;
    int rc = Exec(db, "PRAGMA quick_check", &check);
    if (rc != SQLITE_OK) return FailCode(rc);
    if (check != "ok") return FailCode(SQLITE_CORRUPT);
    if ((rc = QueryInt(db, "PRAGMA user_version", &version)) != SQLITE_OK) return FailCode(rc);
    if (version > kFormatVersion)
        return Fail(Failure::Unavailable, "written by a newer version (format " + std::to_string(version) + ")");
    if (version == 0) {
        int tables = 0;
        if ((rc = QueryInt(db, "SELECT count(*) FROM sqlite_schema", &tables)) != SQLITE_OK) return FailCode(rc);
        if (tables != 0) return Fail(Failure::Damaged, "not a preference store");
    } else {
        rc = Exec(db, "SELECT key, type, value FROM prefs LIMIT 0");
        if (rc == SQLITE_ERROR) return Fail(Failure::Damaged, "not a preference store");
        if (rc != SQLITE_OK) return FailCode(rc);
    }
    return {};
}

OpenResult TryOpen(const std::string& path) {
    auto conn = std::make_unique<Connection>();
    conn->isFile = path != kMemoryPath;
    int rc = sqlite3_open_v2(path.c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) return FailCode(rc);
    sqlite3* db = conn->db;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    // Nothing is written to a file before it is known to be ours: a damaged file is kept as it was.
    int version = 0;
    if (OpenResult checked = Validate(db, version); checked.failure != Failure::None) return checked;
    // A file we may read but not write opens read-only without complaint (Open checks first, so
    // this is the rare case the check did not foresee).
    if (sqlite3_db_readonly(db, "main") == 1) return FailCode(SQLITE_READONLY);

    if (conn->isFile) {
        // WAL keeps a write free of disk syncs; where WAL is refused, every commit syncs instead.
        std::string mode;
        if ((rc = Exec(db, "PRAGMA journal_mode=WAL", &mode)) != SQLITE_OK) return FailCode(rc);
        rc = Exec(db, mode == "wal" ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
        if (rc != SQLITE_OK) return FailCode(rc);
    }

    if (version == 0) {
        const std::string create =
            "BEGIN IMMEDIATE;"
            "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value);"
            "PRAGMA user_version=" + std::to_string(kFormatVersion) + ";"
            "COMMIT;";
        rc = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            Exec(db, "ROLLBACK");
            return FailCode(rc);
        }
    }

    struct { sqlite3_stmt** stmt; const char* sql; } statements[] = {
        {&conn->get, "SELECT type, value FROM prefs WHERE key = ?1"},
        {&conn->put, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)"},
        {&conn->remove, "DELETE FROM prefs WHERE key = ?1"},
        {&conn->clear, "DELETE FROM prefs"},
    };
    for (auto& s : statements) {
        rc = sqlite3_prepare_v3(db, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.stmt, nullptr);
        if (rc != SQLITE_OK) return FailCode(rc);
    }
    OpenResult r;
    r.connection = std::move(conn);
    return r;
}

// "file:" URI of a path: everything but unreserved characters and '/' percent-encoded, so that
// '?', '#' and '%' in a directory name stay part of the name.
std::string FileUri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char ch : path) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            uri.push_back(static_cast<char>(ch));
        } else {
            uri.push_back('%');
            uri.push_back(hex[ch >> 4]);
            uri.push_back(hex[ch & 15]);
        }
    }
    return uri;
}

// The store at `path` read without writing anything, copied into a fresh in-memory store. With no
// log beside it the file holds every value, and it is read as immutable, which creates nothing
// next to it (a read-only connection in WAL mode would leave a "-wal" and a "-shm" behind); with a
// log it is read through the log.
OpenResult ReadOnlySnapshot(const std::string& path) {
    const std::string uri = FileUri(path) + (Exists(path + "-wal") ? "?mode=ro" : "?immutable=1");
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close_v2)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) return FailCode(rc);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    int version = 0;
    if (OpenResult checked = Validate(raw, version); checked.failure != Failure::None) return checked;

    OpenResult memory = TryOpen(kMemoryPath);
    if (!memory.connection || version == 0) return memory;
    sqlite3_stmt* rows = nullptr;
    if ((rc = sqlite3_prepare_v2(raw, "SELECT key, type, value FROM prefs", -1, &rows, nullptr)) != SQLITE_OK)
        return FailCode(rc);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> rowsOwner(rows, sqlite3_finalize);
    sqlite3_stmt* put = memory.connection->put;
    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        for (int column = 0; column < 3; ++column) sqlite3_bind_value(put, column + 1, sqlite3_column_value(rows, column));
        const int putRc = sqlite3_step(put);
        ResetStatement(put);
        if (putRc != SQLITE_DONE) return FailCode(putRc);
    }
    if (rc != SQLITE_DONE) return FailCode(rc);
    return memory;
}

// Why an existing store cannot be written (its file or its directory is read-only), or "" when it
// can. Checked before SQLite opens it: opened for writing, a read-only store would come up
// read-only and leave a log and a shared-memory file beside it.
std::string NotWritableReason(const std::string& path) {
    if (g_readOnlyForTesting) return sqlite3_errstr(SQLITE_READONLY);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    std::string parent = fs::path(path).parent_path().string();
    if (parent.empty()) parent = ".";
    if (::access(parent.c_str(), W_OK) != 0) return std::strerror(errno);
    return {};
}

std::string UtcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%SZ", &tm);
    return buf;
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A name next to `path` that is not taken yet.
std::string AsidePath(const std::string& path) {
    std::string base = path + ".corrupt-" + UtcStamp();
    std::string candidate = base;
    for (int n = 2; Exists(candidate) || Exists(candidate + "-wal"); ++n) candidate = base + "-" + std::to_string(n);
    return candidate;
}

// The damaged file's write-ahead log and rollback journal belong to it: left behind, SQLite would
// replay them into the fresh store.
void MoveCompanions(const std::string& path, const std::string& aside) {
    std::error_code ec;
    for (const char* suffix : {"-wal", "-journal"})
        if (Exists(path + suffix)) fs::rename(path + suffix, aside + suffix, ec);
    fs::remove(path + "-shm", ec);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Binds ?1 to the key; SQLite keeps a pointer to it until the statement is reset.
void BindKey(sqlite3_stmt* stmt, const std::string& key) {
    sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void ResetStatement(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

class Store {
public:
    std::mutex mutex;

    // Lazily gives the in-memory store when no file store is open. Null only when SQLite cannot even
    // open a memory database; every call then answers its default.
    Connection* Get() {
        if (!connection_) connection_ = TryOpen(kMemoryPath).connection;
        return connection_.get();
    }
    void Install(std::unique_ptr<Connection> c, std::string path, bool readOnlyCopy = false) {
        Changed();
        connection_ = std::move(c);
        path_ = std::move(path);
        readOnlyCopy_ = readOnlyCopy;
    }
    void Reset() {
        Changed();
        connection_.reset();
        path_.clear();
        readOnlyCopy_ = false;
    }
    // The session runs on a copy of a store that could not be written: its changes are not kept.
    bool readOnlyCopy() const { return readOnlyCopy_; }
    const std::string& path() const { return path_; }
    void Changed() { generation_.fetch_add(1, std::memory_order_relaxed); }
    unsigned long long generation() const { return generation_.load(std::memory_order_relaxed); }
    std::string Where() const { return path_.empty() ? std::string("memory") : Quoted(path_); }

private:
    std::unique_ptr<Connection> connection_;
    std::string path_;
    bool readOnlyCopy_ = false;
    std::atomic<unsigned long long> generation_{1};
};

Store& TheStore() {
    static Store store;
    return store;
}

// Runs a bound write statement; answers the log line to write when it failed.
template <class What>
std::string RunWrite(Store& store, sqlite3_stmt* stmt, What&& what) {
    store.Changed();
    int rc = sqlite3_step(stmt);
    std::string error;
    if (rc != SQLITE_DONE)
        error = "[PlayerPrefs] Could not " + what() + " in " + store.Where() + ": " + sqlite3_errmsg(sqlite3_db_handle(stmt));
    ResetStatement(stmt);
    return error;
}

void LogIfAny(const std::string& line) {
    if (!line.empty()) Debug::LogError(line);
}

// Looks the key up and calls `read(stmt)` (type in column 0, value in column 1) when it exists.
template <class Fn>
void Lookup(const std::string& key, Fn&& read) {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    Connection* c = store.Get();
    if (!c) return;
    BindKey(c->get, key);
    if (sqlite3_step(c->get) == SQLITE_ROW) read(c->get);
    ResetStatement(c->get);
}

template <class Bind>
void Put(const std::string& key, int type, Bind&& bindValue) {
    Store& store = TheStore();
    std::string error;
    {
        std::lock_guard lock(store.mutex);
        Connection* c = store.Get();
        if (!c) return;
        BindKey(c->put, key);
        sqlite3_bind_int(c->put, 2, type);
        bindValue(c->put);
        error = RunWrite(store, c->put, [&] { return "store " + Quoted(key); });
    }
    LogIfAny(error);
}

}  // namespace

// ---------------------------------------------------------------- store

bool PlayerPrefs::Open(const std::string& path) {
    Store& store = TheStore();
    std::string line, warning;
    bool usingFile = false;
    {
        std::lock_guard lock(store.mutex);
        store.Reset();
        std::error_code ec;
        fs::path parent = fs::path(path).parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);

        const std::string notWritable = NotWritableReason(path);
        OpenResult first = notWritable.empty() ? TryOpen(path) : Fail(Failure::NotWritable, notWritable);
        // Not writable is not damaged: the store is read as it is. Only a file that cannot be read
        // even so, or fails its checks, is moved aside.
        OpenResult copy;
        if (!first.connection && first.failure != Failure::Unavailable && Exists(path))
            copy = fs::is_directory(path, ec) ? Fail(Failure::Damaged, first.reason) : ReadOnlySnapshot(path);
        if (first.connection) {
            store.Install(std::move(first.connection), path);
            usingFile = true;
        } else if (copy.connection) {
            store.Install(std::move(copy.connection), "", true);
            warning = "[PlayerPrefs] Preference store " + Quoted(path) + " cannot be written (" + first.reason +
                      "); its preferences are read as they are and changes are kept in memory for this session";
        } else if (first.failure != Failure::Unavailable && copy.failure != Failure::Unavailable && Exists(path)) {
            // The read-only read tells what is wrong with the file itself.
            if (!copy.reason.empty()) first.reason = copy.reason;
            std::string aside = AsidePath(path);
            fs::rename(path, aside, ec);
            if (ec) {
                line = "[PlayerPrefs] Preference store " + Quoted(path) + " is unusable (" + first.reason +
                       ") and could not be moved to " + Quoted(aside) + " (" + ec.message() +
                       "); preferences are kept in memory for this session";
            } else {
                MoveCompanions(path, aside);
                OpenResult fresh = TryOpen(path);
                if (fresh.connection) {
                    store.Install(std::move(fresh.connection), path);
                    usingFile = true;
                    line = "[PlayerPrefs] Preference store " + Quoted(path) + " is unusable (" + first.reason +
                           "); moved it to " + Quoted(aside) + " and created a new store";
                } else {
                    line = "[PlayerPrefs] Preference store " + Quoted(path) + " is unusable (" + first.reason +
                           "); moved it to " + Quoted(aside) + ", but a new store could not be created (" +
                           fresh.reason + "); preferences are kept in memory for this session";
                }
            }
        } else {
            const std::string& reason = first.failure == Failure::Unavailable || copy.reason.empty() ? first.reason
                                                                                                      : copy.reason;
            line = "[PlayerPrefs] Preference store " + Quoted(path) + " could not be opened (" + reason +
                   "); preferences are kept in memory for this session";
        }
    }
    if (!warning.empty()) Debug::LogWarning(warning);
    LogIfAny(line);
    return usingFile;
}

void PlayerPrefs::Close() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    store.Reset();
}

std::string PlayerPrefs::StorePath() {
    Store& store = TheStore();
    std::lock_guard lock(store.mutex);
    return store.path();
}

bool PlayerPrefs::Save() {
    Store& store = TheStore();
    std::string error;
    {
        std::lock_guard lock(store.mutex);
        // The changes of a session on a copy of an unwritable store cannot be kept; Open said so.
        if (store.readOnlyCopy()) return false;
        Connection* c = store.Get();
        if (!c || !c->isFile) return true;
        // Syncs the log, copies it into the database file and syncs that. Without WAL it does nothing:
        // every commit has already been synced.
        int rc = sqlite3_wal_checkpoint_v2(c->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        if (rc != SQLITE_OK) error = "[PlayerPrefs] Could not save " + store.Where() + ": " + sqlite3_errmsg(c->db);
    }
    LogIfAny(error);
    return error.empty();
}

unsigned long long PlayerPrefs::Generation() { return TheStore().generation(); }

void PlayerPrefs::SetReadOnlyForTesting(bool readOnly) { g_readOnlyForTesting = readOnly; }

// ---------------------------------------------------------------- values

void PlayerPrefs::SetInt(const std::string& key, int value) {
    Put(key, kTypeInt, [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 3, value); });
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue) {
    int result = defaultValue;
    Lookup(key, [&](sqlite3_stmt* s) {
        if (sqlite3_column_int(s, 0) == kTypeInt) result = sqlite3_column_int(s, 1);
    });
    return result;
}

void PlayerPrefs::SetFloat(const std::string& key, float value) {
    // SQLite stores a NaN as NULL; a NULL float reads back as NaN.
    Put(key, kTypeFloat, [&](sqlite3_stmt* s) {
        if (std::isnan(value)) sqlite3_bind_null(s, 3);
        else sqlite3_bind_double(s, 3, value);
    });
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue) {
    float result = defaultValue;
    Lookup(key, [&](sqlite3_stmt* s) {
        if (sqlite3_column_int(s, 0) != kTypeFloat) return;
        result = sqlite3_column_type(s, 1) == SQLITE_NULL ? std::numeric_limits<float>::quiet_NaN()
                                                          : static_cast<float>(sqlite3_column_double(s, 1));
    });
    return result;
}

void PlayerPrefs::SetString(const std::string& key, const std::string& value) {
    Put(key, kTypeString, [&](sqlite3_stmt* s) {
        sqlite3_bind_text64(s, 3, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    });
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    std::string result = defaultValue;
    Lookup(key, [&](sqlite3_stmt* s) {
        if (sqlite3_column_int(s, 0) != kTypeString) return;
        const auto* text = static_cast<const char*>(sqlite3_column_blob(s, 1));
        result.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, 1)));
    });
    return result;
}

bool PlayerPrefs::HasKey(const std::string& key) {
    bool found = false;
    Lookup(key, [&](sqlite3_stmt*) { found = true; });
    return found;
}

void PlayerPrefs::DeleteKey(const std::string& key) {
    Store& store = TheStore();
    std::string error;
    {
        std::lock_guard lock(store.mutex);
        Connection* c = store.Get();
        if (!c) return;
        BindKey(c->remove, key);
        error = RunWrite(store, c->remove, [&] { return "delete " + Quoted(key); });
    }
    LogIfAny(error);
}

void PlayerPrefs::DeleteAll() {
    Store& store = TheStore();
    std::string error;
    {
        std::lock_guard lock(store.mutex);
        Connection* c = store.Get();
        if (!c) return;
        error = RunWrite(store, c->clear, [] { return std::string("delete every preference"); });
    }
    LogIfAny(error);
}

}  // namespace engine
