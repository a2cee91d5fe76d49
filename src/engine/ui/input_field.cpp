/*
 * Lets the user edit text in an interface element: a plain editor holds code points, a caret and a
 * selection anchor, and a selectable component connects it to focus, keys, pointer, input method
 * and label. Keys, typed characters and pointer positions become editor calls; an edit that
 * altered the text goes through Changed(), which runs the filters, refreshes the label and
 * notifies listeners, while caret moves just refresh the label. The label holds the text between
 * drawStart_ and drawEnd_, so text indices must be shifted before they are compared with the
 * label's layout. The caret component lays the label's text out again to place the selection,
 * composition underline and caret.
 */
#include "engine/ui/input_field.h"

#include <algorithm>
#include <cmath>

#include "engine/app/application.h"
#include "engine/scene/component_registry.h"
#include "engine/scene/game_object.h"
#include "engine/log/logger.h"
#include "engine/time/time.h"
#include "engine/ui/font_measurer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/json_read.h"
#include "engine/ui/text_layout.h"

namespace engine {

using uijson::Read;

// Encodes one code point at a time into one to four bytes. For example U+00E9 takes the two-byte
// branch and gives C3 A9, and U+20AC takes the three-byte branch and gives E2 82 AC.
std::string EncodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        // Surrogates and values past the last code point have no valid UTF-8 form, so each becomes
        // U+FFFD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {
struct ContentName { InputContentType type; const char* name; };
// Read in both directions, for saving and for loading, so a renamed entry stops older saved data
// from matching.
constexpr ContentName kContentNames[] = {{InputContentType::Standard, "standard"},
                                         {InputContentType::IntegerNumber, "integer"},
                                         {InputContentType::DecimalNumber, "decimal"},
                                         {InputContentType::Alphanumeric, "alphanumeric"},
                                         {InputContentType::Password, "password"}};
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
}  // namespace

const char* ContentTypeName(InputContentType t) {
    for (auto& n : kContentNames)
        if (n.type == t) return n.name;
    return "standard";
}

// The match is exact, case included. On an unknown name `out` keeps its value, so the caller's
// previous type stays in force.
bool ParseContentType(std::string_view name, InputContentType& out) {
    for (auto& n : kContentNames)
        if (name == n.name) {
            out = n.type;
            return true;
        }
    return false;
}

// ---- TextEditor

bool TextEditor::Allowed(char32_t c, size_t at, const std::u32string& current) const {
    // Judges one character for index `at` of `current`, which Insert passes with the selection
    // already removed and the earlier accepted characters in place.
    switch (contentType) {
        case InputContentType::IntegerNumber:
            // A digit may not go in front of a leading minus: with "-5", typing 3 at index 0 would
            // give "3-5".
            if (IsDigit(c)) return !(at == 0 && !current.empty() && current[0] == '-');
            return c == '-' && at == 0 && (current.empty() || current[0] != '-');
        case InputContentType::DecimalNumber:
            if (IsDigit(c)) return !(at == 0 && !current.empty() && current[0] == '-');
            if (c == '-') return at == 0 && (current.empty() || current[0] != '-');
            // One decimal point at most, and not before the minus. Unfinished entries such as "-"
            // or "." pass, since they occur while typing, so readers of the text must not assume
            // it parses as a number.
            if (c == '.') return current.find('.') == std::u32string::npos && !(at == 0 && !current.empty() && current[0] == '-');
            return false;
        case InputContentType::Alphanumeric:
            return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        case InputContentType::Standard:
        case InputContentType::Password:
            if (c == '\n') return multiLine && contentType != InputContentType::Password;
            // Refuses the control characters: those below 0x20, 0x7F, and 0x80 to 0x9F.
            return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
    }
    return false;
}

// Caret and anchor are gaps between characters, so text.size() is valid and means after the last
// one. Code that shortens or replaces the text directly must restore this range.
void TextEditor::Clamp() {
    caret = std::min(caret, text.size());
    anchor = std::min(anchor, text.size());
}

// Goes through Insert, so the content type and limit apply to whole texts too, and the caret ends
// after the last accepted character. `s` must not view this editor's own text, which is cleared
// before `s` is read.
bool TextEditor::SetText(std::u32string_view s) {
    std::u32string before = text;
    text.clear();
    caret = anchor = 0;
    Insert(s);
    return text != before;
}

// The false result lets the delete methods go on to remove a single character or word when nothing
// is selected.
bool TextEditor::DeleteSelection() {
    if (!hasSelection()) return false;
    size_t b = selectionBegin();
    text.erase(b, selectionEnd() - b);
    caret = anchor = b;
    return true;
}

// Replaces the selection with the characters of `s` that pass. With limit 5, text "hello" and
// "ell" selected, inserting "abcd" starts from "ho", accepts a, b and c, and gives "habco" with
// the caret at 4.
bool TextEditor::Insert(std::u32string_view s) {
    Clamp();
    bool changed = false;
    // What the selection would leave, to check the new characters against.
    std::u32string rest = text;
    size_t at = selectionBegin();
    rest.erase(at, selectionEnd() - at);
    std::u32string accepted;
    for (char32_t c : s) {
        // A carriage return is judged as a line break, so a one-line field drops it.
        if (c == '\r') c = '\n';
        // The limit counts code points, not bytes, and excludes the selection about to be
        // replaced. Zero means no limit.
        if (characterLimit > 0 && rest.size() + accepted.size() >= static_cast<size_t>(characterLimit)) break;
        // Each character is checked against the text as it would stand by then, so pasting "1.2.3"
        // into an empty decimal field gives "1.23": the second point sees the first.
        std::u32string probe = rest;
        probe.insert(at, accepted);
        if (!Allowed(c, at + accepted.size(), probe)) continue;
        accepted.push_back(c);
    }
    // Nothing accepted (a refused character, an empty paste) leaves the selection as it is.
    if (!accepted.empty()) {
        // Leaves the caret at `at`, the index the characters were checked for.
        DeleteSelection();
        text.insert(caret, accepted);
        caret += accepted.size();
        anchor = caret;
        changed = true;
    }
    return changed;
}

bool TextEditor::Backspace() {
    Clamp();
    if (DeleteSelection()) return true;
    if (caret == 0) return false;
    text.erase(caret - 1, 1);
    // Both ends move together, otherwise the step back would leave a selection behind.
    anchor = --caret;
    return true;
}

bool TextEditor::DeleteForward() {
    Clamp();
    if (DeleteSelection()) return true;
    if (caret >= text.size()) return false;
    text.erase(caret, 1);
    return true;
}

void TextEditor::Left(bool extend) {
    Clamp();
    // Without extend, a selection collapses to its near edge instead of moving one further: with 2
    // to 5 selected, Left gives 2 and Right gives 5.
    if (!extend && hasSelection()) caret = selectionBegin();
    else if (caret > 0) --caret;
    if (!extend) anchor = caret;
}

void TextEditor::Right(bool extend) {
    Clamp();
    if (!extend && hasSelection()) caret = selectionEnd();
    else if (caret < text.size()) ++caret;
    if (!extend) anchor = caret;
}

// Goes to the start of the whole text, not of the current line, in multi-line fields as well.
void TextEditor::Home(bool extend) {
    caret = 0;
    if (!extend) anchor = caret;
    Clamp();
}

void TextEditor::End(bool extend) {
    caret = text.size();
    if (!extend) anchor = caret;
    Clamp();
}

namespace {
// Word characters are ASCII letters, digits, underscore and the range from 0xC0 up to 0x2000,
// without the multiplication and division signs. Wide characters are left out because the word
// searches treat each as a word of its own.
bool WordChar(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c < 0x2000 && !IsWideCharacter(c));
}

// Skips separators, then the word before them. In "foo, bar" from index 5 it passes the space and
// comma to 3, then the letters to 0.
size_t WordStartBefore(const std::u32string& t, size_t i) {
    while (i > 0 && !WordChar(t[i - 1]) && !IsWideCharacter(t[i - 1])) --i;  // spaces and marks first
    if (i > 0 && IsWideCharacter(t[i - 1])) return i - 1;
    while (i > 0 && WordChar(t[i - 1])) --i;
    return i;
}

// The mirror of WordStartBefore: it stops at the end of the next word, not at its start. In "foo,
// bar" from index 3 it returns 8.
size_t WordEndAfter(const std::u32string& t, size_t i) {
    while (i < t.size() && !WordChar(t[i]) && !IsWideCharacter(t[i])) ++i;
    if (i < t.size() && IsWideCharacter(t[i])) return i + 1;
    while (i < t.size() && WordChar(t[i])) ++i;
    return i;
}
}  // namespace

void TextEditor::WordLeft(bool extend) {
    Clamp();
    // Starts from the caret even when something is selected, unlike Left, which first collapses to
    // the selection's edge.
    caret = WordStartBefore(text, caret);
    if (!extend) anchor = caret;
}

void TextEditor::WordRight(bool extend) {
    Clamp();
    caret = WordEndAfter(text, caret);
    if (!extend) anchor = caret;
}

bool TextEditor::BackspaceWord() {
    Clamp();
    if (DeleteSelection()) return true;
    size_t from = WordStartBefore(text, caret);
    // The search moves at least one character whenever there is one before the caret, so this
    // holds just at the start of the text.
    if (from == caret) return false;
    text.erase(from, caret - from);
    caret = anchor = from;
    return true;
}

bool TextEditor::DeleteWordForward() {
    Clamp();
    if (DeleteSelection()) return true;
    size_t to = WordEndAfter(text, caret);
    if (to == caret) return false;
    text.erase(caret, to - caret);
    anchor = caret;
    return true;
}

void TextEditor::SelectAll() {
    // The caret goes to the end, so a one-line field scrolls to show its last characters.
    anchor = 0;
    caret = text.size();
}

// ---- InputField

std::string InputField::text() const { return EncodeUtf8(editor_.text); }

// Notifies only if the stored text differs after filtering by type and limit. The label is
// refreshed either way, because SetText also moves the caret.
void InputField::setText(std::string_view utf8) {
    if (editor_.SetText(DecodeUtf8(utf8))) Changed();
    else UpdateLabel();
}

// Skips Changed(), so neither the text filters nor onValueChanged run.
void InputField::SetTextWithoutNotify(std::string_view utf8) {
    editor_.SetText(DecodeUtf8(utf8));
    UpdateLabel();
}

// A negative limit counts as none. Text over the new limit loses its end, and that counts as a
// change: limit 3 turns "hello" into "hel" and notifies.
void InputField::setCharacterLimit(int limit) {
    editor_.characterLimit = std::max(limit, 0);
    if (editor_.characterLimit > 0 && editor_.text.size() > static_cast<size_t>(editor_.characterLimit)) {
        editor_.text.resize(static_cast<size_t>(editor_.characterLimit));
        editor_.Clamp();
        Changed();
    }
}

void InputField::setContentType(InputContentType t) {
    editor_.contentType = t;
    // The text must obey the new type.
    std::u32string current = editor_.text;
    // Refills the editor from a copy, since SetText clears the text before reading its argument.
    // Characters the new type refuses drop out: "a1b2" becomes "12" for an integer field.
    if (editor_.SetText(current)) Changed();
    else UpdateLabel();
}

// Also moves the anchor and so drops the selection. To select a range, set the caret first and the
// anchor after it.
void InputField::setCaretPosition(int p) {
    editor_.caret = editor_.anchor = static_cast<size_t>(std::max(p, 0));
    editor_.Clamp();
}

void InputField::setSelectionAnchorPosition(int p) {
    editor_.anchor = static_cast<size_t>(std::max(p, 0));
    editor_.Clamp();
}

std::uint64_t InputField::AddTextFilter(TextFilter filter) {
    // An empty function is not stored and returns 0, as calling it in Changed() would throw.
    if (!filter) return 0;
    filters_.emplace_back(++nextFilter_, std::move(filter));
    return nextFilter_;
}

void InputField::RemoveTextFilter(std::uint64_t id) {
    std::erase_if(filters_, [id](auto& f) { return f.first == id; });
}

// Follows each edit that altered the text. Filters run in the order they were added, each on the
// result of the one before, and listeners are called last, when text and label already agree.
void InputField::Changed() {
    std::string t = text();
    if (!filters_.empty()) {
        auto filters = filters_;  // a filter may add or remove filters
        for (auto& [id, f] : filters) {
            try {
                // If the filter throws, the assignment does not happen, so the next filter gets
                // the last good result.
                t = f(t);
            } catch (const std::exception& e) {
                Debug::LogException(std::string("InputField text filter threw: ") + e.what());
            }
        }
        if (t != text()) {
            // SetText puts the caret at the end, so its index is saved and restored, cut to the
            // new length. The filtered text again passes the type and limit checks.
            size_t caret = editor_.caret;
            editor_.SetText(DecodeUtf8(t));
            editor_.caret = editor_.anchor = std::min(caret, editor_.text.size());
        }
    }
    UpdateLabel();
    // Restarts the blink in its visible half, so the caret shows right after an edit.
    blinkStart_ = Time::unscaledTime();
    onValueChanged.Invoke(text());
}

// Builds the text as the user sees it, with the unfinished composition at the caret. The
// composition is not part of the editor's text, so text() and listeners do not see it.
std::u32string InputField::DisplayText() const {
    std::u32string shown = editor_.text;
    bool masked = editor_.contentType == InputContentType::Password;
    // One mask character for each code point keeps the length, so caret and selection indices
    // still fit.
    if (masked) shown.assign(shown.size(), asteriskChar);
    if (!compositionChars_.empty()) {
        std::u32string comp = masked ? std::u32string(compositionChars_.size(), asteriskChar) : compositionChars_;
        shown.insert(std::min(editor_.caret, shown.size()), comp);
    }
    return shown;
}

size_t InputField::DisplayCaret() const { return ShownIndex(editor_.caret); }

// Turns a text index into a position in the label. With the stretch 4 to 10 shown, index 7 gives
// 3, index 2 gives 0 and index 15 gives 6.
size_t InputField::ShownIndex(size_t textIndex) const {
    size_t i = std::min(textIndex, editor_.text.size());
    i = i > drawStart_ ? i - drawStart_ : 0;
    // The inner min keeps the unsigned subtraction from wrapping if the start lies past the end.
    return std::min(i, drawEnd_ - std::min(drawStart_, drawEnd_));
}

// Chooses which characters a one-line field shows. With characters 10 wide and width 50, a caret
// at 8 of 8 moves the start from 0 to 3 and shows 3 to 8; a caret then moved to 1 shows 1 to 6.
void InputField::ScrollToCaret(const std::u32string& shown) {
    const size_t n = shown.size();
    Text* t = TextComponent();
    auto* rt = t ? t->gameObject().GetComponent<RectTransform>() : nullptr;
    float width = rt ? rt->rect().width : 0;
    // These cases show the whole text. The negated comparison also catches a width that is not a
    // number.
    if (editor_.multiLine || !t || t->resizeTextForBestFit || !(width > 0)) {
        drawStart_ = 0;
        drawEnd_ = n;
        return;
    }
    // The pen position before each shown character on one unbroken line.
    TextSettings st = SettingsOf(*t, width, 1e6f);
    st.horizontalOverflow = HorizontalWrapMode::Overflow;
    st.alignment = TextAnchor::UpperLeft;
    // Tags must not be parsed here, or typed angle brackets would take away the one caret stop per
    // character that the indexing relies on.
    st.richText = false;
    TextLayout l = LayoutText(EncodeUtf8(shown), st, MeasurerForFont(t->font));
    // The code below indexes one stop before each character and one after the last. Any other
    // count would misplace the window or read out of range, so everything is shown.
    if (l.caretX.size() != n + 1) {
        drawStart_ = 0;
        drawEnd_ = n;
        return;
    }
    auto x = [&](size_t i) { return l.caretX[i]; };
    // The small allowance keeps rounding from pushing out a character that fits exactly.
    const float room = width + 0.01f;
    // The caret (after the composition while composing) stays in view.
    size_t target = std::min(std::min(editor_.caret, editor_.text.size()) + compositionChars_.size(), n);
    drawStart_ = std::min(drawStart_, n);
    // The start moves only as far as needed to keep the caret visible, so small caret moves inside
    // the window do not scroll.
    if (target < drawStart_) drawStart_ = target;
    while (drawStart_ < target && x(target) - x(drawStart_) > room) ++drawStart_;
    // Room left at the end (text deleted): show more from the front.
    while (drawStart_ > 0 && x(n) - x(drawStart_ - 1) <= room) --drawStart_;
    drawEnd_ = drawStart_;
    while (drawEnd_ < n && x(drawEnd_ + 1) - x(drawStart_) <= room) ++drawEnd_;
}

Text* InputField::TextComponent() const {
    GameObject* go = textComponent.get();
    return go ? go->GetComponent<Text>() : nullptr;
}

// DisplayText comes first and ScrollToCaret second, because the label takes the stretch that
// ScrollToCaret has just chosen.
void InputField::UpdateLabel() {
    std::u32string shown = DisplayText();
    ScrollToCaret(shown);
    if (Text* t = TextComponent()) {
        t->richText = false;  // the characters shown are the characters typed
        // A one-line field shows the stretch around the caret that fits its width.
        t->text = EncodeUtf8(std::u32string_view(shown).substr(drawStart_, drawEnd_ - drawStart_));
    }
    // The placeholder also hides while composing, when the text may still be empty but characters
    // are on show.
    if (GameObject* p = placeholder.get()) p->SetActive(editor_.text.empty() && compositionChars_.empty());
}

// Returns the caret component, building it on first use as a child of the text object, or null
// when there is no text object.
InputCaret* InputField::Caret() {
    if (InputCaret* c = caret_.get()) return c;
    GameObject* textGo = textComponent.get();
    if (!textGo) return nullptr;
    // A caret object left from a copy of this field is taken over.
    GameObject* go = nullptr;
    if (Transform* t = textGo->transform().Find("Caret")) go = &t->gameObject();
    std::shared_ptr<GameObject> made;
    if (!go) {
        made = GameObject::Create("Caret");
        go = made.get();
        go->transform().SetParent(&textGo->transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        // Anchors at both corners and no extra size make the caret's rectangle cover the text's,
        // so both lay the text out at the same size.
        rt->anchorMin = {0, 0};
        rt->anchorMax = {1, 1};
        rt->sizeDelta = {0, 0};
        if (auto* parentRt = textGo->GetComponent<RectTransform>()) rt->pivot = parentRt->pivot;
    }
    auto* c = go->GetComponent<InputCaret>();
    if (!c) c = go->AddComponent<InputCaret>();
    // Otherwise the caret, lying over the text, could take the pointer hits meant for the field.
    c->raycastTarget = false;
    c->field = Ref<InputField>::FromRaw(this);
    caret_ = Ref<InputCaret>::FromRaw(c);
    return c;
}

void InputField::ActivateInputField() {
    // A second call while focused must not run on: it would replace original_, the text Escape
    // returns to. A read-only field can still be activated, for selecting and copying.
    if (focused_ || !IsInteractable()) return;
    focused_ = true;
    original_ = editor_.text;
    editor_.SelectAll();  // a new edit starts with the whole text selected, as it is replaced by typing
    blinkStart_ = Time::unscaledTime();
    caretOn_ = true;
    Caret();
    Input::setTextInputWanted(true);
    UpdateLabel();
}

void InputField::DeactivateInputField() {
    if (!focused_) return;
    EndEdit(false);
}

// The common end of an edit: listeners of onEndEdit run first, then onSubmit if the edit was
// submitted. Both get the same string, even if the first listener changes the field.
void InputField::EndEdit(bool submit) {
    // Cleared before any listener runs, so a deactivation set off from one returns at once and
    // does not end the edit twice.
    focused_ = false;
    composition_.clear();
    compositionChars_.clear();
    editor_.anchor = editor_.caret;
    Input::setTextInputWanted(false);
    UpdateLabel();
    std::string t = text();
    onEndEdit.Invoke(t);
    if (submit) onSubmit.Invoke(t);
}

void InputField::TypeText(std::string_view utf8) {
    if (!focused_ || readOnly || utf8.empty()) return;
    // Arriving text is the finished input, so the unfinished composition goes first and is not
    // shown beside it.
    composition_.clear();
    compositionChars_.clear();
    if (editor_.Insert(DecodeUtf8(utf8))) Changed();
    else UpdateLabel();
}

void InputField::SetComposition(std::string_view utf8) {
    if (!focused_ || readOnly) return;
    // Update passes the composition in each frame, so an unchanged one stops here and does not lay
    // the label out again.
    if (composition_ == utf8) return;
    // A composition replaces the selection as it begins.
    bool changed = !utf8.empty() && composition_.empty() && editor_.DeleteSelection();
    composition_ = std::string(utf8);
    compositionChars_ = DecodeUtf8(utf8);
    if (editor_.characterLimit > 0) {
        // With limit 10 and 8 characters stored, 2 composed characters are shown. The min keeps
        // the unsigned subtraction from wrapping.
        size_t room = static_cast<size_t>(editor_.characterLimit) - std::min(editor_.text.size(), static_cast<size_t>(editor_.characterLimit));
        if (compositionChars_.size() > room) compositionChars_.resize(room);
    }
    // Only the removed selection counts as a change to the text; the composition alone just
    // redraws the label.
    if (changed) Changed();
    else UpdateLabel();
}

// Returns whether the field used the key, and OnKey then marks the event used. Printable keys are
// claimed here, but their characters arrive through TypeText.
bool InputField::HandleKey(KeyCode key, bool shift, bool control) {
    if (!focused_) return false;
    // While the input method composes, its keys are its own.
    if (!compositionChars_.empty()) return true;
    bool changed = false;
    bool password = editor_.contentType == InputContentType::Password;
    switch (key) {
        case KeyCode::Backspace: changed = !readOnly && (control ? editor_.BackspaceWord() : editor_.Backspace()); break;
        case KeyCode::Delete: changed = !readOnly && (control ? editor_.DeleteWordForward() : editor_.DeleteForward()); break;
        case KeyCode::LeftArrow:
            if (control) editor_.WordLeft(shift);
            else editor_.Left(shift);
            break;
        case KeyCode::RightArrow:
            if (control) editor_.WordRight(shift);
            else editor_.Right(shift);
            break;
        // Up and Down act as Home and End, in multi-line fields too.
        case KeyCode::Home: case KeyCode::UpArrow: editor_.Home(shift); break;
        case KeyCode::End: case KeyCode::DownArrow: editor_.End(shift); break;
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
            // Return breaks the line in an editable multi-line field; a one-line or read-only one
            // submits.
            if (editor_.multiLine && !readOnly) {
                changed = editor_.Insert(U"\n");
                break;
            }
            // The edit ends before the selection is cleared, because the deselection leads to
            // DeactivateInputField, which would end it without a submit.
            EndEdit(true);
            if (auto* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject()) es->SetSelectedGameObject(nullptr);
            return true;
        case KeyCode::Escape:
            // Escape restores the text from when the edit began. End() then brings caret and
            // anchor within the restored length, and listeners hear of the change before
            // onEndEdit.
            changed = editor_.text != original_;
            editor_.text = original_;
            editor_.End(false);
            if (changed) Changed();
            EndEdit(false);
            if (auto* es = EventSystem::current(); es && es->currentSelectedGameObject() == &gameObject()) es->SetSelectedGameObject(nullptr);
            return true;
        default:
            // Claims codes 32 to 126, so that typing a letter does not also trigger whatever else
            // listens for that key.
            if (!control) return key == KeyCode::Space || (static_cast<int>(key) >= 32 && static_cast<int>(key) < 127);
            switch (static_cast<int>(key)) {
                case 'a': editor_.SelectAll(); break;
                case 'c':
                    // Password text is not put on the clipboard, and cutting is refused for the
                    // same reason. Pasting works, through the checks in Insert.
                    if (!password && editor_.hasSelection()) GUIUtility::setSystemCopyBuffer(EncodeUtf8(editor_.selectedText()));
                    break;
                case 'x':
                    if (!password && !readOnly && editor_.hasSelection()) {
                        GUIUtility::setSystemCopyBuffer(EncodeUtf8(editor_.selectedText()));
                        changed = editor_.DeleteSelection();
                    }
                    break;
                case 'v':
                    if (!readOnly) changed = editor_.Insert(DecodeUtf8(GUIUtility::systemCopyBuffer()));
                    break;
                // Other control combinations are left unused for handlers elsewhere.
                default: return false;
            }
            break;
    }
    blinkStart_ = Time::unscaledTime();
    if (changed) Changed();
    else UpdateLabel();
    return true;
}

void InputField::OnSelect(BaseEventData& e) {
    Selectable::OnSelect(e);
    ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& e) {
    Selectable::OnDeselect(e);
    DeactivateInputField();
}

// Finds the caret index nearest a screen point, using the text as the label shows it. Where there
// is no text, rectangle or usable point, it returns the end of the text.
size_t InputField::IndexAt(Vector2 screen) const {
    Text* t = TextComponent();
    if (!t) return editor_.text.size();
    auto* rt = t->gameObject().GetComponent<RectTransform>();
    if (!rt) return editor_.text.size();
    Rect r = rt->rect();
    Vector2 local;
    if (!rt->ScreenPointToLocal(screen, local)) return editor_.text.size();
    float x = local.x - r.x, y = local.y - r.y;
    TextLayout l = LayoutText(t->text, SettingsOf(*t, r.width, r.height), MeasurerForFont(t->font));
    // The line under the point, then the nearest caret stop on it.
    int line = 0;
    for (size_t i = 0; i < l.lineBaseline.size(); ++i) {
        // Lines run downwards, so the last line whose top is not below the point wins. With
        // baselines 80, 60, 40 and height 20 the tops are 96, 76, 56, and y = 70 picks the second
        // line. A point above them all stays on the first.
        float top = l.lineBaseline[i] + l.lineHeight[i] * 0.8f;
        if (y <= top) line = static_cast<int>(i);
    }
    size_t best = editor_.text.size();
    float bestD = 1e30f;
    // Leaves out stops with no index in the text: 10 characters with the window starting at 4
    // leave 7 stops, for 4 to 10.
    size_t n = std::min(l.caretX.size(), editor_.text.size() + 1 - std::min(drawStart_, editor_.text.size()));
    for (size_t i = 0; i < n; ++i) {
        if (l.caretLine[i] != line) continue;
        float d = std::fabs(l.caretX[i] - x);
        if (d < bestD) {
            bestD = d;
            best = i + drawStart_;
        }
    }
    return std::min(best, editor_.text.size());
}

void InputField::OnPointerDown(PointerEventData& e) {
    if (e.button != PointerEventData::InputButton::Left || !IsInteractable()) return;
    if (!focused_) ActivateInputField();
    if (!compositionChars_.empty()) return;
    // Activation selects the whole text, and this then collapses the selection to the clicked
    // place, so it must come after it.
    editor_.caret = editor_.anchor = IndexAt(e.position);
    blinkStart_ = Time::unscaledTime();
    UpdateLabel();
}

void InputField::OnDrag(PointerEventData& e) {
    if (!focused_ || !compositionChars_.empty()) return;
    // Only the caret follows the pointer; the anchor stays where the press put it, and the two
    // bound the selection.
    editor_.caret = IndexAt(e.position);
    UpdateLabel();  // a drag past the edge scrolls
}

void InputField::OnKey(KeyEventData& e) {
    if (HandleKey(e.key, Input::shiftHeld(), Input::controlHeld())) e.Use();
}

void InputField::Update() {
    if (!focused_) return;
    // A field disabled for interaction in mid-edit ends the edit here, which also gives up the
    // text input request.
    if (!IsInteractable()) {
        DeactivateInputField();
        return;
    }
    // The composition is taken before typed characters, so when one ends and its result arrives in
    // the same frame, the old composition is gone before the insert.
    if (editor_.contentType != InputContentType::Password) SetComposition(Input::compositionString());
    if (!Input::inputString().empty()) TypeText(Input::inputString());
    // The input method's candidates go beside the caret.
    if (Text* t = TextComponent()) {
        if (auto* rt = t->gameObject().GetComponent<RectTransform>()) {
            Rect r = rt->rect();
            const TextMeasurer& m = MeasurerForFont(t->font);
            TextLayout l = LayoutText(t->text, SettingsOf(*t, r.width, r.height), m);
            // While composing, the candidates follow the end of the composition. The index is held
            // to the last stop, as the label may show less than the text.
            size_t at = std::min(DisplayCaret() + compositionChars_.size(), l.caretX.empty() ? 0 : l.caretX.size() - 1);
            if (!l.caretX.empty() && !l.lineBaseline.empty()) {
                int line = std::clamp(l.caretLine[at], 0, static_cast<int>(l.lineBaseline.size()) - 1);
                float size = static_cast<float>(l.fontSize);
                float top = r.y + l.lineBaseline[static_cast<size_t>(line)] + m.Ascent(size);
                float h = m.LineHeight(size);
                Rect local{r.x + l.caretX[at], top - h, 1, h};  // the caret's own box
                Input::setTextInputRect(rt->frame().ToScreen(local));
            }
        }
    }
    // The rate is in blinks per second: 2 gives a period of 0.5 s with the caret on for the first
    // 0.25 s. A rate of 0 keeps it on.
    double period = caretBlinkRate > 0 ? 1.0 / caretBlinkRate : 0;
    caretOn_ = period <= 0 || std::fmod(Time::unscaledTime() - blinkStart_, period) < period / 2;
}

// Without this a field disabled while focused would leave the text input request on.
void InputField::OnDisable() { DeactivateInputField(); }

// Saves the content and settings, not the edit in progress: focus, caret, selection and
// composition are left out. The linked objects are saved as paths.
void InputField::Serialize(nlohmann::json& out) const {
    Selectable::Serialize(out);
    out["text"] = text();
    out["characterLimit"] = editor_.characterLimit;
    out["contentType"] = ContentTypeName(editor_.contentType);
    out["multiLine"] = editor_.multiLine;
    out["asteriskChar"] = EncodeUtf8(std::u32string(1, asteriskChar));
    out["caretBlinkRate"] = caretBlinkRate;
    out["caretWidth"] = caretWidth;
    out["caretColor"] = {caretColor.r, caretColor.g, caretColor.b, caretColor.a};
    out["selectionColor"] = {selectionColor.r, selectionColor.g, selectionColor.b, selectionColor.a};
    out["readOnly"] = readOnly;
    if (!textComponentPath.empty()) out["textComponent"] = textComponentPath;
    if (!placeholderPath.empty()) out["placeholder"] = placeholderPath;
}

void InputField::Deserialize(const nlohmann::json& in) {
    Selectable::Deserialize(in);
    // Limit, content type and multi-line are read before the text, because SetText filters by
    // them. Reading the text earlier would check it against the old settings.
    int limit = editor_.characterLimit;
    Read(in, "characterLimit", limit);
    editor_.characterLimit = std::max(limit, 0);
    std::string s;
    if (Read(in, "contentType", s) && !ParseContentType(s, editor_.contentType))
        Debug::LogWarning("InputField: unknown content type \"" + s.substr(0, 40) + "\"; standard is used");
    Read(in, "multiLine", editor_.multiLine);
    if (Read(in, "asteriskChar", s)) {
        auto cps = DecodeUtf8(s);
        // Takes exactly one character that is not a control code; anything else keeps the current
        // mask.
        if (cps.size() == 1 && cps[0] >= 0x20) asteriskChar = cps[0];
    }
    Read(in, "caretBlinkRate", caretBlinkRate);
    // Written as a negation so that a value that is not a number also becomes 0, a steady caret.
    if (!(caretBlinkRate >= 0)) caretBlinkRate = 0;
    Read(in, "caretWidth", caretWidth);
    caretWidth = std::clamp(caretWidth, 1, 8);
    Read(in, "caretColor", caretColor);
    Read(in, "selectionColor", selectionColor);
    Read(in, "readOnly", readOnly);
    Read(in, "textComponent", textComponentPath);
    Read(in, "placeholder", placeholderPath);
    if (Read(in, "text", s)) editor_.SetText(DecodeUtf8(s));  // loading is not a change anyone listens for
}

// Turns the saved paths, relative to this object, into references, so the child objects must
// already exist. An empty or unmatched path leaves the reference as it was.
void InputField::ResolveReferences(const nlohmann::json&) {
    auto resolve = [&](const std::string& path, Ref<GameObject>& out, const char* what) {
        if (path.empty()) return;
        Transform* t = transform().Find(path);
        if (!t) {
            Debug::LogWarning("InputField on \"" + gameObject().name() + "\": " + what + " \"" + path + "\" not found");
            return;
        }
        out = Ref<GameObject>::FromRaw(&t->gameObject());
    };
    resolve(textComponentPath, textComponent, "textComponent");
    resolve(placeholderPath, placeholder, "placeholder");
    // The first refresh that can reach the label after loading, since Deserialize sets the text
    // before the reference is known.
    UpdateLabel();
}

// ---- InputCaret

void InputCaret::PopulateMesh(const Rect& rect, UiMesh& out) const {
    InputField* f = field.get();
    if (!f || !f->isFocused()) return;
    GameObject* textGo = f->textComponent.get();
    Text* t = textGo ? textGo->GetComponent<Text>() : nullptr;
    if (!t) return;
    // Uses the label's own text and settings, so the stops match the drawn characters. Indices
    // into this layout therefore count from the start of the visible stretch.
    TextLayout l = LayoutText(t->text, SettingsOf(*t, rect.width, rect.height), MeasurerForFont(t->font));
    if (l.caretX.empty() || l.lineBaseline.empty()) return;
    const TextMeasurer& m = MeasurerForFont(t->font);
    float size = static_cast<float>(l.fontSize);
    float ascent = m.Ascent(size);
    auto lineBox = [&](size_t i, float& bottom, float& top) {
        int line = std::clamp(l.caretLine[std::min(i, l.caretLine.size() - 1)], 0, static_cast<int>(l.lineBaseline.size()) - 1);
        top = rect.y + l.lineBaseline[static_cast<size_t>(line)] + ascent;
        bottom = top - m.LineHeight(size);
    };
    auto stop = [&](size_t i) { return rect.x + l.caretX[std::min(i, l.caretX.size() - 1)]; };
    const TextEditor& e = f->editor();
    // The selection, character by character (it may span lines).
    if (e.hasSelection() && f->compositionLength() == 0) {
        for (size_t i = f->ShownIndex(e.selectionBegin()); i < f->ShownIndex(e.selectionEnd()) && i + 1 < l.caretX.size(); ++i) {
            // Neighbouring stops on different lines would give a rectangle running back across the
            // text.
            if (l.caretLine[i] != l.caretLine[i + 1]) continue;
            float b, tp;
            lineBox(i, b, tp);
            AddRectangleMesh({stop(i), b, stop(i + 1) - stop(i), tp - b}, f->selectionColor, out);
        }
    }
    // The composition underlined, below the baseline.
    size_t caret = f->DisplayCaret();
    size_t compEnd = caret + f->compositionLength();
    // One sixteenth of the font size, but at least 1: size 32 gives 2 and size 14 gives 1.
    float thick = std::max(1.0f, std::round(size / 16));
    for (size_t i = caret; i < compEnd && i + 1 < l.caretX.size(); ++i) {
        if (l.caretLine[i] != l.caretLine[i + 1]) continue;
        int line = std::clamp(l.caretLine[i], 0, static_cast<int>(l.lineBaseline.size()) - 1);
        float base = rect.y + l.lineBaseline[static_cast<size_t>(line)];
        AddRectangleMesh({stop(i), base - thick - 1, stop(i + 1) - stop(i), thick}, t->color, out);
    }
    if (f->caretVisible()) {
        // While composing, the caret stands after the composed characters, where the next one will
        // appear.
        size_t at = f->compositionLength() > 0 ? compEnd : caret;
        float b, tp;
        lineBox(at, b, tp);
        AddRectangleMesh({stop(at), b, static_cast<float>(f->caretWidth), tp - b}, f->caretColor, out);
    }
}

void RegisterInputField() {
    auto& r = ComponentRegistry::Instance();
    r.Register<InputField>("InputField");
    r.Register<InputCaret>("InputCaret");
}

}  // namespace engine
