// The proxy's own rules: the role report text, the queue, and the screenshot routine (a fixed
// frame, the renderer's frame drawn off-screen, and a headless run that draws none).
#include <stb_image.h>

#include "engine/render/renderer.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_components.h"
#include "platform/window/frame_output.h"
#include "sdk/screen_capture.h"
#include "sdk/sdk_fixture.h"

namespace sdktest {
namespace {

using SDK::SDKSubmitExtraDataArgs;

// Checks what the proxy layer sends to the SDK: the role report as exact JSON text, the bounded
// message queue, and screenshots from capture to PNG. A screenshot starts in the script, waits for
// the end of the frame, asks the current frame source for pixels, encodes them and reports the
// outcome through onCaptureFinished. Sources deliver rows from the bottom up, while a PNG starts
// at the top, so several tests follow the row order. The frame source and the callback are static,
// so tests that change them put them back.
TEST(RoleReport, ExactTextAndEscaping) {
    struct Case {
        const char* what;
        SDKSubmitExtraDataArgs args;
        const char* expected;
    };
    SDKSubmitExtraDataArgs plain;
    plain.dataType = 1;
    plain.serverID = 2;
    // Fills in the optional strings but leaves roleLevelUpTime absent, which must still be written
    // as an empty string and not be left out.
    for (auto* s : {&plain.serverName, &plain.zoneID, &plain.zoneName, &plain.roleID, &plain.roleName, &plain.roleLevel,
                    &plain.guildID, &plain.Vip, &plain.roleCreateTime})
        *s = "";
    SDKSubmitExtraDataArgs quoted = plain;
    quoted.roleName = "A\"b\nc\\d\re\tf";
    SDKSubmitExtraDataArgs control = plain;
    control.roleName = std::string("x\x01y\x1f") + "z\x7f" + "名字";
    SDKSubmitExtraDataArgs negative = plain;
    negative.dataType = -3;
    // The largest 32-bit int, which must appear without quotes or rounding, like the negative
    // dataType.
    negative.moneyNum = 2147483647;
    // The expected texts are raw literals, so \n in them is a backslash and an n, the escaped
    // form, while the input holds a real line feed.
    const Case cases[] = {
        {"every string empty, roleLevelUpTime absent", plain,
         R"({"dataType":1,"serverID":2,"serverName":"","zoneID":"","zoneName":"","roleID":"","roleName":"","roleLevel":"","guildID":"","Vip":"","moneyNum":0,"roleCreateTime":"","roleLevelUpTime":""})"},
        {"quote, line feed, backslash, carriage return, tab", quoted,
         R"({"dataType":1,"serverID":2,"serverName":"","zoneID":"","zoneName":"","roleID":"","roleName":"A\"b\nc\\d\re\tf","roleLevel":"","guildID":"","Vip":"","moneyNum":0,"roleCreateTime":"","roleLevelUpTime":""})"},
        {"other control characters", control,
         R"({"dataType":1,"serverID":2,"serverName":"","zoneID":"","zoneName":"","roleID":"","roleName":"x\u0001y\u001fz\u007f名字","roleLevel":"","guildID":"","Vip":"","moneyNum":0,"roleCreateTime":"","roleLevelUpTime":""})"},
        {"ints bare", negative,
         R"({"dataType":-3,"serverID":2,"serverName":"","zoneID":"","zoneName":"","roleID":"","roleName":"","roleLevel":"","guildID":"","Vip":"","moneyNum":2147483647,"roleCreateTime":"","roleLevelUpTime":""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = SDK::RoleReportJson(c.args);
        EXPECT_EQ(text, c.expected);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << "always valid JSON";
        // A discarded value cannot be indexed. When parsing works, the name read back must equal
        // the input, so the escaping loses nothing.
        if (!parsed.is_discarded()) {
            EXPECT_EQ(parsed["roleName"], c.args.roleName.value_or(""));
        }
    }
}

TEST(ProxyQueue, HasMessageWhileQueuedAndPopInOrder) {
    SDK::MessageQueue q;
    EXPECT_FALSE(q.Pop().has_value());
    // Popping an empty queue gives no value and does not fail, so callers can pop until nothing
    // comes back.
    q.Push({2, "login"});
    q.Push({3, "pay"});
    EXPECT_TRUE(q.Has(2));
    EXPECT_EQ(q.Pop()->data, "login");
    // Has looks only at what is still queued: the login message is gone once popped, while the pay
    // message still counts.
    EXPECT_FALSE(q.Has(2));
    EXPECT_TRUE(q.Has(3));
    q.Clear();
    EXPECT_EQ(q.Size(), 0u);
}

TEST(ProxyQueue, ARunawayProducerIsRefusedPastTheBound) {
    SDK::MessageQueue q;
    for (size_t i = 0; i < SDK::MessageQueue::kCapacity; ++i) ASSERT_TRUE(q.Push({1, ""}));
    // The filler uses id 1, so an id of 2 could only come from this push. A refused message is
    // neither stored nor put in place of an older one.
    EXPECT_FALSE(q.Push({2, "one too many"}));
    EXPECT_FALSE(q.Has(2));
}

// The base class answers without any platform behind it: exit is not supported and the text
// getters return an empty string.
TEST(ProxyBase, NeutralDefaults) {
    SDK::Proxy p;
    EXPECT_FALSE(p.IsSupportExit());
    EXPECT_EQ(p.GetDeviceID(), "");
    EXPECT_EQ(p.GetIMEICode(), "");
    EXPECT_EQ(p.GetPayOrderID(), "");
    EXPECT_EQ(p.GetChannel(), "");
}

TEST_F(SdkTest, SubmitExtraDataJsonBuildsTheReportOrLogsWhyNot) {
    InitialiseSdk();
    struct Case {
        const char* what;
        std::optional<std::string> json;
        const char* sent;   // the role report text, or null when nothing is sent
        const char* error;  // the error line expected, or null
    };
    // The name alone fills the limit and the JSON around it adds 15 characters, so the text is
    // just past what is accepted.
    const std::string huge = "{\"roleName\":\"" + std::string(SDK::SDKManager::kMaxJsonText, 'a') + "\"}";
    // The two kinds of member are treated differently. A text member of the wrong type, such as
    // roleLevel 12, is written empty and the report still goes out, but a number member that holds
    // text, a fraction or a value past 2147483647 stops the whole report.
    const Case cases[] = {
        {"only dataType and roleName", std::string(R"({"dataType":3,"roleName":"a"})"),
         R"({"dataType":3,"serverID":0,"serverName":"","zoneID":"","zoneName":"","roleID":"","roleName":"a","roleLevel":"","guildID":"","Vip":"","moneyNum":0,"roleCreateTime":"","roleLevelUpTime":""})",
         nullptr},
        {"a non-string text member is written empty", std::string(R"({"serverID":9,"roleLevel":12,"Vip":"3"})"),
         R"({"dataType":0,"serverID":9,"serverName":"","zoneID":"","zoneName":"","roleID":"","roleName":"","roleLevel":"","guildID":"","Vip":"3","moneyNum":0,"roleCreateTime":"","roleLevelUpTime":""})",
         nullptr},
        {"absent", std::nullopt, nullptr, "[SDKManager] SubmitExtraDataJSON: jsonStr is null or empty"},
        {"empty", std::string(), nullptr, "[SDKManager] SubmitExtraDataJSON: jsonStr is null or empty"},
        {"not JSON", std::string("{nope"), nullptr, "[SDKManager] SubmitExtraDataJSON: failed to parse json"},
        {"an array", std::string("[1]"), nullptr, "[SDKManager] SubmitExtraDataJSON: failed to parse json"},
        {"text under a number key", std::string(R"({"dataType":"three"})"), nullptr,
         "[SDKManager] SubmitExtraDataJSON exception: dataType holds string, not a number"},
        {"out of the int range", std::string(R"({"moneyNum":3000000000})"), nullptr,
         "[SDKManager] SubmitExtraDataJSON exception: moneyNum = 3000000000 is outside the int range"},
        {"a fraction", std::string(R"({"serverID":1.5})"), nullptr,
         "[SDKManager] SubmitExtraDataJSON exception: serverID = 1.5 is not an int"},
        {"too long", huge, nullptr, "[SDKManager] SubmitExtraDataJSON exception: the text is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log->Clear();
        // Calls pile up over the rows, so each row compares with the count just before it; a
        // refused report must leave the count unchanged.
        size_t before = Calls().size();
        Manager().SubmitExtraDataJSON(c.json);
        auto calls = Calls();
        if (c.sent) {
            ASSERT_EQ(calls.size(), before + 1);
            EXPECT_EQ(calls.back()["method"], "SubmitExtraData");
            EXPECT_EQ(calls.back()["args"][0]["value"], c.sent);
        } else {
            EXPECT_EQ(calls.size(), before);
        }
        auto errors = log->texts(engine::LogType::Error);
        if (c.error) {
            ASSERT_EQ(errors.size(), 1u);
            // Only the start is compared, because a message may go on with details the table
            // leaves out.
            EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

class FixedFrame : public SDK::FrameSource {
public:
    // Answers within the call itself, with no wait for a frame to be drawn. An empty frame is the
    // failing case and carries the reason.
    void CaptureScreen(SDK::FrameReady ready) override { ready(frame, frame ? "" : "none here"); }
    std::optional<SDK::CapturedFrame> frame;
};

// The renderer's source, keeping a copy of the frame it hands on.
class SeenFrame : public SDK::FrameSource {
public:
    void CaptureScreen(SDK::FrameReady ready) override {
        ++asked;
        // The renderer may answer in a later frame, so the lambda keeps its own copy of ready. It
        // also uses this, so the object must live until the answer comes; the test holds it in a
        // shared pointer.
        SDK::RendererFrameSource()->CaptureScreen([this, ready](std::optional<SDK::CapturedFrame> f, std::string why) {
            // The copies are taken before the frame and the reason are moved on, since they cannot
            // be relied on afterwards.
            seen = f;
            reason = why;
            ready(std::move(f), std::move(why));
        });
    }
    int asked = 0;
    std::optional<SDK::CapturedFrame> seen;
    std::string reason;
};

// Puts back the source that was installed before the test (the process's own, untouched by tests).
struct RestoreFrameSource {
    // Read when the object is created, so it has to be declared before the test's first
    // SetFrameSource.
    std::shared_ptr<SDK::FrameSource> before = SDK::CurrentFrameSource();
    // Runs on each way out of the test, including the early return of a failed ASSERT.
    ~RestoreFrameSource() {
        SDK::SetFrameSource(before);
        // The callback refers to a local vector of the test and must not be called once the test
        // is over.
        SDK::AndroidProxy::onCaptureFinished = nullptr;
    }
};

TEST_F(SdkTest, ScreenshotSendsThePngOfTheFinishedFrameOrSaysWhyNot) {
    RestoreFrameSource restore;
    InitialiseSdk();
    std::vector<std::string> outcomes;
    SDK::AndroidProxy::onCaptureFinished = [&outcomes](const std::string& o) { outcomes.push_back(o); };

    // With no source at all the outcome is the bare message; a source that fails adds its own
    // reason after a colon, as the last part of this test shows.
    SDK::SetFrameSource(nullptr);
    Ok("sdk:CaptureShot()");
    EXPECT_TRUE(outcomes.empty()) << "the routine waits for the end of the frame";
    Frame();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], "no frame to capture");

    // 2 x 2: bottom row red, green; top row blue, white (rows bottom-up).
    auto source = std::make_shared<FixedFrame>();
    // Three bytes per pixel without alpha, so 2 x 2 needs 12 bytes.
    source->frame = SDK::CapturedFrame{2, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}};
    SDK::SetFrameSource(source);
    size_t before = Calls().size();
    Ok("sdk:CaptureShot()");
    Frame();
    SDK::SetFrameSource(nullptr);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].rfind("sent ", 0), 0u) << outcomes[1];
    auto calls = Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back()["method"], "SendScreenshotData");
    EXPECT_EQ(calls.back()["args"][0]["type"], "byte[]");

    // Encodes the same frame again to get at the picture, as the recorded call keeps the length of
    // the bytes; the two lengths are compared below.
    std::vector<uint8_t> png = SDK::EncodePng(*source->frame);
    int w = 0, h = 0, n = 0;
    // The last argument asks for three channels, so the pixels come back as RGB, top row first.
    unsigned char* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // A row is 2 pixels of 3 bytes, so the first 6 bytes are the top row and the next 6 the bottom
    // one.
    std::vector<uint8_t> top(px, px + 6), bottom(px + 6, px + 12);
    stbi_image_free(px);
    EXPECT_EQ(top, (std::vector<uint8_t>{0, 0, 255, 255, 255, 255})) << "the file starts with the screen's top row";
    EXPECT_EQ(bottom, (std::vector<uint8_t>{255, 0, 0, 0, 255, 0}));
    EXPECT_EQ(calls.back()["args"][0]["length"], png.size());

    // Three bytes are given where 12 are needed, and the result is empty data, not a partial
    // picture.
    EXPECT_TRUE(SDK::EncodePng(SDK::CapturedFrame{2, 2, {1, 2, 3}}).empty()) << "a short frame is refused";

    // A source that has no frame says why.
    SDK::SetFrameSource(std::make_shared<FixedFrame>());
    Ok("sdk:CaptureShot()");
    Frame();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[2], "no frame to capture: none here");
}

TEST(ScreenFrames, TheRenderersReadBackTurnsIntoRowsFromTheBottom) {
    // 2 x 2, top row first: red, green / blue, white.
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    // Two changes happen at once: the row order is turned round and each pixel loses its alpha
    // byte, so 16 bytes become 12 and the blue and white row comes last in, first out.
    auto f = SDK::FrameFromTopDownRgba(rgba, 2, 2);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rgb, (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}));
    // 2 x 3 pixels would need 24 bytes and the buffer has 16.
    EXPECT_FALSE(SDK::FrameFromTopDownRgba(rgba, 2, 3)) << "a read-back of the wrong size is refused";
    // An empty buffer does match a size of 0 x 0, yet it is refused as well.
    EXPECT_FALSE(SDK::FrameFromTopDownRgba({}, 0, 0));
    // Holds only while tests that swap the source put the earlier one back.
    EXPECT_EQ(SDK::CurrentFrameSource(), SDK::RendererFrameSource()) << "installed from the start";
}

TEST_F(SdkTest, ScreenshotOfAHeadlessRunSaysNoFrameIsDrawn) {
    RestoreFrameSource restore;
    InitialiseSdk();
    std::vector<std::string> outcomes;
    SDK::AndroidProxy::onCaptureFinished = [&outcomes](const std::string& o) { outcomes.push_back(o); };
    const size_t before = Calls().size();
    Ok("sdk:CaptureShot()");
    Frame(3);
    ASSERT_EQ(outcomes.size(), 1u);
    // The renderer's source is still the current one here, and its own reason is passed on after
    // the colon.
    EXPECT_EQ(outcomes[0], std::string("no frame to capture: ") + engine::render::kNoFramePixels);
    EXPECT_EQ(Calls().size(), before) << "nothing is sent to the SDK";
}

TEST_F(SdkTest, ScreenshotOfAnOffscreenRunSendsTheDrawnFrame) {
    RestoreFrameSource restore;
    platform::window::FrameOutputOptions o;
    o.offscreen = true;
    o.width = 40;
    o.height = 30;
    std::string error;
    auto output = platform::window::FrameOutput::Create(o, error);
    ASSERT_TRUE(output) << error;
    // Connects the off-screen output to the engine, which gives the renderer's source a drawn
    // frame to read back, unlike in the headless test.
    output->Install(*engine);
    // The lower half red, the upper half blue.
    auto canvas = engine::GameObject::Create("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    // Keeps a reference to each half for as long as the test runs.
    std::vector<std::shared_ptr<engine::GameObject>> halves;
    for (int upper = 0; upper < 2; ++upper) {
        auto go = engine::GameObject::Create(upper ? "Upper" : "Lower");
        go->transform().SetParent(&canvas->transform(), false);
        auto* rt = go->AddComponent<engine::RectTransform>();
        // With anchors and pivot at the lower left corner, positions count from there: the halves
        // start at y 0 and 15, are 15 high each and together fill the 30 rows.
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = {40, 15};
        rt->setAnchoredPosition({0, upper ? 15.0f : 0.0f});
        go->AddComponent<engine::Image>()->color = upper ? engine::Color{0, 0, 1, 1} : engine::Color{1, 0, 0, 1};
        halves.push_back(go);
    }
    InitialiseSdk();
    auto seen = std::make_shared<SeenFrame>();
    SDK::SetFrameSource(seen);
    std::vector<std::string> outcomes;
    SDK::AndroidProxy::onCaptureFinished = [&outcomes](const std::string& o) { outcomes.push_back(o); };
    const size_t before = Calls().size();
    Frame();
    Ok("sdk:CaptureShot()");
    EXPECT_TRUE(outcomes.empty());
    // Reading the frame back may take more than one frame, so this goes on until an outcome
    // arrives, and gives up after ten so that a lost answer fails the test and does not hang it.
    for (int i = 0; i < 10 && outcomes.empty(); ++i) Frame();
    ASSERT_EQ(outcomes.size(), 1u);
    // The frames spent waiting must not start further captures.
    EXPECT_EQ(seen->asked, 1);
    ASSERT_TRUE(seen->seen) << seen->reason;
    ASSERT_EQ(seen->seen->width, 40);
    ASSERT_EQ(seen->seen->height, 30);
    const std::vector<uint8_t> png = SDK::EncodePng(*seen->seen);
    // Encoding the frame kept by the source gives the size that the outcome and the recorded call
    // must both name.
    EXPECT_EQ(outcomes[0], "sent " + std::to_string(png.size()) + " bytes");
    auto calls = Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back()["method"], "SendScreenshotData");
    EXPECT_EQ(calls.back()["args"][0]["length"], png.size());
    // The picture sent has the screen's top (blue) at its top and its bottom (red) at its bottom.
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // Picks the pixel at column 2 of row 2: (2 * 40 + 2) * 3 is byte 246. Row 27 starts its pixel
    // at byte 3246. Both rows lie well inside their half, away from the edge at row 15.
    const std::vector<uint8_t> top(px + (2 * 40 + 2) * 3, px + (2 * 40 + 2) * 3 + 3);
    const std::vector<uint8_t> bottom(px + (27 * 40 + 2) * 3, px + (27 * 40 + 2) * 3 + 3);
    stbi_image_free(px);
    EXPECT_EQ(top, (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(bottom, (std::vector<uint8_t>{255, 0, 0}));
    // Takes the output down before the canvas and its halves, which are declared later and would
    // otherwise be destroyed first.
    output.reset();
}

}  // namespace
}  // namespace sdktest
