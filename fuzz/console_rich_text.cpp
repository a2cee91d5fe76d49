// Fuzzes the console's reading of rich text from the resource server (tips, dialog texts, update
// logs): tags, colours, control characters; the output never carries a control byte the text did
// not earn as a colour or bold code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/console_presenter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string plain = GameLogic::ConsolePresenter::RenderRichText(text, false);
    for (unsigned char c : plain)
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) std::abort();
    const std::string ansi = GameLogic::ConsolePresenter::RenderRichText(text, true);
    for (size_t i = 0; i < ansi.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ansi[i]);
        if (c == 0x1b && (i + 1 >= ansi.size() || ansi[i + 1] != '[')) std::abort();
        if (((c < 0x20 && c != '\t' && c != '\n' && c != 0x1b) || c == 0x7f)) std::abort();
    }
    return 0;
}
