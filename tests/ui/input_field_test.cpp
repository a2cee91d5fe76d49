// The text input field: editing as tables of key sequences, content types, password masking,
// input-method composition, the character limit, and the whole path from Input through the event
// system (a press focuses, typed text goes in, Return submits).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "engine/app/application.h"
#include "engine/engine.h"
#include "engine/input/input.h"
#include "engine/scene/game_object.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/ui_components.h"
#include "support/log_capture.h"
#include "support/pointer_scene.h"

using namespace engine;

namespace {

// One step of a scripted edit. The kind decides which fields count: Type and Compose read text,
// Key reads key, shift and ctrl. The helpers below fill it by position, so a new or moved field
// shifts what they set.
struct Op {
    enum Kind { Type, Key, Compose } kind;
    std::string text;
    KeyCode key = KeyCode::None;
    bool shift = false, ctrl = false;
};
Op T(std::string s) { return {Op::Type, std::move(s)}; }
Op K(KeyCode k) { return {Op::Key, {}, k}; }
Op S(KeyCode k) { return {Op::Key, {}, k, true}; }
// The character itself is the key's value, so C('a') stands for Ctrl+A. Pass lower-case letters,
// as the tables do.
Op C(char c) { return {Op::Key, {}, static_cast<KeyCode>(c), false, true}; }
Op CK(KeyCode k, bool shift = false) { return {Op::Key, {}, k, shift, true}; }

// Builds a canvas with one field, its label and a placeholder, and records what the field reports.
// Tests either call the field directly or queue events in Input and step the engine with Frame.
class InputFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto scene = testsupport::MakePointerScene(800, 600);
        canvas = scene.canvas;
        system = scene.system;
        // The clipboard is shared by the whole process; text left by an earlier test would turn up
        // in a paste here.
        GUIUtility::setSystemCopyBuffer("");
        auto go = GameObject::Create("Field");
        go->transform().SetParent(&canvas->transform(), false);
        auto* rt = go->AddComponent<RectTransform>();
        // With anchors and pivot at the bottom-left corner, the field covers x 100..400 and y
        // 100..140 on the screen. The presses and rectangles in the tests are worked out from
        // these numbers.
        rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
        rt->sizeDelta = {300, 40};
        rt->setAnchoredPosition({100, 100});
        go->AddComponent<Image>();
        field = go->AddComponent<InputField>();
        auto label = GameObject::Create("Text");
        label->transform().SetParent(&go->transform(), false);
        auto* lrt = label->AddComponent<RectTransform>();
        // Stretched over the field with no delta, the label is 300 px wide as well: thirty letters
        // at 10 px, the window the scrolling test counts on.
        lrt->anchorMin = {0, 0};
        lrt->anchorMax = {1, 1};
        lrt->sizeDelta = {0, 0};
        lrt->pivot = {0, 0};
        text = label->AddComponent<Text>();
        text->fontSize = 20;  // the fixed measure: 10 px a letter, 20 a CJK character
        // The label lies over the field; left as a target it would take the press in place of the
        // field's own Image.
        text->raycastTarget = false;
        auto ph = GameObject::Create("Placeholder");
        ph->transform().SetParent(&go->transform(), false);
        ph->AddComponent<RectTransform>();
        field->textComponent = Ref<GameObject>::FromRaw(label.get());
        field->placeholder = Ref<GameObject>::FromRaw(ph.get());
        // The caret's mesh is read at one arbitrary moment, so its being drawn must not depend on
        // a blink.
        field->caretBlinkRate = 0;
        // The three lists record each call in order, so a test can check the text reported and
        // also how many times it was reported.
        field->onValueChanged.AddListener([this](std::string s) { changes.push_back(s); });
        field->onEndEdit.AddListener([this](std::string s) { ends.push_back(s); });
        field->onSubmit.AddListener([this](std::string s) { submits.push_back(s); });
        // Gives the new components one frame before a test touches them.
        Frame();
    }
    // Input's state is static; a button, a key or queued text left over from one test would
    // otherwise reach the next.
    void TearDown() override { Input::Reset(); }
    void Frame() { engine.Step(1.0 / 60); }
    // Hands the steps straight to the field, past Input and the event system. No frame passes
    // between them, so what a test checks afterwards must already be up to date when the calls
    // return.
    void Run(const std::vector<Op>& ops) {
        for (const Op& op : ops) {
            if (op.kind == Op::Type) field->TypeText(op.text);
            else if (op.kind == Op::Compose) field->SetComposition(op.text);
            else field->HandleKey(op.key, op.shift, op.ctrl);
        }
    }

    // Declared first, so they outlive the scene (a field being destroyed ends its edit).
    std::vector<std::string> changes, ends, submits;
    // Members are destroyed in reverse order: the canvas reference goes before the log and the
    // engine, which must both still be there while the scene comes down.
    Engine engine{true};
    testsupport::LogCapture log;
    std::shared_ptr<GameObject> canvas;
    EventSystem* system = nullptr;
    // Plain pointers into objects of the scene under the canvas; they own nothing and are good
    // only while that scene lives.
    InputField* field = nullptr;
    Text* text = nullptr;
};

// Each row focuses the field on a start text, plays its steps and compares the text, both ends of
// the selection and the label.
TEST_F(InputFieldTest, KeySequencesEditTheTextCaretAndSelection) {
    using KC = KeyCode;
    // Caret and anchor count characters, not bytes: one CJK character of three bytes moves them by
    // one. They are equal when nothing is selected; otherwise the anchor is the end that stays
    // put.
    struct Case { const char* name; std::string start; std::vector<Op> ops; std::string text; int caret, anchor; };
    // Two rows traced. In "one two  three" the caret starts at 14; Ctrl+Left takes it to 9, past
    // both spaces to 4 the next time, and the X typed there leaves it at 5. In "one two",
    // Ctrl+Right goes from 0 to 3; the second, with shift, goes to 7 and leaves the anchor at 3.
    const Case cases[] = {
        {"typing replaces the selection focus made", "old", {T("ab")}, "ab", 2, 2},
        {"insert in the middle", "", {T("ac"), K(KC::LeftArrow), T("b")}, "abc", 2, 2},
        {"backspace and delete", "", {T("abcd"), K(KC::LeftArrow), K(KC::LeftArrow), K(KC::Backspace), K(KC::Delete)}, "ad", 1, 1},
        {"backspace at the start, delete at the end do nothing", "", {T("ab"), K(KC::Delete), K(KC::Home), K(KC::Backspace)}, "ab", 0, 0},
        {"home and end", "", {T("abc"), K(KC::Home), T("x"), K(KC::End), T("y")}, "xabcy", 5, 5},
        {"shift extends, typing replaces", "", {T("abcd"), S(KC::LeftArrow), S(KC::LeftArrow), T("Z")}, "abZ", 3, 3},
        {"shift+home selects to the start", "", {T("abc"), K(KC::LeftArrow), S(KC::Home), K(KC::Backspace)}, "c", 0, 0},
        {"left without shift collapses to the selection's start", "", {T("abcd"), S(KC::LeftArrow), S(KC::LeftArrow), K(KC::LeftArrow)}, "abcd", 2, 2},
        {"right collapses to its end", "", {T("abcd"), S(KC::Home), K(KC::RightArrow)}, "abcd", 4, 4},
        {"select all and delete", "", {T("abc"), C('a'), K(KC::Delete)}, "", 0, 0},
        {"copy then paste", "", {T("abc"), S(KC::LeftArrow), S(KC::LeftArrow), C('c'), K(KC::End), C('v')}, "abcbc", 5, 5},
        {"cut then paste at the start", "", {T("abc"), S(KC::LeftArrow), C('x'), K(KC::Home), C('v')}, "cab", 1, 1},
        {"multi-byte characters count as one", "", {T("\xe6\x9b\xb4\xe6\x96\xb0"), K(KC::Backspace)}, "\xe6\x9b\xb4", 1, 1},
        {"control characters are not typed", "", {T("a\tb\x01")}, "ab", 2, 2},
        {"an empty paste keeps the selection", "", {T("abc"), S(KC::LeftArrow), C('v')}, "abc", 2, 3},
        {"ctrl+left goes to the word's start", "", {T("one two  three"), CK(KC::LeftArrow), CK(KC::LeftArrow), T("X")}, "one Xtwo  three", 5, 5},
        {"ctrl+right goes to the word's end", "", {T("one two"), K(KC::Home), CK(KC::RightArrow), CK(KC::RightArrow, true)}, "one two", 7, 3},
        {"ctrl+backspace deletes a word and the spaces after it", "", {T("one two  "), CK(KC::Backspace)}, "one ", 4, 4},
        {"ctrl+delete deletes up to the word's end", "", {T("one two"), K(KC::Home), CK(KC::Delete)}, " two", 0, 0},
        {"each CJK character is a word", "", {T("ab\xe6\x9b\xb4\xe6\x96\xb0"), CK(KC::LeftArrow), CK(KC::Backspace)}, "a" "b\xe6\x96\xb0", 2, 2},
        {"typed composition steps commit as text", "", {T("a"), Op{Op::Compose, "n"}, Op{Op::Compose, "ni"}, T("\xe4\xbd\xa0")}, "a\xe4\xbd\xa0", 2, 2},
    };
    for (const Case& c : cases) {
        // Ends the previous row's edit first. Focusing must begin a new one, since that is what
        // selects the start text; the first row depends on it, with "ab" replacing "old" whole.
        field->DeactivateInputField();
        field->SetTextWithoutNotify(c.start);
        // An earlier row's copy would give the empty-paste row something to paste, and its
        // selection would be lost.
        GUIUtility::setSystemCopyBuffer("");
        field->ActivateInputField();
        // A failed assertion leaves the whole test, so the later rows do not run on a field that
        // takes no keys.
        ASSERT_TRUE(field->isFocused()) << c.name;
        Run(c.ops);
        EXPECT_EQ(field->text(), c.text) << c.name;
        EXPECT_EQ(field->caretPosition(), c.caret) << c.name;
        EXPECT_EQ(field->selectionAnchorPosition(), c.anchor) << c.name;
        EXPECT_EQ(text->text, c.text) << c.name << ": the label shows the text";
    }
}

// What is typed is filtered character by character: refused ones are dropped and the rest still go
// in.
TEST_F(InputFieldTest, ContentTypesAndTheLimitFilterWhatIsTyped) {
    // A limit of 0 means no limit. The strings in typed go in one after another, as separate
    // calls.
    struct Case { const char* name; InputContentType type; int limit; std::vector<std::string> typed; std::string text; };
    // The integer row traced: from "-1a2-3.4" the first minus is taken as it leads, then 1, 2, 3
    // and 4; the letter, the later minus and the point are dropped, which leaves "-1234". In the
    // limit row "ab" uses two of three places, so one of the two CJK characters fits, although the
    // result is five bytes long.
    const Case cases[] = {
        {"standard takes anything printable", InputContentType::Standard, 0, {"a1 -.\xe6\x9b\xb4"}, "a1 -.\xe6\x9b\xb4"},
        {"integer: digits and a leading minus", InputContentType::IntegerNumber, 0, {"-1a2-3.4"}, "-1234"},
        {"integer: a second minus is refused", InputContentType::IntegerNumber, 0, {"--5"}, "-5"},
        {"decimal: one point", InputContentType::DecimalNumber, 0, {"-1.5.2x"}, "-1.52"},
        {"alphanumeric: ASCII letters and digits", InputContentType::Alphanumeric, 0, {"ab_1 \xe6\x9b\xb4Z"}, "ab1Z"},
        {"the limit counts characters", InputContentType::Standard, 3, {"ab", "\xe6\x9b\xb4\xe6\x96\xb0"}, "ab\xe6\x9b\xb4"},
        {"single line: a pasted line feed is dropped", InputContentType::Standard, 0, {"a\nb"}, "ab"},
    };
    for (const Case& c : cases) {
        field->DeactivateInputField();
        field->setContentType(c.type);
        // The previous row's text is still in the field here: a limit of 3 cuts "ab1Z" at once.
        // That is why the text is emptied after the limit is set and not before.
        field->setCharacterLimit(c.limit);
        field->SetTextWithoutNotify("");
        field->ActivateInputField();
        for (auto& t : c.typed) field->TypeText(t);
        EXPECT_EQ(field->text(), c.text) << c.name;
    }
    // A limit set below the text's length cuts it, and says so.
    field->setContentType(InputContentType::Standard);
    field->setCharacterLimit(0);
    // Unlike SetTextWithoutNotify, this reports the change, so the list is cleared before the cut
    // is tested.
    field->setText("abcdef");
    changes.clear();
    field->setCharacterLimit(4);
    EXPECT_EQ(field->text(), "abcd");
    // Exactly one report, carrying the text after the cut.
    EXPECT_EQ(changes, (std::vector<std::string>{"abcd"}));
}

// The mask hides what the label shows while text() keeps the real characters; copy and cut are
// refused, paste is not.
TEST_F(InputFieldTest, PasswordsShowMasksAndNeverReachTheClipboard) {
    field->setContentType(InputContentType::Password);
    field->ActivateInputField();
    // Six characters in eight bytes. The mask has six signs, so it is counted in characters.
    field->TypeText("s3cr\xe6\x9b\xb4t");
    EXPECT_EQ(field->text(), "s3cr\xe6\x9b\xb4t");
    EXPECT_EQ(text->text, "******");
    // Selects everything, so that the copy below has something to take and an empty clipboard
    // really means a refusal.
    field->HandleKey(static_cast<KeyCode>('a'), false, true);
    field->HandleKey(static_cast<KeyCode>('c'), false, true);
    EXPECT_EQ(GUIUtility::systemCopyBuffer(), "") << "copying a password is refused";
    // A refused cut must not delete either, or the text would be gone with no copy of it.
    field->HandleKey(static_cast<KeyCode>('x'), false, true);
    EXPECT_EQ(field->text(), "s3cr\xe6\x9b\xb4t") << "and so is cutting it";
    GUIUtility::setSystemCopyBuffer("pw");
    field->HandleKey(static_cast<KeyCode>('v'), false, true);
    // The selection made by Ctrl+A has outlived the refused copy and cut, so the paste replaces
    // the whole text and does not add to it.
    EXPECT_EQ(field->text(), "pw") << "pasting into one works";
    EXPECT_EQ(text->text, "**");
    field->asteriskChar = U'\u2022';
    // The sign is a plain field; the label is rebuilt by this call. The bullet takes three bytes
    // in UTF-8, so two characters give six bytes.
    field->UpdateLabel();
    EXPECT_EQ(text->text, "\xe2\x80\xa2\xe2\x80\xa2");
}

// While composing, the label and the text differ: the label has the composition inserted at the
// caret, and text() does not change until the commit.
TEST_F(InputFieldTest, CompositionIsShownAtTheCaretUntilCommitted) {
    field->ActivateInputField();
    field->TypeText("ab");
    // Puts the caret between the two letters, at 1, so that a composition shown at the end by
    // mistake would be noticed.
    field->HandleKey(KeyCode::LeftArrow, false, false);
    changes.clear();
    field->SetComposition("ni");
    EXPECT_EQ(field->text(), "ab") << "a composition is not text yet";
    EXPECT_EQ(text->text, "anib");
    EXPECT_TRUE(changes.empty());
    // Editing keys belong to the input method while it composes.
    field->HandleKey(KeyCode::Backspace, false, false);
    EXPECT_EQ(field->text(), "ab");
    // Each call gives the whole composition so far. "nih" takes the place of "ni" and is not added
    // to it.
    field->SetComposition("nih");
    EXPECT_EQ(text->text, "anihb");
    field->TypeText("\xe4\xbd\xa0");  // committed
    EXPECT_EQ(field->text(), "a\xe4\xbd\xa0" "b");
    EXPECT_EQ(text->text, "a\xe4\xbd\xa0" "b");
    EXPECT_EQ(field->caretPosition(), 2);
    EXPECT_EQ(field->composition(), "");
    // One report for the whole composition: the steps before the commit give none.
    EXPECT_EQ(changes, (std::vector<std::string>{"a\xe4\xbd\xa0" "b"}));
    // A composition that begins over a selection replaces it; an abandoned one leaves the text.
    field->HandleKey(static_cast<KeyCode>('a'), false, true);
    field->SetComposition("x");
    // The selected text is removed when the composition starts, not when it is committed.
    EXPECT_EQ(field->text(), "");
    // An empty string ends the composition without a commit. The selection it replaced does not
    // come back.
    field->SetComposition("");
    EXPECT_EQ(text->text, "");
}

// Here the field is driven only through Input. Queued events take effect when the engine steps, so
// each is followed by a frame, and a press and its release fall in different frames.
TEST_F(InputFieldTest, ThroughTheEventSystemAPressFocusesTypedTextGoesInReturnSubmits) {
    Input::QueueMouseMove(150, 120);
    Frame();
    Input::QueueMouseDown(0, 150, 120);
    Frame();
    Input::QueueMouseUp(0, 150, 120);
    Frame();
    ASSERT_TRUE(field->isFocused());
    EXPECT_EQ(system->currentSelectedGameObject(), &field->gameObject());
    EXPECT_TRUE(Input::textInputWanted());
    Input::QueueText("hi ");
    Frame();
    Input::QueueText("\xe4\xbd\xa0");
    Frame();
    EXPECT_EQ(field->text(), "hi \xe4\xbd\xa0");
    // One more frame before the rectangle is read, so that it follows the caret past the last
    // character typed.
    Frame();
    // The input method's candidates go beside the caret: after 10 + 10 + 10 + 20 px, in the field.
    Rect ime = Input::textInputRect();
    EXPECT_FLOAT_EQ(ime.x, 150);
    EXPECT_GE(ime.y, 100);
    EXPECT_LE(ime.y + ime.height, 140);
    // A press on the text places the caret at the nearest character edge (10 px a letter).
    Input::QueueMouseDown(0, 100 + 14, 120);
    Frame();
    Input::QueueMouseUp(0, 100 + 14, 120);
    Frame();
    EXPECT_EQ(field->caretPosition(), 1);
    Input::QueueKeyDown(KeyCode::Backspace);
    Frame();
    Input::QueueKeyUp(KeyCode::Backspace);
    Frame();
    EXPECT_EQ(field->text(), "i \xe4\xbd\xa0");
    // Return is never released here; the reset in TearDown clears it.
    Input::QueueKeyDown(KeyCode::Return);
    Frame();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(submits, (std::vector<std::string>{"i \xe4\xbd\xa0"}));
    // Submitting also ends the edit, so each list holds the same text once.
    EXPECT_EQ(ends, submits);
    EXPECT_EQ(system->currentSelectedGameObject(), nullptr);
    EXPECT_FALSE(Input::textInputWanted());
    // Text typed while nothing is focused goes nowhere.
    Input::QueueText("zz");
    Frame();
    EXPECT_EQ(field->text(), "i \xe4\xbd\xa0");
}

// Covers the text an edit falls back to and the geometry of the caret graphic.
TEST_F(InputFieldTest, EscapeRestoresTheTextEditingBeganWithAndTheCaretDraws) {
    field->SetTextWithoutNotify("keep");
    field->ActivateInputField();
    // Focusing selected "keep", so typing replaces it. The field now holds four letters, and the
    // caret is at 4.
    field->TypeText("gone");
    InputCaret* caret = nullptr;
    if (Transform* t = text->transform().Find("Caret")) caret = t->gameObject().GetComponent<InputCaret>();
    ASSERT_NE(caret, nullptr) << "focusing adds the caret graphic over the text";
    UiMesh mesh;
    // The rectangle starts at 0, so positions come out relative to the label and not to the
    // screen: four letters of 10 px put the caret at 40.
    caret->PopulateMesh({0, 0, 300, 40}, mesh);
    // The caret after four letters: x = 40, a caret's width, a line high.
    ASSERT_EQ(mesh.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(mesh.vertices[0].position.x, 40);
    EXPECT_FLOAT_EQ(mesh.vertices[1].position.x, 41);
    // A composition adds its underline; a selection its boxes.
    field->SetComposition("ni");
    mesh.Clear();
    caret->PopulateMesh({0, 0, 300, 40}, mesh);
    EXPECT_EQ(mesh.vertices.size(), 4u * 3) << "two underlined characters and the caret";
    // Ended before Escape, as keys belong to the input method while a composition is open.
    field->SetComposition("");
    field->HandleKey(KeyCode::Escape, false, false);
    EXPECT_EQ(field->text(), "keep");
    EXPECT_FALSE(field->isFocused());
    // The end of the edit reports the restored text, not the abandoned one, and nothing is
    // submitted.
    EXPECT_EQ(ends, (std::vector<std::string>{"keep"}));
    EXPECT_TRUE(submits.empty());
    mesh.Clear();
    caret->PopulateMesh({0, 0, 300, 40}, mesh);
    EXPECT_TRUE(mesh.vertices.empty()) << "no caret once editing ends";
}

// drawStart is the first character shown and DisplayCaret the caret counted from there. Thirty
// characters fit, and the window moves no further than it must to keep the caret inside.
TEST_F(InputFieldTest, AOneLineFieldScrollsToKeepTheCaretInView) {
    // The label is 300 wide: thirty letters of 10 px.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty.push_back(static_cast<char>('a' + i % 26));
    field->ActivateInputField();
    field->TypeText(forty);
    // The caret is at 40 and thirty letters fit, so the window begins at 40 - 30 = 10.
    EXPECT_EQ(field->drawStart(), 10u);
    EXPECT_EQ(text->text, forty.substr(10));
    EXPECT_EQ(field->DisplayCaret(), 30u) << "the caret at the right edge";
    field->HandleKey(KeyCode::Home, false, false);
    EXPECT_EQ(field->drawStart(), 0u);
    EXPECT_EQ(text->text, forty.substr(0, 30));
    // From 0 to 31: the first thirty steps stay within the window, and the last one moves its
    // start to 1.
    for (int i = 0; i < 31; ++i) field->HandleKey(KeyCode::RightArrow, false, false);
    EXPECT_EQ(field->drawStart(), 1u) << "one step past the edge scrolls one character";
    // A press at the label's left edge (x = 100) lands on the first character shown.
    Input::QueueMouseMove(101, 120);
    Frame();
    // 1 px into the label is nearest to the left edge of the first letter shown. That letter is
    // number 1 of the text, so drawStart has to be added to the position found in the label.
    Input::QueueMouseDown(0, 101, 120);
    Frame();
    Input::QueueMouseUp(0, 101, 120);
    Frame();
    EXPECT_EQ(field->caretPosition(), 1);
    // Deleting pulls the text back: the window fills from the front again.
    field->HandleKey(KeyCode::End, false, false);
    // Twenty letters are left, fewer than fit, so the window must not stay scrolled with empty
    // room at the right.
    for (int i = 0; i < 20; ++i) field->HandleKey(KeyCode::Backspace, false, false);
    EXPECT_EQ(field->drawStart(), 0u);
    EXPECT_EQ(text->text, forty.substr(0, 20));
    // Composing at the end keeps the composition's end in view.
    field->TypeText(forty.substr(0, 10));
    // Thirty letters and five composed make 35, so the window starts at 5. The caret stays where
    // the composition begins, at 30, which is 25 from the start of the window.
    field->SetComposition("12345");
    EXPECT_EQ(field->drawStart(), 5u);
    EXPECT_EQ(field->DisplayCaret(), 25u);
}

// The fields here are made without a game object, so reading and writing must work on the values
// alone.
TEST_F(InputFieldTest, PrefabFieldsRoundTripAndBadOnesKeepDefaults) {
    nlohmann::json j = {{"text", "12345"}, {"characterLimit", 3}, {"contentType", "integer"}, {"asteriskChar", "#"},
                        {"caretBlinkRate", 2}, {"textComponent", "Text"}, {"placeholder", "Placeholder"}};
    InputField f;
    f.Deserialize(j);
    // The limit applies to text read from a description too: "12345" with a limit of 3 becomes
    // "123".
    EXPECT_EQ(f.text(), "123");
    EXPECT_EQ(f.contentType(), InputContentType::IntegerNumber);
    EXPECT_EQ(f.asteriskChar, U'#');
    nlohmann::json out;
    f.Serialize(out);
    EXPECT_EQ(out["contentType"], "integer");
    EXPECT_EQ(out["characterLimit"], 3);
    // The reference is written back under the name it was read with, although there is no object
    // here to look it up from.
    EXPECT_EQ(out["textComponent"], "Text");
    InputField bad;
    // Four values that cannot be used: an unknown type leaves Standard, the negative limit and
    // blink rate read as 0, and a sign of two characters leaves the asterisk.
    bad.Deserialize({{"contentType", "emoji"}, {"characterLimit", -4}, {"caretBlinkRate", -1}, {"asteriskChar", "ab"}});
    EXPECT_EQ(bad.contentType(), InputContentType::Standard);
    EXPECT_EQ(bad.characterLimit(), 0);
    EXPECT_EQ(bad.caretBlinkRate, 0);
    EXPECT_EQ(bad.asteriskChar, U'*');
}

}  // namespace
