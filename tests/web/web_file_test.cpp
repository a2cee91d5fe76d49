/*
 * Checks how web requests read local files, either through file URLs or through GetLocalFile, and
 * which addresses they must refuse. A request is created first, then sent, and its outcome appears
 * after an engine step, just as for a network request. Successful reads imitate an HTTP answer
 * with status 200 and a Content-Length, while refused or unreadable targets end as ConnectionError
 * with status 0. The size limit is a setting shared by all requests, so the fixture resets it
 * after each test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <utility>

#include "support/temp_dir.h"
#include "web/web_fixture.h"

using namespace engine;
using webtest::RunRequest;

namespace {

class WebFileTest : public ::testing::Test {
protected:
    // Without the reset, the limit of 10 bytes set in one test would also apply to the tests that
    // run after it.
    void TearDown() override { WebRequestSettings::Reset(); }
    testsupport::TempDir dir;
    Engine engine{true};
};

TEST_F(WebFileTest, LocalFilesReadThroughFileUrlsAndTheLocalEntryPoint) {
    const std::string plain = dir.Write("Android/version.txt", "{\"v\":1}");
    // In a URL, %64 is a valid escape for the letter d, yet this file must be found under its
    // literal name through both entry points. The last row below covers the opposite case:
    // with%20space.txt does not exist under that name and must be found decoded.
    const std::string percent = dir.Write("Logic%Game%64", "literal percent");
    const std::string spaced = dir.Write("with space.txt", "spaced");
    struct Case {
        std::shared_ptr<WebRequest> request;
        std::string text;
    };
    const Case cases[] = {
        // Paths the shell builds itself are taken literally, never as URLs.
        {WebRequest::GetLocalFile(plain), "{\"v\":1}"},
        {WebRequest::GetLocalFile(percent), "literal percent"},
        {WebRequest::GetLocalFile(spaced), "spaced"},
        {WebRequest::Get("file://" + plain), "{\"v\":1}"},
        {WebRequest::Get("file:///" + plain), "{\"v\":1}"},  // "file:///" + an absolute path: four slashes
        {WebRequest::Get("file://localhost" + plain), "{\"v\":1}"},
        {WebRequest::Get("FILE://" + plain), "{\"v\":1}"},
        {WebRequest::Get("file://" + percent), "literal percent"},
        {WebRequest::Get("file://" + spaced), "spaced"},
        {WebRequest::Get("file://" + dir.str() + "/with%20space.txt"), "spaced"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request->url());
        const auto& request = c.request;
        auto op = request->SendWebRequest();
        // Even a local read completes only in a step, so code placed after SendWebRequest still
        // runs before the operation is done.
        EXPECT_FALSE(op->isDone());
        engine.Step(1.0 / 60);  // read at once, seen in the next frame
        ASSERT_TRUE(op->isDone());
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_EQ(request->responseCode(), 200);
        EXPECT_EQ(request->text(), c.text);
        // The header is made from the file's size: {"v":1} gives 7.
        EXPECT_EQ(request->GetResponseHeader("Content-Length"), std::to_string(c.text.size()));
    }
}

TEST_F(WebFileTest, UnreadableLocalTargetsFail) {
    const std::string file = dir.Write("a.txt", "a");
    const std::string fifo = dir.str() + "/pipe";
    // The pipe must exist before its row can mean anything, since a missing one would fail with a
    // different message.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::shared_ptr<WebRequest> request;
        std::string error;
    };
    // The text after the colon is the system's message for an errno value: ENOENT for the missing
    // file, EISDIR for the folder, ENOTDIR for a path that continues below a plain file and EINVAL
    // for the pipe. A host other than localhost is turned down before any file is looked at, hence
    // the different wording.
    const Case cases[] = {
        {WebRequest::GetLocalFile(dir.str() + "/missing.txt"), "Cannot read file: No such file or directory"},
        {WebRequest::Get("file://" + dir.str()), "Cannot read file: Is a directory"},
        {WebRequest::Get("file://" + file + "/below"), "Cannot read file: Not a directory"},
        // A FIFO without a writer would block the frame forever if it were opened for reading.
        {WebRequest::GetLocalFile(fifo), "Cannot read file: Invalid argument"},
        {WebRequest::Get("file://otherhost/etc/hostname"), "Unsupported protocol"},
        {WebRequest::Post("file://" + file, "overwrite?"), "Local files can only be read"},
        {WebRequest::Put("file://" + file, "overwrite?"), "Local files can only be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request->url());
        ASSERT_TRUE(RunRequest(engine, c.request));
        EXPECT_EQ(c.request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(c.request->error(), c.error);
        EXPECT_EQ(c.request->responseCode(), 0);
    }
    // The Post and Put rows carried a body meant for this file, so its content shows that nothing
    // was written.
    EXPECT_EQ(testsupport::ReadFile(file), "a");
}

TEST_F(WebFileTest, LocalFilesObeyTheSizeCap) {
    // The limit is inclusive: 10 bytes pass and 11 fail. It is set before the requests are created
    // and sent.
    WebRequestSettings::SetMaxResponseBytes(10);
    auto fits = WebRequest::GetLocalFile(dir.Write("ten", std::string(10, 'x')));
    auto tooBig = WebRequest::Get("file://" + dir.Write("eleven", std::string(11, 'x')));
    ASSERT_TRUE(RunRequest(engine, fits));
    ASSERT_TRUE(RunRequest(engine, tooBig));
    EXPECT_EQ(fits->result(), WebRequestResult::Success);
    EXPECT_EQ(tooBig->result(), WebRequestResult::DataProcessingError);
    EXPECT_EQ(tooBig->error(), "Response exceeds the size limit of 10 bytes");
    // An oversized file leaves no partial data behind, so a caller cannot mistake its first 10
    // bytes for the whole.
    EXPECT_TRUE(tooBig->data().empty());
}

TEST_F(WebFileTest, HeadOfALocalFileGivesItsLengthOnly) {
    auto request = WebRequest::Head("file://" + dir.Write("h.bin", std::string(1234, 'h')));
    ASSERT_TRUE(RunRequest(engine, request));
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_TRUE(request->data().empty());
    // The lower-case name finds the same header that another test reads as Content-Length, so the
    // lookup ignores case.
    EXPECT_EQ(request->GetResponseHeader("content-length"), "1234");
}

// Addresses from servers and scripts may be protocol-relative or plain paths; none of them may turn
// into a read of this machine's files, whichever kind of request carries it.
TEST_F(WebFileTest, AddressesWithoutASchemeAreRefused) {
    // The file really exists, so a refusal of its path is due to the form of the address and not
    // to a missing target.
    const std::string existing = dir.Write("secret.txt", "secret");
    using Make = std::function<std::shared_ptr<WebRequest>(const std::string&)>;
    // The wrappers give all factories one signature, supplying a body for Post and Put, so that
    // each of the 7 kinds can be tried with each of the 6 addresses: 42 requests. A new kind of
    // request needs a row here to be covered.
    const std::pair<const char*, Make> makers[] = {
        {"Get", [](const std::string& u) { return WebRequest::Get(u); }},
        {"Head", [](const std::string& u) { return WebRequest::Head(u); }},
        {"Post", [](const std::string& u) { return WebRequest::Post(u, "x"); }},
        {"Put", [](const std::string& u) { return WebRequest::Put(u, "x"); }},
        {"GetTexture", [](const std::string& u) { return WebRequest::GetTexture(u); }},
        {"GetAudioClip", [](const std::string& u) { return WebRequest::GetAudioClip(u); }},
        {"GetAssetBundle", [](const std::string& u) { return WebRequest::GetAssetBundle(u); }},
    };
    const std::string urls[] = {"//etc/hostname", "/proc/self/environ", "//localhost" + existing, existing,
                                "secret.txt", "C:/Windows/win.ini"};
    for (const auto& [name, make] : makers) {
        for (const std::string& url : urls) {
            SCOPED_TRACE(std::string(name) + " " + url);
            auto request = make(url);
            ASSERT_TRUE(RunRequest(engine, request));
            EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
            // In C:/Windows/win.ini the letter before the colon reads as a scheme, though not a
            // supported one. The other addresses have none, including those that start with two
            // slashes and name a host.
            EXPECT_EQ(request->error(), url[0] == 'C' ? "Unsupported protocol" : "URL has no scheme");
            EXPECT_EQ(request->responseCode(), 0);
            EXPECT_TRUE(request->data().empty());
            // Successful local reads do get headers, so an empty set shows that no answer was put
            // together at all.
            EXPECT_TRUE(request->GetResponseHeaders().empty());
        }
    }
}

}  // namespace
