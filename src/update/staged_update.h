#pragma once
// Staged updates: the files of a release are downloaded and checked in "<data>/Android/.staging/",
// then switched in at once. The switch is journaled (format in docs/staged-update.md):
//
//   1. every file of the update is in the staging folder, checked (size, CRC, SHA-256 with a
//      release key);
//   2. the journal ".staging/journal" is written atomically: the version, each file to move in,
//      each cached file to delete. Writing it is the commit point;
//   3. the files are moved in (one rename each), the deletions done, the journal and the folder
//      removed; version.txt is written after that, by the receiver of Success.
//
// A run killed before step 2 leaves the files in force as they were (the staging folder is
// reused or removed by the next update); killed during step 3, the next start finds the journal
// and finishes the switch (each step can be done again). A journal that cannot be read is
// reported, the staging folder is removed, nothing in force is touched, and the update compares
// everything again (the unfinished-update marker is still there).
//
// Thread rule: main thread (the update's); no state of its own, every call names its root.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ResUpdate {

struct StagedJournal {
    std::string version;
    std::vector<std::string> moves;    // names below the root, staged in ".staging/<name>"
    std::vector<std::string> deletes;  // names below the root to remove at the switch
};

class StagedUpdate {
public:
    static inline const std::string kDir = ".staging/";
    static inline const std::string kJournal = "journal";
    static constexpr std::string_view kHeader = "kvbshell staged update 1";

    // "<root>.staging/"
    static std::string Dir(const std::string& root) { return root + kDir; }

    // The journal's text; false (with the reason) for a name that cannot be written in it.
    static bool Format(const StagedJournal& journal, std::string& text, std::string& error);
    // Absent, with the reason, for anything that is not a whole journal of this format.
    static std::optional<StagedJournal> Parse(std::string_view text, std::string& error);

    // Steps 2 and 3 above. False (with the reason) when the journal cannot be written (nothing
    // changed then) or a step of the switch fails (the journal stays for the next start).
    static bool Switch(const std::string& root, const StagedJournal& journal, std::string& error);

    enum class Recovery {
        None,       // no journal, no staging folder to remove
        Finished,   // a committed switch was completed
        Damaged,    // the journal could not be read: staging removed, files in force untouched
        Failed,     // a step of the committed switch failed again (journal kept)
        Discarded,  // a staging folder without a journal was removed
    };
    // At the start of an update: finishes a committed switch; removes a staging folder without a
    // journal unless `keepStaging`. `message` says what was done (empty for None).
    static Recovery Recover(const std::string& root, bool keepStaging, std::string& message);

    // Removes the staging folder; false (with the reason) when it stays.
    static bool RemoveDir(const std::string& root, std::string& error);

private:
    static bool Apply(const std::string& root, const StagedJournal& journal, std::string& error);
};

}  // namespace ResUpdate
