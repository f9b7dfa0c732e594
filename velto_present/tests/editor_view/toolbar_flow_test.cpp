// The toolbar's rows: buttons wrap at the width, a group's gap never starts a row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>

#include <memory>
#include <vector>

#include "editor/toolbar_flow.hpp"

namespace present {
namespace {

struct Row {
    std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
    detail::ToolbarFlow* flow = new detail::ToolbarFlow(widget.get());
    std::vector<QToolButton*> buttons;

    /// Buttons 30 wide and 20 high, with a gap of 10 before each one that starts a group.
    explicit Row(const std::vector<bool>& startsGroup) {
        widget->show();
        for (std::size_t i = 0; i < startsGroup.size(); ++i) {
            auto* button = new QToolButton(widget.get());
            button->setFixedSize(30, 20);
            flow->addButton(button, startsGroup[i] ? 10 : 0);
            buttons.push_back(button);
        }
    }
};

TEST(ToolbarFlow, ButtonsWrapAtTheWidthAndAGroupsGapNeverStartsARow) {
    struct Case {
        const char* what;
        int width;
        int height;
        std::vector<QPoint> places;
    };
    // Four buttons, the third starting a group.
    const Case cases[] = {
        {"one row", 200, 20, {{0, 0}, {30, 0}, {70, 0}, {100, 0}}},
        {"exactly one row", 130, 20, {{0, 0}, {30, 0}, {70, 0}, {100, 0}}},
        {"the group wraps without its gap", 90, 40, {{0, 0}, {30, 0}, {0, 20}, {30, 20}}},
        {"one a row", 30, 80, {{0, 0}, {0, 20}, {0, 40}, {0, 60}}},
        {"narrower than a button", 10, 80, {{0, 0}, {0, 20}, {0, 40}, {0, 60}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Row row({false, false, true, false});
        EXPECT_EQ(row.flow->heightForWidth(c.width), c.height);
        row.flow->setGeometry(QRect(0, 0, c.width, c.height));
        for (std::size_t i = 0; i < row.buttons.size(); ++i) EXPECT_EQ(row.buttons[i]->pos(), c.places[i]) << i;
    }
}

TEST(ToolbarFlow, NewButtonsCountBeforeTheyAreShownAndHiddenOnesDoNot) {
    Row row({false, false, false});
    // Added to a shown toolbar: shown only when the event loop runs, yet measured at once.
    ASSERT_TRUE(row.buttons[0]->isHidden());
    EXPECT_EQ(row.flow->heightForWidth(60), 40);
    EXPECT_EQ(row.flow->sizeHint(), QSize(90, 20));
    row.buttons[1]->hide();
    EXPECT_EQ(row.flow->heightForWidth(60), 20);
    EXPECT_EQ(row.flow->sizeHint(), QSize(60, 20));
}

}  // namespace
}  // namespace present
