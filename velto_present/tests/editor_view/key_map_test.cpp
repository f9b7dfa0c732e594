// The key map in the view, as a table: a synthesized key with Qt's modifiers, pressed in a field
// of a given state, is handled by the key map or passed on to the field's own editing, with its
// effect on the document, the caret and the selections.

#include "view_harness.hpp"

namespace present::testing {
namespace {

// Sends single key presses to a live view and checks two things for each: what the key map
// answered, and what became of the document, caret and selections. Each table case opens the same
// small document in a new Harness, so edits made by one case can't reach the next. The constants
// and expected counts below depend on the order of its blocks: two paragraphs at 0 and 1, the list
// at 2 and the table at 3. The second test opens a document of its own and measures the drawn
// rectangles before its key press, because its outcome depends on layout.
const char* kDocument = R"(content [
  { block :paragraph, content [ "ab" ] },
  { block :paragraph, content [ "cd" ] },
  { block :list, children [
    { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
    { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] },
  { block :table, name [ "" ], children [ { block :table-row, children [
    { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
    { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] } ])";

// A field's id is the path of its block, a bar, then the field's name. These follow positions in
// kDocument, so a block inserted before the table shifts kA1 and kB1. The second test reuses
// kSecond for the line under its table, which is also at content[1].
const std::string kFirst = "content[0]|content";
const std::string kSecond = "content[1]|content";
const std::string kOne = "content[2].children[0].children[0]|content";
const std::string kTwo = "content[2].children[1].children[0]|content";
const std::string kA1 = "content[3].children[0].children[0].children[0]|content";
const std::string kB1 = "content[3].children[0].children[1].children[0]|content";

// Reads the text from the document in the view's state, not from the field's controller, so a
// check made with it proves that the edit reached the document.
std::u16string textAt(Harness& h, const Path& path) { return FieldModel::of(h.state().document(), path, "content").text; }

// The path must lead to a value, since the result is dereferenced unchecked. The list in kDocument
// starts with two items, so a count of 1 shows that Tab or Shift+Tab took one of them out of the
// list's own children.
std::size_t blocksIn(Harness& h, const Path& path) { return Node::items(*valueAt(h.state().document(), path)).size(); }

// A field without a selection answers {999, 999}, an offset beyond these short texts, so it fails
// a comparison instead of passing for a caret at 0.
std::pair<std::size_t, std::size_t> selectionOf(Harness& h, const std::string& id) {
    return h.field(id).controller.value().selection.value_or(std::pair{999, 999});
}

void caret(Harness& h, const std::string& id, std::size_t offset) {
    h.view->caretTo(id, offset);
    h.settle();
}

// The event goes straight to the body and is delivered before sendEvent returns, so it can live on
// the stack. Key and text are passed separately because a case may need only one of them: the
// letter case sends key 0 with the text "x".
void press(Harness& h, int key, Qt::KeyboardModifiers mods, const QString& text = {}, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, mods, text, repeat);
    QApplication::sendEvent(h.body(), &event);
    h.settle();
}

TEST(EditorViewKeys, KeyMap) {
    using Setup = std::function<void(Harness&)>;
    using Check = std::function<void(Harness&, const std::string&)>;
    // `map` is the key map's expected answer, and `check` looks at the outcome after it. An
    // ignored key may still have an effect through the field's own editing: "x" typed at offset 1
    // of "ab" is ignored by the map, yet the text becomes "axb".
    struct Case {
        const char* name;
        Setup setup;
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        bool repeat;
        KeyResult map;
        Check check;
    };
    // The id and offset are captured by copy, because the returned lambda is stored in the table
    // and runs long after this call has ended.
    const auto at = [](const std::string& id, std::size_t offset) { return [id, offset](Harness& h) { caret(h, id, offset); }; };
    const auto typedX = [](Harness& h) {
        caret(h, kFirst, 1);
        h.type("x");
    };
    // A caret is a selection whose two ends are equal, so this also fails if the key left text
    // selected.
    const auto caretIs = [](const std::string& id, std::size_t offset) {
        return [id, offset](Harness& h, const std::string& name) {
            EXPECT_EQ(h.view->currentField(), id) << name;
            EXPECT_EQ(selectionOf(h, id), (std::pair{offset, offset})) << name;
        };
    };
    const auto firstText = [](const std::u16string& text) {
        return [text](Harness& h, const std::string& name) { EXPECT_EQ(textAt(h, {"content", 0}), text) << name; };
    };
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    const std::vector<Case> cases = {
        {"Control+Z undoes", typedX, Qt::Key_Z, ctrl, "z", false, KeyResult::handled, firstText(u"ab")},
        {"Control+Z with Alt is not undo", typedX, Qt::Key_Z, ctrl | Qt::AltModifier, "z", false, KeyResult::ignored,
         firstText(u"axb")},
        {"Control+Shift+Z redoes",
         [&](Harness& h) {
             // Redo needs something undone first: typing makes "axb", this undo brings back "ab",
             // and the key under test must restore "axb".
             typedX(h);
             press(h, Qt::Key_Z, ctrl, "z");
         },
         Qt::Key_Z, ctrl | shift, "Z", false, KeyResult::handled, firstText(u"axb")},
        {"Backspace at a block's start merges it", at(kSecond, 0), Qt::Key_Backspace, none, {}, false, KeyResult::handled,
         firstText(u"abcd")},
        {"a held Backspace merges too", at(kSecond, 0), Qt::Key_Backspace, none, {}, true, KeyResult::handled,
         firstText(u"abcd")},
        {"Delete at a block's end merges the next", at(kFirst, 2), Qt::Key_Delete, none, {}, false, KeyResult::handled,
         firstText(u"abcd")},
        {"Backspace inside a field is the field's", at(kSecond, 1), Qt::Key_Backspace, none, {}, false,
         KeyResult::ignored,
         [](Harness& h, const std::string& name) { EXPECT_EQ(textAt(h, {"content", 1}), u"d") << name; }},
        {"a letter is the field's", at(kFirst, 1), 0, none, "x", false, KeyResult::ignored, firstText(u"axb")},
        {"Down from the last line goes to the field below", at(kFirst, 1), Qt::Key_Down, none, {}, false,
         KeyResult::handled, [](Harness& h, const std::string& name) { EXPECT_EQ(h.view->currentField(), kSecond) << name; }},
        {"Up on the first field's first line is the field's", at(kFirst, 1), Qt::Key_Up, none, {}, false,
         KeyResult::ignored, caretIs(kFirst, 0)},
        {"Right at a field's end goes to the next", at(kFirst, 2), Qt::Key_Right, none, {}, false, KeyResult::handled,
         caretIs(kSecond, 0)},
        {"Left at a field's start goes to the previous end", at(kSecond, 0), Qt::Key_Left, none, {}, false,
         KeyResult::handled, caretIs(kFirst, 2)},
        {"Left inside a field is the field's", at(kSecond, 2), Qt::Key_Left, none, {}, false, KeyResult::ignored,
         caretIs(kSecond, 1)},
        {"Shift+Right at a field's end spans into the next", at(kFirst, 2), Qt::Key_Right, shift, {}, false,
         KeyResult::handled,
         [](Harness& h, const std::string& name) {
             // Stops this check before the next line dereferences a span that isn't there.
             ASSERT_TRUE(h.state().span()) << name;
             EXPECT_EQ(h.state().span()->focusField, kSecond) << name;
         }},
        {"Shift+Left at the region's first offset is the field's", at(kFirst, 0), Qt::Key_Left, shift, {}, false,
         KeyResult::ignored, [](Harness& h, const std::string& name) { EXPECT_FALSE(h.state().span()) << name; }},
        {"Escape collapses a span at its focus",
         [](Harness& h) {
             caret(h, kFirst, 1);
             h.view->select(h.field(kFirst), 1, h.field(kSecond), 1);
             h.settle();
         },
         Qt::Key_Escape, none, {}, false, KeyResult::handled,
         [](Harness& h, const std::string& name) {
             EXPECT_FALSE(h.state().span()) << name;
             EXPECT_EQ(selectionOf(h, kSecond), (std::pair<std::size_t, std::size_t>{1, 1})) << name;
         }},
        {"Escape clears a cell selection",
         [](Harness& h) {
             caret(h, kA1, 0);
             h.view->select(h.field(kA1), 0, h.field(kB1), 1);
             h.settle();
             // Without this the case could pass for nothing, since its check only asks that no
             // cells are selected afterwards.
             ASSERT_TRUE(h.state().cells());
         },
         Qt::Key_Escape, none, {}, false, KeyResult::handled,
         [](Harness& h, const std::string& name) { EXPECT_FALSE(h.state().cells()) << name; }},
        {"Control+A selects the field's text", at(kSecond, 1), Qt::Key_A, ctrl, "a", false, KeyResult::handled,
         [](Harness& h, const std::string& name) {
             // "cd" has two characters, so the whole field is {0, 2}. The missing span shows that
             // the selection stayed within one field.
             EXPECT_EQ(selectionOf(h, kSecond), (std::pair<std::size_t, std::size_t>{0, 2})) << name;
             EXPECT_FALSE(h.state().span()) << name;
         }},
        {"Tab in a list item's first paragraph nests it", at(kTwo, 0), Qt::Key_Tab, none, "\t", false,
         KeyResult::handled,
         [](Harness& h, const std::string& name) { EXPECT_EQ(blocksIn(h, {"content", 2, "children"}), 1u) << name; }},
        {"Shift+Tab arrives as a back tab and unnests", at(kOne, 0), Qt::Key_Backtab, shift, {}, false,
         KeyResult::handled,
         [](Harness& h, const std::string& name) { EXPECT_EQ(blocksIn(h, {"content", 2, "children"}), 1u) << name; }},
        {"Tab in a plain paragraph goes on", at(kFirst, 0), Qt::Key_Tab, none, "\t", false, KeyResult::ignored,
         firstText(u"ab")},
        {"Control+Enter in a table opens a paragraph after it", at(kA1, 1), Qt::Key_Return, ctrl, "\r", false,
         KeyResult::handled,
         [](Harness& h, const std::string& name) {
             // The document starts with four blocks, the table last at index 3, so the new
             // paragraph makes five and stands at index 4.
             EXPECT_EQ(blocksIn(h, {"content"}), 5u) << name;
             EXPECT_EQ(h.view->currentField(), "content[4]|content") << name;
         }},
        {"held Control+Enter in a table opens nothing", at(kA1, 1), Qt::Key_Return, ctrl, "\r", true,
         KeyResult::handled, [](Harness& h, const std::string& name) { EXPECT_EQ(blocksIn(h, {"content"}), 4u) << name; }},
        {"the keypad's Enter is not the key map's Enter", at(kA1, 1), Qt::Key_Enter, ctrl, "\r", false,
         KeyResult::ignored, [](Harness& h, const std::string& name) { EXPECT_NE(blocksIn(h, {"content"}), 5u) << name; }},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(note(kDocument));
        c.setup(h);
        press(h, c.key, c.mods, c.text, c.repeat);
        // Must come before the dereference below. Being fatal in the test's own body, it also ends
        // the run for the remaining cases.
        ASSERT_TRUE(h.view->lastKeyMap()) << c.name;
        EXPECT_EQ(*h.view->lastKeyMap(), c.map) << c.name;
        c.check(h, c.name);
    }
}

// The right cell is the last field above in document order, so the case from the line's start is
// the one that tells the two rules apart: order alone would lead to the right cell, nearness leads
// to the left.
TEST(EditorViewKeys, UpFromALineGoesToTheNearestFieldAboveByItsScore) {
    // Two cells side by side over a line: Up goes to the cell over the caret, not to the last
    // field above in document order.
    const char* document = R"(content [
      { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "the left cell holds words" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "the right cell holds words" ] } ] } ] } ] },
      { block :paragraph, content [ "a line that reaches well under the second" ] } ])";
    const std::string left = "content[0].children[0].children[0].children[0]|content";
    const std::string right = "content[0].children[0].children[1].children[0]|content";
    struct Case {
        const char* name;
        bool atEnd;
        // Has to stay a reference to `left` or `right`: the choice of `other` below compares
        // addresses. With a copy, neither address would match, and the left cell would be measured
        // against itself.
        const std::string& expected;
    };
    for (const Case& c : {Case{"from the line's start", false, left}, Case{"from the line's end", true, right}}) {
        Harness h;
        h.open(note(document));
        const QRectF l = h.rect(left);
        const QRectF r = h.rect(right);
        // The drawing puts the cells side by side, over the line.
        ASSERT_NEAR(l.top(), r.top(), 0.5) << c.name;
        // Cells that don't overlap sideways leave no caret position strictly inside both, so one
        // can be nearer than the other.
        ASSERT_LE(l.right(), r.left()) << c.name;
        ASSERT_LT(l.bottom(), h.rect(kSecond).top()) << c.name;
        const std::size_t offset = c.atEnd ? h.field(kSecond).model.text.size() : 0;
        caret(h, kSecond, offset);
        // Taken from the caret's drawn rectangle, since where the line's end falls depends on the
        // font and the page's width.
        const double x = h.view->caretRectAt(kSecond, offset)->center().x();
        // The expected cell is the one nearer the caret's x.
        const auto across = [x](const QRectF& rect) { return x < rect.left() ? rect.left() - x : std::max(0.0, x - rect.right()); };
        const QRectF& other = &c.expected == &left ? r : l;
        // The distance is zero while x lies within a rectangle, otherwise the gap to its nearer
        // edge: for one from 100 to 200, x at 80 gives 20, at 150 gives 0 and at 230 gives 30. A
        // tie or a reversed order stops the test here, before the key is pressed, because the
        // layout would then not support the expected cell.
        ASSERT_LT(across(h.rect(c.expected)), across(other)) << c.name << " " << x;
        press(h, Qt::Key_Up, Qt::NoModifier);
        // Compared without a dereference, so a missing answer fails here too.
        EXPECT_EQ(h.view->lastKeyMap(), KeyResult::handled) << c.name;
        EXPECT_EQ(h.view->currentField(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace present::testing
