#include "velto_present/editor/field_text.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QObject>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>

#include "field_lines.hpp"
#include "velto/graphemes.hpp"

namespace present {
namespace {

constexpr int kFieldObject = QTextFormat::UserObject + 41;
constexpr int kObjectIndex = QTextFormat::UserProperty + 41;

// The text as the document holds it, one position per code unit. A cursor's insertion would
// start a block at a line feed, a carriage return (taking a CR LF pair as one), a paragraph
// separator and the frame marks; each becomes U+2028 (the fill starts its line's block there)
// or a character that starts none.
QString qtOf(std::u16string_view text) {
    QString out(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    for (qsizetype i = 0; i < out.size(); ++i) {
        switch (out[i].unicode()) {
            case u'\r':
                // Before a line feed it shows nothing: the pair is one line break.
                out[i] = i + 1 < out.size() && out[i + 1] == u'\n' ? QChar(0x2060) : QChar(QChar::LineSeparator);
                break;
            case u'\n':
            case QChar::ParagraphSeparator: out[i] = QChar(QChar::LineSeparator); break;
            case 0xFDD0:
            case 0xFDD1: out[i] = QChar(QChar::ReplacementCharacter); break;
            default: break;
        }
    }
    return out;
}

}  // namespace

// One piece of a content as the document holds it: text (as qtOf gives it) in a format, or one
// inline object.
struct detail::FieldPiece {
    QString text;
    const QTextCharFormat* format = nullptr;
    const std::shared_ptr<const InlineObject>* object = nullptr;
};

namespace {

using Piece = detail::FieldPiece;

// The base direction of the whole text, as one block of it would take it from its first strong
// character; auto when it has none.
Qt::LayoutDirection directionOf(const std::vector<Piece>& pieces) {
    for (const Piece& piece : pieces) {
        if (piece.object) continue;
        for (const QChar c : piece.text) {
            switch (c.direction()) {
                case QChar::DirL: return Qt::LeftToRight;
                case QChar::DirR:
                case QChar::DirAL: return Qt::RightToLeft;
                default: break;
            }
        }
    }
    return Qt::LayoutDirectionAuto;
}

}  // namespace

namespace detail {

/// The inline objects of one document, painted through the text layout's object handler.
class FieldObjects : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    std::vector<std::shared_ptr<const InlineObject>> objects;

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const InlineObject* object = at(format);
        return object ? object->size : QSizeF(0, 0);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        const InlineObject* object = at(format);
        if (object && object->paint) object->paint(*painter, rect);
    }

private:
    const InlineObject* at(const QTextFormat& format) const {
        const int index = format.intProperty(kObjectIndex);
        return index >= 0 && static_cast<std::size_t>(index) < objects.size() ? objects[static_cast<std::size_t>(index)].get()
                                                                               : nullptr;
    }
};

}  // namespace detail

struct FieldText::Content {
    /// Shared with whoever made the spans: they are never changed once set.
    std::shared_ptr<const std::vector<FieldSpan>> spans;
    std::u16string plain;
    bool isPlain = false;
    QTextCharFormat base;
};

namespace {

// The held documents of this thread's fields, most recently used first.
// Never destroyed: a field may outlive the thread's other objects.
std::list<const FieldText*>& heldList() {
    static thread_local auto* held = new std::list<const FieldText*>;
    return *held;
}

thread_local std::uint64_t tPaints = 0;

// Documents let go of, emptied, for the next fields that need one: a long list laid out makes
// and lets go of a document a field, and emptying one costs less than making one with its layout.
struct SpareDocument {
    std::unique_ptr<QTextDocument> document;
    std::unique_ptr<detail::FieldObjects> objects;
};
constexpr std::size_t kSpareDocuments = 8;

// Never destroyed, as the held list.
std::vector<SpareDocument>& spareList() {
    static thread_local auto* spare = new std::vector<SpareDocument>;
    return *spare;
}

// Empties a document for the next field: removing its text costs less than `clear`, which makes
// the document's frame, first block and formats again. The formats stay; once they are many, the
// document is cleared.
void emptyForReuse(QTextDocument& document) {
    if (document.allFormats().size() > static_cast<qsizetype>(FieldText::kSpareFormats)) {
        document.clear();
        return;
    }
    // In one edit block the cursor skips placing itself on the laid-out lines at each move.
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

}  // namespace

FieldText::FieldText() : _content(std::make_unique<Content>()) {}

std::size_t FieldText::heldDocuments() { return heldList().size(); }

std::size_t FieldText::spareDocuments() { return spareList().size(); }

std::uint64_t FieldText::paints() { return tPaints; }

void FieldText::releaseUnpaintedSince(std::uint64_t since) {
    auto& held = heldList();
    for (auto at = held.begin(); at != held.end();) {
        const FieldText* text = *at++;
        if (text->_painted <= since) text->release();
    }
}

FieldText::~FieldText() { release(); }

namespace {

bool linesAlone(const QTextDocument& document) { return qobject_cast<detail::FieldLines*>(document.documentLayout()) != nullptr; }

}  // namespace

bool FieldText::stacked() const {
    if (_stacked) return *_stacked;
    const Content& c = *_content;
    std::size_t lines = 1;
    const auto count = [&](std::u16string_view text) {
        for (const char16_t unit : text) lines += unit == u'\n' ? 1 : 0;
    };
    if (c.isPlain) {
        count(c.plain);
    } else if (c.spans) {
        for (const FieldSpan& span : *c.spans) {
            if (span.object) continue;
            count(span.text);
            if (lines >= kStackedLines) break;
        }
    }
    return lines >= kStackedLines;
}

void FieldText::release() const {
    _inPlace = false;
    if (_holding) {
        heldList().erase(_held);
        _holding = false;
    }
    // The spare documents are laid out as one: a content of many lines gets a document of its own.
    if (_document && !linesAlone(*_document) && spareList().size() < kSpareDocuments) {
        emptyForReuse(*_document);
        spareList().push_back({std::move(_document), std::move(_objects)});
    }
    _document.reset();
    _objects.reset();
}

QTextDocument& FieldText::document() const {
    auto& held = heldList();
    if (_holding) {
        held.splice(held.begin(), held, _held);
        return *_document;
    }
    // The least recently used documents go first; this one is not among them, nor those painted
    // lately: a layout of many fields off the screen would push out the ones on it.
    while (held.size() >= kHeldDocuments) {
        auto gone = std::prev(held.end());
        while (gone != held.begin() && (*gone)->_painted != 0 && tPaints - (*gone)->_painted < kPaintedLately) --gone;
        (*gone)->release();
    }
    const bool alone = stacked();
    if (auto& spare = spareList(); !alone && !spare.empty()) {
        _document = std::move(spare.back().document);
        _objects = std::move(spare.back().objects);
        spare.pop_back();
    } else {
        _document = std::make_unique<QTextDocument>();
        _objects = std::make_unique<detail::FieldObjects>();
        _document->setDocumentMargin(0);
        _document->setUndoRedoEnabled(false);
        if (alone) _document->setDocumentLayout(new detail::FieldLines(_document.get()));
        _document->documentLayout()->registerHandler(kFieldObject, _objects.get());
    }
    held.push_front(this);
    _held = held.begin();
    _holding = true;
    fill();
    return *_document;
}

void FieldText::changed() {
    _natural.reset();
    _heights.clear();
    _size.reset();
    _text.reset();
    _length.reset();
    _overhang.reset();
    _width = -1;
}

namespace {

std::vector<Piece> piecesOf(const FieldText::Content& c);

}  // namespace

QTextBlockFormat FieldText::blockFormat(Qt::LayoutDirection direction) const {
    QTextBlockFormat block;
    if (_lineHeight) block.setLineHeight(*_lineHeight, QTextBlockFormat::FixedHeight);
    // Every line takes the direction the whole text would give one block of it.
    if (direction != Qt::LayoutDirectionAuto) block.setLayoutDirection(direction);
    return block;
}

void FieldText::insertPieces(QTextCursor& cursor, const std::vector<Piece>& pieces, std::size_t from, std::size_t to,
                             const QTextBlockFormat& block) const {
    const QTextCharFormat& base = _content->base;
    for (std::size_t k = from; k < to; ++k) {
        const Piece& piece = pieces[k];
        if (piece.object) {
            QTextCharFormat format = *piece.format;
            format.setObjectType(kFieldObject);
            format.setProperty(kObjectIndex, static_cast<int>(_objects->objects.size()));
            _objects->objects.push_back(*piece.object);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
            continue;
        }
        // Each line break starts a block of its own: an edit lays out only the lines it touched.
        qsizetype start = 0;
        for (qsizetype i = 0; i <= piece.text.size(); ++i) {
            if (i < piece.text.size() && piece.text[i] != QChar(QChar::LineSeparator)) continue;
            if (i > start) cursor.insertText(piece.text.mid(start, i - start), *piece.format);
            if (i < piece.text.size()) cursor.insertBlock(block, base);
            start = i + 1;
        }
    }
}

void FieldText::fill() const {
    const Content& c = *_content;
    _objects->objects.clear();
    _document->setDefaultFont(c.base.font());
    // Laid out at the width of the last layout, as the content was when it was set.
    _document->setTextWidth(_width);
    // The glyphs stay with the laid-out lines: each paint would shape the text again.
    _document->firstBlock().layout()->setCacheEnabled(true);
    QTextCursor cursor(_document.get());
    // One edit for the formats and the text: the text is laid out once, when it ends.
    cursor.beginEditBlock();
    const std::vector<Piece> pieces = piecesOf(c);
    _direction = directionOf(pieces);
    const QTextBlockFormat block = blockFormat(_direction);
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(c.base);
    cursor.movePosition(QTextCursor::End);
    insertPieces(cursor, pieces, 0, pieces.size(), block);
    cursor.endEditBlock();
    for (QTextBlock b = _document->begin(); b.isValid(); b = b.next()) b.layout()->setCacheEnabled(true);
}

namespace {

std::vector<Piece> piecesOf(const FieldText::Content& c, std::size_t from, std::size_t to);

std::vector<Piece> piecesOf(const FieldText::Content& c) { return piecesOf(c, 0, c.isPlain ? 0 : c.spans->size()); }

// The pieces of spans [from, to); a plain content's one piece.
std::vector<Piece> piecesOf(const FieldText::Content& c, std::size_t from, std::size_t to) {
    std::vector<Piece> pieces;
    if (c.isPlain) {
        if (!c.plain.empty()) pieces.push_back({qtOf(c.plain), &c.base, nullptr});
        return pieces;
    }
    pieces.reserve(to - from);
    for (std::size_t k = from; k < to; ++k) {
        const FieldSpan& span = (*c.spans)[k];
        if (span.object) {
            pieces.push_back({QString(QChar::ObjectReplacementCharacter), &span.format, &span.object});
        } else if (!span.text.empty()) {
            pieces.push_back({qtOf(span.text), &span.format, nullptr});
        }
    }
    return pieces;
}

// How many units at the start (or, with `back`, at the end) two contents hold alike: the same
// units in the same formats, the same inline objects. At most `most`.
std::size_t alike(const std::vector<Piece>& a, const std::vector<Piece>& b, bool back, std::size_t most) {
    std::size_t same = 0;
    std::size_t i = 0, j = 0;  // pieces from the chosen end
    qsizetype x = 0, y = 0;    // units into them
    while (i < a.size() && j < b.size() && same < most) {
        const Piece& p = a[back ? a.size() - 1 - i : i];
        const Piece& q = b[back ? b.size() - 1 - j : j];
        if (x == p.text.size()) {
            ++i;
            x = 0;
            continue;
        }
        if (y == q.text.size()) {
            ++j;
            y = 0;
            continue;
        }
        if (p.object || q.object) {
            if (!p.object || !q.object || p.object->get() != q.object->get() || !(*p.format == *q.format)) return same;
            ++same;
            ++x;
            ++y;
            continue;
        }
        if (p.format != q.format && !(*p.format == *q.format)) return same;
        const qsizetype n = std::min(p.text.size() - x, q.text.size() - y);
        for (qsizetype k = 0; k < n && same < most; ++k) {
            const QChar u = back ? p.text[p.text.size() - 1 - x] : p.text[x];
            const QChar v = back ? q.text[q.text.size() - 1 - y] : q.text[y];
            if (u != v) return same;
            ++same;
            ++x;
            ++y;
        }
    }
    return same;
}

// Spans that the document holds alike: the same units in the same format, or the same inline
// object in the same format.
bool sameSpan(const FieldSpan& a, const FieldSpan& b) {
    if (a.object || b.object) return a.object == b.object && a.format == b.format;
    return a.text == b.text && (a.text.empty() || a.format == b.format);
}

// The units a span takes in the document.
std::size_t unitsOf(const FieldSpan& span) { return span.object ? 1 : span.text.size(); }

// `directionOf` the spans' pieces, read from the spans: the characters the document holds in
// another form are of no strong direction in either.
Qt::LayoutDirection directionOfSpans(const std::vector<FieldSpan>& spans) {
    for (const FieldSpan& span : spans) {
        if (span.object) continue;
        for (const char16_t unit : span.text) {
            // The frame marks are held as U+FFFD, of no direction.
            if (unit == 0xFDD0 || unit == 0xFDD1) continue;
            switch (QChar(unit).direction()) {
                case QChar::DirL: return Qt::LeftToRight;
                case QChar::DirR:
                case QChar::DirAL: return Qt::RightToLeft;
                default: break;
            }
        }
    }
    return Qt::LayoutDirectionAuto;
}

// The pieces of `pieces` that hold units [from, to), cut to them.
std::vector<Piece> cut(const std::vector<Piece>& pieces, std::size_t from, std::size_t to) {
    std::vector<Piece> out;
    std::size_t at = 0;
    for (const Piece& piece : pieces) {
        const std::size_t n = static_cast<std::size_t>(piece.text.size());
        const std::size_t lo = std::max(at, from), hi = std::min(at + n, to);
        if (lo < hi) {
            Piece part = piece;
            if (lo != at || hi != at + n) part.text = piece.text.mid(static_cast<qsizetype>(lo - at), static_cast<qsizetype>(hi - lo));
            out.push_back(std::move(part));
        }
        at += n;
        if (at >= to) break;
    }
    return out;
}

}  // namespace

bool FieldText::editInPlace(const Content& was) {
    if (!_holding || !_document || was.base != _content->base || _lineHeight != _keptLineHeight) return false;
    const Content& now = *_content;
    // Whole spans alike at both ends are not looked into: the pieces are made of those between.
    std::size_t first = 0;
    std::size_t back = 0;
    std::size_t skipped = 0;  // units of the first ones
    const bool spans = !was.isPlain && !now.isPlain;
    if (spans) {
        const std::vector<FieldSpan>& a = *was.spans;
        const std::vector<FieldSpan>& b = *now.spans;
        while (first < a.size() && first < b.size() && sameSpan(a[first], b[first])) skipped += unitsOf(a[first++]);
        while (back + first < a.size() && back + first < b.size() && sameSpan(a[a.size() - 1 - back], b[b.size() - 1 - back])) {
            ++back;
        }
    }
    const auto end = [&](const Content& c) { return c.isPlain ? 0 : c.spans->size() - back; };
    const std::vector<Piece> before = piecesOf(was, first, end(was));
    const std::vector<Piece> after = piecesOf(now, first, end(now));
    // A text whose direction changes draws every line otherwise.
    if ((spans ? directionOfSpans(*now.spans) : directionOf(after)) != _direction) return false;
    std::size_t n = 0, m = 0;
    for (const Piece& p : before) n += static_cast<std::size_t>(p.text.size());
    for (const Piece& p : after) m += static_cast<std::size_t>(p.text.size());
    const std::size_t head = alike(before, after, false, std::min(n, m));
    const std::size_t tail = alike(before, after, true, std::min(n, m) - head);
    const std::vector<Piece> gone = cut(before, head, n - tail);
    const std::vector<Piece> come = cut(after, head, m - tail);
    // Inline objects are numbered in their content's order: a change among them fills anew.
    for (const auto* side : {&gone, &come}) {
        for (const Piece& piece : *side) {
            if (piece.object) return false;
        }
    }
    auto* lines = qobject_cast<detail::FieldLines*>(_document->documentLayout());
    if (lines) lines->beginEdits();
    QTextCursor cursor(_document.get());
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(skipped + head));
    // A key that only inserts has nothing to remove.
    if (n - tail > head) {
        cursor.setPosition(static_cast<int>(skipped + n - tail), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    insertPieces(cursor, come, 0, come.size(), blockFormat(_direction));
    cursor.endEditBlock();
    // The blocks the edit made keep their glyphs as the others do.
    QTextBlock last = _document->findBlock(static_cast<int>(skipped + m - tail));
    for (QTextBlock b = _document->findBlock(static_cast<int>(skipped + head)); b.isValid(); b = b.next()) {
        b.layout()->setCacheEnabled(true);
        if (b == last) break;
    }
    _inPlace = true;
    return true;
}

std::optional<std::pair<double, double>> FieldText::changedRows() const {
    if (!_inPlace || !_document) return std::nullopt;
    const auto* lines = qobject_cast<const detail::FieldLines*>(_document->documentLayout());
    return lines ? lines->changedRows() : std::nullopt;
}

void FieldText::setSpans(const std::vector<FieldSpan>& spans, const QTextCharFormat& base,
                         std::optional<double> lineHeight) {
    setSpans(std::make_shared<const std::vector<FieldSpan>>(spans), base, lineHeight);
}

void FieldText::setSpans(std::shared_ptr<const std::vector<FieldSpan>> spans, const QTextCharFormat& base,
                         std::optional<double> lineHeight) {
    _inPlace = false;
    if (!spans) spans = std::make_shared<const std::vector<FieldSpan>>();
    Content was = std::move(*_content);
    changed();
    _lineHeight = lineHeight;
    _content->spans = std::move(spans);
    _content->plain.clear();
    _content->isPlain = false;
    _content->base = base;
    if (!editInPlace(was)) release();
    _keptLineHeight = _lineHeight;
}

void FieldText::setPlain(std::u16string_view text, const QTextCharFormat& base, std::optional<double> lineHeight) {
    _inPlace = false;
    Content was = std::move(*_content);
    changed();
    _lineHeight = lineHeight;
    _content->spans.reset();
    _content->plain = std::u16string(text);
    _content->isPlain = true;
    _content->base = base;
    if (!editInPlace(was)) release();
    _keptLineHeight = _lineHeight;
}

QString FieldText::plain() const {
    const std::u16string& flat = text();
    return QString(reinterpret_cast<const QChar*>(flat.data()), static_cast<qsizetype>(flat.size()));
}

const std::u16string& FieldText::text() const {
    if (!_text) {
        // The content's own text: the document holds some characters in another form.
        const Content& c = *_content;
        std::u16string flat;
        if (c.isPlain) {
            flat = c.plain;
        } else if (c.spans) {
            std::size_t n = 0;
            for (const FieldSpan& span : *c.spans) n += span.object ? 1 : span.text.size();
            flat.reserve(n);
            for (const FieldSpan& span : *c.spans) {
                if (span.object) flat += u'\uFFFC';
                else flat += span.text;
            }
        }
        _text = std::move(flat);
    }
    return *_text;
}

std::size_t FieldText::length() const {
    if (_text) return _text->size();
    // Counted from the content: the caret's place after each key needs no joined text.
    if (!_length) {
        const Content& c = *_content;
        std::size_t n = c.isPlain ? c.plain.size() : 0;
        if (!c.isPlain && c.spans) {
            for (const FieldSpan& span : *c.spans) n += span.object ? 1 : span.text.size();
        }
        _length = n;
    }
    return *_length;
}

void FieldText::layout(double width) {
    const double w = std::isfinite(width) && width >= 0 ? width : -1;
    if (w == _width && _size) return;
    _width = w;
    QTextDocument& document = this->document();
    // New content is laid out at the document's width as it is set: the same width lays it
    // out again for nothing.
    if (w != document.textWidth() || document.documentLayout()->documentSize().height() <= 0) document.setTextWidth(w);
    _size = document.documentLayout()->documentSize();
}

QSizeF FieldText::size() const {
    QSizeF size = _size ? *_size : document().documentLayout()->documentSize();
    if (_width >= 0) size.setWidth(_width);
    return size;
}

double FieldText::naturalWidth() const {
    // Each measure lays the document out again: measured once for each content.
    if (_natural) return *_natural;
    QTextDocument& document = this->document();
    const double before = document.textWidth();
    document.setTextWidth(-1);
    const auto* lines = qobject_cast<const detail::FieldLines*>(document.documentLayout());
    _natural = lines ? lines->idealWidth() : document.idealWidth();
    document.setTextWidth(before);
    return *_natural;
}

double FieldText::heightAt(double width) const {
    const double w = std::isfinite(width) && width >= 0 ? width : -1;
    if (const auto at = _heights.find(w); at != _heights.end()) return at->second;
    double height = 0;
    if (_width == w && _size) {
        height = _size->height();
    } else {
        QTextDocument& document = this->document();
        const double before = document.textWidth();
        if (w == before && _width == w) {
            height = document.documentLayout()->documentSize().height();
        } else {
            document.setTextWidth(w);
            height = document.documentLayout()->documentSize().height();
            document.setTextWidth(before);
        }
    }
    // A few widths are asked for in one layout pass; the map stays small.
    if (_heights.size() > 8) _heights.clear();
    _heights[w] = height;
    return height;
}

QRectF FieldText::caretRect(std::size_t offset) const {
    const int place = static_cast<int>(std::min(offset, length()));
    QTextBlock block = document().findBlock(place);
    if (!block.isValid()) block = document().lastBlock();
    const QTextLayout* layout = block.layout();
    const int at = place - block.position();
    const QPointF origin = document().documentLayout()->blockBoundingRect(block).topLeft();
    QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid()) {
        if (layout->lineCount() == 0) return QRectF(origin, QSizeF(1, lineHeight()));
        line = layout->lineAt(layout->lineCount() - 1);
    }
    const double x = line.cursorToX(at);
    const double height = _lineHeight.value_or(line.height());
    return QRectF(origin.x() + line.x() + x, origin.y() + line.y(), 1, height);
}

double FieldText::lineHeight() const {
    if (_lineHeight) return *_lineHeight;
    const QTextLayout* layout = document().firstBlock().layout();
    if (layout && layout->lineCount() > 0) return layout->lineAt(0).height();
    return QFontMetricsF(document().defaultFont()).height();
}

double FieldText::overhang() const {
    if (!_lineHeight) return 0;
    if (_overhang) return *_overhang;
    // The tallest glyphs and objects of the content, wherever the line puts them in its height.
    const Content& c = *_content;
    double tallest = QFontMetricsF(c.base.font()).height();
    if (!c.isPlain && c.spans) {
        // A format without a size or family of its own shows the base font's glyphs.
        static constexpr int kSized[] = {QTextFormat::FontPixelSize, QTextFormat::FontPointSize,
                                         QTextFormat::FontSizeAdjustment, QTextFormat::FontFamily,
                                         QTextFormat::FontFamilies, QTextFormat::TextVerticalAlignment};
        const QTextCharFormat* measured = nullptr;
        for (const FieldSpan& span : *c.spans) {
            if (span.object) tallest = std::max(tallest, span.object->size.height());
            if (measured && span.format == *measured) continue;
            if (std::none_of(std::begin(kSized), std::end(kSized), [&](int p) { return span.format.hasProperty(p); })) continue;
            measured = &span.format;
            const double height = QFontMetricsF(span.format.font()).height();
            // A raised or lowered run moves its glyphs by less than their height.
            const bool shifted = span.format.verticalAlignment() != QTextCharFormat::AlignNormal;
            tallest = std::max(tallest, shifted ? 2 * height : height);
        }
    }
    _overhang = std::max(0.0, std::ceil(tallest - *_lineHeight));
    return *_overhang;
}

std::size_t FieldText::positionAt(QPointF point) const {
    const int at = document().documentLayout()->hitTest(point, Qt::FuzzyHit);
    const auto position = static_cast<std::size_t>(std::clamp(at, 0, static_cast<int>(length())));
    // Never inside a cluster, wherever the layout's own finder puts it.
    return velto::isGraphemeBoundary(text(), position) ? position : velto::previousGraphemeBoundary(text(), position);
}

std::pair<std::size_t, std::size_t> FieldText::wordAt(std::size_t offset) const {
    const QString text = plain();
    const auto n = static_cast<qsizetype>(text.size());
    const qsizetype at = std::min(static_cast<qsizetype>(offset), n);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // The word that holds the offset, else the one that ends at it.
    finder.setPosition(at);
    qsizetype start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? at
                          : finder.toPreviousBoundary();
    if (start < 0) start = 0;
    finder.setPosition(start);
    qsizetype end = finder.toNextBoundary();
    if (end < 0) end = n;
    if (start == at && at > 0 && (at == n || text.at(at).isSpace())) {
        finder.setPosition(at);
        const qsizetype before = finder.toPreviousBoundary();
        if (before >= 0) {
            start = before;
            end = at;
        }
    }
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

std::size_t FieldText::lineEdge(std::size_t offset, bool end) const {
    const int place = static_cast<int>(std::min(offset, length()));
    const QTextBlock block = document().findBlock(place);
    if (!block.isValid()) return end ? length() : 0;
    const QTextLayout* layout = block.layout();
    const int first = block.position();
    const QTextLine line = layout->lineForTextPosition(place - first);
    if (!line.isValid()) return end ? length() : 0;
    if (!end) return static_cast<std::size_t>(first + line.textStart());
    std::size_t edge = static_cast<std::size_t>(first + line.textStart() + line.textLength());
    // A line wrapped at a space puts the caret before it; a line break ends its block.
    const QString text = plain();
    if (edge > static_cast<std::size_t>(first + line.textStart()) && line.lineNumber() + 1 < layout->lineCount()) {
        const QChar last = text.at(static_cast<qsizetype>(edge - 1));
        if (last == u'\n' || last.isSpace()) --edge;
    }
    return edge;
}

std::optional<std::size_t> FieldText::lineStep(std::size_t offset, int direction) const {
    const int place = static_cast<int>(std::min(offset, length()));
    const QTextBlock block = document().findBlock(place);
    if (!block.isValid()) return std::nullopt;
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout->lineForTextPosition(place - block.position());
    if (!line.isValid()) return std::nullopt;
    const double x = line.cursorToX(place - block.position());
    const int target = line.lineNumber() + direction;
    // Past the block's lines, the nearest line of the block above or below.
    QTextBlock other = block;
    QTextLine next;
    if (target >= 0 && target < layout->lineCount()) {
        next = layout->lineAt(target);
    } else {
        other = direction < 0 ? block.previous() : block.next();
        if (!other.isValid() || other.layout()->lineCount() == 0) return std::nullopt;
        next = other.layout()->lineAt(direction < 0 ? other.layout()->lineCount() - 1 : 0);
    }
    return static_cast<std::size_t>(other.position() + next.xToCursor(x));
}

std::size_t FieldText::clusterEdge(std::size_t offset, bool forward) const {
    if (velto::isGraphemeBoundary(text(), offset)) return offset;
    return graphemeStep(offset, forward);
}

std::size_t FieldText::wordStep(std::size_t offset, bool forward) const {
    const QString text = plain();
    const auto n = static_cast<qsizetype>(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(std::min(static_cast<qsizetype>(offset), n));
    while (true) {
        const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
        if (next < 0) return forward ? static_cast<std::size_t>(n) : 0;
        // Stop at word starts (backward) and word ends (forward), skipping spaces and punctuation.
        const auto reasons = finder.boundaryReasons();
        if (forward ? (reasons & QTextBoundaryFinder::EndOfItem) : (reasons & QTextBoundaryFinder::StartOfItem)) {
            // A word may end inside a cluster (after a Prepend character): the stop is the cluster's edge.
            return clusterEdge(static_cast<std::size_t>(next), forward);
        }
        if (next == 0 || next == n) return static_cast<std::size_t>(next);
    }
}

std::size_t FieldText::graphemeStep(std::size_t offset, bool forward) const {
    return forward ? velto::nextGraphemeBoundary(text(), offset) : velto::previousGraphemeBoundary(text(), offset);
}

void FieldText::paint(QPainter& painter, QPointF origin, const FieldMarks& marks) const {
    _painted = ++tPaints;
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    const auto range = [&](std::pair<std::size_t, std::size_t> r, const QTextCharFormat& format) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(&document());
        const auto most = static_cast<int>(length());
        selection.cursor.setPosition(std::min(static_cast<int>(std::min(r.first, r.second)), most));
        selection.cursor.setPosition(std::min(static_cast<int>(std::max(r.first, r.second)), most),
                                     QTextCursor::KeepAnchor);
        selection.format = format;
        context.selections.append(selection);
    };
    if (marks.selection && marks.selection->first != marks.selection->second) {
        QTextCharFormat format;
        format.setBackground(marks.selectionColour);
        range(*marks.selection, format);
    }
    if (marks.composing && marks.composing->first != marks.composing->second) {
        QTextCharFormat format;
        format.setFontUnderline(true);
        range(*marks.composing, format);
    }
    painter.save();
    painter.translate(origin);
    // Only the lines near what the painter can reach are drawn: a long field's lines far outside
    // it paint nothing.
    QRectF reach;
    if (painter.hasClipping()) {
        reach = painter.clipBoundingRect();
    } else if (const QPaintDevice* device = painter.device()) {
        reach = painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height()));
    }
    if (!reach.isEmpty()) {
        const double margin = 2 * lineHeight() + overhang();
        context.clip = reach.adjusted(-margin, -margin, margin, margin);
    }
    document().documentLayout()->draw(&painter, context);
    if (marks.caret) painter.fillRect(caretRect(*marks.caret), marks.caretColour);
    painter.restore();
}

}  // namespace present

#include "view_field_text.moc"
