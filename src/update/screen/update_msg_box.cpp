/*
 * Drives one dialog object that is reused for five layouts. Deserialize collects template paths,
 * ResolveReferences turns them into references below the dialog's object, and Awake then wires the
 * buttons it finds, so the three have to run in that order. A Show method goes through Begin,
 * which stores the receiver and layout_, and then sets texts and visibility. A press reaches
 * Answer, which hides the dialog and calls the stored receiver. HasButton and shownText read
 * layout_ rather than the widgets' active flags, so layout_ and the visible buttons must be kept
 * in step.
 */
#include "update/screen/update_msg_box.h"

#include <nlohmann/json.hpp>

#include "base/build_settings.h"
#include "base/log/base_logger.h"
#include "config/language_manager.h"
#include "engine/scene/game_object.h"
#include "engine/scene/transform.h"
#include "lua/lua_util.h"

namespace GameLogic {

namespace {

// An unset path and a path that matches nothing both give null, so a template may leave a field
// out.
engine::GameObject* FindBelow(const engine::Component& self, const std::string& path) {
    if (path.empty()) return nullptr;
    engine::Transform* t = self.transform().Find(path);
    return t ? &t->gameObject() : nullptr;
}

// Gives an empty Ref both when the object is missing and when it lacks a T; callers need one test
// for the two cases.
template <class T>
engine::Ref<T> ComponentAt(const engine::Component& self, const std::string& path) {
    engine::GameObject* go = FindBelow(self, path);
    return engine::Ref<T>::FromRaw(go ? go->GetComponent<T>() : nullptr);
}

void SetActive(const engine::Ref<engine::GameObject>& go, bool value) {
    if (go) go->SetActive(value);
}

void SetActive(const engine::Ref<engine::Button>& button, bool value) {
    if (button) button->gameObject().SetActive(value);
}

void SetText(const engine::Ref<engine::Text>& text, const std::string& value) {
    if (text) text->text = value;
}

// Keys that Deserialize keeps in refPaths_. ResolveReferences looks them up by the same spelling,
// so a new field needs an entry here and a lookup there.
const char* const kTextFields[] = {"title", "msg", "buttonLText", "buttonRText", "buttonCText"};
const char* const kObjectFields[] = {"proto", "grant", "buttonL", "buttonR", "buttonC"};

}  // namespace

void UpdateMsgBox::Awake() {
    engine::Ref<UpdateMsgBox> self = engine::Ref<UpdateMsgBox>::FromRaw(this);
    // The listener holds a Ref and tests it on the press instead of using a bare this, because the
    // press comes long after Awake has returned.
    auto wire = [&](const engine::Ref<engine::Button>& button, void (UpdateMsgBox::*answer)()) {
        if (!button) return;
        button->onClick.AddListener([self, answer] {
            if (self) (self.get()->*answer)();
        });
    };
    wire(buttonL, &UpdateMsgBox::OnButtonL);
    wire(buttonR, &UpdateMsgBox::OnButtonR);
    wire(buttonC, &UpdateMsgBox::OnButtonC);
    for (auto& b : protoButton) wire(b, &UpdateMsgBox::OpenProtoPage);
    for (auto& b : privateButton) wire(b, &UpdateMsgBox::OpenPrivatePage);
    // The title is written once here; none of the layouts changes it.
    SetText(title, SLanguageMoreLanguageMgr::Instance().GetLanguageChValBykey(more_language::TIPS));
}

// Common start of the layouts. It clears both prompt flags, so a caller that wants one has to set
// it after the Show call; set before, it would be lost.
void UpdateMsgBox::Begin(Layout layout, std::function<void(int)> receiver, bool keepReceiver) {
    gameObject().SetActive(true);
    if (!keepReceiver) action = std::move(receiver);
    layout_ = layout;
    retryPrompt = false;
    permissionPrompt = false;
    ++shownCount_;
}

// The three flags must match what HasButton reports for the current layout: left and right for
// TwoButtons and Proto, centre for OneButton and Grant, none for NoButton.
void UpdateMsgBox::SetButtons(bool left, bool right, bool centre) {
    SetActive(buttonL, left);
    SetActive(buttonR, right);
    SetActive(buttonC, centre);
}

engine::Text* UpdateMsgBox::ProtoText() const {
    return proto ? proto->GetComponentInChildren<engine::Text>(true) : nullptr;
}

engine::Text* UpdateMsgBox::GrantText() const {
    if (!grant) return nullptr;
    engine::Transform* t = grant->transform().Find("Scroll View/Viewport/Text");
    return t ? t->gameObject().GetComponent<engine::Text>() : nullptr;
}

// The widgets keep their state from the previous layout, so a layout sets msg, proto, grant and
// the buttons explicitly, including those it hides. Skipping one would leave an earlier agreement
// or notice visible.
void UpdateMsgBox::Show(const std::string& strL, const std::string& strR, const std::string& message,
                        std::function<void(int)> receiver) {
    Begin(Layout::TwoButtons, std::move(receiver));
    if (msg) msg->gameObject().SetActive(true);
    SetText(msg, message);
    SetActive(proto, false);
    SetActive(grant, false);
    SetButtons(true, true, false);
    SetText(buttonLText, strL);
    SetText(buttonRText, strR);
}

void UpdateMsgBox::Show(const std::string& strc, const std::string& message, std::function<void(int)> receiver) {
    Begin(Layout::OneButton, std::move(receiver));
    if (msg) msg->gameObject().SetActive(true);
    SetText(msg, message);
    SetActive(proto, false);
    SetActive(grant, false);
    SetButtons(false, false, true);
    SetText(buttonCText, strc);
}

void UpdateMsgBox::Show(const std::string& message) {
    // The receiver of the previous layout stays: only ClosePanel can answer this one.
    Begin(Layout::NoButton, nullptr, true);
    if (msg) msg->gameObject().SetActive(true);
    SetText(msg, message);
    SetActive(proto, false);
    SetActive(grant, false);
    SetButtons(false, false, false);
}

// The message goes into the text inside proto and msg is hidden; shownText makes the same choice
// when it reads the text back.
void UpdateMsgBox::ShowProto(const std::string& strL, const std::string& strR, const std::string& message,
                             std::function<void(int)> receiver) {
    Begin(Layout::Proto, std::move(receiver));
    if (msg) msg->gameObject().SetActive(false);
    SetActive(proto, true);
    if (engine::Text* t = ProtoText()) t->text = message;
    SetActive(grant, false);
    SetButtons(true, true, false);
    SetText(buttonLText, strL);
    SetText(buttonRText, strR);
}

void UpdateMsgBox::ShowGrant(const std::string& strC, const std::string& message, std::function<void(int)> receiver) {
    Begin(Layout::Grant, std::move(receiver));
    if (msg) msg->gameObject().SetActive(false);
    SetActive(proto, false);
    SetActive(grant, true);
    if (engine::Text* t = GrantText()) t->text = message;
    SetButtons(false, false, true);
    SetText(buttonCText, strC);
}

void UpdateMsgBox::ClosePanel() { Answer(Closed); }

// layout_ is None before the receiver runs, so isShown turns true again only if the receiver
// begins another layout. The receiver itself stays in action, which the Show overload without
// buttons relies on.
void UpdateMsgBox::Answer(int answer) {
    gameObject().SetActive(false);
    layout_ = Layout::None;
    // The receiver may show the next layout (and so replace `action`) while it runs.
    auto receiver = action;
    if (receiver) receiver(answer);
}

void UpdateMsgBox::OpenProtoPage() { Util::OpenUrl(BuildSettings::Current().UserAgreementUrl); }
void UpdateMsgBox::OpenPrivatePage() { Util::OpenUrl(BuildSettings::Current().PrivacyPolicyUrl); }

// The active flag alone is not enough: the object can be active before a first layout was begun.
bool UpdateMsgBox::isShown() const { return gameObject().activeSelf() && layout_ != Layout::None; }

std::string UpdateMsgBox::shownText() const {
    switch (layout_) {
        case Layout::Proto:
            if (engine::Text* t = ProtoText()) return t->text;
            return {};
        case Layout::Grant:
            if (engine::Text* t = GrantText()) return t->text;
            return {};
        case Layout::None: return {};
        default: return msg ? msg->text : std::string();
    }
}

// Derived from the layout, not from the widgets. With OneButton, Centre gives true and Left false;
// with NoButton or None the result is false for any answer, Closed included.
bool UpdateMsgBox::HasButton(int answer) const {
    switch (layout_) {
        case Layout::TwoButtons:
        case Layout::Proto: return answer == Left || answer == Right;
        case Layout::OneButton:
        case Layout::Grant: return answer == Centre;
        default: return false;
    }
}

// The HasButton test comes first because hidden buttons keep the label of an earlier layout. It
// also rules out Closed, so the last branch can stand for Centre.
std::string UpdateMsgBox::LabelOf(int answer) const {
    if (!HasButton(answer)) return {};
    const auto& label = answer == Left ? buttonLText : answer == Right ? buttonRText : buttonCText;
    return label ? label->text : std::string();
}

// Writes the paths, not the resolved references. Empty link lists are left out, and Deserialize
// reads a missing list as empty.
void UpdateMsgBox::Serialize(nlohmann::json& out) const {
    engine::Component::Serialize(out);
    for (const auto& [key, path] : refPaths_) out[key] = path;
    if (!protoPaths_.empty()) out["protoButton"] = protoPaths_;
    if (!privatePaths_.empty()) out["privateButton"] = privatePaths_;
}

// Earlier paths are dropped first, so a second read leaves nothing behind from the first. Entries
// that are not strings are ignored.
void UpdateMsgBox::Deserialize(const nlohmann::json& in) {
    engine::Component::Deserialize(in);
    refPaths_.clear();
    auto keep = [&](const char* key) {
        if (auto it = in.find(key); it != in.end() && it->is_string()) refPaths_[key] = it->get<std::string>();
    };
    for (const char* k : kTextFields) keep(k);
    for (const char* k : kObjectFields) keep(k);
    auto list = [&](const char* key, std::vector<std::string>& out) {
        out.clear();
        auto it = in.find(key);
        if (it == in.end() || !it->is_array()) return;
        for (const auto& e : *it)
            if (e.is_string()) out.push_back(e.get<std::string>());
    };
    list("protoButton", protoPaths_);
    list("privateButton", privatePaths_);
}

// Works from the paths Deserialize stored and ignores its argument. Single fields that match
// nothing become empty Refs.
void UpdateMsgBox::ResolveReferences(const nlohmann::json&) {
    auto path = [&](const char* key) {
        auto it = refPaths_.find(key);
        return it == refPaths_.end() ? std::string() : it->second;
    };
    auto object = [&](const char* key) { return engine::Ref<engine::GameObject>::FromRaw(FindBelow(*this, path(key))); };
    auto button = [&](const std::string& p) { return ComponentAt<engine::Button>(*this, p); };
    title = ComponentAt<engine::Text>(*this, path("title"));
    msg = ComponentAt<engine::Text>(*this, path("msg"));
    buttonLText = ComponentAt<engine::Text>(*this, path("buttonLText"));
    buttonRText = ComponentAt<engine::Text>(*this, path("buttonRText"));
    buttonCText = ComponentAt<engine::Text>(*this, path("buttonCText"));
    proto = object("proto");
    grant = object("grant");
    buttonL = button(path("buttonL"));
    buttonR = button(path("buttonR"));
    buttonC = button(path("buttonC"));
    protoButton.clear();
    privateButton.clear();
    // Links without a button are skipped, so the lists hold only usable entries and can be shorter
    // than the path lists.
    for (const auto& p : protoPaths_)
        if (auto b = button(p)) protoButton.push_back(b);
    for (const auto& p : privatePaths_)
        if (auto b = button(p)) privateButton.push_back(b);
}

}  // namespace GameLogic
