#pragma once

// The grid of a drawn table: columns sized from the cells' intrinsic widths, rows from their
// heights, a rule of width 1 around each cell, the whole clipped when it does not fit.

#include <cstdint>
#include <memory>
#include <vector>

#include "velto_present/document/box.hpp"
#include "velto_present/document/colour.hpp"

namespace present {

/// One cell's content and its place: row and column from 0, spans of at least 1.
class GridCell : public ProxyBox {
public:
    GridCell(std::int64_t row, std::int64_t column, std::int64_t rowSpan, std::int64_t columnSpan, std::unique_ptr<Box> child);
    std::int64_t row() const { return _row; }
    std::int64_t column() const { return _column; }
    std::int64_t rowSpan() const { return _rowSpan; }
    std::int64_t columnSpan() const { return _columnSpan; }
    /// Stores a changed placement and lays the grid out again; an unchanged one does nothing.
    void place(std::int64_t row, std::int64_t column, std::int64_t rowSpan, std::int64_t columnSpan);

private:
    std::int64_t _row;
    std::int64_t _column;
    std::int64_t _rowSpan;
    std::int64_t _columnSpan;
};

class DocumentGrid : public Box {
public:
    /// Column widths and row heights for one available width.
    struct Plan {
        std::vector<double> columns;
        std::vector<double> rows;
    };
    struct Extents {
        std::vector<double> minima;
        std::vector<double> maxima;
    };

    DocumentGrid(std::int64_t rowCount, std::int64_t columnCount, Colour rule, std::vector<std::unique_ptr<GridCell>> cells);

    std::int64_t rowCount() const { return _rowCount; }
    std::int64_t columnCount() const { return _columnCount; }
    const Colour& rule() const { return _rule; }
    double ruleWidth() const { return _ruleWidth; }
    void setRowCount(std::int64_t value);
    void setColumnCount(std::int64_t value);
    void setRule(const Colour& value);
    void add(std::unique_ptr<GridCell> cell) { adopt(std::move(cell)); }

    /// Rows and columns as the cells and the declared counts give them (at least one column).
    std::size_t rows() const;
    std::size_t columns() const;
    Extents extents() const;
    Plan plan(double width) const;
    Size sizeOf(const Plan& plan) const;
    /// Whether the last layout was cut to the constraints.
    bool overflowed() const { return _overflowed; }

    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    const GridCell* cellAt(std::size_t index) const;

    std::int64_t _rowCount;
    std::int64_t _columnCount;
    Colour _rule;
    double _ruleWidth = 1;
    bool _overflowed = false;
};

}  // namespace present
