/*
 * Sends web requests to loopback servers and checks what a caller can observe: result, error text,
 * headers, body, progress and completion handlers. Transfers run on a worker thread and their
 * outcomes are handed over while the engine steps, so a typical test sends, steps frames until the
 * operation is done and then reads the request. Tests on the fixture share its engine, its HTTP
 * server and two counters of started and ended /slow bodies, which show whether the server saw a
 * cancelled client leave. A small component repeats the exchange from a coroutine. The last tests
 * manage the engine themselves, to cover teardown in mid-transfer, process exit and sending with
 * no engine.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/net/web_worker.h"
#include "engine/scene/component.h"
#include "engine/scene/game_object.h"
#include "support/log_capture.h"
#include "web/web_fixture.h"

using namespace engine;
using webtest::RunRequest;
using webtest::StepUntil;
using webtest::WebFixture;

namespace {

using WebRequestTest = WebFixture;

TEST_F(WebRequestTest, MethodsCarryHeadersAndBodies) {
    struct Case {
        const char* name;
        // A factory rather than a finished request, because the URL holds the port of the running
        // server and each row calls a different creator.
        std::function<std::shared_ptr<WebRequest>(const std::string&)> make;
        std::string method, contentType, body;
    };
    // The explicit length is needed because the text starts with a NUL and would otherwise be
    // empty. The NUL, the 0xff and the line break must all arrive unchanged.
    const std::string binary("\x00\x01\xff\r\n", 5);
    const Case cases[] = {
        {"get", [](const std::string& u) { return WebRequest::Get(u); }, "GET", "<none>", "GET"},
        {"post form", [](const std::string& u) { return WebRequest::Post(u, "a=1&b=2"); }, "POST",
         "application/x-www-form-urlencoded", "a=1&b=2"},
        {"post json", [](const std::string& u) { return WebRequest::Post(u, "{\"k\":1}", "application/json;charset=utf-8"); },
         "POST", "application/json;charset=utf-8", "{\"k\":1}"},
        {"post without type", [](const std::string& u) { return WebRequest::Post(u, "raw", ""); }, "POST", "<none>", "raw"},
        {"put bytes",
         [&](const std::string& u) {
             // The span only views the bytes of binary, which is declared before the table and so
             // outlives each call made through it.
             return WebRequest::Put(u, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(binary.data()), binary.size()));
         },
         "PUT", "application/octet-stream", binary},
        {"head", [](const std::string& u) { return WebRequest::Head(u); }, "HEAD", "<none>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = c.make(http.url("/echo"));
        ASSERT_TRUE(request->SetRequestHeader("X-Custom", "value 1"));
        ASSERT_TRUE(RunRequest(engine, request));
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_EQ(request->error(), "");
        EXPECT_EQ(request->responseCode(), 200);
        // The server sends "X-Echo-Method", so the lower-case lookup also shows that response
        // header names ignore case.
        EXPECT_EQ(request->GetResponseHeader("x-echo-method"), c.method);
        EXPECT_EQ(request->GetResponseHeader("X-Echo-Content-Type"), c.contentType);
        EXPECT_EQ(request->GetResponseHeader("X-Echo-Custom"), "value 1");
        // No 100-continue round trip, and never two Content-Type headers.
        EXPECT_EQ(request->GetResponseHeader("X-Echo-Expect"), "<none>");
        // The count is 0 for the rows without a type and 1 for the others, so the check excludes
        // only a duplicate.
        EXPECT_NE(request->GetResponseHeader("X-Echo-Content-Type-Count"), "2");
        // /echo answers an empty body with the method name, hence "GET" for the GET row. HEAD has
        // that name in the header alone, as its response carries no body.
        EXPECT_EQ(request->text(), c.body);
        EXPECT_EQ(request->data().size(), c.body.size());
        EXPECT_EQ(request->downloadProgress(), 1.0f);
        // Upload progress ends at 1 even for GET and HEAD, which have nothing to upload.
        EXPECT_EQ(request->uploadProgress(), 1.0f);
    }
}

TEST_F(WebRequestTest, StatusCodesMapToResults) {
    struct Case {
        int code;
        WebRequestResult result;
        // For a failing status this is the whole status line; for a success it is empty.
        std::string error;
    };
    const Case cases[] = {
        {200, WebRequestResult::Success, ""},
        {201, WebRequestResult::Success, ""},
        {204, WebRequestResult::Success, ""},
        {304, WebRequestResult::Success, ""},
        {226, WebRequestResult::Success, ""},
        {400, WebRequestResult::ProtocolError, "HTTP/1.1 400 Bad Request"},
        {401, WebRequestResult::ProtocolError, "HTTP/1.1 401 Unauthorized"},
        {404, WebRequestResult::ProtocolError, "HTTP/1.1 404 Not Found"},
        {418, WebRequestResult::ProtocolError, "HTTP/1.1 418 I'm a teapot"},
        {500, WebRequestResult::ProtocolError, "HTTP/1.1 500 Internal Server Error"},
        {503, WebRequestResult::ProtocolError, "HTTP/1.1 503 Service Unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto request = WebRequest::Get(http.url("/status/" + std::to_string(c.code)));
        ASSERT_TRUE(RunRequest(engine, request));
        EXPECT_EQ(request->result(), c.result);
        // A protocol error still carries the server's code, unlike the failures in which no answer
        // arrived and the code stays 0.
        EXPECT_EQ(request->responseCode(), c.code);
        EXPECT_EQ(request->error(), c.error);
        // The body of an error status is kept: scripts get the server's explanation.
        EXPECT_EQ(request->text(), c.code == 204 || c.code == 304 ? "" : "status " + std::to_string(c.code));
    }
}

TEST_F(WebRequestTest, RedirectsAreFollowedOnlyToHttp) {
    auto followed = WebRequest::Get(http.url("/redirect"));
    // No limit is set here, so this also shows that redirects are followed by default. The text
    // "GET" comes from /echo, the target.
    ASSERT_TRUE(RunRequest(engine, followed));
    EXPECT_EQ(followed->result(), WebRequestResult::Success);
    EXPECT_EQ(followed->text(), "GET");
    EXPECT_EQ(followed->GetResponseHeader("X-Echo-Method"), "GET");

    auto sameScheme = WebRequest::Get(http.url("/redirect"));
    // The limit counts redirects followed. /redirect needs exactly one to reach /echo, so 1 is the
    // smallest limit that succeeds, and the code is the final 200, not the 302.
    sameScheme->redirectLimit = 1;
    ASSERT_TRUE(RunRequest(engine, sameScheme));
    EXPECT_EQ(sameScheme->result(), WebRequestResult::Success) << sameScheme->error();
    EXPECT_EQ(sameScheme->responseCode(), 200);

    // A protocol-relative Location keeps the request's own scheme: it never reads a local file.
    auto relative = WebRequest::Get(http.url("/redirect-relative"));
    ASSERT_TRUE(RunRequest(engine, relative));
    EXPECT_EQ(relative->result(), WebRequestResult::Success) << relative->error() << " / " << relative->errorDetail();
    EXPECT_EQ(relative->text(), "GET");

    // A server must not be able to point the client at its local files.
    auto toFile = WebRequest::Get(http.url("/redirect-file"));
    ASSERT_TRUE(RunRequest(engine, toFile));
    // The refusal is reported as a connection error with the same text as an unsupported scheme
    // requested directly, and the empty body shows that no file content came through.
    EXPECT_EQ(toFile->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(toFile->error(), "Unsupported protocol");
    EXPECT_TRUE(toFile->text().empty());
}

// A redirect that is not followed is no download: a 302 with an empty body must not read as a
// success, whether no redirect was allowed at all or the allowance ran out on the way.
TEST_F(WebRequestTest, RedirectsNotFollowedAreErrors) {
    struct Case {
        const char* path;
        // A negative limit counts as 0, which is why the row with -5 expects a message about a
        // limit of 0.
        int limit;
        std::string error;
    };
    const Case cases[] = {
        {"/redirect", 0, "Redirect not followed: limit of 0 redirects reached"},
        {"/redirect", -5, "Redirect not followed: limit of 0 redirects reached"},
        {"/loop", 3, "Redirect not followed: limit of 3 redirects reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        auto request = WebRequest::Get(http.url(c.path));
        // For /loop with a limit of 3, the first answer and the two after it are followed; the
        // fourth 302 exceeds the limit and becomes the final answer.
        request->redirectLimit = c.limit;
        ASSERT_TRUE(RunRequest(engine, request));
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->responseCode(), 302);  // the answer that was not followed
        EXPECT_TRUE(request->text().empty());
    }
    // A 3xx that is no redirect (no Location) is still an answer.
    auto notModified = WebRequest::Get(http.url("/status/304"));
    // A limit of 0 would turn a real redirect into an error, so success here shows that the status
    // range alone does not decide.
    notModified->redirectLimit = 0;
    ASSERT_TRUE(RunRequest(engine, notModified));
    EXPECT_EQ(notModified->result(), WebRequestResult::Success) << notModified->error();
    EXPECT_EQ(notModified->responseCode(), 304);
}

TEST_F(WebRequestTest, BadDestinationsEndWithAnErrorText) {
    const int closed = testsupport::ClosedLoopbackPort();
    // The malformed rows are a URL with no host, an unclosed IPv6 bracket, a port above 65535, a
    // line break that could begin a header of its own, and an empty string. The last two rows are
    // well formed but use schemes the client does not accept.
    struct Case {
        std::string url;
        std::string error;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed) + "/x", "Cannot connect to destination host"},
        {"http://", "Malformed URL"},
        {"http://[::1/x", "Malformed URL"},
        {"http://127.0.0.1:99999/x", "Malformed URL"},
        {"http://127.0.0.1/a\r\nX-Evil: 1", "Malformed URL"},
        {"", "Malformed URL"},
        {"ftp://127.0.0.1/x", "Unsupported protocol"},
        {"jar:file:///x.apk!/assets/a", "Unsupported protocol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = WebRequest::Get(c.url);
        // Sent by hand instead of through RunRequest, so that the operation can be looked at
        // before the first frame.
        auto op = request->SendWebRequest();
        EXPECT_FALSE(op->isDone());  // even an instant failure completes in a frame
        ASSERT_TRUE(StepUntil(engine, [&] { return op->isDone(); }));
        EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
        EXPECT_EQ(request->error(), c.error);
        // No HTTP answer was received, so there is no status to report.
        EXPECT_EQ(request->responseCode(), 0);
    }
}

TEST_F(WebRequestTest, SilentServerEndsInTimeout) {
    testsupport::SilentServer silent;
    auto request = WebRequest::Get(silent.url("/never"));
    request->timeout = 1;
    auto op = request->SendWebRequest();
    bool handlerRan = false;
    // Completion handlers run for failures too, not only for successes.
    op->OnCompleted([&](WebRequestAsyncOperation& done) {
        handlerRan = true;
        // The operation leads back to the very request that was sent, so a handler needs no
        // capture of its own to read the outcome.
        EXPECT_EQ(done.webRequest(), request);
    });
    ASSERT_TRUE(StepUntil(engine, [&] { return op->isDone(); }));
    EXPECT_TRUE(handlerRan);
    // A single accepted connection shows that the timeout was not followed by another attempt.
    EXPECT_EQ(silent.acceptedCount(), 1);
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request timeout");
    EXPECT_EQ(request->responseCode(), 0);
    EXPECT_FALSE(request->errorDetail().empty());
}

// /slow delivers 1 KiB about every 5 ms, so the connection is never idle for long. The timeout
// must therefore bound the whole transfer, not the gap between two reads.
TEST_F(WebRequestTest, TimeoutCutsABodyThatNeverEnds) {
    auto request = WebRequest::Get(http.url("/slow"));
    request->timeout = 1;
    ASSERT_TRUE(RunRequest(engine, request));
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request timeout");
    // The headers arrived before the cut, so the status is known although the request failed; with
    // a server that sends nothing it stays 0.
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_TRUE(request->data().empty());  // a cut body is not handed out as if it were whole
}

TEST_F(WebRequestTest, CompletionIsSeenOnTheMainThreadInAFrame) {
    auto request = WebRequest::Get(http.url("/bytes/100"));
    auto op = request->SendWebRequest();
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::string> order;
    // No frame has this number, so the comparison below fails if the handler never ran.
    long long frameOfHandler = -1;
    op->OnCompleted([&](WebRequestAsyncOperation&) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        frameOfHandler = engine.time().frameCount;
        order.push_back("first");
    });
    op->OnCompleted([&](WebRequestAsyncOperation&) { order.push_back("second"); });
    // Without frames nothing is delivered, however long the transfer has been finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(op->isDone());
    ASSERT_TRUE(StepUntil(engine, [&] { return op->isDone(); }));
    // StepUntil tests the condition straight after each step, so equal counts mean that the
    // handlers ran in the very frame in which the operation became done.
    EXPECT_EQ(frameOfHandler, engine.time().frameCount);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    // A handler added once the request is done runs at once.
    op->OnCompleted([&](WebRequestAsyncOperation&) { order.push_back("late"); });
    // No frame is stepped in between: the handler must have run inside OnCompleted itself.
    EXPECT_EQ(order.back(), "late");
    // Sending again hands back the same operation and changes nothing.
    EXPECT_EQ(request->SendWebRequest(), op);
    // The body is still there, so the repeated send did not start the request over.
    EXPECT_EQ(request->data().size(), 100u);
}

TEST_F(WebRequestTest, HandlerThatThrowsIsLoggedAndOthersStillRun) {
    testsupport::LogCapture log;
    auto request = WebRequest::Get(http.url("/echo"));
    auto op = request->SendWebRequest();
    bool secondRan = false;
    // The throwing handler is registered first on purpose: handlers run in order of registration,
    // so the second can only run if the exception was contained.
    op->OnCompleted([](WebRequestAsyncOperation&) { throw std::runtime_error("boom"); });
    op->OnCompleted([&](WebRequestAsyncOperation&) { secondRan = true; });
    ASSERT_TRUE(StepUntil(engine, [&] { return op->isDone(); }));
    EXPECT_TRUE(secondRan);
    // The whole list is compared, so the exception must be logged exactly once.
    EXPECT_EQ(log.texts(LogType::Exception), (std::vector<std::string>{"Exception in web request handler: boom"}));
}

TEST_F(WebRequestTest, AbandonedRequestsAreCancelledAndNeverCalledBack) {
    // Several at once, dropped at different points: before the worker has even connected, mid-body,
    // and after the transfer has finished on the worker but before a frame took the outcome.
    bool called = false;
    // Even rounds drop the request right after sending; odd ones first wait for data. The local
    // pointer is the test's only reference, so leaving the loop body abandons the request.
    for (int i = 0; i < 4; ++i) {
        auto request = WebRequest::Get(http.url("/slow"));
        request->SendWebRequest()->OnCompleted([&](WebRequestAsyncOperation&) { called = true; });
        if (i % 2 == 1) {
            ASSERT_TRUE(StepUntil(engine, [&] { return request->downloadedBytes() > 0; }));
        }
    }
    auto quick = WebRequest::Get(http.url("/bytes/10"));
    quick->SendWebRequest()->OnCompleted([&](WebRequestAsyncOperation&) { called = true; });
    // Gives the ten bytes time to arrive on the worker while no frame runs to deliver them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    quick.reset();
    // The worker drops each transfer, so the server sees every slow client that reached it leave.
    ASSERT_TRUE(StepUntil(engine, [&] { return slowEnded.load() >= 2 && slowEnded.load() == slowStarted.load(); }));
    // At least the two requests dropped mid-body must have reached the server; the others may be
    // cancelled before they connect, so ended is compared with started and not with 4. The extra
    // frames give a stray callback the chance to show itself.
    engine.StepSeconds(0.2);
    EXPECT_EQ(slowEnded.load(), slowStarted.load());
    EXPECT_FALSE(called);
}

TEST_F(WebRequestTest, AbortEndsAtOnceAndRunsHandlersOnce) {
    auto request = WebRequest::Get(http.url("/slow"));
    auto op = request->SendWebRequest();
    int calls = 0;
    op->OnCompleted([&](WebRequestAsyncOperation&) { calls++; });
    // Waits for data so that the abort hits a running transfer and not one still connecting.
    ASSERT_TRUE(StepUntil(engine, [&] { return request->downloadedBytes() > 0; }));
    request->Abort();
    // No frame runs between the abort and these checks: Abort completes the operation and calls
    // the handlers itself.
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");
    // The local request is finished at once, but the server notices the closed connection only on
    // a later write, so this part has to wait.
    ASSERT_TRUE(StepUntil(engine, [&] { return slowEnded.load() == 1; }));
    engine.StepSeconds(0.1);
    // Aborting a finished request must change nothing: the handler count stays 1 and the error
    // text is kept.
    request->Abort();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(request->error(), "Request aborted");

    // Aborted before sending: the operation is done from the start.
    auto early = WebRequest::Get(http.url("/echo"));
    early->Abort();
    // Sending still returns an operation, so callers need no special case for a request aborted
    // earlier.
    auto earlyOp = early->SendWebRequest();
    EXPECT_TRUE(earlyOp->isDone());
    EXPECT_EQ(early->error(), "Request aborted");
}

TEST_F(WebRequestTest, RequestHeadersThatWouldBreakTheRequestAreRefused) {
    testsupport::LogCapture log;
    auto request = WebRequest::Get(http.url("/echo"));
    struct Case {
        // A std::string keeps the three bytes of "a", NUL, "b"; a plain C string would end at the
        // NUL and hide that case.
        std::string name, value;
        bool accepted;
    };
    // Refused are names that are empty or contain a space, values with a line break or a NUL, and
    // the two headers that describe how the body is framed. A line break would let one value add a
    // header of its own.
    const Case cases[] = {
        {"X-Custom", "first", true},
        {"x-custom", "second", true},  // replaces, names are case-insensitive
        {"Bad Name", "v", false},
        {"", "v", false},
        {"X-Split", "a\r\nX-Evil: 1", false},
        {"X-Nul", std::string("a\0b", 3), false},
        {"Content-Length", "5", false},
        {"transfer-encoding", "chunked", false},
    };
    // All rows go to the same request, so the second X-Custom must replace the first and the
    // refusals must leave it usable.
    for (const Case& c : cases) EXPECT_EQ(request->SetRequestHeader(c.name, c.value), c.accepted) << c.name;
    // Six of the eight rows are refused, and each logs one error.
    EXPECT_EQ(log.texts(LogType::Error).size(), 6u);
    EXPECT_EQ(request->GetRequestHeader("X-CUSTOM"), "second");
    ASSERT_TRUE(RunRequest(engine, request));
    EXPECT_EQ(request->GetResponseHeader("X-Echo-Custom"), "second");
    // Headers are fixed once the request has been sent; a late change is refused and logged
    // instead of silently having no effect.
    EXPECT_FALSE(request->SetRequestHeader("X-Late", "v"));
    EXPECT_EQ(log.texts(LogType::Error).back(), "SetRequestHeader: the request has already been sent");
}

TEST_F(WebRequestTest, ResponseSizeIsCapped) {
    // The cap is a setting shared by all requests; the fixture resets it after the test so that it
    // does not reach the next one.
    WebRequestSettings::SetMaxResponseBytes(1000);
    // /bytes announces its length up front while /chunked does not, so the cap must also hold for
    // a body whose size is unknown. The limit is inclusive: 1000 bytes pass and 1001 fail.
    for (const char* path : {"/bytes/1000", "/bytes/1001", "/chunked/1000", "/chunked/5000"}) {
        SCOPED_TRACE(path);
        auto request = WebRequest::Get(http.url(path));
        ASSERT_TRUE(RunRequest(engine, request));
        bool fits = std::string(path).ends_with("/1000");
        if (fits) {
            EXPECT_EQ(request->result(), WebRequestResult::Success);
            EXPECT_EQ(request->data().size(), 1000u);
        } else {
            EXPECT_EQ(request->result(), WebRequestResult::DataProcessingError);
            EXPECT_EQ(request->error(), "Response exceeds the size limit of 1000 bytes");
            // Nothing of an oversized body is handed out, not even the part that would fit.
            EXPECT_TRUE(request->data().empty());
        }
    }
}

TEST_F(WebRequestTest, ProgressAdvancesWhileABodyArrives) {
    // 8 MiB makes it likely that some frames see the body only partly received.
    const size_t size = 8 * 1024 * 1024;
    auto request = WebRequest::Get(http.url("/bytes/" + std::to_string(size)));
    auto op = request->SendWebRequest();
    float last = 0;
    bool monotonic = true;
    ASSERT_TRUE(StepUntil(engine, [&] {
        // Sampled once per check, before asking whether the request is done, so the final value is
        // compared as well. Equal values are fine; only a step backwards counts.
        float p = op->progress();
        if (p < last) monotonic = false;
        last = p;
        return op->isDone();
    }));
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(request->downloadProgress(), 1.0f);
    EXPECT_EQ(request->downloadedBytes(), size);
    EXPECT_EQ(request->GetResponseHeader("Content-Length"), std::to_string(size));
}

// ---------------------------------------------------------------- routines

class Fetcher : public Component {
public:
    // Has to be set before the coroutine starts, as Fetch() reads it straight away.
    std::string url;
    std::vector<std::string> seen;
    Routine Fetch() {
        // The pointer lives in the coroutine frame, so the request survives the suspension below
        // and is released when the frame is destroyed.
        auto request = WebRequest::Get(url);
        request->timeout = 5;
        seen.push_back("sent");
        // The routine resumes only when the operation is done, so the result and text read next
        // are final.
        co_await WaitForOperation(request->SendWebRequest());
        seen.push_back(std::string(WebRequestResultName(request->result())) + ":" + request->text());
        // A second request in the same routine shows that it can suspend again after it has been
        // resumed once.
        auto second = WebRequest::Post(url, "again");
        co_await WaitForOperation(second->SendWebRequest());
        seen.push_back(second->text());
    }
};

TEST_F(WebRequestTest, RoutineAwaitsRequests) {
    auto go = GameObject::Create("fetcher");
    auto* fetcher = go->AddComponent<Fetcher>();
    fetcher->url = http.url("/echo");
    auto routine = fetcher->StartCoroutine(fetcher->Fetch());
    // No frame has been stepped yet: StartCoroutine itself runs the body up to its first
    // suspension.
    EXPECT_EQ(fetcher->seen, (std::vector<std::string>{"sent"}));
    ASSERT_TRUE(StepUntil(engine, [&] { return routine->done; }));
    // "Success:GET" joins the result name with the method echoed for the empty body; "again" is
    // the posted body coming back.
    EXPECT_EQ(fetcher->seen, (std::vector<std::string>{"sent", "Success:GET", "again"}));
}

TEST_F(WebRequestTest, DestroyingTheHostStopsTheRoutineAndTheRequestGoes) {
    auto go = GameObject::Create("fetcher");
    auto* fetcher = go->AddComponent<Fetcher>();
    fetcher->url = http.url("/slow");
    fetcher->StartCoroutine(fetcher->Fetch());
    // The transfer is under way (the server is sending) before its host goes.
    ASSERT_TRUE(StepUntil(engine, [&] { return slowStarted.load() == 1; }));
    Destroy(go.get());
    // The test drops its own reference too, so that it does not keep the host object alive.
    go.reset();
    engine.Step(1.0 / 60);
    // The routine held the only reference: its end drops the request, which cancels the transfer.
    ASSERT_TRUE(StepUntil(engine, [&] { return slowEnded.load() == 1; }));
}

// ---------------------------------------------------------------- engine lifetime

TEST(WebRequestEngineTest, EngineDestroyedMidFlightEndsRequestsWithoutHandlersAndJoinsWorker) {
    testsupport::SilentServer silent;
    // Held outside the engine's scope so that its final state can be read after the engine is
    // gone.
    std::shared_ptr<WebRequest> kept;
    bool called = false;
    {
        Engine engine{true};
        kept = WebRequest::Get(silent.url("/a"));
        kept->SendWebRequest()->OnCompleted([&](WebRequestAsyncOperation&) { called = true; });
        // Declared after the engine, so it is released just before the engine is destroyed: one
        // request is abandoned and one still held at teardown.
        auto dropped = WebRequest::Get(silent.url("/b"));
        dropped->SendWebRequest();
        engine.Step(1.0 / 60);
        EXPECT_TRUE(webdetail::WorkerRunning());
    }
    // Destroying the engine must wait for the worker to end, not merely ask it to stop.
    EXPECT_FALSE(webdetail::WorkerRunning());
    EXPECT_TRUE(kept->isDone());
    // Teardown finishes the request without calling its handlers, whereas Abort() does call them,
    // although both leave the same error text.
    EXPECT_FALSE(called);
    EXPECT_EQ(kept->error(), "Request aborted");

    // A new engine (possibly at the same address) starts a fresh worker and works as before.
    testsupport::LocalHttpServer http;
    http.server().Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    http.Start();
    // Created after the server, so it is destroyed first and its transfers end while the server
    // still exists.
    Engine engine{true};
    auto request = WebRequest::Get(http.url("/x"));
    ASSERT_TRUE(RunRequest(engine, request));
    EXPECT_EQ(request->text(), "x");
}

TEST(WebRequestEngineTest, ProcessExitWithTransfersInFlightIsClean) {
    // This style runs the child by starting the test program anew rather than carrying on from a
    // bare fork, which matters in a process that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 tells the deliberate exit from a crash or an ordinary 0. The child first waits
    // for the server to accept the connection, so the transfer is truly in flight when it exits.
    EXPECT_EXIT(
        {
            // Static, so that exit() destroys them after the worker has been joined.
            static testsupport::SilentServer silent;
            static Engine engine{true};
            static auto request = WebRequest::Get(silent.url("/never"));
            request->SendWebRequest();
            engine.Step(1.0 / 60);
            while (silent.acceptedCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(WebRequestEngineTest, SendingWithoutAnEngineFailsAtOnce) {
    // The test means nothing if an engine is still current, so it stops here in that case.
    ASSERT_EQ(Engine::Current(), nullptr);
    testsupport::LogCapture log;
    auto request = WebRequest::Get("http://127.0.0.1:1/");
    auto op = request->SendWebRequest();
    // With no engine there are no frames to deliver an outcome, so the operation must already be
    // done when SendWebRequest returns, and the failure is logged once.
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(log.texts(LogType::Error).size(), 1u);
}

}  // namespace
