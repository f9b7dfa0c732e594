/*
 * Lays a toolbar's buttons out in wrapping rows as a Qt layout. One walk, `arrange`, both measures
 * the height for a width and places the buttons, so the height answered and the rows shown break
 * at the same buttons. Measuring and placing skip the items hidden on purpose and share one size
 * for each item. The layout owns its items and deletes them when it goes.
 */
#include "toolbar_flow.hpp"

#include <algorithm>

#include <QWidget>

namespace present::detail {
namespace {

// A button added to a shown toolbar is shown from the event loop: until then it counts as shown.
bool leftOut(const QLayoutItem* item) {
    // `isHidden()` is also true for a widget that was not shown yet; only together with the
    // attribute does it mean that someone hid it.
    if (const QWidget* widget = item->widget())
        return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
    return item->isEmpty();
}

// The item's own size; a widget item answers none while its widget waits to be shown.
QSize hintOf(const QLayoutItem* item) {
    if (const QWidget* widget = item->widget())
        return widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
    return item->sizeHint().expandedTo(item->minimumSize());
}

void place(QLayoutItem* item, const QRect& rect) {
    // The widget is set directly because a widget item ignores the rectangle while its widget is
    // hidden.
    if (QWidget* widget = item->widget()) widget->setGeometry(rect);
    else item->setGeometry(rect);
}

}  // namespace

ToolbarFlow::ToolbarFlow(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

ToolbarFlow::~ToolbarFlow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ToolbarFlow::addButton(QWidget* button, int gapBefore) {
    addChildWidget(button);
    _items.push_back({new QWidgetItem(button), std::max(0, gapBefore)});
    invalidate();
}

void ToolbarFlow::addItem(QLayoutItem* item) { _items.push_back({item, 0}); }

QLayoutItem* ToolbarFlow::itemAt(int index) const {
    return index >= 0 && index < count() ? _items[static_cast<std::size_t>(index)].item : nullptr;
}

// The caller owns the item from here on. The null past the end is what stops the destructor's
// loop.
QLayoutItem* ToolbarFlow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = _items[static_cast<std::size_t>(index)].item;
    _items.erase(_items.begin() + index);
    invalidate();
    return item;
}

int ToolbarFlow::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize ToolbarFlow::sizeHint() const {
    // One row when the width allows.
    int width = 0, height = 0;
    for (const Entry& e : _items) {
        if (leftOut(e.item)) continue;
        const QSize hint = hintOf(e.item);
        // The first button's gap is dropped, as in a row: widths 30 and 20 with a gap of 8 give
        // 58.
        width += (width > 0 ? e.gapBefore : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize ToolbarFlow::minimumSize() const {
    // As narrow as the widest button.
    QSize size;
    for (const Entry& e : _items)
        if (!leftOut(e.item)) size = size.expandedTo(hintOf(e.item));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void ToolbarFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int ToolbarFlow::arrange(const QRect& rect, bool placing) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowHeight = 0;
    bool rowStarted = false;
    for (const Entry& e : _items) {
        if (leftOut(e.item)) continue;
        const QSize hint = hintOf(e.item);
        int left = rowStarted ? x + e.gapBefore : x;
        // `right()` is the last pixel inside, hence the 1: in an area 100 wide a button may end at
        // exactly 100. A row's first button is not wrapped, so one wider than the area leaves no
        // empty row above it.
        if (rowStarted && left + hint.width() > area.right() + 1) {
            x = area.x();
            y += rowHeight;
            rowHeight = 0;
            left = x;
        }
        if (placing) place(e.item, QRect(QPoint(left, y), hint));
        x = left + hint.width();
        rowHeight = std::max(rowHeight, hint.height());
        rowStarted = true;
    }
    const QMargins m = contentsMargins();
    // `y` already holds the top margin, so only the bottom one is added.
    return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace present::detail
