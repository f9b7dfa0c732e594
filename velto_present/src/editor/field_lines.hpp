#pragma once

// A layout for a field's text document of many lines: each block (one line of the flat text) is
// laid out by its own text layout and stacked under the one before, as the toolkit's document
// layout places the blocks of a document without frames, margins or floats. An edit lays out the
// blocks it changed; the blocks below move only when the changed ones' height changed.

#include <optional>
#include <utility>
#include <vector>

#include <QAbstractTextDocumentLayout>

class QTextBlock;

namespace present::detail {

class FieldLines : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    explicit FieldLines(QTextDocument* document);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

    /// The width of the longest line unwrapped, as the toolkit's layout gives it at no width.
    double idealWidth() const;

    /// Forgets which lines were laid out again; `changedRows` then tells of the edits after.
    void beginEdits();
    /// From the top of the first to the bottom of the last block that the edits since
    /// `beginEdits` laid out again, where no other block moved; none where any moved or all
    /// were laid out.
    std::optional<std::pair<double, double>> changedRows() const;

protected:
    void documentChanged(int from, int oldLength, int length) override;

private:
    /// Lays out the block's lines at the document's width; answers its height.
    double layoutBlock(const QTextBlock& block, double* natural) const;
    void layoutAll();
    /// Places the blocks from `first` to `last` under the ones before.
    void stackFrom(int first, int last);
    /// Blocks marked about every `kMarkStep` pixels down (the top and the block), then the end.
    std::vector<std::pair<double, int>> marks() const;
    /// The block a hit test or a paint from the height starts at.
    int firstAt(const std::vector<std::pair<double, int>>& marks, double y) const;

    /// For each block: its top, its height and the widest of its lines with its left edge.
    std::vector<double> _tops;
    std::vector<double> _heights;
    std::vector<double> _widths;
    /// What the edits since `beginEdits` laid out again.
    std::optional<std::pair<double, double>> _changedRows;
    bool _changedAll = true;
};

}  // namespace present::detail
