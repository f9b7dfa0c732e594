/*
 * Lays out and paints a ruled table of cells that may span rows and columns. Column widths are
 * settled first, from the cells' intrinsic widths and the width on offer; row heights then follow
 * from the cells' heights at those widths. Intrinsic widths stop after the first step, while
 * intrinsic heights, dry layout and real layout share the whole plan and so agree on the natural
 * size. Layout also records whether that size was cut down, and paint relies on this to decide on
 * clipping.
 */
#include "velto_present/document/grid.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <QPainter>

#include "document/qt_colour.hpp"

namespace present {

namespace {

// Spans and places are document values: a bound keeps a hostile table from asking for a
// grid of billions of columns.
constexpr std::int64_t kGridLimit = 4096;

// Clamps both ways, so negative values survive down to -4096 and the users of a place or span
// check the sign themselves. A place plus a span then reaches 8192 at most.
std::int64_t bounded(std::int64_t v) { return std::clamp<std::int64_t>(v, -kGridLimit, kGridLimit); }

double sum(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

// Columns c to c + k - 1 with the k - 1 rules between them; columns past the last are not counted.
double spanLength(const std::vector<double>& sizes, std::int64_t start, std::int64_t span, double w) {
    // With sizes 10, 20, 30, start 1, span 2 and w 1 this gives 1 + 20 + 30 = 51. A span of 0
    // gives -w, which performLayout raises to 0.
    double length = double(span - 1) * w;
    for (std::int64_t i = std::max<std::int64_t>(start, 0); i < start + span && i < std::int64_t(sizes.size()); ++i) length += sizes[i];
    return length;
}

}  // namespace

GridCell::GridCell(std::int64_t row, std::int64_t column, std::int64_t rowSpan, std::int64_t columnSpan, std::unique_ptr<Box> child)
    : ProxyBox(std::move(child)), _row(bounded(row)), _column(bounded(column)), _rowSpan(bounded(rowSpan)), _columnSpan(bounded(columnSpan)) {}

void GridCell::place(std::int64_t row, std::int64_t column, std::int64_t rowSpan, std::int64_t columnSpan) {
    // Bounding comes before the comparison, so a value beyond the limit that clamps to the stored
    // one causes no new layout.
    row = bounded(row), column = bounded(column), rowSpan = bounded(rowSpan), columnSpan = bounded(columnSpan);
    if (row == _row && column == _column && rowSpan == _rowSpan && columnSpan == _columnSpan) return;
    _row = row, _column = column, _rowSpan = rowSpan, _columnSpan = columnSpan;
    markNeedsLayout();
}

DocumentGrid::DocumentGrid(std::int64_t rowCount, std::int64_t columnCount, Colour rule, std::vector<std::unique_ptr<GridCell>> cells)
    : _rowCount(bounded(rowCount)), _columnCount(bounded(columnCount)), _rule(rule) {
    // The order of adoption fixes the index that cellAt takes. Only GridCells are adopted here,
    // which the unchecked casts in cellAt and performLayout rely on.
    for (auto& c : cells) adopt(std::move(c));
}

void DocumentGrid::setRowCount(std::int64_t value) {
    value = bounded(value);
    if (value == _rowCount) return;
    _rowCount = value;
    markNeedsLayout();
}

void DocumentGrid::setColumnCount(std::int64_t value) {
    value = bounded(value);
    if (value == _columnCount) return;
    _columnCount = value;
    markNeedsLayout();
}

void DocumentGrid::setRule(const Colour& value) {
    if (value == _rule) return;
    _rule = value;
    // The colour has no part in any size, so a repaint is enough.
    markNeedsPaint();
}

const GridCell* DocumentGrid::cellAt(std::size_t index) const { return static_cast<const GridCell*>(child(index)); }

std::size_t DocumentGrid::rows() const {
    std::int64_t r = _rowCount;
    // Cells reaching past the declared count enlarge the grid: a count of 2 with a cell at row 3
    // spanning 2 gives 5 rows.
    for (std::size_t i = 0; i < children().size(); ++i) r = std::max(r, cellAt(i)->row() + cellAt(i)->rowSpan());
    return std::size_t(std::max<std::int64_t>(r, 0));
}

std::size_t DocumentGrid::columns() const {
    // There is at least one column even when the count is zero or negative, whereas rows() may
    // return 0.
    std::int64_t n = std::max<std::int64_t>(_columnCount, 1);
    for (std::size_t i = 0; i < children().size(); ++i) n = std::max(n, cellAt(i)->column() + cellAt(i)->columnSpan());
    return std::size_t(n);
}

// Finds each column's narrowest and preferred width. Cells of one column set the base first, so
// that spanning cells add only what is still lacking, whatever the order of the children.
DocumentGrid::Extents DocumentGrid::extents() const {
    const std::size_t n = columns();
    const double w = _ruleWidth;
    Extents e{std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    std::vector<const GridCell*> wide;
    for (std::size_t i = 0; i < children().size(); ++i) {
        const GridCell* cell = cellAt(i);
        if (cell->columnSpan() != 1) {
            wide.push_back(cell);
            continue;
        }
        // No upper check is needed: columns() already reaches column + 1 for a cell of span 1.
        if (cell->column() < 0) continue;
        const auto c = std::size_t(cell->column());
        e.minima[c] = std::max(e.minima[c], cell->minIntrinsicWidth(kUnbounded));
        e.maxima[c] = std::max(e.maxima[c], cell->maxIntrinsicWidth(kUnbounded));
    }
    for (const GridCell* cell : wide) {
        const std::int64_t c = cell->column();
        const std::int64_t end = std::min<std::int64_t>(c + cell->columnSpan(), std::int64_t(n));
        // A span of zero or less leaves end at or before c, which would make the division by end -
        // c below meaningless.
        if (c < 0 || end <= c) continue;
        // Shares a shortfall evenly over the spanned columns. Columns of 30 and 50 with w 1 have
        // 81; a need of 101 adds 10 to each, giving 40 and 60.
        const auto spread = [&](std::vector<double>& sizes, double need) {
            double have = double(end - c - 1) * w;
            for (std::int64_t i = c; i < end; ++i) have += sizes[i];
            if (need <= have) return;
            const double share = (need - have) / double(end - c);
            for (std::int64_t i = c; i < end; ++i) sizes[i] += share;
        };
        spread(e.minima, cell->minIntrinsicWidth(kUnbounded));
        spread(e.maxima, cell->maxIntrinsicWidth(kUnbounded));
    }
    // Minima and maxima are spread separately, so a minimum can pass its maximum. With w 0, minima
    // 0 and 40, maxima 0 and 100, a spanning cell needing 60 to 100 makes the first column's
    // minimum 10 but leaves its maximum 0. Raising it keeps the interpolation in plan() from
    // shrinking a column below its minimum.
    for (std::size_t c = 0; c < n; ++c) e.maxima[c] = std::max(e.maxima[c], e.minima[c]);
    return e;
}

DocumentGrid::Plan DocumentGrid::plan(double width) const {
    const std::size_t n = columns();
    const std::size_t r = rows();
    const double w = _ruleWidth;
    Extents e = extents();
    const double smin = sum(e.minima);
    const double smax = sum(e.maxima);
    // There is one rule before each column and one after the last, hence n + 1.
    const double available = width - double(n + 1) * w;
    Plan plan;
    // An unbounded width also lands here and gives every column its preferred width.
    if (!std::isfinite(available) || available >= smax) {
        plan.columns = e.maxima;
    } else if (available > smin && smax > smin) {
        // Each column moves the same fraction from minimum to maximum, so the widths add up to
        // what is available. Minima 20 and 40, maxima 60 and 100 with 110 available give t = 0.5
        // and widths 40 and 70.
        const double t = (available - smin) / (smax - smin);
        plan.columns.resize(n);
        for (std::size_t c = 0; c < n; ++c) plan.columns[c] = e.minima[c] + t * (e.maxima[c] - e.minima[c]);
    } else {
        // Columns don't go below their minima, so the plan may be wider than the width offered;
        // performLayout then notes the overflow.
        plan.columns = e.minima;
    }
    plan.rows.assign(r, 0.0);
    std::vector<const GridCell*> tall;
    for (std::size_t i = 0; i < children().size(); ++i) {
        const GridCell* cell = cellAt(i);
        if (cell->rowSpan() != 1) {
            tall.push_back(cell);
            continue;
        }
        if (cell->row() < 0 || std::size_t(cell->row()) >= r) continue;
        const double cellWidth = spanLength(plan.columns, cell->column(), cell->columnSpan(), w);
        double& row = plan.rows[std::size_t(cell->row())];
        row = std::max(row, cell->maxIntrinsicHeight(cellWidth));
    }
    for (const GridCell* cell : tall) {
        const std::int64_t end = std::min<std::int64_t>(cell->row() + cell->rowSpan(), std::int64_t(r));
        if (cell->row() < 0 || end <= cell->row()) continue;
        const double need = cell->maxIntrinsicHeight(spanLength(plan.columns, cell->column(), cell->columnSpan(), w));
        double have = double(cell->rowSpan() - 1) * w;
        for (std::int64_t i = cell->row(); i < end; ++i) have += plan.rows[std::size_t(i)];
        // Unlike columns, the whole shortfall goes to the last spanned row. Rows of 20 and 20 with
        // w 1 have 41; a need of 50 makes the last one 29.
        if (need > have) plan.rows[std::size_t(end - 1)] += need - have;
    }
    return plan;
}

Size DocumentGrid::sizeOf(const Plan& plan) const {
    const double w = _ruleWidth;
    return {sum(plan.columns) + double(plan.columns.size() + 1) * w, sum(plan.rows) + double(plan.rows.size() + 1) * w};
}

double DocumentGrid::computeMinIntrinsicWidth(double) const {
    const Extents e = extents();
    return sum(e.minima) + double(e.minima.size() + 1) * _ruleWidth;
}

double DocumentGrid::computeMaxIntrinsicWidth(double) const {
    const Extents e = extents();
    return sum(e.maxima) + double(e.maxima.size() + 1) * _ruleWidth;
}

// Both heights come from the same plan, so they are equal for a given width.
double DocumentGrid::computeMinIntrinsicHeight(double width) const { return sizeOf(plan(width)).height; }
double DocumentGrid::computeMaxIntrinsicHeight(double width) const { return sizeOf(plan(width)).height; }

Size DocumentGrid::computeDryLayout(const BoxConstraints& constraints) const {
    return constraints.constrain(sizeOf(plan(constraints.maxWidth)));
}

Size DocumentGrid::performLayout(const BoxConstraints& constraints) {
    const double w = _ruleWidth;
    const Plan p = plan(constraints.maxWidth);
    std::vector<double> xs(p.columns.size()), ys(p.rows.size());
    // Each start builds on the one before it: columns of 40 and 60 with w 1 start at 1 and 42.
    for (std::size_t c = 0; c < xs.size(); ++c) xs[c] = c == 0 ? w : xs[c - 1] + p.columns[c - 1] + w;
    for (std::size_t r = 0; r < ys.size(); ++r) ys[r] = r == 0 ? w : ys[r - 1] + p.rows[r - 1] + w;
    for (std::size_t i = 0; i < children().size(); ++i) {
        GridCell* cell = static_cast<GridCell*>(child(i));
        const bool inside = cell->row() >= 0 && cell->column() >= 0 && std::size_t(cell->row()) < ys.size() &&
                            std::size_t(cell->column()) < xs.size();
        // A cell outside the grid is still laid out, at zero size, so that it has a size to read
        // and paint passes it over.
        if (!inside) {
            cell->layout(BoxConstraints::tight({}));
            cell->setOffset({});
            continue;
        }
        const double cw = std::max(0.0, spanLength(p.columns, cell->column(), cell->columnSpan(), w));
        const double ch = std::max(0.0, spanLength(p.rows, cell->row(), cell->rowSpan(), w));
        cell->layout(BoxConstraints::tight({cw, ch}));
        cell->setOffset({xs[std::size_t(cell->column())], ys[std::size_t(cell->row())]});
    }
    const Size natural = sizeOf(p);
    const Size final = constraints.constrain(natural);
    // The tolerance keeps rounding in the sums from counting as overflow.
    _overflowed = natural.width - final.width > 0.01 || natural.height - final.height > 0.01;
    return final;
}

void DocumentGrid::paint(QPainter& painter, Offset offset) const {
    painter.save();
    if (_overflowed) painter.setClipRect(QRectF(offset.x, offset.y, size().width, size().height), Qt::IntersectClip);
    paintChildren(painter, offset);
    // The rules come after the children, so they lie over the cells' content.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(toQColor(_rule), 1.0));
    painter.setBrush(Qt::NoBrush);
    for (const auto& c : children()) {
        const Size s = c->size();
        if (s.width <= 0 || s.height <= 0) continue;
        const Offset at = offset + c->offset();
        // The outline runs half a pixel outside the cell. Where the gap is 1, neighbours share one
        // line: a cell from 1 to 41 and the next from 42 both draw at 41.5.
        painter.drawRect(QRectF(at.x - 0.5, at.y - 0.5, s.width + 1, s.height + 1));
    }
    painter.restore();
}

}  // namespace present
