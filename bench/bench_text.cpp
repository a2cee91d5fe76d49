// Shaping and layout of the update screen's texts with the CJK font:
//   BM_UpdateScreenTextsWarm  the measurer's shaping cache warm (as every frame after the first)
//   BM_UpdateScreenTextsCold  a fresh measurer each time (every stretch shaped by HarfBuzz)
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/assets/font.h"
#include "engine/ui/font_measurer.h"
#include "engine/ui/text_layout.h"

using namespace engine;

namespace {

// Lays out a fixed table of strings, each in its own box and font size, and times the whole table
// as one iteration. Both benchmarks go through LayoutAll and share one Font; they differ in how
// long the FontMeasurer lives, the whole run or a single iteration.
struct ScreenText { const char* text; float width, height; int size; };

// The agreement and permission dialogs' bodies, the title, the buttons and the progress line.
const ScreenText kTexts[] = {
    {"亲爱的玩家，欢迎来到游戏！在开始游戏之前，请您仔细阅读<color=#00A7FF>《用户协议》</color>和"
     "<color=#00A7FF>《隐私政策》</color>，了解我们如何收集、使用和保护您的个人信息。"
     "<b><color=#FFFAD4>请您特别留意其中免除或限制责任、限制您的权利以及约定争议解决方式的条款。</color></b>\n"
     "如您已阅读并同意<color=#00A7FF>《用户协议》</color>和<color=#00A7FF>《隐私政策》</color>，请点击“同意”开始游戏。",
     640, 300, 24},
    {"为确保您的游戏体验，我们将在您使用我们的服务过程中申请以下权限，届时您可以选择同意或者拒绝开启相关权限，"
     "若是拒绝则会影响部分功能：\n\n<b> 储存权限 </b>我们访问您的储存权限是为了向您提供游戏截图保存功能\n\n"
     "<b> 电话权限 </b>我们访问您的电话权限是为了分析游戏的运行状态，优化游戏体验",
     640, 300, 24},
    {"用户协议与隐私政策", 400, 50, 30},
    {"同意", 160, 60, 28},
    {"拒绝", 160, 60, 28},
    {"正在更新资源 12.5 MB / 48.0 MB (26%)", 800, 40, 22},
    {"版本 1.0.3 (build 1024)", 300, 30, 18},
};

// Reads the file on the first call only. If it cannot be opened, the byte vector stays empty and
// the Font is still non-null, so callers have to ask FontMeasurer::usable() rather than test the
// pointer.
std::shared_ptr<Font> CjkFont() {
    static std::shared_ptr<Font> font = [] {
        std::ifstream in("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", std::ios::binary);
        // The extra parentheses around the first iterator keep this from parsing as a function
        // declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::make_shared<Font>("NotoSansCJK", std::move(bytes));
    }();
    return font;
}

// The glyph total depends on every layout, giving callers one value to pass to DoNotOptimize.
size_t LayoutAll(const TextMeasurer& m) {
    size_t glyphs = 0;
    for (const ScreenText& t : kTexts) {
        TextSettings s;
        s.width = t.width;
        s.height = t.height;
        s.fontSize = t.size;
        glyphs += LayoutText(t.text, s, m).glyphs.size();
    }
    return glyphs;
}

void BM_UpdateScreenTextsWarm(benchmark::State& state) {
    FontMeasurer m(CjkFont(), {});
    if (!m.usable()) {
        state.SkipWithError("fonts-noto-cjk is not installed");
        return;
    }
    // This untimed pass fills the cache, so the first timed iteration is already warm.
    LayoutAll(m);
    size_t glyphs = 0;
    for (auto _ : state) benchmark::DoNotOptimize(glyphs = LayoutAll(m));
    state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_UpdateScreenTextsWarm);

void BM_UpdateScreenTextsCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that reset() can destroy it while the timer is paused; a plain local
        // would be destroyed after ResumeTiming and counted.
        auto m = std::make_unique<FontMeasurer>(CjkFont(), std::vector<std::shared_ptr<const Font>>{});
        state.ResumeTiming();
        benchmark::DoNotOptimize(LayoutAll(*m));
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateScreenTextsCold)->Unit(benchmark::kMicrosecond);

}  // namespace
