/*
 * Exercises the PlayerPrefs key-value store through its static calls, against real SQLite files in
 * a temporary directory made anew for each test. The fixture closes a store that is still open,
 * records log messages in `lines` and supplies a `store` path; tests write, close and reopen to
 * see what reached the disk. Two parameterized suites describe ways to damage a store or to block
 * writing to it as data, apply one to the file, then check the log text, the file's bytes and the
 * answers that follow. The open store is process-wide state, so tests depend on the fixture
 * closing it at both ends. Log output is part of what is tested: healthy runs expect no line,
 * troubled ones expect exact counts.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/logger.h"
#include "engine/prefs/player_prefs.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact for before/after comparisons. A file that cannot be opened
// reads as an empty string, so permissions have to be in place before calling this.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole content; an empty `bytes` leaves a zero-length file, which the empty-file
// test uses.
void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A real store holding `count` keys with values long enough to span many pages.
void MakeStore(const fs::path& p, int count) {
    // A failing ASSERT returns from the enclosing function only, so this helper must return void
    // and its caller carries on after a failure.
    ASSERT_TRUE(PlayerPrefs::Open(p.string()));
    // The letter follows the index: key0 is 200 times 'a', key2 is 200 times 'c', and key26 starts
    // again at 'a'. The read-only suite relies on this for key2.
    for (int i = 0; i < count; ++i) PlayerPrefs::SetString("key" + std::to_string(i), std::string(200, 'a' + i % 26));
    // Closed before returning, so callers cut, lock away or read a file that the store no longer
    // holds open.
    PlayerPrefs::Close();
}

// Runs SQL on the file through a connection of its own, as another program would.
void RawExec(const fs::path& p, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // EXPECT rather than ASSERT: after a failing statement the message is still freed and the
    // connection still closed. `err` stays null on success, which sqlite3_free accepts.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

struct LogLine {
    LogType type;
    std::string text;
};

class PlayerPrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store is shared by the whole process, so each test starts from the closed state,
        // where the in-memory store is in use.
        PlayerPrefs::Close();
        fs::path base = fs::temp_directory_path() / "kvb-prefs-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable buffer; afterwards `tmpl`
        // holds the real directory name.
        std::string tmpl = base.string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        store = dir / "prefs.sqlite";
        ConsoleLogSink::SetQuiet(true);
        // The listener captures `this`, so it must be disconnected before the fixture goes away.
        // The lock covers a message logged from a thread other than the test's own.
        connection = Debug::logger().AddListener([this](const std::string& text, const std::string&, LogType type) {
            std::lock_guard lock(logMutex);
            lines.push_back({type, text});
        });
    }
    void TearDown() override {
        // Disconnecting comes first, so nothing logged by the Close below reaches the fixture.
        connection.Disconnect();
        ConsoleLogSink::SetQuiet(false);
        PlayerPrefs::Close();
        std::error_code ec;
        // An assertion that fails midway skips a test's own undo step and can leave the directory
        // or a file without rights. The directory gets its rights back first, because listing it
        // and deleting from it depend on them.
        fs::permissions(dir, fs::perms::owner_all, ec);
        for (auto& e : fs::recursive_directory_iterator(dir, ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }

    std::vector<LogLine> Lines() {
        // Hands out a copy made under the lock, so a test can index into it while further messages
        // arrive.
        std::lock_guard lock(logMutex);
        return lines;
    }

    // Every entry of the test directory whose name starts with "prefs.sqlite.corrupt-".
    std::vector<fs::path> AsideFiles() const {
        // Names containing "-wal" are passed over, so a store moved together with its write-ahead
        // log still counts once. Directory iteration has no specified order, so callers cannot
        // tell from the position which file was moved first.
        std::vector<fs::path> found;
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind("prefs.sqlite.corrupt-", 0) == 0 &&
                e.path().filename().string().find("-wal") == std::string::npos)
                found.push_back(e.path());
        return found;
    }

    fs::path dir;
    // Only a path: SetUp creates the directory but not this file, so the first Open has to create
    // it.
    fs::path store;
    std::mutex logMutex;
    std::vector<LogLine> lines;
    // Declared last and therefore destroyed first, ahead of the `lines` and `logMutex` its
    // listener uses.
    LogConnection connection;
};

// ---------------------------------------------------------------- values

struct Value {
    // Says which of `i`, `f` and `s` counts; the builders below leave the other two zero or empty.
    enum Kind { Int, Float, String } kind;
    int i = 0;
    float f = 0;
    std::string s;
};

Value I(int v) { return {Value::Int, v, 0, {}}; }
Value F(float v) { return {Value::Float, 0, v, {}}; }
Value S(std::string v) { return {Value::String, 0, 0, std::move(v)}; }

void SetValue(const std::string& key, const Value& v) {
    switch (v.kind) {
        case Value::Int: PlayerPrefs::SetInt(key, v.i); break;
        case Value::Float: PlayerPrefs::SetFloat(key, v.f); break;
        case Value::String: PlayerPrefs::SetString(key, v.s); break;
    }
}

// The fallbacks 12345 and "default" occur in none of the tested values, so a missing key or a
// value stored under another type shows up as a mismatch.
void ExpectValue(const std::string& key, const Value& v) {
    SCOPED_TRACE("key " + key);
    switch (v.kind) {
        case Value::Int: EXPECT_EQ(PlayerPrefs::GetInt(key, 12345), v.i); break;
        case Value::Float: {
            float got = PlayerPrefs::GetFloat(key, 12345.0f);
            // NaN compares unequal to itself, so it needs its own check; the fallback 12345 is not
            // NaN and would fail it.
            if (std::isnan(v.f)) {
                EXPECT_TRUE(std::isnan(got)) << got;
            } else {
                EXPECT_EQ(got, v.f);
                // -0.0f == 0.0f is true, so a lost minus sign is visible only through the sign
                // bit.
                EXPECT_EQ(std::signbit(got), std::signbit(v.f));
            }
            break;
        }
        case Value::String: EXPECT_EQ(PlayerPrefs::GetString(key, "default"), v.s); break;
    }
}

const std::vector<std::pair<std::string, Value>>& RoundTripCases() {
    // The cases sit at the edges of each type: integer limits, negative zero, a denormal,
    // infinity, NaN, bytes that are not valid UTF-8. Strings with odd bytes carry an explicit
    // length, because "a\0b\0" built from the bare literal would stop at the first NUL and test
    // only "a".
    static const std::vector<std::pair<std::string, Value>> cases = {
        {"int.zero", I(0)},
        {"int.negative", I(-1)},
        {"int.max", I(INT_MAX)},
        {"int.min", I(INT_MIN)},
        {"float.half", F(0.5f)},
        {"float.negzero", F(-0.0f)},
        {"float.max", F(FLT_MAX)},
        {"float.denormal", F(std::numeric_limits<float>::denorm_min())},
        {"float.pi", F(3.14159265f)},
        {"float.inf", F(-std::numeric_limits<float>::infinity())},
        {"float.nan", F(std::numeric_limits<float>::quiet_NaN())},
        {"string.empty", S("")},
        {"string.utf8", S("简体中文 Tiếng Việt")},
        {"string.nul", S(std::string("a\0b\0", 4))},
        {"string.binary", S(std::string("\xff\xfe\x80", 3))},
        {"string.long", S(std::string(300000, 'x'))},
        {"SDKVersionCode", I(-1)},
        {"APP_IsAgreeUser", I(1)},
        {"language", I(2)},
    };
    return cases;
}

TEST_F(PlayerPrefsTest, ValuesRoundTripInMemoryAndThroughTheFile) {
    // Never opened: the in-memory store.
    EXPECT_EQ(PlayerPrefs::StorePath(), "");
    // All keys are written before the first is read back, so a write that disturbed another key
    // would be noticed.
    for (auto& [key, v] : RoundTripCases()) SetValue(key, v);
    for (auto& [key, v] : RoundTripCases()) ExpectValue(key, v);
    PlayerPrefs::Close();
    EXPECT_FALSE(PlayerPrefs::HasKey("int.zero")) << "a closed memory store starts empty";

    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_EQ(PlayerPrefs::StorePath(), store.string());
    for (auto& [key, v] : RoundTripCases()) SetValue(key, v);
    for (auto& [key, v] : RoundTripCases()) ExpectValue(key, v);
    PlayerPrefs::Close();
    // Close ended the earlier session, so the values checked next must come from the file.
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    for (auto& [key, v] : RoundTripCases()) ExpectValue(key, v);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(PlayerPrefsTest, MissingKeysAnswerTheirDefaults) {
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_FALSE(PlayerPrefs::HasKey("nothing"));
    // Calls with one argument check the built-in defaults 0, 0.0f and ""; calls with two check
    // that the caller's own default comes back.
    EXPECT_EQ(PlayerPrefs::GetInt("nothing"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("SDKVersionCode", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetFloat("nothing"), 0.0f);
    EXPECT_EQ(PlayerPrefs::GetFloat("nothing", 0.75f), 0.75f);
    EXPECT_EQ(PlayerPrefs::GetString("nothing"), "");
    EXPECT_EQ(PlayerPrefs::GetString("nothing", "zh"), "zh");
}

// A value keeps its type: reading it as another type answers the default; setting another type
// replaces both.
TEST_F(PlayerPrefsTest, ReadsOfAnotherTypeAnswerTheDefault) {
    struct Case { const char* name; Value stored; };
    const Case cases[] = {{"int", I(5)}, {"float", F(5.0f)}, {"string", S("5")}};
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same key is reused for the three types, so the second and third pass also replace a
        // value of a different type.
        SetValue("k", c.stored);
        EXPECT_TRUE(PlayerPrefs::HasKey("k"));
        // Only the foreign types are asked here. With the int 5 stored, GetFloat answers -7.5
        // rather than 5.0, and GetString answers "dflt" rather than "5".
        if (c.stored.kind != Value::Int) {
            EXPECT_EQ(PlayerPrefs::GetInt("k", -7), -7);
        }
        if (c.stored.kind != Value::Float) {
            EXPECT_EQ(PlayerPrefs::GetFloat("k", -7.5f), -7.5f);
        }
        if (c.stored.kind != Value::String) {
            EXPECT_EQ(PlayerPrefs::GetString("k", "dflt"), "dflt");
        }
        // Read once more in its own type, to show that the mistyped reads left the value alone.
        ExpectValue("k", c.stored);
    }
}

TEST_F(PlayerPrefsTest, DeleteKeyAndDeleteAllPersist) {
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::SetFloat("b", 2.5f);
    PlayerPrefs::SetString("c", "three");
    PlayerPrefs::DeleteKey("b");
    // Deleting a key that does not exist must leave the other keys as they are.
    PlayerPrefs::DeleteKey("never-set");
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    EXPECT_EQ(PlayerPrefs::GetFloat("b", 9.0f), 9.0f);
    PlayerPrefs::Close();

    // The reopened store shows whether the deletion reached the file and not just the running
    // session.
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_TRUE(PlayerPrefs::HasKey("a"));
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
    EXPECT_EQ(PlayerPrefs::GetString("c"), "three");
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    PlayerPrefs::Close();

    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_FALSE(PlayerPrefs::HasKey("c"));
    PlayerPrefs::SetInt("a", 4);  // the store still takes writes after DeleteAll
    EXPECT_EQ(PlayerPrefs::GetInt("a"), 4);
}

// A cached reader (the consent check of every frame) trusts the generation: every change moves it,
// reads never do.
TEST_F(PlayerPrefsTest, GenerationMovesWithEveryChangeAndNotWithReads) {
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::SetInt("k", 1);
    struct Case {
        const char* name;
        // A plain function pointer takes only lambdas without captures, so the store path is
        // passed in as an argument.
        void (*op)(const std::string& path);
        bool changes;
    };
    // The order matters, as each case works on what the one before left: "s" is set before
    // DeleteKey removes it, and Close comes before the Open that brings the file back. Writing the
    // same value again still counts as a change.
    const Case cases[] = {
        {"GetInt", [](const std::string&) { (void)PlayerPrefs::GetInt("k"); }, false},
        {"GetString", [](const std::string&) { (void)PlayerPrefs::GetString("k"); }, false},
        {"HasKey", [](const std::string&) { (void)PlayerPrefs::HasKey("k"); }, false},
        {"SetInt to the same value", [](const std::string&) { PlayerPrefs::SetInt("k", 1); }, true},
        {"SetFloat", [](const std::string&) { PlayerPrefs::SetFloat("f", 1.5f); }, true},
        {"SetString", [](const std::string&) { PlayerPrefs::SetString("s", "x"); }, true},
        {"DeleteKey", [](const std::string&) { PlayerPrefs::DeleteKey("s"); }, true},
        {"DeleteAll", [](const std::string&) { PlayerPrefs::DeleteAll(); }, true},
        {"Close", [](const std::string&) { PlayerPrefs::Close(); }, true},
        {"Open", [](const std::string& path) { PlayerPrefs::Open(path); }, true},
    };
    for (const Case& c : cases) {
        const auto before = PlayerPrefs::Generation();
        c.op(store.string());
        // Only a difference is asked for; by how much the generation moves is left open.
        EXPECT_EQ(PlayerPrefs::Generation() != before, c.changes) << c.name;
    }
}

// Keys come from scripts: SQL text in them must stay plain data.
TEST_F(PlayerPrefsTest, KeysWithQuotesAndSqlAreJustKeys) {
    // "%" and "_" are the wildcards of SQL LIKE and "?1" is a parameter placeholder. The length 10
    // covers "nul", the NUL byte and "inside" (3 + 1 + 6).
    const std::vector<std::string> keys = {
        "'; DROP TABLE prefs; --",
        "Robert'); DELETE FROM prefs; --",
        "\"quoted\" key",
        "' OR '1'='1",
        "%",
        "_",
        "?1",
        "",
        std::string("nul\0inside", 10),
        "DevHud.CornerX",
    };
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::SetInt("survivor", 42);
    // Each key gets a number of its own, "%" at index 4 getting 104 and "_" 105, so two keys
    // treated as one would give a wrong number on reading.
    for (size_t i = 0; i < keys.size(); ++i) PlayerPrefs::SetInt(keys[i], static_cast<int>(i) + 100);
    PlayerPrefs::Close();
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_EQ(PlayerPrefs::GetInt("survivor"), 42);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(PlayerPrefs::GetInt(keys[i], -1), static_cast<int>(i) + 100) << keys[i];
    EXPECT_FALSE(PlayerPrefs::HasKey("nul")) << "the key is all its bytes";
    EXPECT_FALSE(PlayerPrefs::HasKey("x")) << "no pattern matching";
    // Taken as a pattern, "%" would match the remaining keys too; "survivor" and "_" must outlive
    // this call.
    PlayerPrefs::DeleteKey("%");
    EXPECT_EQ(PlayerPrefs::GetInt("survivor"), 42);
    EXPECT_FALSE(PlayerPrefs::HasKey("%"));
    EXPECT_TRUE(PlayerPrefs::HasKey("_"));
}

// Each write goes through at once: a process killed before Close (and even before Save) loses
// nothing it wrote.
TEST_F(PlayerPrefsTest, KilledProcessLosesNothingWritten) {
    // The fixture has closed the store, so no SQLite connection is carried across the fork, which
    // SQLite does not allow; the child opens its own.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, so it never runs the fixture's TearDown, which would
        // delete the directory the parent still needs. Code 3 means the open failed, code 4 that
        // the kill did not end the process.
        if (!PlayerPrefs::Open(store.string())) _exit(3);
        PlayerPrefs::SetInt("saved", 1);
        PlayerPrefs::Save();
        PlayerPrefs::SetString("unsaved", "still here");
        // SIGKILL cannot be caught, so neither Close nor exit handlers run. "unsaved" was written
        // after the last Save and survives only if the write itself already reached the file or
        // its log.
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);

    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_EQ(PlayerPrefs::GetInt("saved"), 1);
    EXPECT_EQ(PlayerPrefs::GetString("unsaved"), "still here");
    EXPECT_TRUE(Lines().empty());
}

TEST_F(PlayerPrefsTest, SaveFoldsTheLogIntoTheFile) {
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::SetInt("a", 7);
    EXPECT_TRUE(PlayerPrefs::Save());
    // After Save the database file alone holds the value: a copy without the log reads it.
    fs::path copy = dir / "copy.sqlite";
    // Only the main file is copied, while the store is still open; a value still sitting in the
    // "-wal" file would be missing from the copy.
    fs::copy_file(store, copy);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // Reads the table directly, so this test depends on the name `prefs` and its columns `key` and
    // `value`.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = 'a'", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 7);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    EXPECT_TRUE(PlayerPrefs::Save()) << "the memory store and a repeated save succeed too";
}

TEST_F(PlayerPrefsTest, OpenCreatesMissingParentDirectoriesAndTakesAnEmptyFile) {
    fs::path nested = dir / "a" / "b" / "prefs.sqlite";
    EXPECT_TRUE(PlayerPrefs::Open(nested.string()));
    PlayerPrefs::SetInt("x", 1);
    PlayerPrefs::Close();
    EXPECT_TRUE(fs::exists(nested));

    WriteAll(store, "");  // a zero-length file is an empty database, not a damaged one
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::SetInt("x", 2);
    EXPECT_EQ(PlayerPrefs::GetInt("x"), 2);
    EXPECT_TRUE(AsideFiles().empty());
    EXPECT_TRUE(Lines().empty());
}

// Worker code may read while the main thread writes.
TEST_F(PlayerPrefsTest, ConcurrentReadsSeeWholeValues) {
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    // Written before the reader starts, so a -1 seen by the reader can only mean that an existing
    // key went missing.
    PlayerPrefs::SetInt("n", 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> ordered{true};
    std::thread reader([&] {
        int last = 0;
        while (!stop) {
            int now = PlayerPrefs::GetInt("n", -1);
            // The writer only counts up, so a smaller number than the last one is wrong: after 7,
            // both 6 and the missing-key answer -1 clear the flag. The flag is checked on the main
            // thread after the join.
            if (now < last) ordered = false;
            last = now;
        }
    });
    for (int i = 1; i <= 500; ++i) PlayerPrefs::SetInt("n", i);
    // The reader loops until this is set, so it has to come before the join.
    stop = true;
    reader.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(PlayerPrefs::GetInt("n"), 500);
}

// ---------------------------------------------------------------- damaged stores

struct Damage {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // characters allowed in a test name.
    const char* name;
    const char* reason;  // in the log line
    // Damages the store at `path` and answers the bytes the moved-aside file must keep; nothing when
    // this machine cannot produce the damage.
    std::function<std::optional<std::string>(const fs::path& path)> make;
    // Set when a directory stands in the store's place; the test then checks the kind of the moved
    // entry and ignores the returned bytes.
    bool isDirectory = false;
};

class DamagedStoreTest : public PlayerPrefsTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStoreTest, IsMovedAsideAndReplacedByAFreshStore) {
    const Damage& d = GetParam();
    std::optional<std::string> before = d.make(store);
    // Only an absent optional skips the test; an empty string, as the directory case returns, is
    // still a result.
    if (!before) GTEST_SKIP() << "this damage cannot be made here (running as root?)";

    // Open answers true here, since a fresh, writable store is in use after the move.
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));

    auto aside = AsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    auto logged = Lines();
    // Some damages first build a healthy store through MakeStore; that must log nothing, or the
    // count would be above one.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].type, LogType::Error);
    EXPECT_EQ(logged[0].text, "[PlayerPrefs] Preference store \"" + store.string() + "\" is unusable (" + d.reason +
                                  "); moved it to \"" + aside[0].string() + "\" and created a new store");
    if (d.isDirectory) {
        EXPECT_TRUE(fs::is_directory(aside[0]));
    } else {
        // The moved file may still have the empty permissions of the "Unreadable" case, and
        // ReadAll would then return an empty string.
        fs::permissions(aside[0], fs::perms::owner_read);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing kilobytes of binary data.
        EXPECT_TRUE(ReadAll(aside[0]) == *before) << "the damaged file is kept as it was";
    }

    // "key0" is among the keys MakeStore writes; its absence shows that the new store starts
    // empty.
    EXPECT_FALSE(PlayerPrefs::HasKey("key0"));
    PlayerPrefs::SetInt("after", 5);
    PlayerPrefs::Close();
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    EXPECT_EQ(PlayerPrefs::GetInt("after"), 5);
    EXPECT_EQ(Lines().size(), 1u) << "the fresh store opens without complaint";
}

std::optional<std::string> Garbage(const fs::path& p) {
    std::string bytes;
    // A fixed pattern, the same on each run: 7, 138, then 269 & 0xff = 13. An SQLite file begins
    // with the text "SQLite format 3", so the first byte already rules it out.
    for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    WriteAll(p, bytes);
    return bytes;
}

std::optional<std::string> Truncate(const fs::path& p, uintmax_t size) {
    // Reads after cutting, so the result is the damaged file as Open will find it and not the
    // original store.
    fs::resize_file(p, size);
    return ReadAll(p);
}

const Damage kDamages[] = {
    {"Garbage", "file is not a database", Garbage},
    {"TruncatedDatabase", "database disk image is malformed",
     [](const fs::path& p) {
         MakeStore(p, 200);
         // The start of the file survives with a valid header, but pages the database refers to
         // are gone.
         return Truncate(p, fs::file_size(p) / 2);
     }},
    {"TruncatedHeader", "database disk image is malformed",
     [](const fs::path& p) {
         MakeStore(p, 3);
         // An SQLite header is 100 bytes long, so at 60 the opening text is intact while the
         // header itself is incomplete.
         return Truncate(p, 60);
     }},
    {"DirectoryInItsPlace", "unable to open database file",
     [](const fs::path& p) {
         fs::create_directory(p);
         WriteAll(p / "inside.txt", "x");
         return std::string();
     },
     true},
    {"ForeignDatabase", "not a preference store",
     [](const fs::path& p) {
         // A sound SQLite database without a `prefs` table: being readable is not enough to be
         // accepted.
         RawExec(p, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('a', 1);");
         return ReadAll(p);
     }},
    {"ForeignPrefsTable", "not a preference store",
     [](const fs::path& p) {
         // The table name and format number 1 fit, but the columns do not, so those two alone must
         // not pass for a preference store.
         RawExec(p, "CREATE TABLE prefs(name TEXT); PRAGMA user_version=1;");
         return ReadAll(p);
     }},
    {"Unreadable", "unable to open database file",
     [](const fs::path& p) {
         MakeStore(p, 3);
         // Read while the permissions still allow it; after the next line there would be nothing
         // to compare with.
         std::string bytes = ReadAll(p);
         fs::permissions(p, fs::perms::none);
         if (std::ifstream(p).is_open()) return std::optional<std::string>();  // root reads anything
         // Both returns name the optional type because a lambda's deduced return types must agree.
         return std::optional<std::string>(bytes);
     }},
};

INSTANTIATE_TEST_SUITE_P(Damages, DamagedStoreTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- stores that cannot be written

// A healthy store that only cannot be written is no damage: it is read as it is, the session keeps
// its changes in memory, one warning says so, and nothing is moved, replaced or left beside it.
// Root writes any file, so besides the permission cases (skipped as root) the store is also opened
// read-only through the test switch, which takes SQLite down the same read-only path.
struct NotWritable {
    const char* name;
    // Makes the store at `path` not writable; false when this machine cannot (root).
    std::function<bool(const fs::path& path)> make;
    // Also called when `make` answers false, since `make` may already have changed the permissions
    // by then.
    std::function<void(const fs::path& path)> undo;
};

// Append mode tries for write access without cutting an existing file. If the file is missing and
// the directory is writable, the attempt creates it, as happens with "probe" when running as root.
bool CannotAppend(const fs::path& p) { return !std::ofstream(p, std::ios::app).is_open(); }

const NotWritable kNotWritable[] = {
    {"ForcedReadOnly", [](const fs::path&) { PlayerPrefs::SetReadOnlyForTesting(true); return true; },
     [](const fs::path&) { PlayerPrefs::SetReadOnlyForTesting(false); }},
    {"ReadOnlyFile",
     [](const fs::path& p) {
         fs::permissions(p, fs::perms::owner_read);
         return CannotAppend(p);
     },
     [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write); }},
    {"ReadOnlyDirectory",
     [](const fs::path& p) {
         // Without write permission on the directory no file can be created in it, such as a
         // "-wal" beside the store, although the store file keeps its own write permission.
         fs::permissions(p.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         return CannotAppend(p.parent_path() / "probe");
     },
     [](const fs::path& p) { fs::permissions(p.parent_path(), fs::perms::owner_all); }},
};

class NotWritableStoreTest : public PlayerPrefsTest, public ::testing::WithParamInterface<NotWritable> {
protected:
    void TearDown() override {
        // A failed assertion skips the case's undo, and the switch would stay on for later tests
        // in the same process.
        PlayerPrefs::SetReadOnlyForTesting(false);
        PlayerPrefsTest::TearDown();
    }
};

TEST_P(NotWritableStoreTest, IsReadAsItIsAndChangesStayInMemory) {
    const NotWritable& w = GetParam();
    MakeStore(store, 3);
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::SetInt("kept", 7);
    PlayerPrefs::SetFloat("volume", 0.25f);
    PlayerPrefs::Close();
    // Taken after Close and before the store is made unwritable, as the reference for the
    // untouched check at the end.
    const std::string before = ReadAll(store);
    if (!w.make(store)) {
        w.undo(store);
        GTEST_SKIP() << "cannot make the store unwritable here (running as root?)";
    }
    // Counting starts over here, so the single line expected next belongs to the open that cannot
    // write.
    lines.clear();

    // False means that changes will not reach the disk, not that the preferences are missing: the
    // reads below still find the stored values.
    EXPECT_FALSE(PlayerPrefs::Open(store.string()));
    auto logged = Lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].type, LogType::Warning);
    // The reason in parentheses depends on how writing was blocked, so only the text before and
    // after it is compared.
    const std::string head = "[PlayerPrefs] Preference store \"" + store.string() + "\" cannot be written (";
    const std::string tail = "); its preferences are read as they are and changes are kept in memory for this session";
    EXPECT_EQ(logged[0].text.rfind(head, 0), 0u) << logged[0].text;
    EXPECT_TRUE(logged[0].text.ends_with(tail)) << logged[0].text;
    EXPECT_EQ(PlayerPrefs::StorePath(), "");

    EXPECT_EQ(PlayerPrefs::GetInt("kept"), 7);
    EXPECT_EQ(PlayerPrefs::GetFloat("volume"), 0.25f);
    EXPECT_EQ(PlayerPrefs::GetString("key2"), std::string(200, 'c'));
    // The new value and the deletion must be visible in this session while the file still holds 7
    // and "key0".
    PlayerPrefs::SetInt("kept", 8);
    PlayerPrefs::DeleteKey("key0");
    EXPECT_EQ(PlayerPrefs::GetInt("kept"), 8);
    EXPECT_FALSE(PlayerPrefs::HasKey("key0"));
    EXPECT_FALSE(PlayerPrefs::Save()) << "the changes of this session are not on disk";
    PlayerPrefs::Close();
    EXPECT_EQ(Lines().size(), 1u);

    EXPECT_TRUE(AsideFiles().empty());
    EXPECT_FALSE(fs::exists(store.string() + "-wal"));
    EXPECT_FALSE(fs::exists(store.string() + "-shm"));
    EXPECT_TRUE(ReadAll(store) == before) << "the store is not touched";

    w.undo(store);
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    // 7 rather than 8, and "key0" is back: the session's changes ended with its Close.
    EXPECT_EQ(PlayerPrefs::GetInt("kept"), 7);
    EXPECT_TRUE(PlayerPrefs::HasKey("key0"));
    EXPECT_EQ(Lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, NotWritableStoreTest, ::testing::ValuesIn(kNotWritable),
                         [](const ::testing::TestParamInfo<NotWritable>& info) { return std::string(info.param.name); });

// Damage is still damage when the store cannot be written: a garbage file read through the
// read-only switch is moved aside as before.
TEST_F(PlayerPrefsTest, DamagedStoreOpenedReadOnlyIsStillMovedAside) {
    WriteAll(store, std::string(4096, '\x5a'));
    PlayerPrefs::SetReadOnlyForTesting(true);
    const bool opened = PlayerPrefs::Open(store.string());
    // Switched off before the assertions. This test uses the plain fixture, whose TearDown does
    // not reset the switch, so a fatal failure would otherwise leave it on for later tests.
    PlayerPrefs::SetReadOnlyForTesting(false);
    EXPECT_EQ(AsideFiles().size(), 1u);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].text.find("is unusable (file is not a database)"), std::string::npos) << Lines()[0].text;
    (void)opened;
}

TEST_F(PlayerPrefsTest, RepeatedDamageKeepsEveryMovedAsideFile) {
    Garbage(store);
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    PlayerPrefs::Close();
    WriteAll(store, "second damage, within the same second");
    ASSERT_TRUE(PlayerPrefs::Open(store.string()));
    // Had the second file been given the name of the first, one of them would be gone and only one
    // entry would be found.
    auto aside = AsideFiles();
    ASSERT_EQ(aside.size(), 2u);
    std::vector<std::string> contents = {ReadAll(aside[0]), ReadAll(aside[1])};
    // The listing order is unspecified, so the test asks only that the two contents differ.
    EXPECT_TRUE(contents[0] != contents[1]);
    EXPECT_EQ(Lines().size(), 2u);
}

// A store that is only locked by someone else, or written by a newer version, is not damaged: it
// stays where it is, untouched, and the session runs from memory.
TEST_F(PlayerPrefsTest, BusyOrNewerStoreIsLeftAlone) {
    struct Case { const char* name; const char* reason; std::function<void(sqlite3*)> hold; };
    const Case cases[] = {
        {"locked", "database is locked",
         [](sqlite3* db) {
             // The update changes no value but makes the connection a writer, and the open
             // transaction holds its lock until the ROLLBACK further down.
             ASSERT_EQ(sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE prefs SET value = value;",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
         }},
        {"newer", "written by a newer version (format 2)",
         [](sqlite3* db) { ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new file, so what the previous one did to the format number or
        // the lock cannot carry over.
        fs::remove(store);
        ASSERT_TRUE(PlayerPrefs::Open(store.string()));
        PlayerPrefs::SetInt("kept", 1);
        PlayerPrefs::Close();
        lines.clear();

        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(store.c_str(), &other), SQLITE_OK);
        c.hold(other);

        EXPECT_FALSE(PlayerPrefs::Open(store.string()));
        auto logged = Lines();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].type, LogType::Error);
        EXPECT_EQ(logged[0].text, "[PlayerPrefs] Preference store \"" + store.string() + "\" could not be opened (" +
                                      c.reason + "); preferences are kept in memory for this session");
        EXPECT_TRUE(AsideFiles().empty());
        EXPECT_EQ(PlayerPrefs::StorePath(), "");
        // Unlike a store that merely cannot be written, this one is not read at all, so its stored
        // key is absent from the session.
        EXPECT_FALSE(PlayerPrefs::HasKey("kept"));
        PlayerPrefs::SetInt("session", 2);  // the memory store works
        EXPECT_EQ(PlayerPrefs::GetInt("session"), 2);

        // One cleanup serves both cases: ROLLBACK frees the locked store and has no transaction to
        // end in the other, where resetting the format number to 1 makes the store readable again.
        // The results are ignored for that reason.
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(other, "PRAGMA user_version=1", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        ASSERT_TRUE(PlayerPrefs::Open(store.string()));
        EXPECT_EQ(PlayerPrefs::GetInt("kept"), 1);
        // "session" was set while the memory store was in use and must not turn up in the file.
        EXPECT_FALSE(PlayerPrefs::HasKey("session"));
        // Closed so that the next pass can remove the file without a connection still holding it.
        PlayerPrefs::Close();
    }
}

}  // namespace
