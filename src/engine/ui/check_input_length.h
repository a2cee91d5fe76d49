#pragma once
// CheckInputLength: placed next to a text input field, it trims the field's text on every change
// to CHARACTER_LIMIT counted in widths: the text keeps at most CHARACTER_LIMIT + 1 characters, then
// the characters before the first one that takes the running width past the limit. Widths by
// m_SplitType:
//   ASCII (1)    1 for ASCII characters, 2 for the rest and for "?" itself
//   GB (2)       1 for characters of one byte in the text encoding, 2 for more; the encoding asked
//                for is served as UTF-8, so this counts as UTF8 does (without its log lines)
//   Unicode (3)  1 for code points below 256, 2 for the rest
//   UTF8 (4)     1 for one UTF-8 byte, 2 for more; each character's bytes are logged in base 2
//                with "字节数=" and its byte count
// Any other type empties the field. Characters are code points. The trim runs as the field's text
// filter, so the field's change listeners hear the trimmed text only.
#include <string>
#include <string_view>

#include "engine/ui/input_field.h"

namespace engine {

enum class SplitType { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };

// The trimmed form of a text (a type outside the four gives the empty text).
std::string TrimToWidth(std::string_view text, int limit, SplitType type, bool logBytes = false);

class CheckInputLength : public Component {
public:
    std::string TypeName() const override { return "CheckInputLength"; }
    Ref<InputField> input;
    std::string inputPath;  // prefab: "input", a path below this object ("" = an InputField on it)
    int CHARACTER_LIMIT = 12;
    SplitType m_SplitType = SplitType::ASCII;

    // Starts listening to the field (Start does; calling it again moves to the current `input`).
    void Attach();
    void Start() override { Attach(); }
    void OnDestroy() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    Ref<InputField> attached_;
    std::uint64_t handle_ = 0;
};

void RegisterCheckInputLength();

}  // namespace engine
