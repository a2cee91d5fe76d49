// GameLogic.Util from Lua: conversions, random numbers, ids, version comparison, hashes and the
// utility data directory's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/log/log.h"
#include "engine/app/application.h"
#include "luabind/lua_fixture.h"
#include "util/convert_util.h"
#include "util/util.h"

namespace {

namespace fs = std::filesystem;

class UtilScriptTest : public luatest::LuaTest {
protected:
    // The static outlives a test, and GetPlatformVersion() returns the value from before its
    // reading, so a leftover would leak into the next test.
    UtilScriptTest() {
        GameLogic::UtilLib::Statics::packGameVersion.clear();
    }
    // Ends in a slash because callers append file names directly.
    std::string Data() const { return (root.path() / "data" / "gameshell" / "Android").string() + "/"; }
};

// Both sides are text: a Lua expression without its table prefix or `return`, and its result as
// Eval() prints it.
struct Case {
    const char* expr;
    const char* want;
};

TEST_F(UtilScriptTest, NumberConversionsRoundHalfToEvenAndParseTexts) {
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Float does the same at two
    // decimals, and 0.125 and 0.375 are exact in binary, so they are true ties giving 0.12 and
    // 0.38. Uid returns what follows the last underscore, which is empty for 'a_', or the whole
    // text when there is none.
    const Case cases[] = {
        {"Util.Int(2.5)", "2"},          {"Util.Int(3.5)", "4"},           {"Util.Int(-2.5)", "-2"},
        {"Util.Int(-2.6)", "-3"},        {"Util.Int(' 42 ')", "42"},       {"Util.Int('-7')", "-7"},
        {"Util.Int(nil)", "0"},          {"Util.Int(true)", "1"},          {"Util.Int(-2^31)", "-2147483648"},
        {"Util.Int(2^31 - 1)", "2147483647"},
        {"Util.Long('1234567890123')", "1234567890123"},                   {"Util.Long(2^40 + 0.5)", "1099511627776"},
        {"Util.Float(0.125)", "0.12"},   {"Util.Float(0.375)", "0.38"},    {"Util.Float('2.5')", "2.5"},
        {"Util.Float(1/3)", "0.33"},     {"Util.Float(-0.125)", "-0.12"},  {"Util.Float(nil)", "0"},
        {"Util.Uid('1001_2_778')", "778"}, {"Util.Uid('abc')", "abc"},     {"Util.Uid('a_')", ""},
        {"Util.NeedExtractResource()", "false"}, {"Util.CheckEnvironment()", "true"},
        {"Util.CheckRuntimeFile()", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval("GameLogic." + std::string(c.expr)), c.want) << c.expr;
}

TEST_F(UtilScriptTest, ConversionsOfNaNOutOfRangeOrBadTextsAreLuaErrors) {
    // The limits are tried one step outside: 2^31 fails where 2^31 - 1 is accepted above. Text is
    // stricter than numbers, as '1.5' is refused though a number with a fraction is rounded. 1e39
    // is a valid double but too large for a float.
    const char* bad[] = {
        "Util.Int(0/0)",    "Util.Int(2^31)",    "Util.Int(-2^31 - 1)", "Util.Int('abc')", "Util.Int('1.5')",
        "Util.Int('')",     "Util.Int(1/0)",     "Util.Long(2^63)",     "Util.Long(0/0)",  "Util.Long('9223372036854775808')",
        "Util.Float(0/0)",  "Util.Float(1/0)",   "Util.Float(1e39)",    "Util.Float('x')",
    };
    for (const char* b : bad) Fails("local U = GameLogic.Util; return " + std::string(b));
}

// For whole numbers the upper bound is left out, so Random(1, 2) can only give 1. An empty or
// reversed range gives the first argument.
TEST_F(UtilScriptTest, RandomStaysInItsRangeAndAnEmptyRangeGivesMin) {
    const Case cases[] = {
        {"Util.Random(5, 5)", "5"}, {"Util.Random(5, 3)", "5"}, {"Util.Random(1, 2)", "1"},
        {"Util.Random(0.5, 0.5)", "0.5"}, {"Util.Random(2.5, 1)", "2.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval("GameLogic." + std::string(c.expr)), c.want) << c.expr;
    // With even draws, one given value of the ten is missing after 2000 tries with a chance of
    // 0.9^2000, below 1e-90, so the loop won't fail by bad luck. The fractional range may include
    // its upper end, unlike the whole-number one.
    Ok(R"lua(
        local U = GameLogic.Util
        local seen = {}
        for i = 1, 2000 do
            local v = U.Random(0, 10)
            assert(v >= 0 and v <= 9 and v == math.floor(v), "int out of range: " .. v)
            seen[v] = true
            local f = U.Random(0.25, 0.75)
            assert(f >= 0.25 and f <= 0.75, "float out of range: " .. f)
        end
        for v = 0, 9 do assert(seen[v], "never drew " .. v) end
        assert(not seen[10])
    )lua");
}

TEST_F(UtilScriptTest, CompareGameVersionComparesNumbersAndCountsMissingPartsAsZero) {
    struct V {
        const char* a;
        const char* b;
        int want;
    };
    // Parts are compared as numbers, so 1.10.0 is above 1.9.0, which a text comparison would
    // reverse. A part that is no number counts as 0, and a fourth part is ignored.
    const V cases[] = {
        {"1.10.0", "1.9.0", 1}, {"1.9.0", "1.10.0", -1}, {"1.2.3", "1.2.3", 0},  {"2.0.0", "1.99.99", 1},
        {"", "1.0.0", -1},      {"1.0.0", "", 1},        {"", "", 0},            {"1.2", "1.2.0", 0},
        {"1.2", "1.1.9", 1},    {"1", "1.0.1", -1},      {"1.x.0", "1.0.0", 0},  {"2.0.0.5", "2.0.0.1", 0},
        {"1.0.10", "1.0.9", 1}, {" 1.2.0", "1.2.0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(std::string("GameLogic.Util.CompareGameVersion('") + c.a + "', '" + c.b + "')"), std::to_string(c.want))
            << c.a << " vs " << c.b;
    // The two arguments treat nil differently: as the first it is an error naming version1, as the
    // second it ranks below 1.0.0.
    EXPECT_NE(Fails("return GameLogic.Util.CompareGameVersion(nil, '1.0.0')").find("version1"), std::string::npos);
    EXPECT_EQ(Eval("GameLogic.Util.CompareGameVersion('1.0.0', nil)"), "1");
}

TEST_F(UtilScriptTest, HashesAndBase64) {
    // The length is given explicitly, since a plain C string would end at the zero byte and never
    // test it.
    root.Write("blob.bin", std::string("a\0b", 3));
    const std::string blob = (root.path() / "blob.bin").string();
    // md5 hashes the UTF-8 bytes, which the three decimal escapes spell out. MD5Encrypt first
    // turns each character outside ASCII into a single '?', even one of four bytes, and does the
    // same with a byte that is not valid UTF-8.
    const Case cases[] = {
        {"U.md5('')", "d41d8cd98f00b204e9800998ecf8427e"},
        {"U.md5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"U.md5('中') == U.md5('\\228\\184\\173')", "true"},
        {"U.MD5Encrypt('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"U.MD5Encrypt('a中b') == U.md5('a?b')", "true"},
        {"U.MD5Encrypt('😀') == U.md5('?')", "true"},
        {"U.MD5Encrypt('\\255x') == U.md5('?x')", "true"},
        {"U.md5bytes('a\\0b') == U.md5('a\\0b')", "true"},
        {"U.md5file(BLOB) == U.md5('a\\0b')", "true"},
        {"U.Base64Encode('')", ""},
        {"U.Base64Encode('hello')", "aGVsbG8="},
        {"U.Base64Encode('中文')", "5Lit5paH"},
    };
    // The path is pasted into a quoted Lua string, so it must hold no quote or backslash.
    for (const auto& c : cases)
        EXPECT_EQ(Eval("(function() local U = GameLogic.Util; local BLOB = '" + blob + "'; return " + c.expr + " end)()"), c.want)
            << c.expr;
    const std::string err = Fails("return GameLogic.Util.md5file('" + (root.path() / "missing.bin").string() + "')");
    EXPECT_NE(err.find("md5file() fail, error:"), std::string::npos) << err;
}

TEST_F(UtilScriptTest, DataPathFilesAreWrittenWholeAndReadBack) {
    EXPECT_EQ(Eval("GameLogic.Util.DataPath"), Data());
    EXPECT_EQ(Eval("GameLogic.Util.GetRelativePath()"), "file:///" + Data());
    EXPECT_EQ(Eval("GameLogic.Util.GetAvaliableRelativePath_File()"), Data());
    EXPECT_EQ(Eval("GameLogic.Util.AppContentPath()"), (root.path() / "package").string() + "/Android/");
    // A second write replaces the text, and an append continues it or creates the file along with
    // its directory. "a..b" is an ordinary name, since its dots are not a path part of their own,
    // so the call answers false and raises no error.
    Ok(R"lua(
        local U = GameLogic.Util
        assert(not U.IsFileExist("notes/a.txt"))
        assert(U.ReadFileFromDataPath("notes/a.txt") == nil)
        U.WriteFileToDataPath("notes/a.txt", "one")
        assert(U.IsFileExist("notes/a.txt"))
        U.WriteFileToDataPath("notes/a.txt", "two")
        U.AppendFileToDataPath("notes/a.txt", "+three")
        U.AppendFileToDataPath("fresh/b.txt", "b")
        assert(U.ReadFileFromDataPath("notes/a.txt") == "two+three")
        assert(U.ReadFileFromDataPath("fresh/b.txt") == "b")
        assert(U.GetFileText(U.DataPath .. "notes/a.txt") == "two+three")
        assert(U.IsFileExist("a..b") == false)
    )lua");
    // Nothing but the two files: no temporary file is left behind.
    int files = 0;
    // Counts through all subdirectories, so a leftover temporary file beside either text would
    // make it three.
    for (const auto& e : fs::recursive_directory_iterator(Data()))
        if (e.is_regular_file()) ++files;
    EXPECT_EQ(files, 2);
    EXPECT_FALSE(Fails("return GameLogic.Util.GetFileText('" + (root.path() / "none.txt").string() + "')").empty());
}

TEST_F(UtilScriptTest, NamesThatLeaveTheDataPathAreRefused) {
    // The backslashes are unescaped twice, by C++ and then by Lua, so the function receives
    // a\..\..\x. This checks that a backslash counts as a separator too.
    const char* names[] = {"../escape.txt", "a/../../escape.txt", "/etc/passwd", "..", "a\\\\..\\\\..\\\\x", ""};
    const char* calls[] = {"IsFileExist('%s')", "WriteFileToDataPath('%s', 'x')", "AppendFileToDataPath('%s', 'x')",
                           "ReadFileFromDataPath('%s')"};
    // Each name is tried with each call, so even the existence check must raise an error instead
    // of answering false.
    for (const char* n : names) {
        for (const char* c : calls) {
            char buf[256];
            std::snprintf(buf, sizeof buf, c, n);
            Fails(std::string("return GameLogic.Util.") + buf);
        }
    }
    // Both escape.txt names resolve to one level above the data directory, which is here. The next
    // line looks one level higher still.
    EXPECT_FALSE(fs::exists(root.path() / "data" / "gameshell" / "escape.txt"));
    EXPECT_FALSE(fs::exists(root.path() / "data" / "escape.txt"));
}

TEST_F(UtilScriptTest, ExtractionCheckAndPlatformVersion) {
    EXPECT_EQ(Eval("GameLogic.Util.IsExracted()"), "false");
    // The file list alone is not enough: IsExtracted() turns true only once the lua directory
    // exists as well.
    root.Write("data/gameshell/Android/files.txt", "x");
    EXPECT_EQ(Eval("GameLogic.Util.IsExracted()"), "false");
    fs::create_directories(Data() + "lua");
    EXPECT_EQ(Eval("GameLogic.Util.IsExracted()"), "true");

    // No file anywhere: the error line, the value unchanged.
    EXPECT_EQ(Eval("GameLogic.Util.GetPlatformVersion()"), "");
    EXPECT_TRUE(log->Contains("File Platform/version.txt no exist in "));
    EXPECT_TRUE(log->Contains(",Please check it."));
    // The package's copy, then the data directory's copy, which wins; each call returns the value
    // of the reading before it.
    root.Write("package/Android/Platform/version.txt", " 1.2.3 \n");
    // The call returns the old value and stores the new one, so the version just read is seen only
    // through packGameVersion.
    EXPECT_EQ(Eval("GameLogic.Util.GetPlatformVersion()"), "");
    EXPECT_EQ(Eval("GameLogic.Util.packGameVersion"), "1.2.3");
    // Only the first line counts, without its carriage return.
    root.Write("data/gameshell/Android/Platform/version.txt", "2.0.1\r\nignored\n");
    EXPECT_EQ(Eval("GameLogic.Util.GetPlatformVersion()"), "1.2.3");
    EXPECT_EQ(Eval("GameLogic.Util.packGameVersion"), "2.0.1");
    Ok("GameLogic.Util.updateGameVersion = '9.9.9'");
    EXPECT_EQ(Eval("GameLogic.Util.updateGameVersion"), "9.9.9");
    EXPECT_EQ(Eval("table.concat(GameLogic.Util.gray, ',')"), "0.5,0.5,0.5,1");
}

TEST_F(UtilScriptTest, OpenUrlWithABlankAddressLogsTheError) {
    // An address of spaces alone counts as empty.
    Ok("GameLogic.Util.OpenUrl('   ')");
    EXPECT_TRUE(log->Contains("打开网页失败：网址为空"));
}

TEST_F(UtilScriptTest, ConvertUtilTextsAndNumbers) {
    // A leading underscore stands for a minus sign, so '_15' is -15, also when text goes through
    // ObjToInt. Nil and blank texts give 0. ObjToString writes a boolean as True, not in Lua's
    // lower case.
    const Case cases[] = {
        {"C.StrToInt('_15')", "-15"},   {"C.StrToInt('  ')", "0"},      {"C.StrToInt(nil)", "0"},
        {"C.StrToInt(' 12 ')", "12"},   {"C.StrToLong('_9000000000')", "-9000000000"},
        {"C.StrToShort('_32768')", "-32768"}, {"C.StrToFloat('_1.5')", "-1.5"}, {"C.StrToFloat('')", "0"},
        {"C.StrToByte('255')", "255"},  {"C.ObjToInt(2.5)", "2"},       {"C.ObjToInt(3.5)", "4"},
        {"C.ObjToInt(nil)", "0"},       {"C.ObjToInt('_15')", "-15"},   {"C.ObjToFloat(nil)", "0"},
        {"C.ObjToFloat('_2.5')", "-2.5"}, {"C.ObjToFloat(7)", "7"},     {"C.ObjToString(12)", "12"},
        {"C.ObjToString(true)", "True"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval("(function() local C = ConvertUtil; return " + std::string(c.expr) + " end)()"), c.want) << c.expr;
    // Each limit is exceeded by one: '_1' falls below a byte's 0 and '256' above its 255, and
    // '32768' fails although '_32768' is accepted above.
    const char* bad[] = {"C.StrToByte('_1')", "C.StrToByte('256')", "C.StrToShort('32768')", "C.StrToInt('abc')",
                         "C.StrToInt('2147483648')", "C.StrToFloat('1e39')", "C.ObjToInt(0/0)", "C.ObjToInt(2^31)"};
    for (const char* b : bad) Fails("local C = ConvertUtil; return " + std::string(b));
    // A single-precision float is truncated toward zero.
    EXPECT_EQ(ConvertUtil::ObjToInt(2.9f), 2);
    // The negative case tells truncation from rounding down, which would give -3.
    EXPECT_EQ(ConvertUtil::ObjToInt(-2.9f), -2);
}

}  // namespace
