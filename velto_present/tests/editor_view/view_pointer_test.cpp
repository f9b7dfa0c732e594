// The editor view under the pointer and the finger: clicks and taps, drags across fields and cells,
// selecting all, links, and the context menu.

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

TEST(EditorView, ClicksPlaceTheCaretAndCountTaps) {
    Harness h;
    h.open(paragraphsDoc({"hello big world"}));
    const QPointF inBig = h.at(kFirst, 7);
    // A single press changes nothing until it is released.
    h.clock += 1000;
    h.mouse(QEvent::MouseButtonPress, inBig);
    h.settle();
    EXPECT_EQ(h.view->currentField(), "");
    h.clock += 10;
    h.mouse(QEvent::MouseButtonRelease, inBig);
    h.settle();
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{7, 7}));
    h.click(inBig, 100);  // a double click: the word
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{6, 9}));
    h.click(inBig, 100);  // a triple click: the whole field
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{0, 15}));
    h.click(h.at(kFirst, 2), 1000);  // a new click after a pause
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{2, 2}));
    h.click(h.at(kFirst, 14), 1000, Qt::ShiftModifier);
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{2, 14}));
}

TEST(EditorView, DragsAcrossFieldsMakeSpansAndAcrossCellsCellSelections) {
    Harness h;
    h.open(note(R"(content [
      { block :paragraph, content [ "first" ] },
      { block :paragraph, content [ "second" ] },
      { block :table, children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] },
        { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a2" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b2" ] } ] } ] } ] } ])"));
    const std::string a1 = "content[2].children[0].children[0].children[0]|content";
    const std::string b2 = "content[2].children[1].children[1].children[0]|content";
    const std::string a2 = "content[2].children[1].children[0].children[0]|content";
    ASSERT_FALSE(h.rect(a1).isEmpty());

    h.drag(h.at(kFirst, 2), h.at(kSecond, 3));
    auto ends = h.view->spanEnds();
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->startOffset, 2u);
    EXPECT_EQ(ends->endOffset, 3u);
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{2, 5}));
    EXPECT_EQ(selectionOf(h, kSecond), (std::pair<std::size_t, std::size_t>{0, 3}));

    // Into a table: the span takes the whole table.
    h.drag(h.at(kSecond, 1), h.at(a1, 1));
    ends = h.view->spanEnds();
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->order[ends->endIndex].id, b2);
    EXPECT_EQ(ends->endOffset, 2u);
    EXPECT_FALSE(ends->exact);

    // From cell to cell: cells, not text; the merge flag follows.
    h.drag(h.at(a1, 1), h.at(b2, 1));
    EXPECT_FALSE(h.view->spanEnds());
    ASSERT_TRUE(h.view->cells());
    EXPECT_EQ(h.state()._cellCount(), 4u);
    const auto buttons = h.view->toolbar();
    const auto table = std::find_if(buttons.begin(), buttons.end(), [](const ToolButton& b) { return b.label == "Table"; });
    ASSERT_NE(table, buttons.end());
    EXPECT_TRUE(table->enabled);
    h.drag(h.at(a1, 1), h.at(a2, 1));
    ASSERT_TRUE(h.view->cells());
    EXPECT_EQ(h.state()._cellCount(), 2u);
}

TEST(EditorView, SelectAllStaysInItsRegion) {
    Harness h;
    h.open(note(R"(content [ { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "two" ] } ],
      notes { n { children [ { block :paragraph, content [ "in the note" ] } ] } })"));
    const std::string inNote = "notes.n.children[0]|content";
    ASSERT_FALSE(h.rect(inNote).isEmpty());
    h.click(h.at(kFirst, 1));
    // Control+A in a field selects the field's text; the menu's "Select all" the region.
    h.key(Qt::Key_A, "a", Qt::ControlModifier);
    EXPECT_FALSE(h.view->spanEnds());
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{0, 3}));
    h.view->selectAll();
    h.settle();
    auto ends = h.view->spanEnds();
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->order[ends->startIndex].id, kFirst);
    EXPECT_EQ(ends->order[ends->endIndex].id, kSecond);
    EXPECT_EQ(selectionOf(h, inNote).first, selectionOf(h, inNote).second);
    h.click(h.at(inNote, 2));
    h.view->selectAll();
    h.settle();
    EXPECT_FALSE(h.view->spanEnds());  // one field in the note's region: no span
    EXPECT_EQ(selectionOf(h, inNote), (std::pair<std::size_t, std::size_t>{0, 11}));
}

TEST(EditorView, TappingALinkFollowsItUnlessTheCaretIsInside) {
    Harness h;
    h.open(note(R"(content [ { block :paragraph, content [ "see ", { kind :link, to { uri "https://example.org" }, content [ "here" ] }, " now" ] } ])"));
    const std::size_t inLink = 6;
    h.click(h.at(kFirst, inLink));
    ASSERT_EQ(h.followed.size(), 1u);
    EXPECT_EQ(h.followed[0].toString(), Destination(ToUri{"https://example.org"}).toString());
    // The caret placed inside the link by keys: a tap there edits instead.
    h.click(h.at(kFirst, 1));
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Right);
    h.key(Qt::Key_Right);
    h.click(h.at(kFirst, inLink));
    EXPECT_EQ(h.followed.size(), 1u);
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{inLink, inLink}));
}

// Over a link that a tap would follow the pointer is the pointing hand; elsewhere the I-beam.
TEST(EditorView, ThePointerIsAHandOverLinks) {
    Harness h;
    h.open(note(R"(content [ { block :paragraph, content [ "see ", { kind :link, to { uri "https://example.org" }, content [ "here" ] }, " now" ] } ])"));
    const auto hover = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, h.body()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h.body(), &move);
        return h.body()->cursor().shape();
    };
    EXPECT_EQ(hover(h.at(kFirst, 6)), Qt::PointingHandCursor);
    EXPECT_EQ(hover(h.at(kFirst, 1)), Qt::IBeamCursor);
    EXPECT_EQ(hover(h.at(kFirst, 10)), Qt::IBeamCursor);
    EXPECT_EQ(hover(h.at(kFirst, 6)), Qt::PointingHandCursor);
    // With the caret inside the link a tap edits there: the I-beam.
    h.view->caretTo(kFirst, 5);
    h.settle();
    EXPECT_EQ(hover(h.at(kFirst, 6)), Qt::IBeamCursor);
    EXPECT_TRUE(h.followed.empty());
}

TEST(EditorView, TouchTapsPlaceTheCaretAndLongPressesSelectWords) {
    Harness h;
    h.open(paragraphsDoc({"hello big world", "second"}));
    h.touch(QEvent::TouchBegin, h.at(kFirst, 1), 5000);
    h.touch(QEvent::TouchEnd, h.at(kFirst, 1), 5050);
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{1, 1}));
    // A long press: the word under the finger; moving into the next field makes a span from it.
    h.touch(QEvent::TouchBegin, h.at(kFirst, 7), 9000);
    h.view->pollTouch(9600);
    h.settle();
    EXPECT_EQ(selectionOf(h, kFirst), (std::pair<std::size_t, std::size_t>{6, 9}));
    h.touch(QEvent::TouchUpdate, h.at(kSecond, 3), 9700);
    const auto ends = h.view->spanEnds();
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->startOffset, 6u);
    EXPECT_EQ(ends->order[ends->endIndex].id, kSecond);
    h.touch(QEvent::TouchEnd, h.at(kSecond, 3), 9800);
    EXPECT_NE(h.view->menu(), nullptr);  // lifting the finger shows the menu
    h.view->hideMenu();
}

TEST(EditorView, AContextMenuNeedsARange) {
    Harness h;
    h.open(paragraphsDoc({"hello world"}));
    h.click(h.at(kFirst, 2));
    h.view->showMenu();
    EXPECT_EQ(h.view->menu(), nullptr);
    h.key(Qt::Key_End, {}, Qt::ShiftModifier);
    h.view->showMenu();
    ASSERT_NE(h.view->menu(), nullptr);
    QStringList labels;
    for (QAction* a : h.view->menu()->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Copy", "Cut", "Paste", "Select all"}));
    h.view->hideMenu();
    EXPECT_EQ(h.view->menu(), nullptr);
}

}  // namespace
}  // namespace present::testing
