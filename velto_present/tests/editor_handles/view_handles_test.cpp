// The editor view's background taps and selection handles, driven by synthesized mouse and touch
// events offscreen: where a tap outside the fields lands, when the handles show, where they
// stand, and how dragging them moves the selection's ends.

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "editor_view/view_harness.hpp"

namespace present::testing {
namespace {

// Opens a small document in a real editor view, sends it pointer events and reads the result back
// as a short string. Background taps are judged by outcomeOf, which tells a gap caret from a field
// caret, and by the number of content blocks; handle drags are judged by endsOf. The handle tests
// begin with longPress, because the handles need a touch selection to show. Points are worked out
// from rectangles the open view reports, so a document must be open before a point is computed.
// After sending events a test settles the harness before it looks at widgets or state.
const std::string kFirst = "content[0]|content";
const std::string kSecond = "content[1]|content";

// The text goes between quotes unescaped, so it must hold no quote or backslash.
std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }

// A table of one row and two cells with an empty name. The name is a field of its own above the
// row, which matters when looking for the space between two tables.
std::string table(const std::string& a, const std::string& b) {
    return R"({ block :table, name [ "" ], children [ { block :table-row, children [ { block :table-cell, children [ )" +
           para(a) + R"( ] }, { block :table-cell, children [ )" + para(b) + " ] } ] } ] }";
}

// The row and the paragraph inside the cell are fixed at 0, which fits the one-row tables built
// above.
std::string cellId(std::int64_t tableIndex, std::int64_t column) {
    return DocumentEditorState::_idOf({"content", tableIndex, "children", 0, "children", column, "children", 0}, "content");
}

/// One finger on any widget, at a point of the editor's body.
void touchOn(Harness& h, QWidget* target, QEvent::Type type, QPointF bodyPoint, std::uint64_t time) {
    // Created on the first call and shared by later ones, so a begin, its updates and its end come
    // from the same device.
    static QPointingDevice* device = QTest::createTouchDevice();
    // Going through screen coordinates lets a test state the finger's place in the body's terms
    // while the event is delivered to another widget, such as a handle that moves during the drag.
    const QPointF screen = h.body()->mapToGlobal(bodyPoint);
    // Types other than begin and end count as a moving finger.
    const QEventPoint::State state = type == QEvent::TouchBegin ? QEventPoint::State::Pressed
                                     : type == QEvent::TouchEnd ? QEventPoint::State::Released
                                                                : QEventPoint::State::Updated;
    // The point id stays 1 across calls, which makes successive events one continuous finger
    // rather than several.
    QEventPoint point(1, state, target->mapFromGlobal(screen), screen);
    QTouchEvent event(type, device, Qt::NoModifier, {point});
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
    h.settle();
}

// Looked up by object name from the window, since the overlay reaches beyond the column. The
// result is null while no such widget exists, so callers check it.
QWidget* overlayOf(Harness& h) { return h.view->window()->findChild<QWidget*>(QStringLiteral("selection handles")); }

QWidget* handleOf(Harness& h, bool start) {
    QWidget* overlay = overlayOf(h);
    return overlay ? overlay->findChild<QWidget*>(start ? QStringLiteral("selection start handle")
                                                        : QStringLiteral("selection end handle"))
                   : nullptr;
}

// A missing overlay and a hidden one both count as not shown.
bool handlesShown(Harness& h) {
    QWidget* overlay = overlayOf(h);
    return overlay && overlay->isVisible();
}

/// What the editor holds now: the gap caret, the focused field's caret, or nothing.
std::string outcomeOf(Harness& h) {
    // The gap is asked first, so a gap caret is reported even if some field still has the focus.
    if (const auto& gap = h.view->gap()) return "gap " + std::to_string(gap->index) + (gap->after ? " after" : " before");
    if (EditorField* field = h.state()._focused()) {
        // A focused field without a selection prints as @999, an offset no case expects, so the
        // comparison fails with a readable text instead of reading an empty optional.
        const auto selection = field->controller.value().selection.value_or(std::pair{999, 999});
        return "caret " + field->id + " @" + std::to_string(selection.second);
    }
    return "nothing";
}

// The ends come in document order, not in anchor and extent order: a start handle dragged past the
// end still prints the first field before the second.
std::string endsOf(Harness& h) {
    const auto ends = h.state()._selectionEnds();
    if (!ends) return "none";
    return ends->first.field->id + "@" + std::to_string(ends->first.offset) + " " + ends->second.field->id + "@" +
           std::to_string(ends->second.offset);
}

/// A long press on the word around the offset of the first field: a touch selection.
void longPress(Harness& h, std::size_t offset) {
    // The times are passed by hand: the press at 9000 is polled at 9600, so 600 ms count as held
    // without the test waiting. In "hello big world" offset 7 lies in "big", which selects 6 to 9.
    h.touch(QEvent::TouchBegin, h.at(kFirst, offset), 9000);
    h.view->pollTouch(9600);
    h.settle();
    h.touch(QEvent::TouchEnd, h.at(kFirst, offset), 9650);
    // Closes the menu that a long press may open, so that a menu seen later in a test comes from
    // the later action.
    h.view->hideMenu();
}

// A list item (drawn indented), then two tables one after the other, the last block.
const std::string kTables = "content [ { block :list, children [ { block :list-item, children [ " + para("item") +
                            " ] } ] }, " + table("a1", "b1") + ", " + table("c1", "d1") + " ]";

TEST(ViewBackgroundTaps, WhereATapOutsideTheFieldsLands) {
    const std::string a1 = cellId(1, 0);
    const std::string table1Last = cellId(1, 1);
    const std::string table2Name = DocumentEditorState::_idOf({"content", 2}, "name");
    const std::string table2Last = cellId(2, 1);
    // The path goes from the list to its first item and on to that item's first paragraph, the
    // indented field used for the margin case.
    const std::string item = DocumentEditorState::_idOf({"content", 0, "children", 0, "children", 0}, "content");
    struct Case {
        const char* name;
        std::function<QPointF(Harness&)> at;
        bool touch;
        std::string outcome;
        std::size_t blocks;
    };
    // The points are functions because the rectangles exist only once a document is open. The
    // block count tells entering a gap, which leaves 3, from opening a paragraph, which makes 4.
    const std::vector<Case> cases = {
        {"left of a table level with a cell: the caret at the cell's end",
         [&](Harness& h) { return QPointF(1, h.rect(a1).center().y()); }, false, "caret " + a1 + " @2", 3},
        {"the same by touch", [&](Harness& h) { return QPointF(1, h.rect(a1).center().y()); }, true, "caret " + a1 + " @2", 3},
        {"right of a table level with its row: the row's right cell",
         [&](Harness& h) { return QPointF(h.rect(table1Last).right() + 100, h.rect(a1).center().y()); }, false,
         "caret " + table1Last + " @2", 3},
        {"a click between the two tables enters the gap between them",
         [&](Harness& h) { return QPointF(1, (h.rect(table1Last).bottom() + h.rect(table2Name).top()) / 2); }, false,
         "gap 2 after", 3},
        {"a touch there opens a paragraph between them",
         [&](Harness& h) { return QPointF(1, (h.rect(table1Last).bottom() + h.rect(table2Name).top()) / 2); }, true,
         "caret " + DocumentEditorState::_idOf({"content", 2}, "content") + " @0", 4},
        {"10 below the last table: the gap after it", [&](Harness& h) { return QPointF(1, h.rect(table2Last).bottom() + 10); },
         false, "gap 3 after", 3},
        {"40 below the last table: a paragraph at the document's end",
         [&](Harness& h) { return QPointF(1, h.rect(table2Last).bottom() + 40); }, false,
         "caret " + DocumentEditorState::_idOf({"content", 3}, "content") + " @0", 4},
        {"in the margin level with an indented paragraph: nothing",
         [&](Harness& h) { return QPointF(1, h.rect(item).center().y()); }, false, "nothing", 3},
    };
    // A fresh harness per case keeps a paragraph inserted by one tap from shifting the indices the
    // next case expects.
    for (const Case& c : cases) {
        Harness h;
        h.open(note(kTables));
        const QPointF at = c.at(h);
        // Guards the premise of the case: a point inside a built field would test the field's own
        // press handling and not the background's.
        for (const std::string& id : h.view->builtIds()) ASSERT_FALSE(h.view->fieldRect(id)->contains(at)) << c.name << " " << id;
        if (c.touch) {
            // Lifting after 50 ms keeps this a tap; the long press above is held for 600.
            h.touch(QEvent::TouchBegin, at, 5000);
            h.touch(QEvent::TouchEnd, at, 5050);
        } else {
            h.click(at);
        }
        h.settle();
        EXPECT_EQ(outcomeOf(h), c.outcome) << c.name;
        EXPECT_EQ(Node::items(*Node::member(h.state().document(), "content")).size(), c.blocks) << c.name;
    }
}

TEST(ViewSelectionHandles, StandAtTheEndsInAnOverlayReachingBeyondTheColumn) {
    Harness h;
    h.open(note("content [ " + para("hello big world") + ", " + para("second") + " ]"));
    EXPECT_FALSE(handlesShown(h));
    longPress(h, 7);
    ASSERT_EQ(endsOf(h), kFirst + "@6 " + kFirst + "@9");
    ASSERT_TRUE(handlesShown(h));
    QWidget* window = h.view->window();
    QWidget* overlay = overlayOf(h);
    // The overlay is the column grown by 64 on every side.
    const QRect column(h.body()->mapTo(window, QPoint(0, 0)), h.body()->size());
    const QRect box(overlay->mapTo(window, QPoint(0, 0)), overlay->size());
    EXPECT_EQ(box.topLeft(), column.topLeft() - QPoint(64, 64));
    // 128 is 64 on the left plus 64 on the right.
    EXPECT_EQ(box.width(), column.width() + 128);
    // The start handle's top-right corner and the end handle's top-left corner touch the carets' bottoms.
    const auto cornerOf = [&](std::size_t offset) {
        // The caret's bottom left is rounded to whole pixels before mapping, one reason the corner
        // checks below allow a distance of 2.
        return QPointF(h.body()->mapTo(window, h.view->caretRectAt(kFirst, offset)->bottomLeft().toPoint()));
    };
    const QRect start(handleOf(h, true)->mapTo(window, QPoint(0, 0)), handleOf(h, true)->size());
    const QRect end(handleOf(h, false)->mapTo(window, QPoint(0, 0)), handleOf(h, false)->size());
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the edge itself.
    EXPECT_LE((QPointF(start.right() + 1, start.top()) - cornerOf(6)).manhattanLength(), 2.0);
    EXPECT_LE((QPointF(end.topLeft()) - cornerOf(9)).manhattanLength(), 2.0);
    EXPECT_LT(start.right(), end.left());
    // Only the handles take pointers: elsewhere the overlay lets them through to the text.
    EXPECT_EQ(window->childAt(start.center()), handleOf(h, true));
    EXPECT_EQ(window->childAt(end.center()), handleOf(h, false));
    // A point on the first line, 10 short of the column's right edge: inside the overlay's box, as
    // checked next, but away from both handles.
    const QPoint text = h.body()->mapTo(window, QPoint(h.body()->width() - 10, h.at(kFirst, 0).toPoint().y()));
    EXPECT_TRUE(box.contains(text));
    EXPECT_EQ(window->childAt(text), h.body());
}

TEST(ViewSelectionHandles, FollowTheColumnAsItScrolls) {
    std::string blocks;
    // Eighty more lines make the column taller than the view, so there is room to scroll by 30.
    for (int i = 0; i < 80; ++i) blocks += (blocks.empty() ? "" : ", ") + para("line " + std::to_string(i));
    Harness h;
    h.open(note("content [ " + para("hello big world") + ", " + blocks + " ]"));
    longPress(h, 7);
    ASSERT_TRUE(handlesShown(h));
    // A QScrollArea holds its widget inside a viewport, so the scroll area is two parents up from
    // the body.
    auto* scroll = qobject_cast<QScrollArea*>(h.body()->parentWidget()->parentWidget());
    ASSERT_NE(scroll, nullptr);
    QWidget* handle = handleOf(h, false);
    const QPoint before = handle->mapTo(h.view->window(), QPoint(0, 0));
    scroll->verticalScrollBar()->setValue(30);
    h.settle();
    // Computed after the scroll from the body's new place, so it checks that the overlay was moved
    // along and did not stay where it was first laid.
    const QPoint moved = h.body()->mapTo(h.view->window(), QPoint(0, 0)) - QPoint(64, 64);
    EXPECT_EQ(overlayOf(h)->mapTo(h.view->window(), QPoint(0, 0)), moved);
    // Scrolling down by 30 moves the content, and the handle with it, up by 30.
    EXPECT_EQ(handle->mapTo(h.view->window(), QPoint(0, 0)), before - QPoint(0, 30));
}

TEST(ViewSelectionHandles, HideWhenTheNextPressIsAMouseOrTheSelectionCollapses) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> then;
    };
    // The cases separate the two conditions: the tap is still a touch but leaves no characters
    // selected, while the drag selects 1 to 4 but with the mouse.
    const std::vector<Case> cases = {
        {"a mouse press on a field",
         [](Harness& h) {
             h.clock += 1000;
             h.mouse(QEvent::MouseButtonPress, h.at(kSecond, 2));
             h.settle();
         }},
        {"a touch tap collapses the selection",
         [](Harness& h) {
             h.touch(QEvent::TouchBegin, h.at(kFirst, 2), 20000);
             h.touch(QEvent::TouchEnd, h.at(kFirst, 2), 20050);
         }},
        {"a mouse drag selects without handles", [](Harness& h) { h.drag(h.at(kFirst, 1), h.at(kFirst, 4)); }},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(note("content [ " + para("hello big world") + ", " + para("second") + " ]"));
        longPress(h, 7);
        // Without this a case would pass even if the handles had not appeared in the first place.
        ASSERT_TRUE(handlesShown(h)) << c.name;
        c.then(h);
        EXPECT_FALSE(handlesShown(h)) << c.name;
    }
}

TEST(ViewSelectionHandles, DraggingAHandleMovesItsEnd) {
    struct Case {
        const char* name;
        bool startHandle;
        bool mouse;
        std::string target;
        std::size_t offset;
        std::string ends;
    };
    // The long press selects 6 to 9, so the end that is not dragged stays at 6 or 9. In the last
    // case the start handle passes 9, which makes the old end the first of the two: 9 in the first
    // field to 2 in the second.
    const std::vector<Case> cases = {
        {"the end handle into the next field makes a span", false, false, kSecond, 3, kFirst + "@6 " + kSecond + "@3"},
        {"the end handle along its field", false, true, kFirst, 15, kFirst + "@6 " + kFirst + "@15"},
        {"the start handle back to the field's start", true, false, kFirst, 0, kFirst + "@0 " + kFirst + "@9"},
        {"the start handle past the end reverses the selection", true, true, kSecond, 2, kFirst + "@9 " + kSecond + "@2"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(note("content [ " + para("hello big world") + ", " + para("second") + " ]"));
        longPress(h, 7);
        QWidget* handle = handleOf(h, c.startHandle);
        ASSERT_NE(handle, nullptr) << c.name;
        // The finger lands on the handle and moves by as much as from the dragged end's caret to the target's.
        const QPointF grab = h.body()->mapFromGlobal(handle->mapToGlobal(QPointF(handle->rect().center())));
        // The shift is taken between caret centres, so the finger keeps its distance from the
        // caret and the handle's own size drops out of the sum.
        const QPointF by = h.view->caretRectAt(c.target, c.offset)->center() -
                           h.view->caretRectAt(kFirst, c.startHandle ? 6 : 9)->center();
        if (c.mouse) {
            const auto send = [&](QEvent::Type type, QPointF at) {
                const QPointF screen = h.body()->mapToGlobal(at);
                // As Qt reports them, a move names no button of its own but lists the left one as
                // held, and a release names the left one with none held any more. The local
                // position is worked out anew per event because the handle follows the drag.
                QMouseEvent event(type, handle->mapFromGlobal(screen), screen, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(handle, &event);
                h.settle();
            };
            send(QEvent::MouseButtonPress, grab);
            // Stopping halfway checks that the end follows the finger's place and that an earlier
            // step does not add to a later one.
            send(QEvent::MouseMove, grab + by / 2);
            send(QEvent::MouseMove, grab + by);
            send(QEvent::MouseButtonRelease, grab + by);
        } else {
            // The times continue after the long press, which ended at 9650.
            touchOn(h, handle, QEvent::TouchBegin, grab, 12000);
            touchOn(h, handle, QEvent::TouchUpdate, grab + by / 2, 12050);
            touchOn(h, handle, QEvent::TouchUpdate, grab + by, 12100);
            touchOn(h, handle, QEvent::TouchEnd, grab + by, 12150);
        }
        EXPECT_EQ(endsOf(h), c.ends) << c.name;
        // The drag's end shows the context menu, and the handles stay at the new ends.
        EXPECT_NE(h.view->menu(), nullptr) << c.name;
        EXPECT_TRUE(handlesShown(h)) << c.name;
        h.view->hideMenu();
    }
}

}  // namespace
}  // namespace present::testing
