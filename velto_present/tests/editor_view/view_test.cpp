// The editor view with synthesized events: typing, the field's own keys, the input method, the text
// the fields show, and what a long document's first frame keeps.

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include "grapheme_cases.hpp"
#include "editor/view_blocks.hpp"
#include "programs/runtime/slab.hpp"
#include "view_harness.hpp"
#include "view_fields.hpp"

namespace present::testing {
namespace {

using namespace fields;

// With no blocks in content, the view still builds one field at content[0] whose model is marked
// missing. The first character creates the block behind it, so the field keeps its id while the
// missing flag goes away.
TEST(EditorView, AnEmptyDocumentShowsThePlaceholderUntilTheFirstCharacter) {
    Harness h;
    h.open(note("content [ ]"));
    EXPECT_EQ(h.view->builtIds(), (std::vector<std::string>{kFirst}));
    EXPECT_TRUE(h.view->placeholderShown());
    EXPECT_TRUE(h.field(kFirst).model.missing);
    // The click aims at the middle of the field's rectangle because there is no text to give a
    // caret offset to aim at.
    h.click(h.rect(kFirst).center());
    EXPECT_EQ(h.view->offersAsked(), 0u);  // the block does not exist yet
    h.type("Hi");
    EXPECT_FALSE(h.view->placeholderShown());
    EXPECT_EQ(documentText(h, kFirst), u"Hi");
    EXPECT_FALSE(h.field(kFirst).model.missing);
    // One report for each character: type() sends the characters through key(), which settles
    // after each, so "H" and "i" arrive as two separate changes.
    EXPECT_EQ(h.reported.size(), 2u);
}

// The first line typed into an empty document asks which commands apply once its block exists:
// the toolbar does not stay disabled while the caret stays in that line.
TEST(EditorView, TheFirstLineOfAnEmptyDocumentGetsItsOffers) {
    Harness h;
    // The worker's promise is finished before its future is handed back, so the answer arrives
    // during settle() and the test never has to call answer().
    h.autoAnswer = true;
    h.open(note("content [ ]"));
    h.click(h.rect(kFirst).center());
    EXPECT_EQ(h.view->offersAsked(), 0u);
    h.settle();
    EXPECT_EQ(h.view->offersAsked(), 0u) << "nothing is asked again while the block is still missing";
    h.type("Hi");
    // One question for two characters: "H" brings the block into being and raises the question,
    // and "i" in the same block raises no other.
    EXPECT_EQ(h.view->offersAsked(), 1u);
    // A label that is not on the toolbar also gives false, so a missing button fails the
    // expectations below just as a disabled one does.
    const auto enabled = [&](const std::string& label) {
        for (const ToolButton& b : h.view->toolbar())
            if (b.label == label) return b.enabled;
        return false;
    };
    EXPECT_TRUE(enabled("Bulleted list"));
    EXPECT_TRUE(enabled("Table"));
}

// Runs the field's own keys as a table. Each case opens a fresh "hello world", clicks at its
// caret, sends its keys one at a time and then compares the shown text, the document's text and
// the selection.
TEST(EditorView, TheFieldsOwnKeysEdit) {
    using Keys = std::vector<std::tuple<int, QString, Qt::KeyboardModifiers>>;
    const auto none = Qt::NoModifier;
    const auto ctrl = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    struct Case {
        const char* name;
        std::size_t caret;
        Keys keys;
        std::u16string text;
        // The first number is the end that stays put, the second the end that moves, so a
        // selection made backwards has the larger number first.
        std::pair<std::size_t, std::size_t> selection;
    };
    // Two cases traced: "shift selects and typing replaces" selects "he" as 0 to 2, and "J" takes
    // its place, leaving "Jllo world" with the caret at 1. "home and end" goes from 3 to 11, then
    // Shift+Home holds 11 and moves the other end to 0, hence {11, 0} and not {0, 11}.
    const std::vector<Case> cases = {
        {"characters", 5, {{0, ",", none}, {0, "!", none}}, u"hello,! world", {7, 7}},
        {"backspace", 5, {{Qt::Key_Backspace, {}, none}}, u"hell world", {4, 4}},
        {"backspace at the start keeps the block", 0, {{Qt::Key_Backspace, {}, none}}, u"hello world", {0, 0}},
        {"delete", 0, {{Qt::Key_Delete, {}, none}}, u"ello world", {0, 0}},
        {"control backspace takes a word", 11, {{Qt::Key_Backspace, {}, ctrl}}, u"hello ", {6, 6}},
        {"control delete takes a word", 0, {{Qt::Key_Delete, {}, ctrl}}, u" world", {0, 0}},
        {"arrows move", 5, {{Qt::Key_Left, {}, none}, {Qt::Key_Left, {}, none}, {Qt::Key_Right, {}, none}}, u"hello world", {4, 4}},
        {"shift selects and typing replaces", 0,
         {{Qt::Key_Right, {}, shift}, {Qt::Key_Right, {}, shift}, {0, "J", none}}, u"Jllo world", {1, 1}},
        {"control arrows move by words", 0, {{Qt::Key_Right, {}, ctrl}, {Qt::Key_Right, {}, ctrl}}, u"hello world", {11, 11}},
        {"home and end", 3, {{Qt::Key_End, {}, none}, {Qt::Key_Home, {}, shift}}, u"hello world", {11, 0}},
        {"a collapsing arrow", 0, {{Qt::Key_End, {}, shift}, {Qt::Key_Left, {}, none}}, u"hello world", {0, 0}},
        {"select all then delete", 3, {{Qt::Key_A, "a", ctrl}, {Qt::Key_Backspace, {}, none}}, u"", {0, 0}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(paragraphsDoc({"hello world"}));
        h.click(h.at(kFirst, c.caret));
        // A wrong starting caret would make the results below meaningless, so the whole test stops
        // here instead of going on with the keys.
        ASSERT_EQ(selectionOf(h, kFirst), (std::pair{c.caret, c.caret})) << c.name;
        for (const auto& [key, text, mods] : c.keys) h.key(key, text, mods);
        EXPECT_EQ(textOf(h, kFirst), c.text) << c.name;
        // The line before reads what the field shows, this one the text derived again from the
        // document. An edit that reached just one of the two fails.
        EXPECT_EQ(documentText(h, kFirst), c.text) << c.name;
        EXPECT_EQ(selectionOf(h, kFirst), c.selection) << c.name;
    }
}

// A paragraph holding the text, written as a Velto string.
Value paragraphOf(const std::u16string& text) {
    std::string quoted;
    // Goes over the UTF-8 bytes. The quote and the backslash are ASCII, and the bytes of a longer
    // character are all 0x80 or above, so none of them can be mistaken for one. The text a"b is
    // written as a\"b.
    for (const char c : QString::fromStdU16String(text).toStdString()) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return note(R"(content [ { block :paragraph, content [ ")" + quoted + R"(" ] } ])");
}

// Left and Right stop at every cluster boundary and nowhere else; Backspace and Delete take one
// cluster whole, also in complex scripts and with a carriage return in the field.
TEST(EditorView, ArrowsBackspaceAndDeleteMoveByGraphemeClusters) {
    for (const GraphemeCase& c : graphemeCases()) {
        const std::u16string text = c.text();
        // The boundaries include both ends of the text, so n stops mean n - 1 clusters and n - 1
        // presses of an arrow key from one end to the other.
        const std::vector<std::size_t> stops = c.boundaries();
        Harness h;
        h.open(paragraphOf(text));
        // Makes sure the text came through the quoting and parsing unchanged, since the stops are
        // offsets into exactly this text.
        ASSERT_EQ(textOf(h, kFirst), text) << c.name;
        h.view->caretTo(kFirst, text.size());
        h.settle();
        // The list starts with the caret before any key, so it lines up with the stops read from
        // the back.
        std::vector<std::size_t> left{selectionOf(h, kFirst).first};
        for (std::size_t i = 1; i < stops.size(); ++i) {
            h.key(Qt::Key_Left);
            left.push_back(selectionOf(h, kFirst).first);
        }
        EXPECT_EQ(left, std::vector<std::size_t>(stops.rbegin(), stops.rend())) << c.name;
        // The caret is now where the Left keys brought it, so the way right starts there without
        // being placed again.
        std::vector<std::size_t> right{selectionOf(h, kFirst).first};
        for (std::size_t i = 1; i < stops.size(); ++i) {
            h.key(Qt::Key_Right);
            right.push_back(selectionOf(h, kFirst).first);
        }
        EXPECT_EQ(right, stops) << c.name;
        // Backspace at the end takes the last cluster; Delete at the start the first.
        h.key(Qt::Key_Backspace);
        // The last stop but one is where the last cluster starts. With stops 0, 2, 3 the text that
        // stays is its first two code units.
        EXPECT_EQ(documentText(h, kFirst), text.substr(0, stops[stops.size() - 2])) << c.name;
        h.view->caretTo(kFirst, 0);
        h.settle();
        h.key(Qt::Key_Delete);
        // Backspace has already cut the text at the last stop but one, so Delete leaves the part
        // from stops[1] up to there. With stops 0, 2, 3, 5 that is one unit from offset 2. With a
        // single cluster the unsigned length wraps round, but substr then starts at the end of the
        // text and still gives the empty text expected.
        EXPECT_EQ(documentText(h, kFirst), text.substr(stops[1], stops[stops.size() - 2] - stops[1])) << c.name;
    }
}

TEST(EditorView, BackspaceAfterAnEmojiInHindiTakesTheWholeEmoji) {
    Harness h;
    h.open(paragraphOf(u"\u0915 \U0001F600"));
    // Offsets count UTF-16 code units: one for the letter, one for the space and two for the
    // emoji's surrogate pair, so 4 is the end. Backspace must go back to 2; stopping at 3 would
    // leave half a pair.
    h.view->caretTo(kFirst, 4);
    h.settle();
    h.key(Qt::Key_Backspace);
    EXPECT_EQ(documentText(h, kFirst), u"\u0915 ");
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{2, 2}));
}

// The split at 5 leaves the space with the second block, " world", and the caret at its start. The
// "X" typed afterwards shows that the keyboard went along and not just the reported field.
TEST(EditorView, EnterSplitsTheBlockAndTheCaretFollows) {
    Harness h;
    h.open(paragraphsDoc({"hello world"}));
    h.click(h.at(kFirst, 5));
    h.key(Qt::Key_Return);
    EXPECT_EQ(documentText(h, kFirst), u"hello");
    EXPECT_EQ(documentText(h, kSecond), u" world");
    EXPECT_EQ(h.view->currentField(), kSecond);
    EXPECT_EQ(selectionOf(h, kSecond), (std::pair<std::size_t, std::size_t>{0, 0}));
    h.type("X");
    EXPECT_EQ(documentText(h, kSecond), u"X world");
}

// Enter in a heading, a table's name or a quotation's source does what word processors do there,
// and never answers with the contract's words.
TEST(EditorView, EnterInANameOrASourceMovesOnAndNeverRefuses) {
    // The sample blocks are each opened as the sole block of a document, so the field ids below
    // all begin at content[0].
    const std::string section = R"({ block :section, name [ "Title" ], children [ { block :paragraph, content [ "body" ] } ] })";
    const std::string styled =
        R"({ block :section, name [ "Big ", { kind :text, text "bold", format { weight 700 } } ], children [ { block :paragraph, content [ "body" ] } ] })";
    const std::string table = R"({ block :table, name [ "Sums" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] } ] } ] })";
    const std::string quotation =
        R"({ block :quotation, source [ "Someone" ], children [ { block :paragraph, content [ "said" ] } ] })";
    const std::string name = "content[0]|name";
    const std::string child = "content[0].children[0]|content";
    const std::string cell = "content[0].children[0].children[0].children[0]|content";
    struct Case {
        const char* what;
        std::string blocks;
        std::string field;
        std::size_t caret;
        std::vector<std::pair<std::string, std::u16string>> texts;  // field texts afterwards
        std::string current;
        std::size_t steps;  // undo steps the key adds
    };
    // In the first case "Title" is cut at 2: the name keeps "Ti", "tle" becomes the section's
    // first child and "body" moves from children[0] to children[1]. Enter at the start puts a
    // paragraph before the section, which moves the section to content[1], and the id of the field
    // holding the caret changes with it. The table and the quotation are not edited, so they add
    // no undo step.
    const std::vector<Case> cases = {
        {"the middle of a heading: its rest opens the section", section, name, 2,
         {{name, u"Ti"}, {child, u"tle"}, {"content[0].children[1]|content", u"body"}}, child, 1},
        {"formatted runs go along", styled, name, 2,
         {{name, u"Bi"}, {child, u"g bold"}, {"content[0].children[1]|content", u"body"}}, child, 1},
        {"the start of a heading: an empty paragraph before it", section, name, 0,
         {{kFirst, u""}, {"content[1]|name", u"Title"}, {"content[1].children[0]|content", u"body"}}, "content[1]|name", 1},
        {"the end of a heading: an empty first paragraph", section, name, 5,
         {{name, u"Title"}, {child, u""}, {"content[0].children[1]|content", u"body"}}, child, 1},
        {"a table's name: on to the first cell", table, name, 2, {{name, u"Sums"}, {cell, u"a1"}}, cell, 0},
        {"a quotation's source: on to its text", quotation, "content[0]|source", 3,
         {{"content[0]|source", u"Someone"}, {child, u"said"}}, child, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.open(note("content [ " + c.blocks + " ]"));
        h.click(h.at(c.field, c.caret));
        EXPECT_EQ(selectionOf(h, c.field), (std::pair{c.caret, c.caret}));
        // Counted after the click, so the difference further down is what Enter alone added.
        const std::size_t steps = h.state().history().size();
        h.key(Qt::Key_Return);
        EXPECT_FALSE(h.state().refusal().has_value())
            << (h.state().refusal() ? refusalText(h.state().refusal()->second) : std::string());
        for (const auto& [id, text] : c.texts) EXPECT_EQ(documentText(h, id), text) << id;
        EXPECT_EQ(h.state().history().size(), steps + c.steps);
        EXPECT_EQ(h.view->currentField(), c.current);
        // field() dereferences what fieldById() returns, so a missing field has to be caught
        // before its selection is read. The case is recorded as failed and the next one still
        // runs.
        if (!h.state().fieldById(c.current)) {
            ADD_FAILURE() << "no field " << c.current;
            continue;
        }
        EXPECT_EQ(selectionOf(h, c.current), (std::pair<std::size_t, std::size_t>{0, 0}));
        // Typing goes where the caret went.
        h.type("X");
        // Looks at the first character alone, because what follows the "X" differs by case: "tle",
        // "a1", or nothing in an empty paragraph.
        EXPECT_EQ(documentText(h, c.current).substr(0, 1), u"X");
    }
}

// A figure holds one name and one caption: Enter there moves on to what follows (its caption, the block
// after the figure) or leaves the caret where it is.
TEST(EditorView, EnterInAFiguresNameOrCaptionMovesOnAndNeverRefuses) {
    // The figures name @resources.p as their source, so this entry is put before the content of
    // each document opened here.
    const std::string resources = R"(resources { p { doc "a picture", media-type "image/png",
        external -> @oskel/asset/a1, digest #sha256:00ff, extent { width pt 72, height in 1 }, resolution 144 } })";
    const std::string figure = R"({ block :figure, name [ "Chart" ], source -> @resources.p,
        children [ { block :caption, content [ "Sales" ] } ] })";
    const std::string after = R"({ block :paragraph, content [ "after" ] })";
    const std::string caption = "content[0].children[0]|content";
    struct Case {
        const char* what;
        std::string blocks;
        std::string field;
        std::size_t caret;
        std::vector<std::pair<std::string, std::u16string>> texts;  // field texts afterwards
        std::string current;
        // Unlike the table of the test above, the caret does not always end at 0: where nothing
        // follows the figure it stays at the 2 where the click put it.
        std::size_t currentCaret;
    };
    const std::vector<Case> cases = {
        {"a figure's caption: on to the block after it", figure + ", " + after, caption, 2,
         {{caption, u"Sales"}, {kSecond, u"after"}}, kSecond, 0},
        {"a figure's caption with nothing after it: the caret stays", figure, caption, 2, {{caption, u"Sales"}},
         caption, 2},
        {"a figure's name: on to its caption", figure, "content[0]|name", 3,
         {{"content[0]|name", u"Chart"}, {caption, u"Sales"}}, caption, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.open(note(resources + "\n  content [ " + c.blocks + " ]"));
        // Clicking and reading a selection both need the field to be there, and the selection is
        // read through a dereferenced pointer, so a case without its field is reported and
        // skipped.
        if (!h.state().fieldById(c.field)) {
            ADD_FAILURE() << "no field " << c.field;
            continue;
        }
        h.click(h.at(c.field, c.caret));
        EXPECT_EQ(selectionOf(h, c.field), (std::pair{c.caret, c.caret}));
        const std::size_t steps = h.state().history().size();
        h.key(Qt::Key_Return);
        EXPECT_FALSE(h.state().refusal().has_value())
            << (h.state().refusal() ? refusalText(h.state().refusal()->second) : std::string());
        for (const auto& [id, text] : c.texts) EXPECT_EQ(documentText(h, id), text) << id;
        // The size is compared unchanged for all the cases: Enter moves the caret here but leaves
        // no edit to undo.
        EXPECT_EQ(h.state().history().size(), steps);
        EXPECT_EQ(h.view->currentField(), c.current);
        if (!h.state().fieldById(c.current)) {
            ADD_FAILURE() << "no field " << c.current;
            continue;
        }
        EXPECT_EQ(selectionOf(h, c.current), (std::pair{c.currentCaret, c.currentCaret}));
    }
}

// Keys that arrive before the frame after an Enter or a join go where the caret went, not into
// the field it left.
TEST(EditorView, KeysBeforeTheNextFrameFollowTheCaret) {
    struct Case {
        const char* name;
        std::size_t caret;
        const char* keys;  // '\n' is Enter, '\b' Backspace
        std::vector<std::u16string> blocks;
    };
    // The last case traced: Enter splits at 5 into "hello" and " world", Backspace at the start of
    // the second block joins them again with the caret back at 5, and "Q" goes in there, giving
    // "helloQ world". A key sent to the field left behind would land at another place.
    const std::vector<Case> cases = {
        {"enter then typing", 5, "\nXY", {u"hello", u"XY world"}},
        {"typing, enter, typing, enter, typing", 11, "a\nb\nc", {u"hello worlda", u"b", u"c"}},
        {"two enters", 5, "\n\nZ", {u"hello", u"", u"Z world"}},
        {"enter then a join", 5, "\n\bQ", {u"helloQ world"}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(paragraphsDoc({"hello world"}));
        h.click(h.at(kFirst, c.caret));
        // keyInTurn() does not process events after a key, unlike key(), so the whole string is
        // sent before the view gets a turn to draw.
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\n') h.keyInTurn(Qt::Key_Return);
            else if (*k == '\b') h.keyInTurn(Qt::Key_Backspace);
            else h.keyInTurn(0, QString(QChar(*k)));
        }
        h.settle();
        // Counts the blocks in the document itself, so one too many is caught as well as one
        // missing. The assertion also keeps the index into the expected blocks in range.
        const auto blocks = Node::items(*Node::member(h.state().document(), "content"));
        ASSERT_EQ(blocks.size(), c.blocks.size()) << c.name;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(documentText(h, "content[" + std::to_string(i) + "]|content"), c.blocks[i]) << c.name << " " << i;
        }
    }
}

// Whether a text anywhere in the value holds the piece.
bool holdsText(const Value& value, std::string_view piece) {
    // The piece has to lie within a single text value. One that is spread over two runs of a
    // paragraph is not found.
    if (value.isText()) return std::string_view(value.asText()).find(piece) != std::string_view::npos;
    if (!value.isList()) return false;
    for (const Value& item : value.items()) {
        if (holdsText(item, piece)) return true;
    }
    return false;
}

// Characters that come in one turn before the frame of the typing before them, or after a frame
// that took held ones, go in as one change, cut after white space, before a deletion and at a
// line break; a change the program
// refuses goes in again key by key. The document and the undo steps are those of one key at a time.
TEST(EditorView, KeysQueuedBeforeAFrameGoInAsOneChange) {
    // Types the same keys into two editors, one settling after each key and one getting them in a
    // single turn, and demands the same document, refusal and undo history from both. The number
    // of edit requests is checked for the queued one alone, as that is where the two may differ.
    struct Case {
        const char* name;
        // '\n' is Enter, '\b' Backspace, '|' a frame drawn before the next key; the program
        // refuses any text with '#'
        const char* keys;
        std::size_t requests;  // the edit requests when the keys come in one turn
    };
    // The counts traced: "hello" sends "h" at once and "ello" together, making 2. "ab cd  e" goes
    // as "a", "b ", "cd ", " " and "e", making 5. "ab#cd" sends "a", then "b#cd", which is
    // refused, then its four keys singly, making 6. "ab|cd|e" sends "a", "b", "cd" and "e", making
    // 4.
    const std::vector<Case> cases = {
        {"a word", "hello", 2},
        {"words and spaces", "ab cd  e", 5},
        {"a deletion", "abc\bde", 4},
        {"a line break", "abc\ndef", 5},
        {"a refused key in the middle", "ab#cd", 6},
        {"keys faster than frames", "ab|cd|e", 4},
    };
    struct Run {
        Harness h;
        std::size_t requests = 0;
    };
    const auto open = [](Run& run) {
        // Set before open(), because options() copies the function into the view's configuration
        // and a later change would not reach it. It holds a reference to the run, which therefore
        // has to outlive its view's edits.
        run.h.apply = [&run](const Value& document, const std::vector<Value>& commands, const EditContext& context) {
            // Counted before the check for '#', so a refused request counts like one that went
            // through.
            ++run.requests;
            for (const Value& command : commands) {
                // One command with '#' refuses the whole request, so characters held together with
                // it fail together and have to be tried again singly.
                if (holdsText(command, "#")) return EditAnswer{std::nullopt, std::nullopt, 0, {{"no-hash", std::nullopt, "no #"}}};
            }
            return applyCommands(document, commands, context);
        };
        run.h.open(paragraphsDoc({"hello world"}));
        run.h.click(run.h.at(kFirst, 5));
        // Starts the count afresh, so that whatever opening and clicking may have asked for is not
        // mixed with the keys.
        run.requests = 0;
    };
    const auto press = [](Harness& h, char k, bool inTurn) {
        const int code = k == '\n' ? Qt::Key_Return : k == '\b' ? Qt::Key_Backspace : 0;
        const QString text = code ? QString() : QString(QChar(k));
        if (inTurn) {
            h.keyInTurn(code, text);
        } else {
            h.key(code, text);
        }
    };
    for (const Case& c : cases) {
        Run alone;
        Run queued;
        open(alone);
        open(queued);
        for (const char* k = c.keys; *k; ++k) {
            // A frame mark means nothing in this run, since key() lets the view draw after each
            // key anyway.
            if (*k != '|') press(alone.h, *k, false);
        }
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '|') {
                // Draws at once without going through the event loop, so the keys before and after
                // the mark still belong to one turn.
                queued.h.view->frameNow();
            } else {
                press(queued.h, *k, true);
            }
        }
        // The last characters may still be held at this point; they have to go in before anything
        // is compared.
        queued.h.settle();
        EXPECT_EQ(queued.requests, c.requests) << c.name;
        EXPECT_TRUE(programs::deepEqual(queued.h.state().document(), alone.h.state().document())) << c.name;
        EXPECT_EQ(queued.h.state().refusal().has_value(), alone.h.state().refusal().has_value()) << c.name;
        const auto& steps = alone.h.state().history();
        // The loop below indexes both histories by the size of one, so it may not run when they
        // differ in length.
        ASSERT_EQ(queued.h.state().history().size(), steps.size()) << c.name;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const EditorStep& step = queued.h.state().history()[i];
            EXPECT_TRUE(programs::deepEqual(step.document, steps[i].document)) << c.name << " step " << i;
            EXPECT_EQ(step.caretBefore, steps[i].caretBefore) << c.name << " step " << i;
            EXPECT_EQ(step.caretAfter, steps[i].caretAfter) << c.name << " step " << i;
            // The typing flag is compared too, so a step made from several held characters must be
            // marked just as one grown key by key.
            EXPECT_EQ(step.typing, steps[i].typing) << c.name << " step " << i;
        }
        // Undo to the start and redo to the end show the same documents.
        for (const bool back : {true, false}) {
            // Starts at 1 because the history's first entry is the starting document: with n
            // entries, n - 1 undos reach it and n - 1 redos come back.
            for (std::size_t i = 1; i < steps.size(); ++i) {
                for (Run* run : {&alone, &queued}) {
                    run->h.key(back ? Qt::Key_Z : Qt::Key_Y, back ? "z" : "y", Qt::ControlModifier);
                }
                EXPECT_TRUE(programs::deepEqual(queued.h.state().document(), alone.h.state().document()))
                    << c.name << (back ? " undo " : " redo ") << i;
                EXPECT_EQ(queued.h.state().historyAt(), alone.h.state().historyAt()) << c.name;
            }
        }
    }
}

// Characters held for the next frame are never dropped: when the owner replaces the document,
// hides the editor or the keyboard goes elsewhere before that frame, they go in first.
TEST(EditorView, HeldKeysGoInBeforeTheDocumentIsReplacedHiddenOrLeft) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> then;
    };
    const std::vector<Case> cases = {
        {"the document replaced", [](Harness& h) { h.view->setDocument(paragraphsDoc({"other"})); }},
        {"the editor hidden", [](Harness& h) { h.view->hide(); }},
        {"the keyboard taken elsewhere",
         [](Harness& h) {
             // Sends the focus event straight to the body, so the case needs no second window to
             // take the keyboard.
             QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(h.body(), &out);
         }},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(paragraphsDoc({"hello world"}));
        h.click(h.at(kFirst, 5));
        for (const char k : std::string("xyz")) h.keyInTurn(0, QString(QChar(k)));
        // Without characters still waiting the case would prove nothing, so it stops here if they
        // have already gone in.
        ASSERT_TRUE(h.state().typingQueued()) << c.name;
        c.then(h);
        // Checked before settle(): the action itself has to put the held characters in, not a
        // frame drawn later.
        EXPECT_FALSE(h.state().typingQueued()) << c.name;
        ASSERT_FALSE(h.reported.empty()) << c.name;
        // The last report is the old document with all three letters, also when it was replaced:
        // "hello" and " world" with "xyz" between them at 5. A report of the replacement after it
        // would fail this.
        EXPECT_TRUE(holdsText(h.reported.back(), "helloxyz world")) << c.name;
        h.settle();
    }
}

// Feeds preedit and commit strings step by step and checks that the document stays as it was until
// the composition ends, whatever the field shows meanwhile.
TEST(EditorView, NothingIsSentWhileTheInputMethodComposes) {
    struct Step {
        QString preedit;
        QString commit;
        std::u16string document;
        bool composing;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In the second case "X" is committed while "y" is still being composed, so the document keeps
    // "ab". It becomes "aXb" when the empty preedit ends the composition.
    const std::vector<Case> cases = {
        {"compose then commit",
         {{"n", {}, u"ab", true}, {"ni", {}, u"ab", true}, {"", "\u4F60", u"a\u4F60b", false}}},
        {"commit while composing goes on", {{"x", {}, u"ab", true}, {"y", "X", u"ab", true}, {"", "", u"aXb", false}}},
        {"cancelled composition", {{"zz", {}, u"ab", true}, {"", "", u"ab", false}}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(paragraphsDoc({"ab"}));
        h.click(h.at(kFirst, 1));
        const std::size_t before = h.reported.size();
        for (const Step& s : c.steps) {
            h.ime(s.preedit, s.commit.isNull() ? QString() : s.commit);
            EXPECT_EQ(documentText(h, kFirst), s.document) << c.name << " " << s.preedit.toStdString();
            EXPECT_EQ(h.field(kFirst).controller.value().composingNow(), s.composing) << c.name;
            // Keys during a composition belong to the input method.
            if (s.composing) {
                // Taken with the preedit in it, so a Backspace that ate a composed character would
                // show up as well as one that ate a character of the document.
                const auto shown = textOf(h, kFirst);
                h.key(Qt::Key_Backspace);
                EXPECT_EQ(textOf(h, kFirst), shown) << c.name;
            }
        }
        // A whole composition makes at most one report however many steps it took, and a cancelled
        // one makes none.
        const std::size_t changes = documentText(h, kFirst) == u"ab" ? 0 : 1;
        EXPECT_EQ(h.reported.size() - before, changes) << c.name;
    }
}

TEST(EditorView, TheInputMethodIsToldWhereTheCaretIs) {
    Harness h;
    h.open(paragraphsDoc({"hello"}));
    h.click(h.at(kFirst, 2));
    auto* body = h.body();
    EXPECT_TRUE(body->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(body->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    EXPECT_EQ(body->inputMethodQuery(Qt::ImSurroundingText).toString(), QString("hello"));
    const QRect caret = body->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The rectangle for the input method is in whole pixels while the field's is not, so the field
    // is widened by one pixel on each side before the comparison.
    EXPECT_TRUE(h.rect(kFirst).toAlignedRect().adjusted(-1, -1, 1, 1).contains(caret.center()));
    EXPECT_NEAR(caret.left(), h.view->caretRectAt(kFirst, 2)->left(), 1.0);
}

TEST(EditorView, SpansTextIsTheFlatText) {
    struct Case {
        const char* name;
        const char* blocks;
        std::string id;
        std::size_t underlined;  // spans drawn as links
    };
    // Link targets decide the last column: a uri record and a plain text address are both drawn as
    // links, while the number 5 leads nowhere and leaves its text without an underline.
    const std::vector<Case> cases = {
        {"text and formats", R"({ block :paragraph, content [ "a ", { text "b", format { weight 700 } }, " c" ] })", kFirst, 0},
        {"break and tab", R"({ block :paragraph, content [ "a", { kind :break }, { kind :tab }, "b" ] })", kFirst, 0},
        {"an inline object", R"({ block :paragraph, content [ "x", { kind :reference, to -> @nowhere }, "y" ] })", kFirst, 0},
        {"code lines", R"({ block :code, language "c", lines [ "ab", "", "cd" ] })", "content[0]|lines", 0},
        {"a link", R"({ block :paragraph, content [ "see ", { kind :link, to { uri "https://example.org" }, content [ "here" ] } ] })",
         kFirst, 1},
        {"a link to an address as the document holds it",
         R"({ block :paragraph, content [ { kind :link, to "https://example.org", content [ "there" ] } ] })", kFirst, 1},
        {"a link that leads nowhere readable", R"({ block :paragraph, content [ { kind :link, to 5, content [ "there" ] } ] })",
         kFirst, 0},
        {"a section's name", R"({ block :section, name [ "Title" ], children [ { block :paragraph, content [ "body" ] } ] })",
         "content[0]|name", 0},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(note(std::string("content [ ") + c.blocks + " ]"));
        const auto spans = h.view->spansOf(c.id);
        ASSERT_FALSE(h.view->builtIds().empty()) << c.name;
        std::u16string text;
        std::size_t underlined = 0;
        for (const FieldSpan& span : spans) {
            text += span.text;
            // No case sets an underline in its own format, so an underlined span here can come
            // from a link alone.
            if (span.format.font().underline()) ++underlined;
        }
        // Breaks, tabs, inline objects and code lines must take the same characters in the spans
        // as in the model, otherwise offsets into one would not fit the other.
        EXPECT_EQ(text, h.field(c.id).model.text) << c.name;
        EXPECT_EQ(underlined, c.underlined) << c.name;
        EXPECT_TRUE(h.view->drawnWithSpans(c.id)) << c.name;
    }
}

// While "zz" is being composed the field shows text the model does not have, so the model's spans
// no longer match it. Ending with an empty preedit and commit restores "ab", and the spans are
// used again.
TEST(EditorView, AFieldDrawsPlainTextWhileItsTextDiffersFromItsModel) {
    Harness h;
    h.open(paragraphsDoc({"ab"}));
    h.click(h.at(kFirst, 1));
    h.ime("zz");
    EXPECT_FALSE(h.view->drawnWithSpans(kFirst));
    h.ime("", "");
    EXPECT_TRUE(h.view->drawnWithSpans(kFirst));
}

TEST(EditorView, ChangesWithinOneTurnMakeOneFrame) {
    Harness h;
    h.open(paragraphsDoc({"one", "two"}));
    // Read after open() has settled, so the frames of the opening are not counted.
    const std::size_t before = h.view->frames();
    for (int i = 0; i < 5; ++i) h.view->scheduleFrame();
    h.view->caretTo(kSecond, 1);
    h.view->caretTo(kFirst, 2);
    // One pass of the event loop and not settle(), which may go on for several frames and would
    // hide a second one.
    QCoreApplication::processEvents();
    EXPECT_EQ(h.view->frames(), before + 1);
    h.settle();
    // The last caret asked for wins, applied after the frame.
    EXPECT_EQ(h.view->currentField(), kFirst);
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{2, 2}));
}

// What a long document's first frame used and let go of (its format table's rows, every block
// built and laid out once) is not kept beside its fields, for the first document and one from outside.
TEST(EditorView, ALongDocumentsFirstFrameLeavesLittleFreeMemoryMapped) {
    // 2 shifted by 20 bits is 2,097,152 bytes, or 2 MiB.
    constexpr std::size_t kLittle = 2u << 20;
    const auto longDoc = [](const char* words) {
        std::string blocks;
        for (int i = 0; i < 6000; ++i) {
            blocks += std::string(i ? ", " : "") + R"({ block :paragraph, content [ ")" + words + " " + std::to_string(i) +
                      R"(" ] })";
        }
        return note("content [ " + blocks + " ]");
    };
    // What giving back once more would return to the system.
    const auto freeMapped = [] {
        // The first two numbers of statm are the total and the resident size in pages; the second,
        // times the page size, gives the resident bytes.
        const auto resident = [] {
            std::ifstream statm("/proc/self/statm");
            std::int64_t pages = 0, held = 0;
            statm >> pages >> held;
            return held * sysconf(_SC_PAGESIZE);
        };
        const std::int64_t before = resident();
#if defined(__GLIBC__)
        // Hands the free heap back to the system so that the drop in resident memory shows how
        // much was being kept. The call exists in glibc only, hence the condition around it.
        malloc_trim(0);
#endif
        programs::detail::releaseSlabReserve();
        // Resident memory can also grow between the two readings. Without the lower bound of 0 a
        // negative difference would turn into a huge unsigned number.
        return static_cast<std::size_t>(std::max<std::int64_t>(0, before - resident()));
    };
    // Of the text documents the first layout made, only those of the fields shown stay.
    const auto expectOnlyShownDocuments = [](Harness& h) {
        // A part is painted where it reaches into the visible region.
        constexpr double reach = detail::BlockStack::kPaintReach;
        // Widened on all sides by the distance at which parts are already painted, so a field just
        // outside the window counts as shown, as it does for the painting.
        const QRectF visible = QRectF(h.body()->visibleRegion().boundingRect()).adjusted(-reach, -reach, reach, reach);
        std::size_t shown = 0;
        for (const std::string& id : h.view->builtIds()) shown += h.rect(id).intersects(visible) ? 1 : 0;
        // Makes sure the window really shows something, so that the bound below is taken from a
        // drawn view.
        EXPECT_GT(shown, 0u);
        // The count is asked of the class and not of this view, so no second view may be open
        // while it is read.
        EXPECT_LE(FieldText::heldDocuments(), shown);
    };
    Harness h;
    h.open(longDoc("a paragraph of ordinary length, enough to wrap once"));
    // Measuring gives the free memory back as well, so the second measurement, after the
    // replacement, starts without what the opening left.
    EXPECT_LT(freeMapped(), kLittle) << "opened";
    expectOnlyShownDocuments(h);
    h.view->setDocument(longDoc("another paragraph from outside, of ordinary length too"));
    h.settle();
    // Confirms that the new document is in place before memory is measured again; otherwise the
    // old one would be measured twice.
    ASSERT_EQ(textOf(h, kFirst).substr(0, 7), u"another");
    EXPECT_LT(freeMapped(), kLittle) << "replaced";
    expectOnlyShownDocuments(h);
}

}  // namespace
}  // namespace present::testing
