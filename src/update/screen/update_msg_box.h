#pragma once
// The update screen's one dialog, in five layouts: two buttons, one button, no button, the user
// agreement and the permission notice. Answers: 0 left, 1 right, 2 centre, -1 closed without a
// button. Answering hides the dialog first, then calls the layout's receiver, so a receiver may open
// the next layout at once.
//
// On the screen's template the fields are paths below the dialog's own object ("title",
// "buttonL/Text", ...); the link lists ("protoButton", "privateButton") are arrays of such paths.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/component.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace engine { class GameObject; }

namespace GameLogic {

class UpdateMsgBox : public engine::Component {
public:
    std::string TypeName() const override { return "GameLogic.UpdateMsgBox"; }

    enum class Layout { None, TwoButtons, OneButton, NoButton, Proto, Grant };
    enum Answer { Left = 0, Right = 1, Centre = 2, Closed = -1 };

    engine::Ref<engine::Text> title;
    engine::Ref<engine::Text> msg;
    engine::Ref<engine::GameObject> proto;
    engine::Ref<engine::GameObject> grant;
    engine::Ref<engine::Button> buttonL, buttonR, buttonC;
    engine::Ref<engine::Text> buttonLText, buttonRText, buttonCText;
    std::vector<engine::Ref<engine::Button>> protoButton;
    std::vector<engine::Ref<engine::Button>> privateButton;
    std::function<void(int)> action;

    void Awake() override;

    void Show(const std::string& strL, const std::string& strR, const std::string& message, std::function<void(int)> receiver);
    void Show(const std::string& strc, const std::string& message, std::function<void(int)> receiver);
    void Show(const std::string& message);
    void ShowProto(const std::string& strL, const std::string& strR, const std::string& message,
                   std::function<void(int)> receiver);
    void ShowGrant(const std::string& strC, const std::string& message, std::function<void(int)> receiver);
    void ClosePanel();

    // What a button press does (the buttons are wired to these).
    void OnButtonL() { Answer(Left); }
    void OnButtonR() { Answer(Right); }
    void OnButtonC() { Answer(Centre); }
    void OpenProtoPage();
    void OpenPrivatePage();

    // ---- for presenters that show the dialog elsewhere (the console) and for tests
    Layout layout() const { return layout_; }
    // Whether the dialog is on screen.
    bool isShown() const;
    // Counts the layouts shown, so a watcher tells a new dialog from the one it saw.
    int shownCount() const { return shownCount_; }
    // The text of the layout shown (message, agreement or notice).
    std::string shownText() const;
    // Set by the screen on a dialog whose only button retries a failed step; cleared by every layout.
    bool retryPrompt = false;
    // Set by the screen on the install-permission dialog (its button checks again); a rule answers
    // it as often as a retry dialog. Cleared by every layout.
    bool permissionPrompt = false;
    // The labels by answer (empty for a hidden button).
    std::string LabelOf(int answer) const;
    bool HasButton(int answer) const;
    void Answer(int answer);

    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

private:
    void Begin(Layout layout, std::function<void(int)> receiver, bool keepReceiver = false);
    void SetButtons(bool left, bool right, bool centre);
    engine::Text* GrantText() const;
    engine::Text* ProtoText() const;
    Layout layout_ = Layout::None;
    int shownCount_ = 0;
    // The template's reference paths, kept so that a copy of the screen resolves them again.
    std::map<std::string, std::string> refPaths_;
    std::vector<std::string> protoPaths_, privatePaths_;
};

}  // namespace GameLogic
