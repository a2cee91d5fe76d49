// The scripts' side of the web utilities on a real Lua state against a real server: handlers get
// their values as arguments, a form text is posted, pictures reach an object's image, and a
// request still running when Lua restarts calls nothing in the closed state.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "engine/assets/texture2d.h"
#include "engine/scene/game_object.h"
#include "engine/ui/graphic.h"
#include "luahost/luahost_fixture.h"
#include "net/image_download_manager.h"
#include "net/www/www_utils.h"
#include "support/local_servers.h"

namespace {

class WWWLuaTest : public luahosttest::LuaHostTest {
public:
    WWWLuaTest() {
        http.server().set_keep_alive_timeout(1);
        auto echo = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mu);
                last = req.method + " " + req.body;
            }
            if (req.path == "/pic") {
                auto png = engine::Texture2D(5, 5).EncodeToPNG();
                res.set_content(std::string(png.begin(), png.end()), "image/png");
            } else if (req.path == "/gone") {
                res.status = 500;
            } else {
                res.set_content("hello", "text/plain");
            }
        };
        for (const char* p : {"/t", "/pic", "/gone"}) {
            http.server().Get(p, echo);
            http.server().Post(p, echo);
            http.server().Put(p, echo);
        }
        http.Start();
        scripts["Main"] = "function Main() end";
        Boot();
    }
    ~WWWLuaTest() override {
        GameLogic::WWWUtils::StopAllWWWCoroutine();
        if (auto* m = GameLogic::ImageDownloadManager::Existing()) m->Reset();
    }
    std::string Do(const std::string& code) { return Lua().DoStringAs<std::string>(code); }
    std::string Url(const std::string& p) { return http.url(p); }
    std::string Last() {
        std::lock_guard lock(mu);
        return last;
    }

    testsupport::LocalHttpServer http;
    std::mutex mu;
    std::string last;
};

TEST_F(WWWLuaTest, HandlersGetTheirValues) {
    Do("result = '' local U = GameLogic.WWWUtils\n"
       "U.RequestText('" + Url("/t") + "', function(body) result = 'ok ' .. body end, function(r, e) result = 'fail ' .. r end, 0) return ''");
    ASSERT_TRUE(StepUntil([this] { return Global("result") != ""; }));
    EXPECT_EQ(Global("result"), "ok hello");
    EXPECT_EQ(Last(), "GET ");

    Do("result = '' GameLogic.WWWUtils.RequestText('" + Url("/t") + "', 'name:x y;bad;lvl:3', function(body) result = 'ok' end, nil, 5) return ''");
    ASSERT_TRUE(StepUntil([this] { return Global("result") != ""; }));
    EXPECT_EQ(Last(), "POST name=x%20y&lvl=3");

    Do("result = '' GameLogic.WWWUtils.RequestTextBytes('" + Url("/t") + "', 'raw\\0bytes', function(body) result = 'ok' end, nil, 0) return ''");
    ASSERT_TRUE(StepUntil([this] { return Global("result") != ""; }));
    EXPECT_EQ(Last(), std::string("PUT raw\0bytes", 13));

    Do("result = '' GameLogic.WWWUtils.RequestText('" + Url("/gone") + "', nil, function(r, e) result = r .. '|' .. type(e) end, 0) return ''");
    ASSERT_TRUE(StepUntil([this] { return Global("result") != ""; }));
    EXPECT_EQ(Global("result"), "wwwError|string");

    // A key given twice raises in the script before any request.
    EXPECT_EQ(Do("local ok, e = pcall(GameLogic.WWWUtils.RequestText, '" + Url("/t") + "', 'a:1;a:2', nil, nil, 0)\n"
                 "return tostring(ok) .. ' ' .. tostring(e:find('given twice') ~= nil)"),
              "false true");
}

TEST_F(WWWLuaTest, PicturesReachTheObjectsImage) {
    auto go = engine::GameObject::Create("Avatar");
    auto* image = go->AddComponent<engine::Image>();
    Do("local go = Engine.GameObject.Find('Avatar')\n"
       "GameLogic.ImageDownloadManager.Instance:SetImage_GameObject('" + Url("/pic") + "', go, false) return ''");
    ASSERT_TRUE(StepUntil([image] { return image->sprite != nullptr; }));
    EXPECT_EQ(image->sprite->texture()->width(), 5);
    EXPECT_EQ(Do("return tostring(GameLogic.ImageDownloadManager.Instance:HasImage('" + Url("/pic") + "'))"), "true");

    image->sprite.reset();
    Do("SetInternetPic.SetInternetPicture('" + Url("/pic") + "', Engine.GameObject.Find('Avatar')) return ''");
    ASSERT_TRUE(StepUntil([image] { return image->sprite != nullptr; }));
}

TEST_F(WWWLuaTest, ARestartWithARequestInFlightCallsNothing) {
    Do("GameLogic.WWWUtils.RequestText('" + Url("/t") + "', function() error('must not run') end, nil, 0) return ''");
    Lua().Close();
    log->Clear();
    // The request finishes after the close: its handler is skipped with a warning, never called.
    ASSERT_TRUE(StepUntil([this] { return !Lines(engine::LogType::Warning, "[WWWUtils] handler not called: its Lua state is closed").empty(); }));
    EXPECT_EQ(Last(), "GET ");
    for (const auto& t : log->texts(engine::LogType::Error)) EXPECT_EQ(t.find("must not run"), std::string::npos) << t;
}

}  // namespace
