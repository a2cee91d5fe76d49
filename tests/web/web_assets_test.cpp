/*
 * Fetches small generated files from a local HTTP server, and from disk for pictures, and checks
 * that the requests turn the bytes into textures, audio clips and asset bundles. SetUp builds the
 * files and registers a route for each, then a test creates a request, runs it to its end on the
 * fixture's engine and reads the asset from it. The failure cases keep two things apart: a body
 * that arrives but cannot be decoded, and an HTTP error whose body is not decoded at all.
 */
#include <gtest/gtest.h>

#include "engine/assets/audio_clip.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture2d.h"
#include "engine/bundle/asset_bundle.h"
#include "engine/bundle/bundle_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "web/web_fixture.h"

using namespace engine;
using webtest::RunRequest;

namespace {

// Width and height differ, so a decoder that swapped them would be noticed. The one red pixel sits
// in the last column and row; a vertical flip would move it from (1, 2) to (1, 0).
std::vector<uint8_t> Png() {
    Texture2D picture(2, 3);
    picture.SetPixel(1, 2, Color{1, 0, 0, 1});
    return picture.EncodeToPNG();
}

// 0.25 s of 16-bit mono silence at 8 kHz.
std::vector<uint8_t> Wav() {
    // 2000 samples at 8000 per second last 0.25 s, and at two bytes each they take 4000 bytes.
    const uint32_t samples = 2000, rate = 8000, dataBytes = samples * 2;
    std::vector<uint8_t> out;
    // Copies exactly four characters, so each tag must have four, which is why "fmt " ends in a
    // space.
    auto put = [&](const char* s) { out.insert(out.end(), s, s + 4); };
    // Shifting writes the low byte first whatever the byte order of the machine, as the WAV format
    // requires.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.push_back(static_cast<uint8_t>(v)); out.push_back(static_cast<uint8_t>(v >> 8)); };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36, and with 4000 data bytes 4036.
    put("RIFF"); u32(36 + dataBytes); put("WAVE");
    // The byte rate is 8000 * 2 = 16000 and the block size 2, since one frame is a single 16-bit
    // sample. Both must change if the channels or the sample width do.
    put("fmt "); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    put("data"); u32(dataBytes);
    out.resize(out.size() + dataBytes, 0);
    return out;
}

std::vector<uint8_t> Bundle() {
    BundleWriter writer("web/test.resbk");
    writer.AddText("greeting", "hello from a bundle");
    std::string error;
    auto bytes = writer.Build(error);
    // An ASSERT macro returns without a value and would not compile here, so a failed build is
    // noted and an empty body is served in its place.
    EXPECT_TRUE(bytes) << error;
    return bytes ? *bytes : std::vector<uint8_t>{};
}

class WebAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto serve = [this](const std::string& path, std::vector<uint8_t> bytes) {
            // The handler keeps its own copy of the bytes, because the parameter is gone by the
            // time a request comes in.
            http.server().Get(path, [bytes](const httplib::Request&, httplib::Response& res) {
                res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
            });
        };
        serve("/picture.png", Png());
        serve("/tone.wav", Wav());
        serve("/test.resbk", Bundle());
        serve("/garbage", std::vector<uint8_t>{'n', 'o', 'p', 'e'});
        // The server starts only after the routes are in place, so none is added while it is
        // serving.
        http.Start();
    }
    // The set of loaded bundles is not part of the fixture, so a bundle opened in one test would
    // otherwise still be loaded in the next.
    void TearDown() override { AssetBundle::UnloadAllAssetBundles(true); }

    testsupport::LocalHttpServer http;
    // Declared after http and therefore destroyed before it, so the server outlives the engine
    // that sends requests to it.
    Engine engine{true};
};

TEST_F(WebAssetsTest, TextureRequestsDecodeThePicture) {
    testsupport::TempDir dir;
    // SetUp encoded its own copy for the server, so the comparison with data() below also needs
    // EncodeToPNG to give the same bytes each time.
    const std::vector<uint8_t> png = Png();
    const std::string cached = dir.Write("ImageCache/123", std::string(png.begin(), png.end()));
    const std::shared_ptr<WebRequest> requests[] = {
        WebRequest::GetTexture(http.url("/picture.png")),
        WebRequest::GetTexture("file:///" + cached),
        WebRequest::GetLocalFile(cached, DownloadKind::Texture),  // the shell's own cache path
    };
    for (const auto& request : requests) {
        SCOPED_TRACE(request->url());
        ASSERT_TRUE(RunRequest(engine, request));
        ASSERT_EQ(request->result(), WebRequestResult::Success) << request->error();
        auto texture = request->texture();
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width(), 2);
        EXPECT_EQ(texture->height(), 3);
        EXPECT_EQ(texture->GetPixel(1, 2), (Color{1, 0, 0, 1}));
        EXPECT_EQ(request->texture(), texture);  // decoded once
        EXPECT_EQ(request->data(), png);        // the bytes stay readable (for a file cache)
    }
    // A plain request decodes on first use.
    auto plain = WebRequest::Get(http.url("/picture.png"));
    ASSERT_TRUE(RunRequest(engine, plain));
    ASSERT_TRUE(plain->texture());
    EXPECT_EQ(plain->texture()->height(), 3);
}

TEST_F(WebAssetsTest, AudioAndBundleRequestsTakeTheirResults) {
    auto audio = WebRequest::GetAudioClip(http.url("/tone.wav"));
    ASSERT_TRUE(RunRequest(engine, audio));
    ASSERT_EQ(audio->result(), WebRequestResult::Success) << audio->error();
    auto clip = audio->audioClip();
    ASSERT_TRUE(clip);
    // The generated bytes hold no name, so it comes from the last part of the URL.
    EXPECT_EQ(clip->name(), "tone.wav");
    EXPECT_EQ(clip->format(), AudioClip::Format::Wav);
    EXPECT_EQ(clip->frequency(), 8000);
    EXPECT_EQ(clip->samples(), 2000);

    auto bundleRequest = WebRequest::GetAssetBundle(http.url("/test.resbk"));
    ASSERT_TRUE(RunRequest(engine, bundleRequest));
    ASSERT_EQ(bundleRequest->result(), WebRequestResult::Success) << bundleRequest->error();
    auto bundle = bundleRequest->assetBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundleRequest->assetBundle(), bundle);  // opened once
    auto greeting = bundle->LoadAsset<TextAsset>("greeting");
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->text(), "hello from a bundle");
}

TEST_F(WebAssetsTest, BodiesThatDoNotDecodeFailTheRequest) {
    testsupport::LogCapture log;
    struct Case {
        std::shared_ptr<WebRequest> request;
        std::string error;
    };
    const Case cases[] = {
        {WebRequest::GetTexture(http.url("/garbage")), "Unable to decode the image"},
        {WebRequest::GetAudioClip(http.url("/garbage")), "Unable to read the audio data"},
        {WebRequest::GetAssetBundle(http.url("/garbage")), "Unable to open the asset bundle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_TRUE(RunRequest(engine, c.request));
        EXPECT_EQ(c.request->result(), WebRequestResult::DataProcessingError);
        EXPECT_EQ(c.request->error(), c.error);
        // The transfer itself worked and the four bytes arrived, so the status stays 200 and only
        // the result tells of the failed decoding.
        EXPECT_EQ(c.request->responseCode(), 200);
    }
    EXPECT_FALSE(cases[0].request->texture());
    EXPECT_FALSE(cases[1].request->audioClip());
    EXPECT_FALSE(cases[2].request->assetBundle());

    // An HTTP error is reported as such; nothing is decoded from the error page.
    auto missing = WebRequest::GetTexture(http.url("/missing.png"));
    ASSERT_TRUE(RunRequest(engine, missing));
    // No route matches this path, so the server answers 404. ProtocolError in place of
    // DataProcessingError shows that the status is judged before any decoding.
    EXPECT_EQ(missing->result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
    EXPECT_FALSE(missing->texture());
}

}  // namespace
