/*
 * Lays out a text document as a plain stack of blocks and answers size, hit and paint requests
 * from it. Three parallel arrays hold each block's top, height and natural width by block number,
 * while the lines themselves live in each block's QTextLayout. documentChanged lays out only the
 * touched blocks and moves those below if needed. beginEdits should come before a batch of edits,
 * since the changed rows gather until it is called again. Hit tests and painting start from coarse
 * marks down the document rather than from its first block.
 */
#include "field_lines.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace present::detail {
namespace {

// The toolkit's fixed-point units: 1/64 of a pixel.
double fixed(double x) { return static_cast<double>(static_cast<int>(x * 64)) / 64; }

// How far a block's lines may reach past its row, as far as a hit looks.
constexpr double kReach = 256;

// The toolkit's layout marks a block about every this many pixels; its hit tests and paints start
// at the mark above the point (or the clip's top), and its paints end at the mark below the clip.
constexpr double kMarkStep = 2000;

// The widest line the toolkit lays out when the document has no width.
constexpr double kUnbounded = static_cast<double>(INT_MAX / 256);

// Resolves leading and trailing into real sides. With neither side set, left is assumed; in
// right-to-left text the XOR swaps the two bits, so left becomes right. AlignAbsolute then marks
// the result as final, so it is not mirrored a second time.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment) {
    if (!(alignment & Qt::AlignHorizontal_Mask)) alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft) alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

}  // namespace

FieldLines::FieldLines(QTextDocument* document) : QAbstractTextDocumentLayout(document) {}

// Breaks one block into lines, returns its height and writes its widest line's extent to
// `natural`. Lines are placed relative to the block's own top; stackFrom places the block.
double FieldLines::layoutBlock(const QTextBlock& block, double* natural) const {
    QTextLayout* layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    const QTextDocument* doc = document();
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment align = doc->defaultTextOption().alignment();
    // The block's own alignment wins over the document's default, but only if it was set
    // explicitly.
    if (format.hasProperty(QTextFormat::BlockAlignment)) align = format.alignment();
    option.setAlignment(visualAlignment(direction, align));
    const double pageWidth = doc->pageSize().width();
    // A negative page width means no width at all: lines then break just where the text asks for
    // it, within the widest line allowed.
    if (format.nonBreakableLines() || pageWidth < 0) option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    // Read once, up front: after the first line that needs breaking anywhere the option is left at
    // WordWrap, and later lines must still get the same retry.
    const bool anyWrap = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;
    const double width = pageWidth < 0 ? kUnbounded : fixed(pageWidth);

    double y = 0;
    double bottom = 0;
    double widest = 0;
    layout->beginLayout();
    while (true) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        if (fixed(line.naturalTextWidth()) > width) {
            // A cluster wider than the line: broken anywhere, the line as wide as what it holds.
            if (anyWrap) {
                option.setWrapMode(QTextOption::WrapAnywhere);
                layout->setTextOption(option);
            }
            line.setLineWidth(std::max(line.naturalTextWidth(), width));
            if (anyWrap) {
                option.setWrapMode(QTextOption::WordWrap);
                layout->setTextOption(option);
            }
        }
        // A line advances by its height with its leading, below zero too; the block ends below
        // its last line's full height.
        const double height = fixed(format.lineHeight(std::ceil(line.ascent() + line.descent() + line.leading()), 1));
        const double full = fixed(format.lineHeight(line.height(), 1));
        double adjustment = 0;
        // Puts the baseline four fifths down a fixed-height line. With an ascent of 12, no leading
        // and a height of 20, the adjustment is 12 - 16 = -4, so the line is drawn 4 lower and its
        // baseline falls at 16.
        if (format.lineHeightType() == QTextBlockFormat::FixedHeight) {
            adjustment = fixed(line.ascent() + std::max(line.leading(), 0.0)) - fixed(height * 4 / 5);
        } else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight) {
            adjustment = fixed(line.height()) - height;
        }
        line.setPosition(QPointF(0, y - adjustment));
        bottom = y + full;
        y += height;
        widest = std::max(widest, fixed(line.x() + line.naturalTextWidth()));
    }
    layout->endLayout();
    // Negative leading makes lines advance by less than their full height, so the last line may
    // reach below the running sum.
    y = std::max(y, bottom);
    // The document counts lines per block, and setLineCount is not const, though it changes
    // nothing in this layout's own state.
    const_cast<QTextBlock&>(block).setLineCount(layout->lineCount());
    *natural = widest;
    return y;
}

void FieldLines::beginEdits() {
    _changedRows.reset();
    _changedAll = false;
}

// None comes back both when everything may have moved and when no rows were recorded since
// beginEdits.
std::optional<std::pair<double, double>> FieldLines::changedRows() const {
    if (_changedAll) return std::nullopt;
    return _changedRows;
}

// Drops all stored measures and lays out each block anew; the fallback whenever a change cannot be
// mapped onto the old arrays.
void FieldLines::layoutAll() {
    _changedAll = true;
    const int n = document()->blockCount();
    _tops.assign(static_cast<std::size_t>(n), 0);
    _heights.assign(static_cast<std::size_t>(n), 0);
    _widths.assign(static_cast<std::size_t>(n), 0);
    int k = 0;
    for (QTextBlock b = document()->begin(); b.isValid() && k < n; b = b.next(), ++k) {
        b.clearLayout();
        _heights[static_cast<std::size_t>(k)] = layoutBlock(b, &_widths[static_cast<std::size_t>(k)]);
    }
    stackFrom(0, INT_MAX);
}

// Sets the tops of blocks first to last from the heights above them, so those heights must already
// be right. The top is also given to each block's layout, which is where hit tests and painting
// read it.
void FieldLines::stackFrom(int first, int last) {
    // The limit is taken before adding 1, so INT_MAX can be passed as "to the end" without
    // overflowing.
    const int n = std::min(static_cast<int>(_heights.size()) - 1, last) + 1;
    if (first >= n) return;
    QTextBlock b = document()->findBlockByNumber(first);
    double y = first == 0 ? 0 : _tops[static_cast<std::size_t>(first - 1)] + _heights[static_cast<std::size_t>(first - 1)];
    for (int k = first; k < n && b.isValid(); ++k, b = b.next()) {
        _tops[static_cast<std::size_t>(k)] = y;
        b.layout()->setPosition(QPointF(0, y));
        y += _heights[static_cast<std::size_t>(k)];
    }
}

// Replaces the array entries of the changed blocks and lays out only those. An empty state, a
// whole document put in at once, or numbers that do not fit the old arrays lead to layoutAll.
void FieldLines::documentChanged(int from, int oldLength, int length) {
    QTextDocument* doc = document();
    const int n = doc->blockCount();
    const int total = doc->characterCount();
    if (_heights.empty() || (oldLength == 0 && length == total)) {
        layoutAll();
        return;
    }
    const QTextBlock start = doc->findBlock(from);
    QTextBlock end = doc->findBlock(std::max(0, from + length));
    if (!start.isValid()) {
        layoutAll();
        return;
    }
    if (!end.isValid()) end = doc->lastBlock();
    const int first = start.blockNumber();
    const int last = end.blockNumber();
    const int made = last - first + 1;
    // The old number of changed blocks follows from the change in the total. Breaking one block of
    // 10 in two leaves 11, of which 2 are touched, so 2 - (11 - 10) = 1 entry is replaced.
    const int gone = made - (n - static_cast<int>(_heights.size()));
    if (gone < 1 || first + gone > static_cast<int>(_heights.size())) {
        layoutAll();
        return;
    }
    const auto at = [](std::vector<double>& v, int k) { return v.begin() + k; };
    double before = 0;
    // Summed before the entries are erased, to be compared with the new heights below.
    for (int k = first; k < first + gone; ++k) before += _heights[static_cast<std::size_t>(k)];
    // All three arrays get the same splice, because they share the block number as index.
    for (auto* v : {&_tops, &_heights, &_widths}) {
        v->erase(at(*v, first), at(*v, first + gone));
        v->insert(at(*v, first), static_cast<std::size_t>(made), 0.0);
    }
    double after = 0;
    int k = first;
    for (QTextBlock b = start; b.isValid() && k <= last; b = b.next(), ++k) {
        b.clearLayout();
        _heights[static_cast<std::size_t>(k)] = layoutBlock(b, &_widths[static_cast<std::size_t>(k)]);
        after += _heights[static_cast<std::size_t>(k)];
    }
    // The blocks below keep their places unless the changed ones grew or shrank.
    const bool moved = made != gone || after != before;
    stackFrom(first, moved ? INT_MAX : last);
    if (moved) {
        // Blocks below have moved, or may have, so a range of rows would no longer describe the
        // change.
        _changedAll = true;
    } else {
        const double top = _tops[static_cast<std::size_t>(first)];
        const double bottom = _tops[static_cast<std::size_t>(last)] + _heights[static_cast<std::size_t>(last)];
        // Several changes in one batch merge into a single span, which also covers untouched rows
        // between them.
        _changedRows = _changedRows ? std::pair{std::min(_changedRows->first, top), std::max(_changedRows->second, bottom)}
                                    : std::pair{top, bottom};
    }
}

QSizeF FieldLines::documentSize() const {
    const double height = _heights.empty() ? 0 : _tops.back() + _heights.back();
    // As wide as the page, or as its widest line where that is wider (a cluster wider than the page).
    double widest = std::max(0.0, document()->pageSize().width());
    for (const double w : _widths) widest = std::max(widest, w);
    return QSizeF(widest, height);
}

// Unlike documentSize this leaves the page width out, so it tells how wide the text itself is.
double FieldLines::idealWidth() const {
    double widest = 0;
    for (const double w : _widths) widest = std::max(widest, w);
    return widest;
}

// Pairs of height and block number. With blocks 900 high the tops are 0, 900, 1800 and 2700, and
// the first mark after 0 is at 2700 for block 3, the first more than 2000 away. The last mark is
// the document's bottom, with the block count as its number.
std::vector<std::pair<double, int>> FieldLines::marks() const {
    std::vector<std::pair<double, int>> marks = {{0.0, 0}};
    const auto n = static_cast<int>(_tops.size());
    for (int k = 0; k < n; ++k) {
        if (std::abs(_tops[static_cast<std::size_t>(k)] - marks.back().first) > kMarkStep) marks.emplace_back(_tops[static_cast<std::size_t>(k)], k);
    }
    marks.emplace_back(n == 0 ? 0.0 : _tops.back() + _heights.back(), n);
    return marks;
}

// The block to start scanning from: that of the last mark strictly above y. With marks at 0, 2700
// and 3600, a height of 3000 starts at the one for 2700, and 2700 itself starts at 0. Heights
// outside the document start at the first block.
int FieldLines::firstAt(const std::vector<std::pair<double, int>>& marks, double y) const {
    if (y < 0 || y > marks.back().first) return 0;
    auto at = std::lower_bound(marks.begin(), marks.end(), y, [](const auto& mark, double v) { return mark.first < v; });
    if (at == marks.end()) return 0;
    if (at != marks.begin()) --at;
    return at->second;
}

QRectF FieldLines::frameBoundingRect(QTextFrame*) const { return QRectF(QPointF(0, 0), documentSize()); }

QRectF FieldLines::blockBoundingRect(const QTextBlock& block) const {
    const QTextLayout* layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

// Gives the cursor position for a point. An exact hit must fall on a line's text and gives -1
// otherwise; a fuzzy one settles for the nearest place found.
int FieldLines::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    const QTextDocument* doc = document();
    if (_heights.empty()) return 0;
    const double py = fixed(point.y());
    const double px = fixed(point.x());
    // From the block of the mark above the point: each block above the point answers its end,
    // below it its start, and the first that holds the point's height the offset on its line.
    const auto n = static_cast<int>(_heights.size());
    const int from = firstAt(marks(), py);
    QTextBlock b = doc->findBlockByNumber(std::min(from, n - 1));
    int position = b.position();
    bool exact = false;
    const QTextLayout* hitLayout = nullptr;
    for (int k = from; k < n && b.isValid(); ++k, b = b.next()) {
        // Far below the point, no block holds it.
        if (_tops[static_cast<std::size_t>(k)] > py + kReach) break;
        const QTextLayout* layout = b.layout();
        QRectF rect = layout->boundingRect();
        rect.translate(layout->position());
        const int at = b.position();
        if (py < rect.top()) {
            if (at < position) position = at;
            continue;
        }
        if (py > rect.bottom()) {
            // The block's length includes its separator, so this is the position where the next
            // block starts.
            if (at + b.length() > position) position = at + b.length();
            continue;
        }
        const QPointF local = QPointF(px, py) - layout->position();
        int offset = 0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF lr = line.naturalTextRect();
            if (lr.top() > local.y()) {
                // Lines above the point push the offset to their end and lines below pull it back
                // to their start, so a point between lines still gets an offset.
                offset = std::min(offset, line.textStart());
            } else if (lr.bottom() <= local.y()) {
                offset = std::max(offset, line.textStart() + line.textLength());
            } else {
                exact = lr.left() <= local.x() && lr.right() >= local.x();
                offset = line.xToCursor(local.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                             : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position = at + offset;
        hitLayout = layout;
        break;
    }
    if (accuracy == Qt::ExactHit && !(hitLayout && exact)) return -1;
    int lastPos = doc->characterCount() - 1;
    // Text being composed by an input method is in the layout but not in the document's character
    // count, so the upper limit grows by its length.
    if (hitLayout && !hitLayout->preeditAreaText().isEmpty()) lastPos += static_cast<int>(hitLayout->preeditAreaText().size());
    return std::clamp(position, 0, std::max(0, lastPos));
}

// Paints the blocks between the marks around the clip, and skips in that range those that are
// hidden or outside it.
void FieldLines::draw(QPainter* painter, const PaintContext& context) {
    if (_heights.empty()) return;
    const QRectF frame(QPointF(0, 0), documentSize());
    const bool clipped = context.clip.isValid();
    if (clipped && (frame.top() > context.clip.bottom() || frame.bottom() < context.clip.top() || frame.left() > context.clip.right() ||
                    frame.right() < context.clip.left())) {
        return;
    }
    const QRectF clip = clipped ? (context.clip & frame) : frame;
    // From the block of the mark above the clip's top to the mark at or below its bottom.
    const std::vector<std::pair<double, int>> marks = this->marks();
    const int from = firstAt(marks, fixed(context.clip.top()));
    auto end = marks.end();
    if (clipped) {
        end = std::lower_bound(marks.begin(), marks.end(), fixed(context.clip.bottom()),
                               [](const auto& mark, double v) { return mark.first < v; });
    }
    // The end mark's block is not painted: with marks at 0 and 2700 and a clip ending at 2000,
    // blocks 0 to 2 are visited and block 3 starts below the clip.
    const int to = end == marks.end() ? static_cast<int>(_heights.size()) : end->second;
    QTextBlock b = document()->findBlockByNumber(from);
    for (int k = from; b.isValid() && k < to; ++k, b = b.next()) {
        const QTextLayout* layout = b.layout();
        QRectF r = layout->boundingRect();
        r.translate(layout->position());
        if (!b.isVisible() || (context.clip.isValid() && (r.bottom() < context.clip.y() || r.top() > context.clip.bottom()))) continue;
        QList<QTextLayout::FormatRange> selections;
        const int at = b.position();
        const int length = b.length();
        for (const Selection& range : context.selections) {
            // Selections are in document positions and the layout wants them relative to the
            // block. For a block at 10 with length 6, a selection from 12 to 30 becomes 2 to 20;
            // one that only touches the block's edge or is empty is left out.
            const int selStart = range.cursor.selectionStart() - at;
            const int selEnd = range.cursor.selectionEnd() - at;
            if (selStart < length && selEnd > 0 && selEnd > selStart) {
                QTextLayout::FormatRange o;
                o.start = selStart;
                o.length = selEnd - selStart;
                o.format = range.format;
                selections.append(o);
            }
        }
        // Text without a colour of its own is drawn with the painter's pen, so the palette's text
        // colour is set for the call and the caller's pen put back.
        const QPen pen = painter->pen();
        painter->setPen(context.palette.color(QPalette::Text));
        // The offset is zero because the layout already holds the block's position from stackFrom.
        layout->draw(painter, QPointF(0, 0), selections, clip);
        painter->setPen(pen);
    }
}

}  // namespace present::detail
