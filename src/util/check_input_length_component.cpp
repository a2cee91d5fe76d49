// The text input length check as a component on a text input field.
#include <nlohmann/json.hpp>

#include "engine/log/logger.h"
#include "engine/scene/game_object.h"
#include "util/text_limit.h"

// Registers the trimming filter on the field in input or, when that is null, on the InputField of
// the same game object. It can be called again after input changes, because it moves the filter
// from the old field to the new one.
void CheckInputLength::Attach() {
    engine::InputField* f = input.get();
    if (!f) f = gameObject().GetComponent<engine::InputField>();
    // The same field with a live filter needs no work. Without this test, each repeated call would
    // remove and add the filter again.
    if (f == attached_.get() && filter_) return;
    if (engine::InputField* old = attached_.get(); old && filter_) old->RemoveTextFilter(filter_);
    filter_ = 0;
    attached_ = engine::Ref<engine::InputField>::FromRaw(f);
    if (!f) return;
    // The filter holds a reference, not a bare this, and tests it on each call. When it gives
    // null, the text passes through unchanged.
    auto self = engine::Ref<CheckInputLength>::FromRaw(this);
    filter_ = f->AddTextFilter([self](const std::string& text) {
        const CheckInputLength* c = self.get();
        return c ? c->Trim(text) : text;
    });
}

void CheckInputLength::OnDestroy() {
    if (engine::InputField* f = attached_.get(); f && filter_) f->RemoveTextFilter(filter_);
    filter_ = 0;
}

void CheckInputLength::Serialize(nlohmann::json& out) const {
    Component::Serialize(out);
    // An empty path is left out, and ResolveReferences then leaves input as it is.
    if (!inputPath.empty()) out["input"] = inputPath;
    out["CHARACTER_LIMIT"] = CHARACTER_LIMIT;
    out["m_SplitType"] = static_cast<int>(m_SplitType);
}

void CheckInputLength::Deserialize(const nlohmann::json& in) {
    Component::Deserialize(in);
    if (auto it = in.find("input"); it != in.end() && it->is_string()) inputPath = it->get<std::string>();
    if (auto it = in.find("CHARACTER_LIMIT"); it != in.end() && it->is_number_integer()) {
        // Read as long long so that a large number is not cut to int before the range test.
        // Outside 0 to 1000000 the member keeps its present value.
        long long v = it->get<long long>();
        if (v >= 0 && v <= 1000000) CHARACTER_LIMIT = static_cast<int>(v);
    }
    // Another number is kept as it is: the check then empties the field, as that rule says.
    if (auto it = in.find("m_SplitType"); it != in.end() && it->is_number_integer()) {
        long long v = it->get<long long>();
        if (v >= -1000 && v <= 1000) m_SplitType = static_cast<SplitType>(v);
    }
}

void CheckInputLength::ResolveReferences(const nlohmann::json&) {
    if (inputPath.empty()) return;
    engine::Transform* t = transform().Find(inputPath);
    engine::InputField* f = t ? t->gameObject().GetComponent<engine::InputField>() : nullptr;
    // A failed lookup only warns. If input is still null, Attach falls back to the field on its
    // own object.
    if (!f) {
        engine::Debug::LogWarning("CheckInputLength on \"" + gameObject().name() + "\": input \"" + inputPath + "\" not found");
        return;
    }
    input = engine::Ref<engine::InputField>::FromRaw(f);
}
