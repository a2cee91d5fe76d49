#pragma once
// A one-line (or multi-line) text entry control. The editing rules live in TextEditor (no interface
// needed, so tables of key sequences can test them); InputField puts it on screen: it shows the text
// (masked for passwords, the input method's composition inserted at the caret) in its text
// component, and a caret, the selection and the composition's underline in an InputCaret graphic
// it adds over that text.
//
// Focus: selecting the field (a press on it, EventSystem::SetSelectedGameObject) starts editing;
// deselecting it, Return (one-line fields) or Escape (which restores the text editing began with)
// ends it and runs onEndEdit; Return also runs onSubmit. While editing, typed text
// (Input::inputString) is inserted at the caret and keys edit: Backspace, Delete, Left, Right,
// Home, End (Shift extends the selection; Ctrl with the arrows, Backspace and Delete goes by
// words), Ctrl+A selects all, Ctrl+C / Ctrl+X / Ctrl+V copy, cut
// and paste through the system clipboard. A password field never copies or cuts (the clipboard
// would hold the secret in the clear). Every change of the text runs onValueChanged once.
//
// Thread rule: main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/ui/mesh_graphic.h"
#include "engine/ui/widgets.h"

namespace engine {

class Text;

enum class InputContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password };
// The prefab names: "standard", "integer", "decimal", "alphanumeric", "password".
const char* ContentTypeName(InputContentType t);
bool ParseContentType(std::string_view name, InputContentType& out);

// Text with a caret and a selection, in code points. The selection runs between `anchor` and
// `caret`; with no selection they are equal.
class TextEditor {
public:
    std::u32string text;
    size_t caret = 0, anchor = 0;
    int characterLimit = 0;  // 0: no limit; counted in code points
    InputContentType contentType = InputContentType::Standard;
    bool multiLine = false;

    bool hasSelection() const { return caret != anchor; }
    size_t selectionBegin() const { return std::min(caret, anchor); }
    size_t selectionEnd() const { return std::max(caret, anchor); }
    std::u32string selectedText() const { return text.substr(selectionBegin(), selectionEnd() - selectionBegin()); }

    // Replaces the text (filtered and cut to the limit), caret at its end. True when it changed.
    bool SetText(std::u32string_view s);
    // Inserts at the caret (replacing the selection) the characters the content type and the limit
    // allow. True when the text changed.
    bool Insert(std::u32string_view s);
    bool Backspace();
    bool DeleteForward();
    bool DeleteSelection();
    void Left(bool extend);
    void Right(bool extend);
    void Home(bool extend);
    void End(bool extend);
    // By words: to the start of this or the previous word, to the end of this or the next one (a
    // word is a run of letters and digits, each CJK character one word of its own).
    void WordLeft(bool extend);
    void WordRight(bool extend);
    bool BackspaceWord();
    bool DeleteWordForward();
    void SelectAll();
    // Keeps caret and anchor inside the text.
    void Clamp();

private:
    bool Allowed(char32_t c, size_t at, const std::u32string& current) const;
};

class InputCaret;

class InputField : public Selectable, public IPointerDownHandler, public IDragHandler, public IKeyHandler, public IInitializePotentialDragHandler {
public:
    std::string TypeName() const override { return "InputField"; }

    std::string text() const;
    // Sets the text (filtered by the content type and cut to the limit); runs onValueChanged when
    // it changed. SetTextWithoutNotify does not.
    void setText(std::string_view utf8);
    void SetTextWithoutNotify(std::string_view utf8);

    int characterLimit() const { return editor_.characterLimit; }
    void setCharacterLimit(int limit);
    InputContentType contentType() const { return editor_.contentType; }
    void setContentType(InputContentType t);
    bool multiLine() const { return editor_.multiLine; }
    void setMultiLine(bool on) { editor_.multiLine = on; }
    char32_t asteriskChar = U'*';
    float caretBlinkRate = 0.85f;  // blinks a second; 0 keeps the caret on
    int caretWidth = 1;
    Color caretColor{0.2f, 0.2f, 0.2f, 1};
    Color selectionColor{0.66f, 0.81f, 1.0f, 0.75f};
    bool readOnly = false;

    int caretPosition() const { return static_cast<int>(editor_.caret); }
    void setCaretPosition(int p);
    int selectionAnchorPosition() const { return static_cast<int>(editor_.anchor); }
    void setSelectionAnchorPosition(int p);
    bool isFocused() const { return focused_; }
    void ActivateInputField();
    void DeactivateInputField();
    const TextEditor& editor() const { return editor_; }
    // The composition shown (UTF-8; empty when none).
    const std::string& composition() const { return composition_; }
    // What the text component shows: the text (masked for passwords) with the composition inserted.
    std::u32string DisplayText() const;
    // Where the caret (and the composition) is in what the text component shows.
    size_t DisplayCaret() const;
    // A one-line field shows the characters [drawStart, drawEnd) of DisplayText(): the stretch
    // around the caret that fits the text's width (scrolled as the caret moves).
    size_t drawStart() const { return drawStart_; }
    size_t drawEnd() const { return drawEnd_; }
    // A text index as an index into what is shown (clamped to it).
    size_t ShownIndex(size_t textIndex) const;
    size_t compositionLength() const { return compositionChars_.size(); }
    bool caretVisible() const { return focused_ && caretOn_; }

    // The text shown and the placeholder shown while the text is empty ("textComponent" and
    // "placeholder" in a prefab: paths below the field's object).
    Ref<GameObject> textComponent;
    Ref<GameObject> placeholder;
    std::string textComponentPath, placeholderPath;

    UIEvent<std::string> onValueChanged;
    UIEvent<std::string> onEndEdit;
    // Filters run on every change before onValueChanged, in the order added: each may return a
    // different text (a length check trims it), and every listener hears only the final text.
    using TextFilter = std::function<std::string(const std::string&)>;
    std::uint64_t AddTextFilter(TextFilter filter);
    void RemoveTextFilter(std::uint64_t id);
    UIEvent<std::string> onSubmit;

    // Typed text and input-method composition, as the frame's input step gives them (Update calls
    // these while editing; tests may too).
    void TypeText(std::string_view utf8);
    void SetComposition(std::string_view utf8);
    // One key while editing; true when the field used it.
    bool HandleKey(KeyCode key, bool shift, bool control);

    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnPointerDown(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override { e.useDragThreshold = false; }
    void OnDrag(PointerEventData& e) override;
    void OnKey(KeyEventData& e) override;
    void Update() override;
    void OnDisable() override;
    void Serialize(nlohmann::json& out) const override;
    void Deserialize(const nlohmann::json& in) override;
    void ResolveReferences(const nlohmann::json& in) override;

    // Re-shows the text after a change (called by every change; public for tests and bindings).
    void UpdateLabel();

private:
    void Changed();
    void EndEdit(bool submit);
    size_t IndexAt(Vector2 screen) const;
    Text* TextComponent() const;
    void ScrollToCaret(const std::u32string& shown);
    InputCaret* Caret();

    TextEditor editor_;
    bool focused_ = false;
    bool caretOn_ = true;
    double blinkStart_ = 0;
    std::u32string original_;  // the text when editing began (Escape restores it)
    std::string composition_;
    std::u32string compositionChars_;
    Ref<InputCaret> caret_;
    size_t drawStart_ = 0, drawEnd_ = 0;
    std::vector<std::pair<std::uint64_t, TextFilter>> filters_;
    std::uint64_t nextFilter_ = 0;
};

// The caret, selection and composition underline of an input field, drawn over its text (the field
// adds it as a child of the text object, stretched over it).
class InputCaret : public MeshGraphic {
public:
    std::string TypeName() const override { return "InputCaret"; }
    Ref<InputField> field;
    void PopulateMesh(const Rect& rect, UiMesh& out) const override;
};

void RegisterInputField();

// UTF-8 to and from code points (bad sequences become U+FFFD).
std::string EncodeUtf8(std::u32string_view s);

}  // namespace engine
