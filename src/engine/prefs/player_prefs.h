#pragma once
// Stored preferences: int, float and string values by key, kept in one SQLite file.
//
// Store: the runner calls Open("<writable data dir>/prefs.sqlite") once at start-up. Until a store is
// opened (and again after Close()) every call goes to a private in-memory store, so tests and tools
// work without a file; nothing written there survives the process.
//
// Types: each key holds one typed value. A read with another type answers its default, as the engine
// does (GetInt of a key stored by SetString gives the default); a Set of another type replaces the
// value and its type. Ints are 32-bit, floats 32-bit (NaN and infinities survive), strings are bytes.
//
// Durability: writes go through at once, each Set / DeleteKey / DeleteAll in its own short
// transaction, so the file always holds everything written and a crash of the process loses nothing,
// saved or not. The store runs in WAL mode with synchronous=NORMAL, which keeps each write free of
// disk syncs (a slider may write every frame); Save() checkpoints the log into the database and syncs
// it, so once Save() returns the values also survive a power loss or an OS crash.
//
// Damaged stores: a file that is not a usable store (garbage, a truncated database, a directory in its
// place, a file that cannot be read, a database of some other program) is renamed next to itself
// with a ".corrupt-<UTC timestamp>" suffix and a fresh store is created in its place; exactly one
// error line naming both paths goes to the engine log.
//
// Stores that cannot be written: a healthy store whose file or directory is read-only is no damage.
// It is read as it is (nothing is created beside it), the session keeps its changes in memory, and
// one warning says so; Save() then answers false. Nothing stored is lost: the next run on a
// writable store finds it unchanged.
//
// A store that is only busy (locked by another process), written by a newer version, or an I/O
// failure is never moved: the session then runs on an empty in-memory store, with one error line.
// No call ever throws.
//
// Keys are outside input (scripts choose them): they only ever reach SQLite as bound parameters.
//
// Thread rule: call from the main thread. Every member takes one process-wide lock anyway, because
// worker code may read a preference; no lock is held while logging.
#include <string>

namespace engine {

class PlayerPrefs {
public:
    // Opens (creating when missing) the store file at `path`, closing any open store first. Missing
    // parent directories are created. Returns true when the file store is in use; false when the
    // session fell back to memory (the reason is logged).
    static bool Open(const std::string& path);
    // Closes the file store (its write-ahead log is folded back into the file). Later calls use a
    // fresh in-memory store until the next Open.
    static void Close();
    // The path of the open file store; empty while the in-memory store is in use.
    static std::string StorePath();

    static void SetInt(const std::string& key, int value);
    static int GetInt(const std::string& key, int defaultValue = 0);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& defaultValue = "");

    static bool HasKey(const std::string& key);
    static void DeleteKey(const std::string& key);
    static void DeleteAll();
    // A number that changes with every Set, DeleteKey, DeleteAll, Open and Close: a reader that
    // caches a value reads it again only when this moved.
    static unsigned long long Generation();
    // Makes every write so far durable against power loss. Returns false (and logs) when it could not.
    static bool Save();

    // Tests only: Open opens the store read-only, as SQLite does by itself when the file or its
    // directory cannot be written (the tests run as root, who may write any file).
    static void SetReadOnlyForTesting(bool readOnly);
};

}  // namespace engine
