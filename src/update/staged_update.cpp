/*
 * Writes the journal of a staged update, reads it back and carries out the file moves and
 * deletions it lists. Switch runs Format, stores the text and calls Apply; Recover takes the
 * stored text through Parse into the same Apply. Apply may therefore meet a half-finished switch
 * and must accept steps that are already done. Nothing is held in memory between calls: the
 * journal and the staging folder are the whole state, so the journal has to be on disk before the
 * first move and removed after the last deletion.
 */
#include "update/staged_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/io/file_io.h"
#include "res/path/path_helper.h"
#include "update/resource_file.h"

namespace fs = std::filesystem;

namespace ResUpdate {

namespace {

// The size limit Recover passes to ReadFile: 512 << 20 is 536,870,912 bytes. A journal that
// ReadFile reports an error for is handled as damaged.
constexpr size_t kMaxJournalBytes = 512u << 20;

// The journal holds one entry per line, so a line break inside a name would turn into a second
// entry. Spaces may stay, because Parse splits a line at its first space only.
bool Writable(std::string_view name) {
    // Unsigned matters: where char is signed, the bytes of a UTF-8 name would be negative, fall
    // below 0x20 and be refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string Errno() { return std::strerror(errno); }

// Whether a plain file (or anything but a directory) is at the path, links not followed.
bool Present(const std::string& path) {
    struct stat st {};
    // Any lstat failure counts as absent, while a link counts as present even when its target is
    // gone.
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// On false, text may already hold part of a journal and must not be used. Version "1.2" with moves
// a and b and deletion c gives the header, "version 1.2", "move a", "move b", "delete c" and "end
// 3".
bool StagedUpdate::Format(const StagedJournal& journal, std::string& text, std::string& error) {
    if (!Writable(journal.version)) {
        error = "the version holds a control character";
        return false;
    }
    text.clear();
    text.append(kHeader).append("\n");
    text.append("version ").append(journal.version).append("\n");
    auto add = [&](const char* verb, const std::vector<std::string>& names) {
        for (const auto& n : names) {
            if (!ResMgr::PathHelper::IsSafeKey(n) || !Writable(n)) {
                error = std::string("cannot journal the name ") + ResourceFiles::QuoteName(n);
                return false;
            }
            text.append(verb).append(" ").append(n).append("\n");
        }
        return true;
    };
    if (!add("move", journal.moves) || !add("delete", journal.deletes)) return false;
    text.append("end ").append(std::to_string(journal.moves.size() + journal.deletes.size())).append("\n");
    return true;
}

// Accepts only the exact layout Format writes; the first deviation rejects the whole journal, so
// Apply never runs on part of a list.
std::optional<StagedJournal> StagedUpdate::Parse(std::string_view text, std::string& error) {
    StagedJournal j;
    size_t lineNo = 0;
    bool haveVersion = false, ended = false;
    size_t entries = 0;
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        // Without this check, "end 12" cut to "end 1" could pass for a complete line. The message
        // uses lineNo + 1 because this line has not been counted yet.
        if (nl == std::string_view::npos) {
            error = "line " + std::to_string(lineNo + 1) + " is cut off (no line end)";
            return std::nullopt;
        }
        const std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        ++lineNo;
        if (ended) {
            error = "line " + std::to_string(lineNo) + " follows the end line";
            return std::nullopt;
        }
        if (lineNo == 1) {
            if (line != kHeader) {
                error = "not a staged-update journal (first line is not \"" + std::string(kHeader) + "\")";
                return std::nullopt;
            }
            continue;
        }
        // Split at the first space only: "move a b.txt" yields the verb "move" and the name "a
        // b.txt".
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) {
            error = "line " + std::to_string(lineNo) + " is not understood: " + ResourceFiles::QuoteName(line);
            return std::nullopt;
        }
        const std::string_view verb = line.substr(0, space);
        const std::string_view rest = line.substr(space + 1);
        if (verb == "version" && !haveVersion && lineNo == 2) {
            if (!Writable(rest)) {
                error = "line 2: the version holds a control character";
                return std::nullopt;
            }
            j.version = std::string(rest);
            haveVersion = true;
        } else if ((verb == "move" || verb == "delete") && haveVersion) {
            if (!ResMgr::PathHelper::IsSafeKey(rest) || !Writable(rest) || ResourceFiles::IsReservedName(rest)) {
                error = "line " + std::to_string(lineNo) + ": unsafe name " + ResourceFiles::QuoteName(rest);
                return std::nullopt;
            }
            // Moves first, then deletions: the order the switch does them in.
            if (verb == "move" && !j.deletes.empty()) {
                error = "line " + std::to_string(lineNo) + ": a move after the deletions";
                return std::nullopt;
            }
            (verb == "move" ? j.moves : j.deletes).emplace_back(rest);
            ++entries;
        } else if (verb == "end" && haveVersion) {
            size_t count = 0;
            const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
            // from_chars reads "03" as 3, so the number is also turned back into text and
            // compared; only the spelling Format produces passes.
            if (ec != std::errc() || ptr != rest.data() + rest.size() || count != entries || std::to_string(count) != rest) {
                error = "the end line counts " + std::string(rest) + " entries, the journal holds " + std::to_string(entries);
                return std::nullopt;
            }
            ended = true;
        } else {
            error = "line " + std::to_string(lineNo) + " is not understood: " + ResourceFiles::QuoteName(line);
            return std::nullopt;
        }
    }
    if (!ended) {
        error = lineNo == 0 ? "the journal is empty" : "the journal has no end line (cut off)";
        return std::nullopt;
    }
    return j;
}

// Call this only once every file named in the moves is staged. Format comes first, so an unusable
// name is refused before anything is written.
bool StagedUpdate::Switch(const std::string& root, const StagedJournal& journal, std::string& error) {
    std::string text;
    if (!Format(journal, text, error)) return false;
    // The commit point: from here on the next start finishes the switch.
    if (!engine::io::WriteFileAtomic(Dir(root) + kJournal, text, error)) return false;
    return Apply(root, journal, error);
}

bool StagedUpdate::Apply(const std::string& root, const StagedJournal& journal, std::string& error) {
    const std::string staging = Dir(root);
    for (const auto& name : journal.moves) {
        // The name is checked again where it lands: a link out of the data directory on its way
        // is refused, not followed.
        const auto target = ResMgr::PathHelper::JoinChecked(root, name);
        if (!target) {
            error = "the name " + ResourceFiles::QuoteName(name) + " leads outside the data directory";
            return false;
        }
        const std::string source = staging + name;
        if (!Present(source)) {
            // Moved by an earlier attempt of this switch.
            if (Present(*target)) continue;
            error = "staged file missing: " + ResourceFiles::QuoteName(name);
            return false;
        }
        std::error_code ec;
        // The result in ec is not looked at: if the folder could not be made, the rename below
        // fails and reports it.
        fs::create_directories(fs::path(*target).parent_path(), ec);
        // rename replaces an existing target in one step, so a reader sees the old file or the new
        // one, never a partial one.
        if (::rename(source.c_str(), target->c_str()) != 0) {
            error = "cannot move " + ResourceFiles::QuoteName(name) + " in: " + Errno();
            return false;
        }
    }
    for (const auto& name : journal.deletes) {
        const auto target = ResMgr::PathHelper::JoinChecked(root, name);
        if (!target) continue;  // never deleted through a link out of the directory
        struct stat st {};
        // A name already deleted by an earlier attempt is passed over here, which keeps the
        // deletions repeatable.
        if (::lstat(target->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (::unlink(target->c_str()) != 0 && errno != ENOENT) {
            error = "cannot delete " + ResourceFiles::QuoteName(name) + ": " + Errno();
            return false;
        }
    }
    // Done: the journal goes first, so a kill now leaves at most an empty staging folder.
    if (::unlink((staging + kJournal).c_str()) != 0 && errno != ENOENT) {
        error = "cannot remove the journal: " + Errno();
        return false;
    }
    std::string ignored;
    // The switch is complete by now, so a folder that cannot be removed does not turn it into a
    // failure; without a journal, the next Recover treats it as leftover staging.
    RemoveDir(root, ignored);
    return true;
}

bool StagedUpdate::RemoveDir(const std::string& root, std::string& error) {
    std::error_code ec;
    const fs::path dir = Dir(root);
    // A link planted at the folder's name is removed itself, never what it points at.
    fs::remove_all(dir, ec);
    if (ec) {
        error = dir.string() + ": " + ec.message();
        return false;
    }
    return true;
}

StagedUpdate::Recovery StagedUpdate::Recover(const std::string& root, bool keepStaging, std::string& message) {
    message.clear();
    // With an empty root, Dir would give the relative path ".staging/", and the calls below would
    // act on the working directory.
    if (root.empty()) return Recovery::None;
    const std::string staging = Dir(root);
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0) return Recovery::None;
    if (!S_ISDIR(st.st_mode)) {
        std::string error;
        RemoveDir(root, error);
        message = "a file in place of the staging folder was removed";
        return Recovery::Discarded;
    }
    const std::string journalPath = staging + kJournal;
    // The journal is looked for before keepStaging is considered, so a committed switch is
    // finished whatever the caller asked for.
    if (::lstat(journalPath.c_str(), &st) == 0) {
        std::string error;
        std::optional<StagedJournal> journal;
        if (!S_ISREG(st.st_mode)) {
            error = "it is not a plain file";
        } else {
            auto read = engine::io::ReadFile(journalPath, kMaxJournalBytes);
            if (!read) error = read.error;
            else journal = Parse(read.data, error);
        }
        if (!journal) {
            std::string removeError;
            RemoveDir(root, removeError);
            message = "staged update journal " + journalPath + " is damaged (" + error +
                      "); the staging folder was removed and the files in force are kept";
            return Recovery::Damaged;
        }
        // On failure the staging folder stays too, since the files not yet moved exist only there
        // and a later Recover needs them.
        if (!Apply(root, *journal, error)) {
            message = "staged update " + journal->version + " could not be finished: " + error + " (the journal is kept)";
            return Recovery::Failed;
        }
        // The counts come from the journal, not from this run: with 3 moves listed and 2 done
        // earlier, the message still says 3.
        message = "staged update " + journal->version + " finished: " + std::to_string(journal->moves.size()) +
                  " files moved in, " + std::to_string(journal->deletes.size()) + " deleted";
        return Recovery::Finished;
    }
    if (keepStaging) return Recovery::None;
    std::string error;
    RemoveDir(root, error);
    message = "staging folder of an unfinished update removed; the files in force are kept";
    return Recovery::Discarded;
}

}  // namespace ResUpdate
