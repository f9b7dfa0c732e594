/*
 * Checks the grid's sizing, painting and hit testing with cells of known sizes, so that each
 * expected number can be worked out by hand. Placement figures are turned into cells around fixed
 * boxes; the tests then ask the plan or the extents for column widths and row heights, or lay the
 * grid out and read its children. Rules are one unit thick: n columns bring n + 1 of them, and a
 * cell in the first row and column starts at (1, 1).
 */
#include "velto_present/document/grid.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "drawing/fixed_box.hpp"

namespace present {
namespace {

using testing::FixedBox;

// Filled by position: {1, 0, 1, 2, 41, 41, 5} is row 1, column 0, one row by two columns, 41 wide
// at least and at most, 5 high.
struct Placed {
    std::int64_t row, column, rowSpan, columnSpan;
    double minWidth, maxWidth, height;
};

std::unique_ptr<DocumentGrid> gridOf(std::int64_t rows, std::int64_t columns, const std::vector<Placed>& cells) {
    std::vector<std::unique_ptr<GridCell>> made;
    for (const auto& p : cells)
        made.push_back(std::make_unique<GridCell>(p.row, p.column, p.rowSpan, p.columnSpan,
                                                  std::make_unique<FixedBox>(p.minWidth, p.maxWidth, p.height)));
    // The rules are opaque red, which the painting test looks for as Qt::red.
    return std::make_unique<DocumentGrid>(rows, columns, Colour{1, 0, 0, 1}, std::move(made));
}

TEST(DocumentGrid, AnEmptyGridHasOneColumnOfWidthZeroAndNoRows) {
    auto grid = gridOf(0, 0, {});
    EXPECT_EQ(grid->columns(), 1u);
    EXPECT_EQ(grid->rows(), 0u);
    // No columns are raised to one, whose two rules make the width 2; without rows a single
    // horizontal rule is left, 1 high.
    EXPECT_EQ(grid->layout(BoxConstraints{}), (Size{2, 1}));
    EXPECT_EQ(grid->minIntrinsicWidth(kUnbounded), 2);
    EXPECT_EQ(grid->maxIntrinsicHeight(100), 1);
}

TEST(DocumentGrid, ColumnsShareTheWidthBetweenTheirMinimaAndMaxima) {
    struct Case {
        double offered;
        std::vector<double> widths;
        bool overflows;
        double width;
    };
    // Three rules take 3 of the offer. Of 83, 80 remain; the minima use 40 and the spare 40 is
    // split 20 and 20. At 200 both columns stop at their maxima, 50 + 70 + 3 = 123. At 30 the
    // minima, which need 43, are kept and the grid overflows.
    const Case cases[] = {
        {83, {30, 50}, false, 83},
        {200, {50, 70}, false, 123},
        {123, {50, 70}, false, 123},
        {43, {10, 30}, false, 43},
        {30, {10, 30}, true, 30},
    };
    for (const auto& c : cases) {
        auto grid = gridOf(1, 2, {{0, 0, 1, 1, 10, 50, 5}, {0, 1, 1, 1, 30, 70, 5}});
        EXPECT_EQ(grid->plan(c.offered).columns, c.widths) << c.offered;
        const Size size = grid->layout(BoxConstraints{0, c.offered, 0, kUnbounded});
        EXPECT_EQ(size.width, c.width) << c.offered;
        EXPECT_EQ(grid->overflowed(), c.overflows) << c.offered;
        EXPECT_EQ(grid->child(1)->offset(), (Offset{1 + c.widths[0] + 1, 1})) << c.offered;
        EXPECT_EQ(grid->child(1)->size().width, c.widths[1]);
    }
    auto grid = gridOf(1, 2, {{0, 0, 1, 1, 10, 50, 5}, {0, 1, 1, 1, 30, 70, 5}});
    EXPECT_EQ(grid->minIntrinsicWidth(kUnbounded), 43);
    EXPECT_EQ(grid->maxIntrinsicWidth(kUnbounded), 123);
    EXPECT_EQ(grid->plan(kUnbounded).columns, (std::vector<double>{50, 70}));
}

TEST(DocumentGrid, ASpanningCellCoversTheRuleBetweenItsColumns) {
    auto grid = gridOf(2, 2, {{0, 0, 1, 1, 30, 30, 5}, {0, 1, 1, 1, 50, 50, 5}, {1, 0, 1, 2, 0, 0, 5}});
    grid->layout(BoxConstraints{});
    // The cell spans 30 + 1 + 50 = 81 and starts below the top rule, the first row of 5 and the
    // rule after it, at 7.
    EXPECT_EQ(grid->child(2)->size(), (Size{81, 5}));
    EXPECT_EQ(grid->child(2)->offset(), (Offset{1, 7}));
}

TEST(DocumentGrid, AWideCellSplitsWhatItLacksEquallyAmongItsColumns) {
    auto grid = gridOf(2, 2, {{0, 0, 1, 1, 10, 10, 5}, {0, 1, 1, 1, 10, 10, 5}, {1, 0, 1, 2, 41, 41, 5}});
    const auto extents = grid->extents();
    // The rule between the columns gives 1 of the 41, so the columns must hold 40. They hold 20,
    // and each gets half of the missing 20.
    EXPECT_EQ(extents.minima, (std::vector<double>{20, 20}));
    EXPECT_EQ(extents.maxima, (std::vector<double>{20, 20}));
}

TEST(DocumentGrid, ATallCellAddsWhatItLacksToItsLastRow) {
    auto grid = gridOf(2, 2, {{0, 0, 2, 1, 5, 5, 50}, {0, 1, 1, 1, 5, 5, 10}, {1, 1, 1, 1, 5, 5, 10}});
    // Of the 50, the rule between the rows covers 1, leaving 49. The rows hold 10 each, and the
    // missing 29 all go to the last one.
    EXPECT_EQ(grid->plan(kUnbounded).rows, (std::vector<double>{10, 39}));
    grid->layout(BoxConstraints{});
    EXPECT_EQ(grid->child(0)->size().height, 50);
    EXPECT_EQ(grid->size().height, 10 + 39 + 3);
}

TEST(DocumentGrid, CellsAndDeclaredCountsDecideTheColumns) {
    auto declared = gridOf(1, 3, {{0, 0, 1, 1, 5, 5, 5}, {0, 1, 1, 1, 5, 5, 5}});
    EXPECT_EQ(declared->columns(), 3u);
    // A declared column without cells is 0 wide yet still brings its rule, hence the 4 rules in
    // the width.
    EXPECT_EQ(declared->plan(kUnbounded).columns, (std::vector<double>{5, 5, 0}));
    EXPECT_EQ(declared->layout(BoxConstraints{}).width, 5 + 5 + 0 + 4);
    // Declared counts are a lower bound: a cell in column 3 makes 4 columns although 2 were
    // declared.
    auto widened = gridOf(1, 2, {{0, 3, 1, 1, 5, 5, 5}});
    EXPECT_EQ(widened->columns(), 4u);
    auto rowsFromCells = gridOf(1, 1, {{2, 0, 1, 1, 5, 5, 5}});
    EXPECT_EQ(rowsFromCells->rows(), 3u);
}

TEST(DocumentGrid, AFitWithinAHundredthIsNotAnOverflow) {
    auto grid = gridOf(1, 1, {{0, 0, 1, 1, 10, 10, 10}});
    // The grid needs 10 + 2 = 12, so 11.995 is short by 0.005 and passes, while 11.98 is short by
    // 0.02.
    grid->layout(BoxConstraints{0, 11.995, 0, 11.995});
    EXPECT_FALSE(grid->overflowed());
    grid->layout(BoxConstraints{0, 11.98, 0, kUnbounded});
    EXPECT_TRUE(grid->overflowed());
}

TEST(DocumentGrid, ChangedPlacementsAndCountsLayTheGridOutAgain) {
    auto grid = gridOf(1, 1, {{0, 0, 1, 1, 10, 10, 10}});
    grid->layout(BoxConstraints{});
    auto* cell = static_cast<GridCell*>(grid->child(0));
    // Column 0 is now empty and 0 wide, so the cell starts after two adjoining rules, at x = 2.
    cell->place(0, 1, 1, 1);
    EXPECT_EQ(grid->layout(BoxConstraints{}).width, 0 + 10 + 3);
    EXPECT_EQ(cell->offset().x, 2);
    grid->setRowCount(3);
    EXPECT_EQ(grid->layout(BoxConstraints{}).height, 10 + 4);
}

QImage paintGrid(DocumentGrid& grid, const BoxConstraints& constraints, QSize imageSize) {
    QImage image(imageSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintBox(grid, painter, constraints);
    return image;
}

TEST(DocumentGrid, RulesFrameEveryCellWithSizeAndOverflowIsClipped) {
    // Two cells 10 wide, one empty (zero-wide) third column.
    auto grid = gridOf(1, 3, {{0, 0, 1, 1, 10, 10, 10}, {0, 1, 1, 1, 10, 10, 10}});
    // The grid is 10 + 10 + 0 + 4 = 24 wide, so x = 23 lies within its size and still stays white.
    const QImage image = paintGrid(*grid, BoxConstraints{}, {40, 20});
    EXPECT_EQ(image.pixelColor(0, 5), QColor(Qt::red));    // left rule
    EXPECT_EQ(image.pixelColor(11, 5), QColor(Qt::red));   // between the cells
    EXPECT_EQ(image.pixelColor(22, 5), QColor(Qt::red));   // after the second cell
    EXPECT_EQ(image.pixelColor(5, 0), QColor(Qt::red));    // top rule
    EXPECT_EQ(image.pixelColor(5, 11), QColor(Qt::red));   // bottom rule
    EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));  // inside
    EXPECT_EQ(image.pixelColor(23, 5), QColor(Qt::white)); // the empty column has no rule of its own
    // Offered less than the minima: the rule on the right is cut away.
    auto narrow = gridOf(1, 1, {{0, 0, 1, 1, 20, 20, 10}});
    // The cell needs 22 with its rules and 10 are offered; uncut, the right rule would be at x =
    // 21.
    const QImage cut = paintGrid(*narrow, BoxConstraints{0, 10, 0, kUnbounded}, {40, 20});
    EXPECT_TRUE(narrow->overflowed());
    EXPECT_EQ(cut.pixelColor(0, 5), QColor(Qt::red));
    EXPECT_EQ(cut.pixelColor(21, 5), QColor(Qt::white));
}

TEST(DocumentGrid, HitsGoToTheCellsNeverToTheGrid) {
    auto a = std::make_shared<TapRecognizer>([] {});
    std::vector<std::unique_ptr<GridCell>> cells;
    cells.push_back(std::make_unique<GridCell>(0, 0, 1, 1, std::make_unique<FixedBox>(10, 10, 10, a)));
    DocumentGrid grid(1, 2, Colour{}, std::move(cells));
    grid.layout(BoxConstraints{});
    EXPECT_EQ(grid.tapAt({5, 5}), a);
    // x = 0.5 lies on the left rule, inside the grid but outside its cell.
    HitTestResult onRule;
    EXPECT_FALSE(grid.hitTest(onRule, {0.5, 5}));
}

}  // namespace
}  // namespace present
