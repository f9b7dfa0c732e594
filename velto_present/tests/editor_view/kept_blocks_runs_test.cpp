// Runs of steps (edits, moves, pastes, caret moves through tables, random steps): after every step the
// kept view draws what a view built afresh for the same document, caret and selection draws.

#include <deque>
#include <random>

#include <QAbstractAnimation>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QToolButton>

#include "velto_present/editor/paste.hpp"

#include "view_harness.hpp"
#include "kept_blocks_fixture.hpp"

namespace present::testing {
namespace {

using namespace kept;

namespace sequence {

// Enough paragraphs that the last ones lie far below the first screen.
Value longDoc() {
    std::string blocks = "content [\n";
    for (int i = 0; i < 40; ++i) blocks += "{ block :paragraph, content [ \"paragraph " + std::to_string(i) + " of the note\" ] },\n";
    blocks += R"({ block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] } ] },
      { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] } ])";
    return note(blocks.c_str());
}

// What the view shows: the built fields with their spans, rectangles and caret places, the
// lines under them, and the body's pixels.
struct Shown {
    std::vector<std::string> ids;
    std::map<std::string, std::vector<std::pair<std::u16string, QTextCharFormat>>> spans;
    std::map<std::string, bool> withSpans;
    std::map<std::string, std::optional<QRectF>> rects;
    std::map<std::string, std::vector<QRectF>> carets;
    std::map<std::string, std::string> under;
    QImage image;
    /// A band of the body painted alone, as a paint of part of the window is.
    QImage band;
};

const QRect kBand(0, 300, 500, 240);

Shown shown(Harness& h) {
    Shown s;
    s.ids = h.view->builtIds();
    for (const std::string& id : s.ids) {
        std::size_t length = 0;
        s.spans[id];
        for (const FieldSpan& span : h.view->spansOf(id)) {
            s.spans[id].emplace_back(span.text, span.format);
            length += span.text.size();
        }
        s.withSpans[id] = h.view->drawnWithSpans(id);
        s.rects[id] = h.view->fieldRect(id);
        for (std::size_t at = 0; at <= length; ++at) s.carets[id].push_back(h.view->caretRectAt(id, at).value_or(QRectF()));
    }
    s.under = h.view->linesUnderFields();
    s.image = drawn(*h.view);
    s.band = QImage(s.image.size(), QImage::Format_ARGB32_Premultiplied);
    s.band.fill(Qt::white);
    QPainter painter(&s.band);
    painter.setClipRect(kBand);
    h.view->paintBody(painter);
    painter.end();
    s.band = s.band.copy(kBand);
    return s;
}

// The first difference, or "".
std::string differs(const Shown& a, const Shown& b) {
    if (a.ids != b.ids) return "the built fields";
    for (const std::string& id : a.ids) {
        if (a.spans.at(id) != b.spans.at(id)) return "the spans of " + id;
        if (a.withSpans.at(id) != b.withSpans.at(id)) return "how " + id + " is drawn";
        if (a.rects.at(id) != b.rects.at(id)) return "the rectangle of " + id;
        if (a.carets.at(id) != b.carets.at(id)) return "the caret places of " + id;
    }
    if (a.under != b.under) return "the lines under the fields";
    if (a.image != b.image) return "the pixels";
    return "";
}

std::string para(int i) { return "content[" + std::to_string(i) + "]|content"; }

// The address of the first top-level block of a kind.
std::string firstOf(Harness& h, const char* kind) {
    const auto blocks = Node::items(*valueAt(h.state().document(), {"content"}));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blockKind(blocks[i]) == kind) return "content[" + std::to_string(i) + "]";
    }
    return "none";
}

void pasting(DocumentEditorOptions& o) {
    o.config.pasteSource = []() -> QCoro::Task<std::optional<DocumentPaste>> {
        co_return DocumentPaste{{}, {}, u"pasted words\r\nand a pasted line"};
    };
}

struct Step {
    const char* name;
    std::function<void(Harness&)> act;
    /// Where set, how many top-level blocks the step adds (less than 0: removes).
    std::optional<int> blocks = std::nullopt;
};

// Splits, joins, a deletion across blocks and pastes of blocks, in a note of at least 40 paragraphs
// whose first ones are paragraphs: blocks come and go, and the blocks after them move.
std::vector<Step> movingSteps() {
    return {
        {"Enter far down", [](Harness& h) {
             caret(h, para(30), 5);
             h.key(Qt::Key_Return, "\r");
         }, 1},
        {"Enter at a block's end", [](Harness& h) {
             h.key(Qt::Key_End);
             h.key(Qt::Key_Return, "\r");
         }, 1},
        {"typing after the moved blocks", [](Harness& h) {
             caret(h, para(39), 2);
             h.type("k");
         }, 0},
        {"Delete at a block's end joins the next", [](Harness& h) {
             caret(h, para(12), 0);
             h.key(Qt::Key_End);
             h.key(Qt::Key_Delete);
         }, -1},
        {"Backspace joins far down", [](Harness& h) {
             caret(h, para(33), 0);
             h.key(Qt::Key_Backspace);
         }, -1},
        {"a selection across three blocks deleted", [](Harness& h) {
             caret(h, para(4), 3);
             h.key(Qt::Key_Down, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Down, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Delete);
         }, -2},
        {"a paste of two blocks far down", [](Harness& h) {
             caret(h, para(25), 2);
             h.key(Qt::Key_V, "v", Qt::ControlModifier);
         }, 1},
        {"typing after the paste", [](Harness& h) { h.type("m"); }, 0},
        {"undo of the paste", [](Harness& h) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         }, -1},
        {"Enter in the first block", [](Harness& h) {
             caret(h, para(0), 1);
             h.key(Qt::Key_Return, "\r");
         }, 1},
    };
}

// The spans of the field in both views: the same texts in the same formats, objects where objects stand.
std::string spansDiffer(Harness& h, Harness& fresh, const std::string& id) {
    const std::vector<FieldSpan> a = h.view->spansOf(id);
    const std::vector<FieldSpan> b = fresh.view->spansOf(id);
    if (a.size() != b.size()) return "spans " + std::to_string(a.size()) + " against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || !(a[i].format == b[i].format) || !a[i].object != !b[i].object) {
            return "span " + std::to_string(i) + " differs";
        }
    }
    return "";
}

// Runs the steps; after each the view draws what a view built afresh for the same document,
// caret and selection draws.
void run(Harness& h, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const auto document = h.state().document();
        const std::size_t blocksBefore = Node::items(*valueAt(document, {"content"})).size();
        step.act(h);
        if (step.blocks) {
            EXPECT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), blocksBefore + *step.blocks)
                << step.name;
        }
        ASSERT_FALSE(h.state().refusal()) << step.name;
        const std::string current = h.view->currentField();
        ASSERT_FALSE(current.empty()) << step.name;
        const auto selection = h.field(current).controller.value().selection;
        ASSERT_TRUE(selection) << step.name;
        const Shown kept = shown(h);

        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document(), pasting);
        // A composition is the field's own value: composed again in the fresh field from where it began.
        const auto composing = h.field(current).controller.value().composing;
        if (composing) {
            fresh.state().requestCaret({composing->first, composing->first, current});
        } else {
            fresh.state().requestCaret({selection->first, selection->second, current});
        }
        fresh.view->scheduleFrame();
        fresh.settle();
        if (composing) {
            const FieldValue& value = h.field(current).controller.value();
            fresh.ime(QString::fromStdU16String(value.text.substr(composing->first, composing->second - composing->first)));
        }
        // A selection across fields or cells, and a caret between blocks, stand in the fresh view too.
        if (const auto& span = h.state().span()) {
            fresh.view->select(fresh.field(span->anchorField), span->anchorOffset, fresh.field(span->focusField),
                               span->focusOffset);
            fresh.settle();
        }
        if (const auto& cells = h.view->cells()) {
            const auto cell = [&](std::int64_t row, std::int64_t column) -> EditorField& {
                Path path = cells->table;
                for (const std::int64_t i : {row, column, std::int64_t{0}}) {
                    path.emplace_back("children");
                    path.emplace_back(i);
                }
                return fresh.field(DocumentEditorState::_idOf(path, "content"));
            };
            fresh.view->select(cell(cells->anchorRow, cells->anchorColumn), 0, cell(cells->focusRow, cells->focusColumn), 0);
            fresh.settle();
        }
        if (const auto& gap = h.view->gap()) {
            fresh.view->enterGap(gap->list, gap->index, gap->after);
            fresh.settle();
        }
        ASSERT_EQ(fresh.view->currentField(), current) << step.name;
        EXPECT_EQ(differs(kept, shown(fresh)), "") << step.name;
        EXPECT_EQ(spansDiffer(h, fresh, current), "") << step.name;
        EXPECT_TRUE(kept.band == kept.image.copy(kBand)) << step.name << ": the band paints otherwise";
    }
}

// Opens a note of `blocks` and runs the steps on it.
void runOn(const std::string& blocks, const std::vector<Step>& steps) {
    Harness h;
    h.autoAnswer = true;
    h.open(note(blocks.c_str()), pasting);
    run(h, steps);
}

}  // namespace sequence

// After every step of a run of edits and moves, the view as its kept blocks left it draws what
// a view built afresh for the same document, caret and selection draws.
TEST(EditorViewKeptBlocks, EveryStepOfARunDrawsAsAFreshView) {
    using namespace sequence;
    std::vector<Step> steps = {
        {"the caret in the second paragraph", [](Harness& h) { caret(h, para(1), 4); }},
        {"typing", [](Harness& h) { h.type("ab"); }},
        {"a caret move", [](Harness& h) { h.key(Qt::Key_Right); }},
        {"a selection", [](Harness& h) { h.key(Qt::Key_Right, {}, Qt::ShiftModifier); h.key(Qt::Key_Right, {}, Qt::ShiftModifier); }},
        {"typing over the selection", [](Harness& h) { h.type("c"); }},
        {"Enter", [](Harness& h) { h.key(Qt::Key_Return); }},
        {"typing in the new block", [](Harness& h) { h.type("de"); }},
        {"Backspace at a block's start joins", [](Harness& h) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }},
        {"paste", [](Harness& h) { h.key(Qt::Key_V, "v", Qt::ControlModifier); }},
        {"a run turns strong", [](Harness& h) {
             for (int i = 0; i < 4; ++i) h.key(Qt::Key_Left, {}, Qt::ShiftModifier);
             press(h, "Strong");
         }},
        {"undo", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"redo", [](Harness& h) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"the caret far down", [](Harness& h) { caret(h, para(38), 3); }},
        {"typing far down", [](Harness& h) { h.type("fg"); }},
        {"a composition", [](Harness& h) { h.ime("ka"); }},
        {"the composition committed", [](Harness& h) { h.ime({}, "ka"); }},
        {"typing in a table cell", [](Harness& h) {
             caret(h, "content[41].children[0].children[1].children[0]|content", 1);
             h.type("z");
         }},
        {"back to the top and typing", [](Harness& h) {
             caret(h, para(0), 0);
             h.type("h");
         }},
        // Splits and joins inside a list and a table: their blocks come and go below the top.
        {"Enter at the end of a list item", [](Harness& h) {
             caret(h, firstOf(h, "list") + ".children[0].children[0]|content", 3);
             h.key(Qt::Key_Return, "\r");
         }, 0},
        {"typing in the new list item", [](Harness& h) { h.type("n"); }, 0},
        {"Backspace joins the list items", [](Harness& h) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }, 0},
        {"Enter in a table cell", [](Harness& h) {
             caret(h, firstOf(h, "table") + ".children[0].children[0].children[0]|content", 1);
             h.key(Qt::Key_Return, "\r");
         }, 0},
        {"Backspace joins in the table cell", [](Harness& h) { h.key(Qt::Key_Backspace); }, 0},
    };
    for (Step& step : movingSteps()) steps.push_back(std::move(step));
    Harness h;
    h.autoAnswer = true;
    h.open(longDoc(), pasting);
    const std::uint64_t changedBefore = h.view->changedBuilds();
    run(h, steps);
    // The run went through frames that looked at the changed blocks only.
    EXPECT_GT(h.view->changedBuilds(), changedBefore + steps.size() / 2);
}

// In a note of paragraphs only the blocks after a split, a join, a deletion or a paste are moved
// from where the last frame had them: each step still draws as a fresh view. Splits and joins
// move the kept blocks over instead of building the body again, also where paragraphs show the
// same words (their views must go with their own blocks).
TEST(EditorViewKeptBlocks, EveryStepOfARunThatMovesBlocksDrawsAsAFreshView) {
    using namespace sequence;
    const auto paragraphs = [](const std::function<std::string(int)>& words) {
        std::string blocks = "content [\n";
        for (int i = 0; i < 44; ++i) {
            blocks += std::string(i ? ",\n" : "") + "{ block :paragraph, content [ \"" + words(i) + "\" ] }";
        }
        return blocks + " ]";
    };
    const std::string notes[] = {
        paragraphs([](int i) { return "paragraph " + std::to_string(i) + " of the note"; }),
        paragraphs([](int i) { return i % 3 == 1 ? std::string("the same words") : "paragraph " + std::to_string(i); }),
        // Of one length and alike far from either end: a view is taken for its whole text.
        paragraphs([](int i) {
            return "the same words begin it " + std::string{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)} +
                   " and the same words end it";
        }),
    };
    for (const std::string& blocks : notes) {
        std::vector<Step> steps = {{"the caret in the second paragraph", [](Harness& h) { caret(h, para(1), 4); }},
                                   {"Enter", [](Harness& h) { h.key(Qt::Key_Return, "\r"); }, 1},
                                   {"typing in the new block", [](Harness& h) { h.type("de"); }, 0}};
        for (Step& step : movingSteps()) steps.push_back(std::move(step));
        // At the note's end: no block after the new ones moves.
        steps.push_back({"Enter at the end of the last block", [](Harness& h) {
                             const auto last = static_cast<int>(Node::items(*valueAt(h.state().document(), {"content"})).size()) - 1;
                             caret(h, para(last), 0);
                             h.key(Qt::Key_End);
                             h.key(Qt::Key_Return, "\r");
                         }, 1});
        steps.push_back({"Backspace joins the last block", [](Harness& h) { h.key(Qt::Key_Backspace); }, -1});
        Harness h;
        h.autoAnswer = true;
        h.open(note(blocks.c_str()), pasting);
        const std::uint64_t movedBefore = h.view->movedBuilds();
        run(h, steps);
        // Five splits and three joins moved the blocks after them (or had none after them).
        EXPECT_GE(h.view->movedBuilds(), movedBefore + 8);
    }
}

// A key goes in at once and the keys after it wait for the frame: that frame builds the change
// already made from the blocks it changed, then the held keys' change the same way, and draws
// what a fresh view of the document draws.
TEST(EditorViewKeptBlocks, HeldKeysAfterAKeyNotYetDrawnBuildOnlyTheChangedBlocks) {
    using namespace sequence;
    const struct {
        const char* name;
        const char* first;
        const char* held;
    } cases[] = {
        {"a word", "w", "ord"},
        {"a space then a word", " ", "ab"},
        {"a word then a space", "ab", " "},
    };
    for (const auto& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(longDoc(), pasting);
        caret(h, para(3), 4);
        const std::uint64_t changedBefore = h.view->changedBuilds();
        const std::int64_t generation = h.state().generation();
        h.keyInTurn(0, QString::fromUtf8(c.first));
        ASSERT_EQ(h.state().generation(), generation + 1) << c.name;
        for (const char k : std::string(c.held)) h.keyInTurn(0, QString(QChar(k)));
        ASSERT_TRUE(h.state().typingQueued()) << c.name;
        h.view->frameNow();
        EXPECT_FALSE(h.state().typingQueued()) << c.name;
        EXPECT_EQ(h.state().generation(), generation + 2) << c.name;
        EXPECT_EQ(h.view->changedBuilds(), changedBefore + 2) << c.name;
        h.settle();
        const auto selection = h.field(para(3)).controller.value().selection;
        ASSERT_TRUE(selection) << c.name;
        const Shown kept = shown(h);
        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document(), pasting);
        fresh.state().requestCaret({selection->first, selection->second, para(3)});
        fresh.view->scheduleFrame();
        fresh.settle();
        EXPECT_EQ(differs(kept, shown(fresh)), "") << c.name;
    }
}

// A cell selection left by the keys: the cells it filled draw as before once it is gone.
TEST(EditorViewKeptBlocks, CellsLeftByACaretMoveDrawUnselected) {
    using namespace sequence;
    const char* blocks = R"(content [
      { block :paragraph, content [ "above" ] },
      { block :table, name [ "" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] },
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a2" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b2" ] } ] } ] } ] },
      { block :paragraph, content [ "below" ] },
      { block :paragraph, content [ "last" ] } ])";
    const std::vector<Step> steps = {
        {"the caret at the end of a1", [](Harness& h) { caret(h, "content[1].children[0].children[0].children[0]|content", 2); }},
        {"a cell selection left by Right, Down, Down and typing", [](Harness& h) {
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             ASSERT_TRUE(h.view->cells());
             h.key(Qt::Key_Right);
             h.key(Qt::Key_Down);
             h.key(Qt::Key_Down);
             h.type("x");
             ASSERT_FALSE(h.view->cells());
         }},
        {"a cell selection left by a click", [](Harness& h) {
             caret(h, "content[1].children[1].children[0].children[0]|content", 0);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             ASSERT_TRUE(h.view->cells());
             caret(h, "content[3]|content", 2);
             h.type("y");
         }},
    };
    runOn(blocks, steps);
}

// A table's name emptied under the caret stays drawn as its field while the caret is there and
// goes once the caret leaves, in the kept view as in a fresh one.
TEST(EditorViewKeptBlocks, ATableNameEmptiedUnderTheCaretDrawsAsAFreshView) {
    using namespace sequence;
    const char* blocks = R"(content [
      { block :paragraph, content [ "above" ] },
      { block :table, name [ "Tn" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] },
      { block :paragraph, content [ "below" ] } ])";
    const std::string name = "content[1]|name";
    const std::string a1 = "content[1].children[0].children[0].children[0]|content";
    const std::vector<Step> steps = {
        {"the caret at the end of the name", [&](Harness& h) { caret(h, name, 2); }},
        {"Backspace twice empties it", [](Harness& h) {
             h.key(Qt::Key_Backspace);
             h.key(Qt::Key_Backspace);
         }},
        {"typing names it again", [](Harness& h) { h.type("N"); }},
        {"emptied again", [](Harness& h) { h.key(Qt::Key_Backspace); }},
        {"the caret into a cell of the table", [&](Harness& h) { caret(h, a1, 1); }},
        {"typing there", [](Harness& h) { h.type("c"); }},
        {"undone twice, back to the empty name", [](Harness& h) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         }},
        {"the caret below", [](Harness& h) { caret(h, "content[2]|content", 1); }},
    };
    runOn(blocks, steps);
}

// Random edits, caret moves, selections and scrolls in a note of headings, paragraphs, a list
// and a table about as tall as the window (blocks coming and going bring the scroll bar and
// take it): after every step the kept view draws what a view built afresh draws.
TEST(EditorViewKeptBlocks, EveryStepOfARandomRunDrawsAsAFreshView) {
    using namespace sequence;
    std::string blocks = "content [\n";
    for (int i = 0; i < 6; ++i) {
        blocks += R"({ block :section, name [ "A heading long enough to wrap at the width of the window, number )" +
                  std::to_string(i) + R"(" ], children [ { block :paragraph, content [ "under heading )" +
                  std::to_string(i) + R"(" ] } ] },
            { block :paragraph, content [ "a paragraph of words that runs on past the end of one line in the window )" +
                  std::to_string(i) + R"(" ] },
)";
    }
    // Paragraphs under identifiers of their own, as pasted lines are, and one of many line breaks.
    for (int i = 0; i < 3; ++i) {
        blocks += "@pasted" + std::to_string(i) + R"( { block :paragraph, content [ "a pasted line )" + std::to_string(i) +
                  R"(" ] },
)";
    }
    blocks += R"({ block :paragraph, content [ "lines of a plain-text note")";
    for (int i = 0; i < 12; ++i) blocks += R"(, { kind :break }, "line )" + std::to_string(i) + R"( of words")";
    blocks += R"( ] },
)";
    blocks += R"({ block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] },
      { block :table, name [ "" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] },
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a2" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b2" ] } ] } ] } ] },
      { block :paragraph, content [ "below the table" ] },
      { block :table, name [ "Tn" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "c1" ] } ] } ] } ] },
      { block :paragraph, content [ "the last paragraph" ] } ])";
    using Act = std::function<void(Harness&, std::mt19937&)>;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"typing", [](Harness& h, std::mt19937& r) { h.type(r() % 3 ? QString("wordy") : QString(" w")); }},
        {"Enter", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Return, "\r"); }},
        {"Backspace", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Backspace);
         }},
        {"Backspace at a field's start", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }},
        {"Delete", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Delete); }},
        {"an arrow", [](Harness& h, std::mt19937& r) {
             const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(keys[r() % 4]);
         }},
        {"a selection typed over", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Left, {}, Qt::ShiftModifier);
             h.type("z");
         }},
        {"a selection left by an arrow", [](Harness& h, std::mt19937& r) {
             const int keys[] = {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left};
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(keys[r() % 3]);
         }},
        {"a selection from a table cell left by a key", [](Harness& h, std::mt19937& r) {
             std::vector<std::string> cells;
             for (const std::string& id : h.view->builtIds()) {
                 if (id.find(".children[") != std::string::npos && id.rfind("content[", 0) == 0 &&
                     blockKind(Node::bare(*valueAt(h.state().document(), {"content", std::stoll(id.substr(8))}))) == "table") {
                     cells.push_back(id);
                 }
             }
             if (cells.empty()) return;
             const std::string& id = cells[r() % cells.size()];
             caret(h, id, h.field(id).model.text.size());
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             // Left by a key, then the caret goes on, out of the table or not.
             const int keys[] = {Qt::Key_Right, Qt::Key_Left};
             h.key(keys[r() % 2]);
             const int on[] = {Qt::Key_Down, Qt::Key_Up};
             for (int i = 0, n = static_cast<int>(r() % 4); i < n; ++i) h.key(on[r() % 2]);
             if (r() % 2) h.type("t");
         }},
        {"the caret elsewhere", [](Harness& h, std::mt19937& r) {
             const std::vector<std::string> ids = h.view->builtIds();
             const std::string& id = ids[r() % ids.size()];
             const std::size_t at = r() % (h.field(id).model.text.size() + 1);
             caret(h, id, at);
         }},
        {"undo", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             // A step made from a caret between blocks goes back to that gap: the run goes on from a field.
             if (h.view->currentField().empty()) caret(h, h.view->builtIds().front(), 0);
         }},
        {"redo", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"a scroll", [](Harness& h, std::mt19937& r) {
             QScrollBar* bar = bodyBar(*h.view);
             scrollTo(h, bar->maximum() ? static_cast<int>(r() % (bar->maximum() + 1)) : 0);
         }},
    };
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        std::deque<std::string> names;
        std::vector<Step> steps = {{"the caret in the first paragraph", [](Harness& h) { caret(h, para(1), 3); }}};
        for (int i = 0; i < 60; ++i) {
            const auto& [name, act] = acts[random() % acts.size()];
            names.push_back("seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + name);
            steps.push_back({names.back().c_str(), [&act = act, &random](Harness& h) { act(h, random); }});
        }
        runOn(blocks, steps);
        if (HasFailure()) return;
    }
}

// Random keys, line breaks put in and taken out, selections and scrolls in one paragraph of many
// line breaks (what a plain-text note becomes), far taller than the window: after every step the
// kept view, whose field and resolution follow the paragraph line by line, draws what a view
// built afresh draws.
TEST(EditorViewKeptBlocks, EveryStepOfARandomRunInAParagraphOfManyLinesDrawsAsAFreshView) {
    using namespace sequence;
    // The paragraph alone, so that it is in view wherever the view scrolls (a view built afresh
    // builds the blocks above its caret and the far ones later, a scrolled one those in view).
    std::string lines = R"(content [ { block :paragraph, content [ "the first line")";
    for (int i = 0; i < 160; ++i) {
        lines += R"(, { kind :break }, ")" + std::string(i % 7 == 3 ? "" : "line " + std::to_string(i) + " of a pasted text") + "\"";
    }
    lines += " ] } ]";
    using Act = std::function<void(Harness&, std::mt19937&)>;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"typing", [](Harness& h, std::mt19937& r) { h.type(r() % 3 ? QString("w") : QString(" wo")); }},
        {"a line break", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Return, "\r", Qt::ShiftModifier); }},
        {"Backspace", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Backspace);
         }},
        {"Backspace at a line's start", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }},
        {"Delete at a line's end", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_End);
             h.key(Qt::Key_Delete);
         }},
        {"an arrow", [](Harness& h, std::mt19937& r) {
             const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
             for (int i = 0, n = 1 + static_cast<int>(r() % 6); i < n; ++i) h.key(keys[r() % 4]);
         }},
        {"a selection over lines typed over", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Down, {}, Qt::ShiftModifier);
             h.type("z");
         }},
        {"a selection over lines left by an arrow", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Up, {}, Qt::ShiftModifier);
             h.key(r() % 2 ? Qt::Key_Right : Qt::Key_Left);
         }},
        {"the caret elsewhere in the lines", [](Harness& h, std::mt19937& r) {
             const std::string id = para(0);
             caret(h, id, r() % (h.field(id).model.text.size() + 1));
         }},
        {"undo", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             if (h.view->currentField().empty()) caret(h, h.view->builtIds().front(), 0);
         }},
        {"redo", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"a scroll", [](Harness& h, std::mt19937& r) {
             QScrollBar* bar = bodyBar(*h.view);
             scrollTo(h, bar->maximum() ? static_cast<int>(r() % (bar->maximum() + 1)) : 0);
         }},
    };
    for (const unsigned seed : {1u, 2u}) {
        std::mt19937 random(seed);
        std::deque<std::string> names;
        std::vector<Step> steps = {{"the caret in the lines", [](Harness& h) { caret(h, para(0), 20); }}};
        for (int i = 0; i < 50; ++i) {
            const auto& [name, act] = acts[random() % acts.size()];
            names.push_back("seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + name);
            steps.push_back({names.back().c_str(), [&act = act, &random](Harness& h) { act(h, random); }});
        }
        runOn(lines, steps);
        if (HasFailure()) return;
    }
}

// Whole lines and parts of lines made strong and plain again, typed into, broken and undone in
// one paragraph of many line breaks: a line's run changes its format and not its text, and the
// runs around it stay the very runs they were. After every step the kept view, whose spans are
// made again only for the runs that changed, draws what a view built afresh draws.
TEST(EditorViewKeptBlocks, EveryStepOfARandomRunOfFormatsInAParagraphOfManyLinesDrawsAsAFreshView) {
    using namespace sequence;
    std::string lines = R"(content [ { block :paragraph, content [ "the first line")";
    for (int i = 0; i < 40; ++i) {
        lines += R"(, { kind :break }, )";
        lines += i % 5 == 2 ? R"({ kind :text, text "line )" + std::to_string(i) + R"( held strong", format { weight 700 } })"
                            : R"("line )" + std::to_string(i) + R"( of a pasted text")";
    }
    lines += " ] } ]";
    const auto line = [](Harness& h, std::mt19937& r) {
        caret(h, para(0), r() % (h.field(para(0)).model.text.size() + 1));
        h.key(Qt::Key_Home);
    };
    using Act = std::function<void(Harness&, std::mt19937&)>;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"a whole line made strong or plain", [&](Harness& h, std::mt19937& r) {
             line(h, r);
             h.key(Qt::Key_End, {}, Qt::ShiftModifier);
             if (h.field(para(0)).controller.value().collapsed()) return;
             press(h, "Strong");
         }},
        {"a part of a line made strong or plain", [&](Harness& h, std::mt19937& r) {
             line(h, r);
             h.key(Qt::Key_Right);
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             press(h, "Strong");
         }},
        {"typing", [](Harness& h, std::mt19937& r) { h.type(r() % 3 ? QString("w") : QString(" wo")); }},
        {"a line break", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Return, "\r", Qt::ShiftModifier); }},
        {"Backspace", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Backspace); }},
        {"undo", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             if (h.view->currentField().empty()) caret(h, para(0), 0);
         }},
        {"redo", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
    };
    std::mt19937 random(7);
    std::deque<std::string> names;
    std::vector<Step> steps = {{"the caret in the lines", [](Harness& h) { caret(h, para(0), 20); }}};
    for (int i = 0; i < 40; ++i) {
        const auto& [name, act] = acts[random() % acts.size()];
        names.push_back("step " + std::to_string(i) + ": " + name);
        steps.push_back({names.back().c_str(), [&act = act, &random](Harness& h) { act(h, random); }});
    }
    runOn(lines, steps);
}

// A note that shrinks to just under the view's height at the width without a scroll bar, while
// beside the bar it would still be taller: it loses the bar and wraps at the whole width, as a
// view opened afresh on it does.
TEST(EditorViewKeptBlocks, ANoteThatShrinksPastTheViewWrapsAsAFreshView) {
    using namespace sequence;
    // Lines that fit the whole width but not the width beside the bar.
    Harness probe;
    probe.open(note(R"(content [ { block :paragraph, content [ "x" ] } ])"));
    const QFontMetricsF metrics(probe.view->spansOf(para(0)).at(0).format.font());
    const double whole = probe.view->body()->width();
    QScrollBar* bar = bodyBar(*probe.view);
    const double beside = whole - bar->sizeHint().width();
    std::string line = "words";
    while (metrics.horizontalAdvance(QString::fromStdString(line + " i")) < whole - 2) line += " i";
    ASSERT_GT(metrics.horizontalAdvance(QString::fromStdString(line)), beside + 1);
    std::string blocks = "content [\n";
    for (int i = 0; i < 30; ++i) blocks += R"({ block :paragraph, content [ "" ] },)";
    for (int i = 0; i < 8; ++i) blocks += R"({ block :paragraph, content [ ")" + line + R"(" ] },)";
    blocks += R"({ block :paragraph, content [ "the end" ] } ])";
    std::vector<Step> steps = {{"the caret in the first paragraph", [](Harness& h) { caret(h, para(0), 0); }}};
    for (int i = 0; i < 29; ++i) steps.push_back({"Delete joins an empty paragraph", [](Harness& h) { h.key(Qt::Key_Delete); }, -1});
    Harness h;
    h.autoAnswer = true;
    h.open(note(blocks.c_str()), pasting);
    ASSERT_TRUE(bodyBar(*h.view)->isVisible());
    run(h, steps);
    EXPECT_FALSE(bodyBar(*h.view)->isVisible());
}

}  // namespace
}  // namespace present::testing
