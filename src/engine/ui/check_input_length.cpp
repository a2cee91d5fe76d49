/*
 * Trims text to a width limit and ties that trim to an input field. TrimToWidth does the counting
 * on code points, and Attach installs it as the field's text filter. The component keeps the field
 * and the filter handle so it can remove the filter when it moves or is destroyed.
 * ResolveReferences turns the loaded path into the field reference, so it has to run before Attach
 * for the path to count.
 */
#include "engine/ui/check_input_length.h"

#include "engine/log/logger.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/ui/json_read.h"
#include "engine/ui/text_layout.h"

namespace engine {

using uijson::Read;

namespace {
size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
}  // namespace

std::string TrimToWidth(std::string_view text, int limit, SplitType type, bool logBytes) {
    if (type != SplitType::ASCII && type != SplitType::GB && type != SplitType::Unicode && type != SplitType::UTF8) return {};
    std::u32string cps = DecodeUtf8(text);
    // The cast comes before the addition, so the largest int cannot overflow. Since a character is
    // at least 1 wide, this cut only bounds the work: limit 12 keeps 13 characters, and the loop
    // stops at the 13th at the latest.
    size_t keep = limit < 0 ? 0 : static_cast<size_t>(limit) + 1;
    if (cps.size() > keep) cps.resize(keep);
    long long sum = 0;
    size_t end = 0;
    for (; end < cps.size(); ++end) {
        char32_t c = cps[end];
        int w = 1;
        switch (type) {
            case SplitType::ASCII: w = c < 0x80 && c != U'?' ? 1 : 2; break;
            case SplitType::Unicode: w = c < 256 ? 1 : 2; break;
            case SplitType::GB:
            case SplitType::UTF8: {
                size_t n = Utf8Length(c);
                w = n == 1 ? 1 : 2;
                if (type == SplitType::UTF8 && logBytes) {
                    std::string bits;
                    std::string bytes = EncodeUtf8(std::u32string(1, c));
                    for (unsigned char b : bytes) {
                        if (!bits.empty()) bits.push_back(' ');
                        for (int k = 7; k >= 0; --k) bits.push_back((b >> k) & 1 ? '1' : '0');
                    }
                    Debug::Log(bits + " 字节数=" + std::to_string(n));
                }
                break;
            }
        }
        // Stops at the first character that does not fit, even if a narrower one follows. With
        // ASCII and limit 5, "ab中中c" runs 1, 2, 4, then 6, and gives "ab中".
        if (sum + w > limit) break;
        sum += w;
    }
    cps.resize(end);
    return EncodeUtf8(cps);
}

void CheckInputLength::Attach() {
    InputField* f = input.get();
    if (!f) f = gameObject().GetComponent<InputField>();
    // Handle 0 means no filter is installed. Without this return, a repeated call would remove and
    // add the same filter again.
    if (f == attached_.get() && handle_) return;
    if (InputField* old = attached_.get(); old && handle_) old->RemoveTextFilter(handle_);
    handle_ = 0;
    attached_ = Ref<InputField>::FromRaw(f);
    if (!f) return;
    // The filter holds a Ref instead of a bare this, and passes the text through unchanged once
    // the Ref is empty. Limit and type are read at each run, so later changes to them take effect.
    Ref<CheckInputLength> self = Ref<CheckInputLength>::FromRaw(this);
    handle_ = f->AddTextFilter([self](const std::string& text) {
        CheckInputLength* c = self.get();
        return c ? TrimToWidth(text, c->CHARACTER_LIMIT, c->m_SplitType, true) : text;
    });
}

void CheckInputLength::OnDestroy() {
    if (InputField* f = attached_.get(); f && handle_) f->RemoveTextFilter(handle_);
    handle_ = 0;
}

void CheckInputLength::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    if (!inputPath.empty()) out["input"] = inputPath;
    out["CHARACTER_LIMIT"] = CHARACTER_LIMIT;
    out["m_SplitType"] = static_cast<int>(m_SplitType);
}

void CheckInputLength::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    Read(in, "input", inputPath);
    Read(in, "CHARACTER_LIMIT", CHARACTER_LIMIT);
    int t = static_cast<int>(m_SplitType);
    if (Read(in, "m_SplitType", t)) m_SplitType = static_cast<SplitType>(t);  // another number empties the field, as asked
}

// When the path finds no field, `input` stays as it was; if that is empty, Attach looks for a
// field on this object.
void CheckInputLength::ResolveReferences(const nlohmann::json&) {
    if (inputPath.empty()) return;
    Transform* t = transform().Find(inputPath);
    InputField* f = t ? t->gameObject().GetComponent<InputField>() : nullptr;
    if (!f) {
        Debug::LogWarning("CheckInputLength on \"" + gameObject().name() + "\": input \"" + inputPath + "\" not found");
        return;
    }
    input = Ref<InputField>::FromRaw(f);
}

void RegisterCheckInputLength() { ComponentRegistry::Instance().Register<CheckInputLength>("CheckInputLength"); }

}  // namespace engine
