#pragma once
// The length rule of the text input check: a text trimmed to a limit counted in a chosen width rule.
// Characters are whole code points: a cut never splits a multi-byte character (an emoji included).
//
// As a component placed next to a text input field, it trims the field's text on every change:
// the trim runs as the field's text filter, so the field's change listeners hear the trimmed
// text only.
#include <cstdint>
#include <string>

#include "engine/scene/component.h"
#include "engine/ui/input_field.h"

enum class SplitType { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };

struct CheckInputLength : engine::Component {
    std::string TypeName() const override { return "CheckInputLength"; }
    int CHARACTER_LIMIT = 12;
    SplitType m_SplitType = SplitType::ASCII;
    // The field (prefab: "input", a path below this object; none: an InputField on this object).
    engine::Ref<engine::InputField> input;
    std::string inputPath;

    // Starts trimming the field (Start does; calling it again moves to the current `input`).
    void Attach();
    void Start() override { Attach(); }
    void OnDestroy() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

    // 1. at most limit + 1 characters are kept; 2. characters are kept while the sum of their
    // widths stays within the limit. Widths (1 or 2): ASCII: 1 for ASCII characters except "?";
    // GB: served as UTF-8, 1 for a character of one byte; Unicode: 1 below U+0100; UTF8: 1 for a
    // character of one byte, each character's bytes and count logged. Any other type gives "".
    static std::string Trim(const std::string& text, int limit, int splitType);
    std::string Trim(const std::string& text) const { return Trim(text, CHARACTER_LIMIT, static_cast<int>(m_SplitType)); }

private:
    engine::Ref<engine::InputField> attached_;
    std::uint64_t filter_ = 0;
};
