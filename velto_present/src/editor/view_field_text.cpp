#include "velto_present/editor/field_text.hpp"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QObject>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextObjectInterface>

namespace present {
namespace {

constexpr int kFieldObject = QTextFormat::UserObject + 41;
constexpr int kObjectIndex = QTextFormat::UserProperty + 41;

QString qtOf(std::u16string_view text) {
    QString out(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    out.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
    return out;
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

FieldText::FieldText() : _document(std::make_unique<QTextDocument>()), _objects(std::make_unique<detail::FieldObjects>()) {
    _document->setDocumentMargin(0);
    _document->setUndoRedoEnabled(false);
    _document->documentLayout()->registerHandler(kFieldObject, _objects.get());
}

FieldText::~FieldText() = default;

void FieldText::begin(const QTextCharFormat& base, std::optional<double> lineHeight, QTextCursor& cursor) {
    _lineHeight = lineHeight;
    _natural.reset();
    _heights.clear();
    _objects->objects.clear();
    _document->clear();
    _document->setDefaultFont(base.font());
    cursor = QTextCursor(_document.get());
    // One edit for the formats and the text: the text is laid out once, when it ends.
    cursor.beginEditBlock();
    QTextBlockFormat block;
    if (lineHeight) block.setLineHeight(*lineHeight, QTextBlockFormat::FixedHeight);
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(base);
    _width = -1;
}

void FieldText::setSpans(const std::vector<FieldSpan>& spans, const QTextCharFormat& base,
                         std::optional<double> lineHeight) {
    QTextCursor cursor;
    begin(base, lineHeight, cursor);
    cursor.movePosition(QTextCursor::End);
    for (const FieldSpan& span : spans) {
        if (span.object) {
            QTextCharFormat format = span.format;
            format.setObjectType(kFieldObject);
            format.setProperty(kObjectIndex, static_cast<int>(_objects->objects.size()));
            _objects->objects.push_back(span.object);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
        } else if (!span.text.empty()) {
            cursor.insertText(qtOf(span.text), span.format);
        }
    }
    cursor.endEditBlock();
}

void FieldText::setPlain(std::u16string_view text, const QTextCharFormat& base, std::optional<double> lineHeight) {
    QTextCursor cursor;
    begin(base, lineHeight, cursor);
    cursor.insertText(qtOf(text), base);
    cursor.endEditBlock();
}

QString FieldText::plain() const {
    QString text = _document->firstBlock().text();
    text.replace(QChar(QChar::LineSeparator), QChar(u'\n'));
    return text;
}

std::u16string FieldText::text() const {
    const QString text = plain();
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

std::size_t FieldText::length() const { return static_cast<std::size_t>(_document->firstBlock().length() - 1); }

void FieldText::layout(double width) {
    const double w = std::isfinite(width) && width >= 0 ? width : -1;
    if (w == _width && _document->documentLayout()->documentSize().height() > 0) return;
    _width = w;
    // New content is laid out at the document's width as it is set: the same width lays it
    // out again for nothing.
    if (w == _document->textWidth() && _document->documentLayout()->documentSize().height() > 0) return;
    _document->setTextWidth(w);
}

QSizeF FieldText::size() const {
    QSizeF size = _document->documentLayout()->documentSize();
    if (_width >= 0) size.setWidth(_width);
    return size;
}

double FieldText::naturalWidth() const {
    // Each measure lays the document out again: measured once for each content.
    if (_natural) return *_natural;
    const double before = _document->textWidth();
    _document->setTextWidth(-1);
    _natural = _document->idealWidth();
    _document->setTextWidth(before);
    return *_natural;
}

double FieldText::heightAt(double width) const {
    const double w = std::isfinite(width) && width >= 0 ? width : -1;
    if (const auto at = _heights.find(w); at != _heights.end()) return at->second;
    const double before = _document->textWidth();
    double height = 0;
    if (w == before && _width == w) {
        height = _document->documentLayout()->documentSize().height();
    } else {
        _document->setTextWidth(w);
        height = _document->documentLayout()->documentSize().height();
        _document->setTextWidth(before);
    }
    // A few widths are asked for in one layout pass; the map stays small.
    if (_heights.size() > 8) _heights.clear();
    _heights[w] = height;
    return height;
}

QRectF FieldText::caretRect(std::size_t offset) const {
    const QTextBlock block = _document->firstBlock();
    const QTextLayout* layout = block.layout();
    const int at = static_cast<int>(std::min(offset, length()));
    const QPointF origin = _document->documentLayout()->blockBoundingRect(block).topLeft();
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
    const QTextLayout* layout = _document->firstBlock().layout();
    if (layout && layout->lineCount() > 0) return layout->lineAt(0).height();
    return QFontMetricsF(_document->defaultFont()).height();
}

std::size_t FieldText::positionAt(QPointF point) const {
    const int at = _document->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return static_cast<std::size_t>(std::clamp(at, 0, static_cast<int>(length())));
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
    const QTextLayout* layout = _document->firstBlock().layout();
    const int at = static_cast<int>(std::min(offset, length()));
    const QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid()) return end ? length() : 0;
    if (!end) return static_cast<std::size_t>(line.textStart());
    std::size_t edge = static_cast<std::size_t>(line.textStart() + line.textLength());
    // A line that ends in a break or a wrapping space puts the caret before it.
    const QString text = plain();
    if (edge > static_cast<std::size_t>(line.textStart()) && line.lineNumber() + 1 < layout->lineCount()) {
        const QChar last = text.at(static_cast<qsizetype>(edge - 1));
        if (last == u'\n' || last.isSpace()) --edge;
    }
    return edge;
}

std::optional<std::size_t> FieldText::lineStep(std::size_t offset, int direction) const {
    const QTextLayout* layout = _document->firstBlock().layout();
    const int at = static_cast<int>(std::min(offset, length()));
    const QTextLine line = layout->lineForTextPosition(at);
    if (!line.isValid()) return std::nullopt;
    const int target = line.lineNumber() + direction;
    if (target < 0 || target >= layout->lineCount()) return std::nullopt;
    const double x = line.cursorToX(at);
    return static_cast<std::size_t>(layout->lineAt(target).xToCursor(x));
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
            return static_cast<std::size_t>(next);
        }
        if (next == 0 || next == n) return static_cast<std::size_t>(next);
    }
}

std::size_t FieldText::graphemeStep(std::size_t offset, bool forward) const {
    const QString text = plain();
    const auto n = static_cast<qsizetype>(text.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(std::min(static_cast<qsizetype>(offset), n));
    const qsizetype next = forward ? finder.toNextBoundary() : finder.toPreviousBoundary();
    if (next < 0) return forward ? static_cast<std::size_t>(n) : 0;
    return static_cast<std::size_t>(next);
}

void FieldText::paint(QPainter& painter, QPointF origin, const FieldMarks& marks) const {
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    const auto range = [&](std::pair<std::size_t, std::size_t> r, const QTextCharFormat& format) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(_document.get());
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
    _document->documentLayout()->draw(&painter, context);
    if (marks.caret) painter.fillRect(caretRect(*marks.caret), marks.caretColour);
    painter.restore();
}

}  // namespace present

#include "view_field_text.moc"
