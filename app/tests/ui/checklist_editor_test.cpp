// The checklist editor: rows, Enter, the add button, ticking, removing, the completed fold, outside changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "prompt_support.hpp"
#include "support/run_task.hpp"
#include "ui/cards/checklist_editor.hpp"

namespace oskel {
namespace {

using Items = std::vector<TaskItem>;

struct Editor {
    explicit Editor(Items items, bool showsCompleted = false)
        : editor(items, QColor(Qt::darkGreen), true, showsCompleted, OskelTheme::light()) {
        hollet::test::ensureApplication();
        editor.onChanged = [this](const Items& list) { reports.push_back(list); };
        editor.onToggleCompleted = [this] { ++toggles; };
        editor.resize(300, 400);
        editor.show();
        editor.activateWindow();
        testing::settle();
    }
    QLineEdit* input(int row) const {
        for (const auto& [input, index] : editor.shownRows())
            if (index == row) return input;
        return nullptr;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const TaskItem& item : reports.back()) out.push_back(item.text);
        return out;
    }
    ChecklistEditor editor;
    std::vector<Items> reports;
    int toggles = 0;
};

Items open(std::initializer_list<const char*> texts) {
    Items items;
    for (const char* t : texts) items.push_back({t, false});
    return items;
}

TEST(ChecklistEditor, TypingReportsTheWholeListUntrimmedOnEveryKeystroke) {
    Editor e(open({"milk", "eggs"}));
    QLineEdit* eggs = e.input(1);
    ASSERT_NE(eggs, nullptr);
    eggs->setFocus();
    eggs->setCursorPosition(4);
    for (const QString& ch : {QStringLiteral(" "), QStringLiteral(" ")}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, ch);
        QApplication::sendEvent(eggs, &press);
    }
    ASSERT_EQ(e.reports.size(), 2u);
    EXPECT_EQ(e.texts(), (std::vector<std::string>{"milk", "eggs  "}));
}

TEST(ChecklistEditor, EnterOpensARowRightAfterAndTheAddButtonAppends) {
    Editor e(open({"a", "b", "c", "d", "e"}));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(e.input(2), &enter);
    testing::settle();
    ASSERT_FALSE(e.reports.empty());
    EXPECT_EQ(e.texts(), (std::vector<std::string>{"a", "b", "c", "", "d", "e"}));
    ASSERT_NE(e.input(3), nullptr);
    EXPECT_TRUE(e.input(3)->hasFocus());

    Items withDone = open({"a"});
    withDone.push_back({"z", true});
    Editor last(withDone);
    last.editor.addButton()->click();
    testing::settle();
    EXPECT_EQ(last.texts(), (std::vector<std::string>{"a", "z", ""}));
    // The new row is the last open item, above the fold.
    const auto rows = last.editor.shownRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().second, 2);
    EXPECT_TRUE(rows.back().first->hasFocus());
}

// In a list longer than the editor is high, the row a new item opens is scrolled into sight above the add
// button, so that what is typed into it can be seen.
TEST(ChecklistEditor, ANewRowIsScrolledIntoSightClearOfTheAddButton) {
    for (const bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter in the last row" : "the add button");
        Editor e(open({"a", "b", "c", "d", "e", "f"}));
        e.editor.resize(300, 150);
        testing::settle();
        if (byEnter) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(e.input(5), &enter);
        } else {
            e.editor.addButton()->click();
        }
        testing::settle();
        QLineEdit* typed = e.input(6);
        ASSERT_NE(typed, nullptr);
        EXPECT_TRUE(typed->hasFocus());
        const QWidget* row = typed->parentWidget();
        const QRect shown(row->mapTo(&e.editor, QPoint(0, 0)), row->size());
        EXPECT_GE(shown.top(), 0);
        EXPECT_LT(shown.bottom(), e.editor.addButton()->geometry().top()) << "the row lies under the add button or below";
    }
}

TEST(ChecklistEditor, TickingFoldsTheItemAwayAndRemovingTheOnlyItemLeavesNone) {
    Editor e(open({"a", "b"}));
    EXPECT_EQ(e.editor.fold(), nullptr);
    e.editor.checkBox(0)->click();
    testing::settle();
    ASSERT_FALSE(e.reports.empty());
    EXPECT_TRUE(e.reports.back()[0].done);
    // It keeps its row until the pointer leaves the list.
    EXPECT_EQ(e.editor.shownRows().size(), 2u);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&e.editor, &leave);
    EXPECT_EQ(e.editor.shownRows().size(), 1u) << "the ticked item is below the closed fold";
    ASSERT_NE(e.editor.fold(), nullptr);
    EXPECT_EQ(e.editor.fold()->text(), "Completed · 1");

    Editor one(open({"only"}));
    one.editor.removeButton(0)->click();
    testing::settle();
    ASSERT_FALSE(one.reports.empty());
    EXPECT_TRUE(one.reports.back().empty());
    EXPECT_TRUE(one.editor.shownRows().empty());
}

// Rows ticked one after another keep their places, so each click ticks the row it hits; they go
// under the fold when the pointer leaves the list or after a pause.
TEST(ChecklistEditor, TickingRowsInARowTicksEachRowClicked) {
    for (const bool leaves : {true, false}) {
        SCOPED_TRACE(leaves ? "the pointer leaves" : "a pause");
        Editor e(open({"a", "b", "c", "d"}));
        std::vector<QPoint> places;
        for (int row = 0; row < 4; ++row) places.push_back(e.editor.checkBox(row)->mapTo(&e.editor, QPoint(8, 8)));
        for (const QPoint& place : places) {
            // What lies at the place of the row as it was first shown.
            auto* box = qobject_cast<QCheckBox*>(e.editor.childAt(place));
            ASSERT_NE(box, nullptr);
            box->click();
            testing::settle();
        }
        ASSERT_FALSE(e.reports.empty());
        for (const TaskItem& item : e.reports.back()) EXPECT_TRUE(item.done) << item.text;
        EXPECT_EQ(e.editor.shownRows().size(), 4u);
        if (leaves) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&e.editor, &leave);
        } else {
            e.editor.foldTicked();
        }
        EXPECT_TRUE(e.editor.shownRows().empty());
        ASSERT_NE(e.editor.fold(), nullptr);
        EXPECT_EQ(e.editor.fold()->text(), "Completed · 4");
    }
}

TEST(ChecklistEditor, TheFoldShowsTheCompletedItemsAtOnce) {
    Items items = open({"a"});
    items.push_back({"b", true});
    items.push_back({"c", true});
    Editor e(items);
    ASSERT_NE(e.editor.fold(), nullptr);
    EXPECT_EQ(e.editor.fold()->text(), "Completed · 2");
    EXPECT_EQ(e.editor.shownRows().size(), 1u);
    e.editor.fold()->click();
    testing::settle();
    EXPECT_EQ(e.toggles, 1);
    EXPECT_TRUE(e.editor.showsCompleted());
    EXPECT_EQ(e.editor.shownRows().size(), 3u);
}

TEST(ChecklistEditor, AListFromElsewhereReplacesTheRowsAndItsOwnReportDoesNot) {
    Editor e(open({"a", "b"}));
    e.input(0)->setFocus();
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(e.input(0), &x);
    QLineEdit* before = e.input(0);
    // The owner hands back what the editor reported: the rows stay.
    e.editor.setItems(e.reports.back(), false);
    EXPECT_EQ(e.input(0), before);
    // An undo from elsewhere that keeps the number of items but changes a text reaches the open editor.
    e.editor.setItems(open({"a", "bread"}), false);
    testing::settle();
    EXPECT_EQ(e.input(1)->text(), "bread");
    EXPECT_EQ(e.editor.items()[0].text, "a");
}

}  // namespace
}  // namespace oskel
