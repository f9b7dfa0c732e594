#pragma once

// The text of one editor field: a text document laid out like the drawing's text, a block for
// each line the flat text's line breaks ("\n") start, every line in the direction the whole text
// takes. Flat offsets are its positions: a line break is the end of its block and an inline object
// is U+FFFC, so every flat UTF-16 unit is one document position.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTextCharFormat>

#include "velto_present/editor/shared_text.hpp"

class QPainter;
class QTextCursor;
class QTextDocument;

namespace present {

namespace detail {
class FieldObjects;
struct FieldPiece;
}

/// An inline object of a field's line: its size and how it paints into its rectangle.
struct InlineObject {
    QSizeF size;
    std::function<void(QPainter&, const QRectF&)> paint;
};

/// One drawn span: text in a format, or (text U+FFFC) one inline object.
struct FieldSpan {
    /// Shared with the field model's segment it shows.
    SharedText text;
    QTextCharFormat format;
    std::shared_ptr<const InlineObject> object;
};

/// What a field paints beside its text.
struct FieldMarks {
    /// Selection start and end (either order); nothing painted when collapsed.
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    /// Where the caret stands, when it is shown.
    std::optional<std::size_t> caret;
    /// The input method's composing range, underlined.
    std::optional<std::pair<std::size_t, std::size_t>> composing;
    QColor caretColour = Qt::black;
    QColor selectionColour = QColor(0, 0, 255, 77);
};

/// The text document of a field is made when it is first painted or measured, and let go of
/// again once many other fields' documents were made since (their laid-out lines are what a
/// long note would otherwise hold); its measures stay. A document made again from the same
/// content lays out and paints as the first one did.
class FieldText {
public:
    FieldText();
    ~FieldText();
    FieldText(const FieldText&) = delete;
    FieldText& operator=(const FieldText&) = delete;

    /// The spans in order; `lineHeight` in pixels makes every line exactly that tall.
    void setSpans(const std::vector<FieldSpan>& spans, const QTextCharFormat& base, std::optional<double> lineHeight);
    /// The same, keeping the given spans themselves rather than a copy.
    void setSpans(std::shared_ptr<const std::vector<FieldSpan>> spans, const QTextCharFormat& base,
                  std::optional<double> lineHeight);
    /// Plain text in the base format (while the text differs from the field's model).
    void setPlain(std::u16string_view text, const QTextCharFormat& base, std::optional<double> lineHeight);

    /// The flat text: the content's texts in order, an inline object as U+FFFC.
    const std::u16string& text() const;
    std::size_t length() const;

    /// Lays out at the width; an unbounded or negative width does not wrap.
    void layout(double width);
    QSizeF size() const;
    /// The width of the longest line without wrapping.
    double naturalWidth() const;
    /// The height at a width, without changing the current layout's result.
    double heightAt(double width) const;

    /// The caret's rectangle before the offset (clamped), 1 wide and one line tall, local.
    QRectF caretRect(std::size_t offset) const;
    /// From the top of the first to the bottom of the last line that the last change of the
    /// content laid out again, local, where the change edited the held document in place and
    /// moved no other line; none otherwise (any line may then stand otherwise).
    std::optional<std::pair<double, double>> changedRows() const;
    /// The height of the first line (every line's when the line height is fixed).
    double lineHeight() const;
    /// How far past its size a paint may draw: lines of a fixed height shorter than their glyphs
    /// or inline objects draw those beyond the line.
    double overhang() const;
    /// The offset nearest to a local point.
    std::size_t positionAt(QPointF point) const;
    /// The word around the offset, [start, end); empty at a place without a word.
    std::pair<std::size_t, std::size_t> wordAt(std::size_t offset) const;
    /// The offset of the line start or end of the line that holds the offset.
    std::size_t lineEdge(std::size_t offset, bool end) const;
    /// The offset on the line above (-1) or below (+1) nearest to the caret's x; none past the edge.
    std::optional<std::size_t> lineStep(std::size_t offset, int direction) const;
    /// The start of the next (or previous) word from the offset, for word-wise caret moves; always
    /// a cluster boundary.
    std::size_t wordStep(std::size_t offset, bool forward) const;
    /// The next (or previous) boundary of an extended grapheme cluster.
    std::size_t graphemeStep(std::size_t offset, bool forward) const;

    void paint(QPainter& painter, QPointF origin, const FieldMarks& marks) const;

    /// The text document, made when missing.
    QTextDocument& document() const;
    /// Whether the text document is held now.
    bool holdsDocument() const { return _document != nullptr; }
    /// Lets go of the text document; the next use makes it again.
    void release() const;
    /// A document let go of keeps the formats it held for the next field, unless it holds more than this many.
    static constexpr std::size_t kSpareFormats = 64;
    /// How many fields' documents are held at most before the least recently used goes.
    static constexpr std::size_t kHeldDocuments = 256;
    /// A document painted within the last this many field paints is passed over while older ones
    /// can go (at most this many are, fewer than are held).
    static constexpr std::uint64_t kPaintedLately = 128;
    /// A content of at least this many lines is laid out a line at a time (an edit lays out the
    /// lines it changed, not every line below them).
    static constexpr std::size_t kStackedLines = 64;
    /// Lays out the lines one at a time, or as one document, whatever their count (both lay out
    /// alike: tests compare the two).
    void stackLines(bool stacked) {
        _stacked = stacked;
        release();
    }

    /// How many documents the fields of this thread hold now.
    static std::size_t heldDocuments();
    /// How many emptied documents wait for the next fields of this thread that need one.
    static std::size_t spareDocuments();
    /// How many times this thread's fields were painted so far.
    static std::uint64_t paints();
    /// Lets go of the documents of the fields not painted after `paints` counted `since` (those
    /// a layout measured outside what was shown).
    static void releaseUnpaintedSince(std::uint64_t since);

    struct Content;

private:
    /// Fills a new document with the content; the caller has made it.
    void fill() const;
    /// Changes the held document from `was` to the content where the two differ, when it can
    /// (same format and line height, no inline object in the change, the same direction).
    bool editInPlace(const Content& was);
    QTextBlockFormat blockFormat(Qt::LayoutDirection direction) const;
    void insertPieces(QTextCursor& cursor, const std::vector<detail::FieldPiece>& pieces, std::size_t from, std::size_t to,
                      const QTextBlockFormat& block) const;
    void changed();
    /// The offset, or the edge of the cluster it falls inside in the direction of travel.
    std::size_t clusterEdge(std::size_t offset, bool forward) const;
    QString plain() const;
    /// Whether a document made now lays out its lines one at a time.
    bool stacked() const;

    std::unique_ptr<Content> _content;
    mutable std::unique_ptr<QTextDocument> _document;
    mutable std::unique_ptr<detail::FieldObjects> _objects;
    std::optional<double> _lineHeight;
    /// The line height and direction the held document was made or last edited with.
    std::optional<double> _keptLineHeight;
    mutable Qt::LayoutDirection _direction = Qt::LayoutDirectionAuto;
    double _width = -1;
    /// Measures of the current content.
    mutable std::optional<double> _natural;
    mutable std::map<double, double> _heights;
    mutable std::optional<QSizeF> _size;
    mutable std::optional<std::u16string> _text;
    mutable std::optional<std::size_t> _length;
    mutable std::optional<double> _overhang;
    /// The place in the list of held documents, most recently used first.
    mutable std::list<const FieldText*>::iterator _held;
    mutable bool _holding = false;
    /// Whether the last change of the content edited the held document in place.
    mutable bool _inPlace = false;
    /// The paint count of its last paint.
    mutable std::uint64_t _painted = 0;
    std::optional<bool> _stacked;
};

}  // namespace present
