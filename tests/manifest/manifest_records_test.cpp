// The manifest record, its JSON form and the checks that keep outside names inside the data
// directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "res/path/path_helper.h"
#include "update/resource_file.h"
#include "update/resource_manifest.h"

namespace {

using nlohmann::json;
using ResUpdate::ResourceFile;
using ResUpdate::ResourceFileList;
using ResUpdate::ResourceFiles;
using ResUpdate::ResourceManifest;

// A default record prints every field with its zero or empty value, so the text form keeps the
// same four fields in the same order whether or not they were set.
TEST(ResourceFileRecord, ConstructorsAndText) {
    ResourceFile empty;
    EXPECT_EQ(empty.ToString(), "id:0,fileName:,crc:,size:0");
    // The two-argument constructor takes the name and the checksum text; id and size stay 0 until
    // set separately, which the next two checks pin down.
    ResourceFile named("lzma/luabytes.resbk", "891568578");
    EXPECT_EQ(named.id, 0);
    EXPECT_EQ(named.size, 0);
    named.id = 7;
    // Five billion does not fit in 32 bits (the unsigned limit is 4294967295), so this fails if
    // size or its printing is ever narrowed.
    named.size = 5000000000;
    EXPECT_EQ(named.ToString(), "id:7,fileName:lzma/luabytes.resbk,crc:891568578,size:5000000000");
}

TEST(ResourceFilesJson, RoundTripKeepsOrderAndFields) {
    ResourceFiles m;
    m.version = "1.2.3";
    // The names are deliberately out of alphabetical order, so a round trip that sorted them would
    // fail. The "-" checksum shows that crc travels as text and need not be a number.
    m.files = {ResourceFile("z.resbk", "1"), ResourceFile("a/b.resbk", "-")};
    m.files[0].id = 1;
    m.files[0].size = 10;
    m.files[1].id = 2;
    m.files[1].size = ResourceFiles::kMaxEntryBytes;  // the largest size an entry may give
    std::string error;
    // Going through dump and parse tests the real text form, including how large integers are
    // written and read back, and not just the in-memory JSON tree.
    auto back = ResourceFiles::FromJson(json::parse(m.ToJson().dump()), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->files, m.files);
    EXPECT_EQ(back->version, "1.2.3");

    // An entry needs just fileName and crc. A missing id or size reads as 0 and a missing version
    // as empty, so the result equals a record built by the two-argument constructor.
    auto minimal = ResourceFiles::FromJson(json::parse(R"({"files":[{"fileName":"x","crc":"5"}]})"), error);
    ASSERT_TRUE(minimal) << error;
    EXPECT_EQ(minimal->files[0], ResourceFile("x", "5"));
    EXPECT_EQ(minimal->version, "");
}

// Each text in the table is well-formed JSON, so parse succeeds and the refusal comes from
// FromJson. Messages count entries from 1, and the last case puts a good entry first to show that
// the number follows the bad one.
TEST(ResourceFilesJson, RefusesWhatIsNotAManifest) {
    struct Case {
        const char* text;
        const char* why;
    };
    // The numeric cases sit on type edges: 2147483648 is one above the largest signed 32-bit id,
    // and 18446744073709551615 is the largest unsigned 64-bit value, which would turn into -1 if
    // read as signed.
    const Case cases[] = {
        {R"([])", "not a JSON object"},
        {R"({})", "no \"files\" list"},
        {R"({"files":{}})", "no \"files\" list"},
        {R"({"files":[], "version": 3})", "\"version\" is not a string"},
        {R"({"files":[5]})", "entry 1 is not an object"},
        {R"({"files":[{"crc":"1"}]})", "entry 1 has no \"fileName\" text"},
        {R"({"files":[{"fileName":7,"crc":"1"}]})", "entry 1 has no \"fileName\" text"},
        {R"({"files":[{"fileName":"a"}]})", "entry 1 \"a\": \"crc\" is missing"},
        {R"({"files":[{"fileName":"a","crc":1}]})", "entry 1 \"a\": \"crc\" is missing"},
        {R"({"files":[{"fileName":"a","crc":"1","id":2147483648}]})", "\"id\" is not a 32-bit integer"},
        {R"({"files":[{"fileName":"a","crc":"1","id":1.5}]})", "\"id\" is not a 32-bit integer"},
        {R"({"files":[{"fileName":"a","crc":"1","size":-1}]})", "\"size\" is not a byte count"},
        {R"({"files":[{"fileName":"a","crc":"1","size":"9"}]})", "\"size\" is not a byte count"},
        // Past 1 TiB: no bundle is that large, and two entries of 2^62 once wrapped the total.
        {R"({"files":[{"fileName":"a","crc":"1","size":1099511627777}]})", "\"size\" is not a byte count"},
        {R"({"files":[{"fileName":"a","crc":"1","size":4611686018427387904}]})", "\"size\" is not a byte count"},
        {R"({"files":[{"fileName":"a","crc":"1"},{"fileName":"b","crc":"1","size":18446744073709551615}]})",
         "entry 2 \"b\": \"size\" is not a byte count"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy this
        // one.
        std::string error;
        EXPECT_FALSE(ResourceFiles::FromJson(json::parse(c.text), error)) << c.text;
        EXPECT_NE(error.find(c.why), std::string::npos) << c.text << " -> " << error;
    }
    std::string error;
    // The extra brace level makes "files" an array holding one object. With one level fewer it
    // would be the object itself, refused for having no list before the name's length mattered.
    // The name is one byte over the limit.
    json longName = {{"files", {{{"fileName", std::string(ResourceFiles::kMaxNameBytes + 1, 'n')}, {"crc", "1"}}}}};
    EXPECT_FALSE(ResourceFiles::FromJson(longName, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(ResourceFilesJson, EntryCountIsBounded) {
    json list = json::array();
    // The <= gives one entry more than the limit. The entries are nulls, which are invalid
    // themselves, so getting the count message rather than "entry 1 is not an object" proves that
    // the count is checked first.
    for (size_t i = 0; i <= ResourceFiles::kMaxEntries; ++i) list.push_back(nullptr);
    std::string error;
    EXPECT_FALSE(ResourceFiles::FromJson(json{{"files", std::move(list)}}, error));
    EXPECT_NE(error.find("more than 1000000"), std::string::npos) << error;
}

TEST(ResourceFilesNames, UnsafeOrRepeatedNamesAreRefusedByEntry) {
    struct Case {
        // A std::string rather than a char pointer, because one case has a zero byte inside: its
        // explicit length of 13 keeps the part after the zero, which a C string would cut to
        // "lz4/a".
        std::string name;
        const char* why;
    };
    const Case cases[] = {
        {"", "not a safe relative path"},
        {"/etc/passwd", "not a safe relative path"},
        {"../outside.resbk", "not a safe relative path"},
        {"lz4/../../outside.resbk", "not a safe relative path"},
        {"lz4\\a.resbk", "not a safe relative path"},
        {std::string("lz4/a\0b.resbk", 13), "not a safe relative path"},
        {"C:/windows/a.resbk", "not a safe relative path"},
        {"c:a.resbk", "not a safe relative path"},
        {"drive:/a.resbk", "not a safe relative path"},
        {"lz4//a.resbk", "not a safe relative path"},
        {"lz4/./a.resbk", "not a safe relative path"},
        {"lz4/", "not a safe relative path"},
        {"ok.resbk", "listed twice"},
        {"version.txt", "the shell's own file"},
        {"config.txt", "the shell's own file"},
        {"env_override.txt", "the shell's own file"},
        {"files.resbk", "the shell's own file"},
    };
    for (const auto& c : cases) {
        // The good entry comes first, so the error must name entry 2. It also makes the "ok.resbk"
        // case a duplicate; that name is acceptable by itself.
        std::vector<ResourceFile> files = {ResourceFile("ok.resbk", "1"), ResourceFile(c.name, "2")};
        std::string error;
        EXPECT_FALSE(ResourceFiles::CheckNames(files, error)) << c.name;
        EXPECT_NE(error.find("entry 2"), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    std::string error;
    // Names differing just in case count as distinct, and a colon is accepted once it is past the
    // first path segment.
    EXPECT_TRUE(ResourceFiles::CheckNames({ResourceFile("lz4/a.resbk", "1"), ResourceFile("LZ4/a.resbk", "1"),
                                           ResourceFile("lz4/a:b.resbk", "1")},
                                          error))
        << error;
}

TEST(ResourceFilesNames, ErrorTextCannotForgeLogLines) {
    std::string error;
    // The ".." segment gets the name refused, and the message quotes it. The line break must
    // appear there as a backslash and an n, since a raw one would start a new line in the log.
    EXPECT_FALSE(ResourceFiles::CheckNames({ResourceFile("a\n[ResUpdate] fake/../x", "1")}, error));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_NE(error.find("\\n"), std::string::npos) << error;
}

TEST(PathHelperDrivePrefix, FirstSegmentWithAColonIsRefused) {
    // The position of the colon decides: "C:/x" is refused, while "a/C:/x" passes because its
    // first segment is "a". "1:x" passes too, so a leading digit is not treated like a drive
    // letter.
    const std::pair<const char*, bool> cases[] = {
        {"C:", false},         {"C:x", false},     {"z:/x", false},       {"host:/x", false},
        {"a/C:/x", true},      {"lz4/a:b", true},  {"1:x", true},         {"lz4/a.resbk", true},
    };
    for (const auto& [key, safe] : cases) EXPECT_EQ(ResMgr::PathHelper::IsSafeKey(key), safe) << key;
}

// Take-the-first-match-and-remove, through the index: duplicates come out in list order, and
// what was not taken keeps its order.
TEST(ResourceFileListTake, FirstMatchIsRemovedDuplicatesInOrder) {
    // The three "a" entries differ in crc, which tells the checks below which one was taken.
    std::vector<ResourceFile> files = {ResourceFile("a", "1"), ResourceFile("b", "2"), ResourceFile("a", "3"),
                                       ResourceFile("c", "4"), ResourceFile("a", "5")};
    ResourceFileList list(files);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(ResourceManifest::GetResourceFile(&list, "a")->crc, "1");
    EXPECT_EQ(ResourceManifest::GetResourceFile(&list, "a")->crc, "3");
    EXPECT_FALSE(ResourceManifest::GetResourceFile(&list, "A"));  // exact, case-sensitive
    EXPECT_FALSE(ResourceManifest::GetResourceFile(&list, "missing"));
    EXPECT_EQ(ResourceManifest::GetResourceFile(&list, "c")->crc, "4");
    // Five entries less the three taken (1, 3 and 4); the two failed lookups removed nothing.
    EXPECT_EQ(list.size(), 2u);
    auto rest = list.Remaining();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].crc, "2");
    EXPECT_EQ(rest[1].crc, "5");
    // Remaining only reports what is left: the last "a" can still be taken after the call.
    EXPECT_EQ(ResourceManifest::GetResourceFile(&list, "a")->crc, "5");
    EXPECT_FALSE(ResourceManifest::GetResourceFile(&list, "a"));

    ResourceFileList moved = std::move(list);  // the index survives a move
    EXPECT_EQ(ResourceManifest::GetResourceFile(&moved, "b")->crc, "2");
    EXPECT_EQ(moved.size(), 0u);

    // A null list gives an empty result, the same as a name that is not found.
    EXPECT_FALSE(ResourceManifest::GetResourceFile(nullptr, "a"));
}

// Names longer than a string keeps inline, each taken one by one: a taken entry hands over its
// fields but the index still finds the rest by the names it holds (it once viewed a name a Take had
// moved away).
TEST(ResourceFileListTake, LongNamesAreFoundAfterEarlierTakes) {
    // Both names come to 60 characters, and the list alternates them, so each take leaves later
    // entries that must still be found by name.
    const std::string a(60, 'a'), b = "lz4/" + std::string(50, 'b') + ".resbk";
    std::vector<ResourceFile> files = {ResourceFile(a, "1"), ResourceFile(b, "2"), ResourceFile(a, "3"), ResourceFile(b, "4")};
    files[0].sha256 = std::string(64, 'f');
    ResourceFileList list(files);
    // The pairs hold their own copies of the names, so a lookup key does not depend on storage
    // belonging to the list or to an entry already taken.
    for (const auto& [name, crc] : {std::pair{a, "1"}, std::pair{b, "2"}, std::pair{a, "3"}, std::pair{b, "4"}}) {
        auto taken = ResourceManifest::GetResourceFile(&list, name);
        ASSERT_TRUE(taken) << crc;
        EXPECT_EQ(taken->fileName, name);
        EXPECT_EQ(taken->crc, crc);
    }
    EXPECT_FALSE(ResourceManifest::GetResourceFile(&list, a));
    EXPECT_FALSE(ResourceManifest::GetResourceFile(&list, b));
    EXPECT_EQ(list.size(), 0u);
}

}  // namespace
