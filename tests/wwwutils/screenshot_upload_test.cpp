// UploadScreenShot against a real server on 127.0.0.1 that records the multipart form it received:
// a frame drawn off-screen (OpenGL through EGL) is cut to the asked rectangle (origin at the
// screen's lower left), sent as an RGB PNG with its fields, and written to the storage folder; a
// headless run, a rectangle outside the frame, a name that would leave the folder and a failed
// upload reach the right handlers. From Lua too.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/assets/picture_decode.h"
#include "engine/scene/game_object.h"
#include "engine/render/renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_components.h"
#include "luahost/luahost_fixture.h"
#include "net/www/www_utils.h"
#include "platform/window/frame_output.h"
#include "support/local_servers.h"
#include "support/shell_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using GameLogic::LuaArgs;
using GameLogic::WWWUtils;

struct Upload {
    std::string contentType;
    std::vector<httplib::MultipartFormData> parts;
};

// Records every POST to /upload (answering "stored") and to /broken (answering 500).
class UploadServer {
public:
    UploadServer() {
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            Upload u;
            u.contentType = req.get_header_value("Content-Type");
            for (const auto& [name, part] : req.files) u.parts.push_back(part);
            {
                std::lock_guard lock(mu_);
                uploads_.push_back(std::move(u));
            }
            if (req.path == "/broken") res.status = 500;
            res.set_content("stored", "text/plain");
        };
        http.server().Post("/upload", record);
        http.server().Post("/broken", record);
        http.server().set_keep_alive_timeout(1);
        http.Start();
    }
    std::vector<Upload> uploads() {
        std::lock_guard lock(mu_);
        return uploads_;
    }
    testsupport::LocalHttpServer http;

private:
    std::mutex mu_;
    std::vector<Upload> uploads_;
};

const httplib::MultipartFormData* Part(const Upload& u, const std::string& name) {
    for (const auto& p : u.parts)
        if (p.name == name) return &p;
    return nullptr;
}

std::string ReadAll(const fs::path& p) {
    std::string out;
    if (FILE* f = std::fopen(p.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

class ScreenShotUploadTest : public testsupport::ShellTest {
public:
    // Outcomes as text: "shot:<path or message>", "upload:ok:<body>" / "upload:fail:<reason>:<detail>".
    std::string shot, upload;
    WWWUtils::ScreenShot Request(const std::string& picName, int x, int y, int w, int h, const std::string& path = "/upload") {
        WWWUtils::ScreenShot s;
        s.picName = picName;
        s.storagePath = store.path().string();
        s.uploadUrl = server.http.url(path);
        s.picWidth = w;
        s.picHeight = h;
        s.startPosX = x;
        s.startPosY = y;
        s.info = "player 7";
        s.shotOk = [this](const LuaArgs& a) { shot = "shot:" + std::get<std::string>(a.at(0)); };
        s.shotFail = [this](const LuaArgs& a) { shot = "shot failed:" + std::get<std::string>(a.at(0)); };
        s.uploadOk = [this](const LuaArgs& a) { upload = "upload:ok:" + std::get<std::string>(a.at(0)); };
        s.uploadFail = [this](const LuaArgs& a) {
            upload = "upload:fail:" + std::get<std::string>(a.at(0)) + ":" + std::get<std::string>(a.at(1));
        };
        return s;
    }
    bool Run(const std::function<bool()>& done, int frames = 3000) {
        for (int i = 0; i < frames && !done(); ++i) {
            engine->Step(1.0 / 60.0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // A 64x48 screen in four coloured quarters: red lower left, green lower right, blue upper left,
    // white upper right.
    void DrawQuarters() {
        canvas = engine::GameObject::Create("Canvas");
        canvas->AddComponent<engine::RectTransform>();
        canvas->AddComponent<engine::Canvas>();
        const struct {
            const char* name;
            float x, y;
            engine::Color color;
        } quarters[] = {{"LL", 0, 0, {1, 0, 0, 1}}, {"LR", 32, 0, {0, 1, 0, 1}}, {"UL", 0, 24, {0, 0, 1, 1}}, {"UR", 32, 24, {1, 1, 1, 1}}};
        for (const auto& q : quarters) {
            auto go = engine::GameObject::Create(q.name);
            go->transform().SetParent(&canvas->transform(), false);
            auto* rt = go->AddComponent<engine::RectTransform>();
            rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
            rt->sizeDelta = {32, 24};
            rt->setAnchoredPosition({q.x, q.y});
            go->AddComponent<engine::Image>()->color = q.color;
        }
    }
    bool OpenOffscreen() {
        platform::window::FrameOutputOptions o;
        o.offscreen = true;
        o.width = 64;
        o.height = 48;
        std::string error;
        output = platform::window::FrameOutput::Create(o, error);
        if (!output) {
            ADD_FAILURE() << error;
            return false;
        }
        output->Install(*engine);
        return true;
    }

    testsupport::TempDir store;
    UploadServer server;
    std::shared_ptr<engine::GameObject> canvas;
    std::unique_ptr<platform::window::FrameOutput> output;  // before the engine goes
};

TEST_F(ScreenShotUploadTest, OffscreenFrameIsCutSentAndStored) {
    ASSERT_TRUE(OpenOffscreen());
    DrawQuarters();
    struct Case {
        const char* name;
        int x, y, w, h;
        std::string picName;
        bool withInfo;
        engine::Color topLeft, bottomRight;  // the picture's corners
    };
    const Case cases[] = {
        {"the lower right quarter", 32, 0, 32, 24, "lower-right.png", true, {0, 1, 0, 1}, {0, 1, 0, 1}},
        {"a band across the middle", 16, 12, 32, 24, "middle.png", false, {0, 0, 1, 1}, {0, 1, 0, 1}},
        {"the whole screen, a name with a quote", 0, 0, 64, 48, "a\"b.png", true, {0, 0, 1, 1}, {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shot.clear();
        upload.clear();
        const size_t before = server.uploads().size();
        auto request = Request(c.picName, c.x, c.y, c.w, c.h);
        if (!c.withInfo) request.info.reset();
        WWWUtils::UploadScreenShot(std::move(request));
        ASSERT_TRUE(Run([this] { return !shot.empty() && !upload.empty(); }));
        const fs::path file = store.path() / c.picName;
        EXPECT_EQ(shot, "shot:" + file.string());
        EXPECT_EQ(upload, "upload:ok:stored");

        const auto uploads = server.uploads();
        ASSERT_EQ(uploads.size(), before + 1);
        const Upload& u = uploads.back();
        EXPECT_TRUE(u.contentType.starts_with("multipart/form-data; boundary=")) << u.contentType;
        const auto* info = Part(u, "info");
        EXPECT_EQ(info != nullptr, c.withInfo);
        if (info) {
            EXPECT_EQ(info->content, "player 7");
        }
        const auto* name = Part(u, "picName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->content, c.picName);
        const auto* post = Part(u, "post");
        ASSERT_NE(post, nullptr);
        EXPECT_EQ(post->content_type, "image/png");
        // The stored file is the uploaded picture.
        EXPECT_EQ(post->content, ReadAll(file));

        const std::string& png = post->content;
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(static_cast<int>(png[25]), 2) << "24-bit RGB (PNG colour type 2)";
        auto decoded = engine::DecodePicture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(decoded.texture) << decoded.error;
        ASSERT_EQ(decoded.texture->width(), c.w);
        ASSERT_EQ(decoded.texture->height(), c.h);
        // Texture rows run from the top.
        const auto near = [](engine::Color a, engine::Color b) {
            return std::abs(a.r - b.r) < 0.05f && std::abs(a.g - b.g) < 0.05f && std::abs(a.b - b.b) < 0.05f;
        };
        const engine::Color tl = decoded.texture->GetPixel(1, 1), br = decoded.texture->GetPixel(c.w - 2, c.h - 2);
        EXPECT_TRUE(near(tl, c.topLeft)) << tl.r << " " << tl.g << " " << tl.b;
        EXPECT_TRUE(near(br, c.bottomRight)) << br.r << " " << br.g << " " << br.b;
    }
}

TEST_F(ScreenShotUploadTest, FailuresReachTheirHandlers) {
    ASSERT_TRUE(OpenOffscreen());
    DrawQuarters();
    struct Case {
        const char* name;
        WWWUtils::ScreenShot request;
        std::string shotWant;    // prefix
        std::string uploadWant;  // exact; empty: no upload at all
    };
    const std::string kept = (store.path() / "kept.png").string();
    const Case cases[] = {
        {"a rectangle past the right edge", Request("r.png", 40, 0, 32, 24),
         "shot failed:UploadScreenShot: the rectangle 32x24 at (40, 0) is not inside the 64x48 frame", ""},
        {"a negative corner", Request("r.png", 0, -1, 8, 8), "shot failed:UploadScreenShot: the rectangle 8x8 at (0, -1)", ""},
        {"an empty rectangle", Request("r.png", 0, 0, 0, 8), "shot failed:UploadScreenShot: the rectangle 0x8", ""},
        {"a name leaving the folder", Request("../r.png", 0, 0, 8, 8),
         "shot failed:UploadScreenShot: the picture name \"../r.png\" is not a plain file name", ""},
        {"a failed upload still stores the picture", Request("kept.png", 0, 0, 8, 8, "/broken"), "shot:" + kept,
         "upload:fail:wwwError:HTTP/1.1 500 Internal Server Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shot.clear();
        upload.clear();
        const size_t before = server.uploads().size();
        WWWUtils::UploadScreenShot(c.request);
        ASSERT_TRUE(Run([&] { return !shot.empty() && (c.uploadWant.empty() || !upload.empty()); }));
        EXPECT_TRUE(shot.starts_with(c.shotWant)) << shot;
        EXPECT_EQ(upload, c.uploadWant);
        EXPECT_EQ(server.uploads().size(), before + (c.uploadWant.empty() ? 0 : 1));
    }
    EXPECT_FALSE(fs::exists(store.path().parent_path() / "r.png"));
    EXPECT_FALSE(fs::exists(store.path() / "r.png"));
}

TEST_F(ScreenShotUploadTest, HeadlessRunHasNoFrameToCapture) {
    WWWUtils::UploadScreenShot(Request("s.png", 0, 0, 8, 8));
    ASSERT_TRUE(Run([this] { return !shot.empty(); }));
    EXPECT_EQ(shot, std::string("shot failed:UploadScreenShot: ") + engine::render::kNoFramePixels);
    for (int i = 0; i < 10; ++i) engine->Step(1.0 / 60.0);
    EXPECT_EQ(upload, "");
    EXPECT_TRUE(server.uploads().empty());
    EXPECT_FALSE(fs::exists(store.path() / "s.png"));
}

TEST(MultipartBody, BoundaryIsInNoPartAndNamesAreQuoted) {
    std::string boundary;
    const std::string body = WWWUtils::EncodeMultipart({{"na\"me", "v\r\n1"}}, "post", "x\ny.png", "image/png", "BYTES", boundary);
    EXPECT_FALSE(boundary.empty());
    EXPECT_EQ(body, "--" + boundary + "\r\nContent-Disposition: form-data; name=\"na%22me\"\r\n\r\nv\r\n1\r\n--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"post\"; filename=\"x%0Ay.png\"\r\nContent-Type: image/png\r\n\r\n"
                        "BYTES\r\n--" + boundary + "--\r\n");
}

class ScreenShotLuaTest : public luahosttest::LuaHostTest {
public:
    ScreenShotLuaTest() {
        scripts["Main"] = "function Main() end";
        Boot();
    }
    ~ScreenShotLuaTest() override { WWWUtils::StopAllWWWCoroutine(); }
    UploadServer server;
    testsupport::TempDir store;
};

TEST_F(ScreenShotLuaTest, ScriptsHearTheHeadlessFailure) {
    Lua().DoStringAs<std::string>(
        "result = '' GameLogic.WWWUtils.UploadScreenShot('p.png', '" + store.path().string() + "', '" + server.http.url("/upload") +
        "', 8, 8, 0, 0, nil, function(path) result = 'ok ' .. path end, function(e) result = 'fail ' .. e end, nil, nil, 5) return ''");
    ASSERT_TRUE(StepUntil([this] { return Global("result") != ""; }));
    EXPECT_EQ(Global("result"), std::string("fail UploadScreenShot: ") + engine::render::kNoFramePixels);
    EXPECT_TRUE(server.uploads().empty());
}

}  // namespace
