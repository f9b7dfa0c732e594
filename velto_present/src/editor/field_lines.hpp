#pragma once

// A layout for a field's text document of many lines: each block (one line of the flat text) is
// laid out by its own text layout and stacked under the one before, as the toolkit's document
// layout places the blocks of a document without frames, margins or floats. An edit lays out the
// blocks it changed; the blocks below move only when the changed ones' height changed.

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
};

}  // namespace present::detail
