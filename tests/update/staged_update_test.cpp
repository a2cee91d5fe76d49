// Staged updates: the journal of the switch read back and refused when damaged, the recovery of a
// killed switch at the next start, and a whole staged update whose failure leaves every file in
// force as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "update/staged_update.h"
#include "update_fixture.h"

namespace updatetest {
namespace {

namespace fs = std::filesystem;
using engine::LogType;
using ResUpdate::StagedJournal;
using ResUpdate::StagedUpdate;
using Recovery = ResUpdate::StagedUpdate::Recovery;

// Three moves, one of them into a nested folder, and one deletion. The recovery test for a killed
// switch lays out files under these same names, so a change here has to be made there too.
StagedJournal Sample() {
    StagedJournal j;
    j.version = "1.0.1";
    j.moves = {"lz4/a.resbk", "lz4/deep/b.resbk", "notes/c.txt"};
    j.deletes = {"lz4/old.resbk"};
    return j;
}

TEST(StagedJournalTest, ReadsBackWhatItWrites) {
    std::string text, error;
    ASSERT_TRUE(StagedUpdate::Format(Sample(), text, error)) << error;
    // Compared as exact text because this is the format on disk: header, version, moves, then
    // deletions, then an end line. The end line counts moves and deletions only, 3 + 1 = 4, not
    // the version line.
    EXPECT_EQ(text,
              "kvbshell staged update 1\nversion 1.0.1\nmove lz4/a.resbk\nmove lz4/deep/b.resbk\nmove notes/c.txt\n"
              "delete lz4/old.resbk\nend 4\n");
    auto back = StagedUpdate::Parse(text, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->version, "1.0.1");
    EXPECT_EQ(back->moves, Sample().moves);
    EXPECT_EQ(back->deletes, Sample().deletes);
    // A name that would break a line or leave the directory is not written.
    for (const char* bad : {"a\nmove b", "../x", "/etc/passwd", ""}) {
        // Starts from a fresh sample each time, so the one bad name is the only possible cause of
        // the refusal. Written out, the first of them would read back as two moves.
        StagedJournal j = Sample();
        j.moves.push_back(bad);
        EXPECT_FALSE(StagedUpdate::Format(j, text, error)) << bad;
    }
}

TEST(StagedJournalTest, DamagedJournalsAreRefusedWithTheReason) {
    std::string good, error;
    ASSERT_TRUE(StagedUpdate::Format(Sample(), good, error));
    struct Row {
        const char* what;
        std::string text;
        // Only a part of the message; it is searched for anywhere in the error text.
        const char* reason;
    };
    // The end line is what reveals a clean cut: a journal that stops just before it still consists
    // of whole, valid lines. Its count has to be written plainly as well, so "end 01" is refused
    // although there is one entry. In the "no version" row a move stands where the version line
    // belongs.
    const Row rows[] = {
        {"empty", "", "the journal is empty"},
        {"cut in the middle", good.substr(0, good.size() / 2), "cut off"},
        {"cut before the end line", good.substr(0, good.find("end ")), "no end line"},
        {"other header", "kvbshell staged update 2\n" + good.substr(good.find('\n') + 1), "not a staged-update journal"},
        {"count does not match", good.substr(0, good.find("end ")) + "end 9\n", "the end line counts 9 entries, the journal holds 4"},
        {"line after the end", good + "move x\n", "follows the end line"},
        {"climbing name", "kvbshell staged update 1\nversion 1\nmove ../../etc/x\nend 1\n", "unsafe name"},
        {"reserved name", "kvbshell staged update 1\nversion 1\nmove version.txt\nend 1\n", "unsafe name"},
        {"unknown line", "kvbshell staged update 1\nversion 1\nrename a b\nend 1\n", "is not understood"},
        {"no version", "kvbshell staged update 1\nmove a\nend 1\n", "is not understood"},
        {"a move after the deletions", "kvbshell staged update 1\nversion 1\ndelete a\nmove b\nend 2\n", "a move after the deletions"},
        {"a verb alone", "kvbshell staged update 1\nversion 1\nmove\nend 1\n", "is not understood"},
        {"count with a leading zero", "kvbshell staged update 1\nversion 1\nmove a\nend 01\n", "the end line counts 01"},
        {"control character in the version", "kvbshell staged update 1\nversion 1\x01\nend 0\n", "control character"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The string is shared by all rows; a reason left over from the row before could otherwise
        // satisfy the check.
        error.clear();
        EXPECT_FALSE(StagedUpdate::Parse(row.text, error));
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
}

// Gives each test its own data directory and the means to lay out files in it the way an
// interrupted update would leave them.
class StagedRecoveryTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above root. The
    // closing slash is needed because file names are appended directly.
    std::string root = dir.str() + "/Android/";
    // Creates the parent folders first, as an ofstream does not make them. The stream is a
    // temporary, so the file is closed when the statement ends and Recover can read it at once.
    void Put(const std::string& name, const std::string& bytes) {
        fs::create_directories(fs::path(root + name).parent_path());
        std::ofstream(root + name, std::ios::binary) << bytes;
    }
    // The "(none)" result keeps a missing file apart from an empty one.
    std::string Get(const std::string& name) { return fs::exists(root + name) ? testsupport::ReadFile(root + name) : "(none)"; }
    // The journal lies inside the staging folder, so removing that folder removes the journal too.
    void Journal(const std::string& text) { Put(".staging/journal", text); }
};

TEST_F(StagedRecoveryTest, AKilledSwitchIsFinishedAtTheNextStart) {
    // Killed after the journal and the first move: one file in force already, two still staged.
    Put("lz4/a.resbk", "A new");
    // No staged copy of lz4/a.resbk is put here, because its move is already done. Recovery has to
    // accept the file in force in its place and not report it as missing.
    Put(".staging/lz4/deep/b.resbk", "B new");
    Put(".staging/notes/c.txt", "C new");
    Put("lz4/deep/b.resbk", "B old");
    Put("lz4/old.resbk", "retired");
    std::string text, error;
    ASSERT_TRUE(StagedUpdate::Format(Sample(), text, error));
    Journal(text);
    std::string message;
    EXPECT_EQ(StagedUpdate::Recover(root, true, message), Recovery::Finished);
    // The numbers are those of the journal, not of the work that was left: three moves, although
    // one was made before the kill.
    EXPECT_EQ(message, "staged update 1.0.1 finished: 3 files moved in, 1 deleted");
    EXPECT_EQ(Get("lz4/a.resbk"), "A new");
    EXPECT_EQ(Get("lz4/deep/b.resbk"), "B new");
    EXPECT_EQ(Get("notes/c.txt"), "C new");
    EXPECT_EQ(Get("lz4/old.resbk"), "(none)");
    EXPECT_FALSE(fs::exists(root + ".staging"));
    // Nothing left: the next start has nothing to do.
    EXPECT_EQ(StagedUpdate::Recover(root, true, message), Recovery::None);
}

TEST_F(StagedRecoveryTest, BadStagingLeftoversNeverTouchTheFilesInForce) {
    struct Row {
        const char* what;
        std::string journal;  // empty: no journal
        // Decides the first two rows, which have the same leftovers and no journal: false removes
        // the staging folder, true keeps it for the update to continue. A damaged journal costs
        // the folder even when this is true.
        bool keepStaging;
        Recovery expect;
        const char* message;
        bool stagingRemains;
    };
    std::string good, error;
    ASSERT_TRUE(StagedUpdate::Format(Sample(), good, error));
    // The first 40 characters of the good journal are the header (25), the version line (14) and
    // the first letter of a move. The garbage row passes its length, 7, because the text contains
    // zero bytes.
    const Row rows[] = {
        {"half the files staged, no journal, another version now", "", false, Recovery::Discarded,
         "staging folder of an unfinished update removed; the files in force are kept", false},
        {"half the files staged, no journal, the same version continues", "", true, Recovery::None, "", true},
        {"damaged journal", good.substr(0, 40), true, Recovery::Damaged, "is damaged", false},
        {"journal of garbage", std::string("\x7f\x45\x4c\x46\0\0\n", 7), true, Recovery::Damaged, "not a staged-update journal", false},
        // Committed, but a staged file is neither in the folder nor in force: the switch cannot
        // finish, the journal stays for the next try, the update fails visibly.
        {"journal naming a missing file", "kvbshell staged update 1\nversion 1.0.1\nmove lz4/missing.resbk\nend 1\n", true,
         Recovery::Failed, "staged file missing: \"lz4/missing.resbk\"", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // All rows share one fixture, so what the row before left behind has to go before the same
        // files are laid out again.
        fs::remove_all(root);
        Put("lz4/a.resbk", "A in force");
        Put("lz4/old.resbk", "old in force");
        Put(".staging/lz4/a.resbk", "A staged");
        Put(".staging/lz4/deep/b.resbk.tmp", "half of B");
        if (!row.journal.empty()) Journal(row.journal);
        std::string message;
        EXPECT_EQ(StagedUpdate::Recover(root, row.keepStaging, message), row.expect);
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
        EXPECT_EQ(Get("lz4/a.resbk"), "A in force");
        EXPECT_EQ(Get("lz4/old.resbk"), "old in force");
        EXPECT_EQ(fs::exists(root + ".staging"), row.stagingRemains);
    }
}

TEST_F(StagedRecoveryTest, AJournalNeverMovesOrDeletesThroughALinkOutOfTheDirectory) {
    testsupport::TempDir outside;
    const std::string victim = outside.Write("victim.resbk", "precious");
    // Creating the link needs its parent folder, and Put has not run yet to make one.
    fs::create_directories(root);
    // The name link/victim.resbk has no ".." and no leading slash, so nothing in its text gives it
    // away; only the file system shows that it leads out of root.
    fs::create_directory_symlink(outside.path(), root + "link");
    Put(".staging/link/victim.resbk", "planted");
    Journal("kvbshell staged update 1\nversion 1\nmove link/victim.resbk\nend 1\n");
    std::string message;
    EXPECT_EQ(StagedUpdate::Recover(root, true, message), Recovery::Failed);
    EXPECT_NE(message.find("leads outside the data directory"), std::string::npos) << message;
    // Replaces the journal with a deletion through the same link. Unlike the move, this ends as
    // Finished, yet the file outside has to be left as it was.
    Journal("kvbshell staged update 1\nversion 1\ndelete link/victim.resbk\nend 1\n");
    EXPECT_EQ(StagedUpdate::Recover(root, true, message), Recovery::Finished);
    EXPECT_EQ(testsupport::ReadFile(victim), "precious");
}

// A whole staged update in the shell's own update manager: a failed one changes nothing in force
// (the in-place update leaves the new release's files behind), the next attempt of the same
// version fetches only what is missing and switches everything in at once.
class StagedFlowTest : public UpdateTest {};

TEST_F(StagedFlowTest, AFailedStagedUpdateLeavesTheFilesInForceAndTheNextAttemptSwitchesIn) {
    Release old;
    old.version = "1.0.0";
    old.files = TenFiles(1);
    Release next;
    next.files = TenFiles(2);
    // With the ten files above this makes the 11 moves in the log message further down; the
    // retired bundle is the 1 deletion.
    next.files["lz4/only101.resbk"] = "only in 1.0.1";
    Publish(next);
    kvbdev::FaultOptions faults;
    // One file that cannot be fetched has to be enough to fail the whole update.
    faults.statusByPath["/Android/lz4/f9.resbk"] = 404;
    auto& failing = Serve(faults);
    packageMembers = ",\"stagedUpdate\":\"1\"";
    InitPackage("1.0.0");
    for (const auto& [name, bytes] : old.files) Write(Data(name), bytes);
    Write(Data("lz4/retired.resbk"), "a bundle 1.0.1 no longer lists");
    // Taken once everything is in place and before the update begins, so it is the state that the
    // failed attempt has to preserve.
    auto inForce = DataBundles();
    UseResUrl(failing.url());
    Begin("1.0.0");
    RunToFinish();
    ASSERT_EQ(seen.back().state, State::UpdateResourcesFailed);
    // Nothing in force changed, the leftover included; the good downloads wait in the staging folder.
    auto after = DataBundles();
    // Drops the staged entries, which the snapshot does not have. Here erase returns the entry
    // after the removed one, so the iterator is advanced by hand only when an entry is kept.
    for (auto it = after.begin(); it != after.end();)
        it = it->first.starts_with(".staging/") ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, inForce);
    EXPECT_TRUE(fs::exists(Data(".staging/lz4/f1.resbk")));
    // Without a journal the staged files are not committed, and a recovery at the next start would
    // not move them in.
    EXPECT_FALSE(fs::exists(Data(".staging/journal")));

    // A second server without the fault. Its list of requests holds only those of the second
    // attempt, which the count at the end depends on.
    auto& fixed = Serve();
    UseResUrl(fixed.url());
    // Messages of the failed attempt must not satisfy the checks below.
    log->Clear();
    // Starts from 1.0.0 again, as the failed attempt left that release in force.
    Begin("1.0.0");
    RunToFinish();
    EXPECT_EQ(seen.back().state, State::Success);
    EXPECT_EQ(seen.back().version, "1.0.1");
    EXPECT_TRUE(log->Contains("files already staged and checked"));
    EXPECT_TRUE(log->Contains("[ResUpdate] staged update 1.0.1 switched in: 11 files moved in, 1 deleted"));
    // Compares the whole set, so a retired bundle left behind would fail here just as a missing
    // new file would.
    EXPECT_EQ(DataBundles(), Prints(next.files));
    EXPECT_FALSE(fs::exists(Data(".staging")));
    EXPECT_FALSE(fs::exists(Data("update.unfinished")));
    // Only the file that failed was fetched again.
    int fetched = 0;
    // The prefix leaves out lz4/only101.resbk and requests outside that folder, so just the
    // numbered bundles are counted.
    for (const auto& target : fixed.targets())
        if (target.starts_with("/Android/lz4/f")) ++fetched;
    EXPECT_EQ(fetched, 1);
}

}  // namespace
}  // namespace updatetest
