#pragma once

// What the editor view keeps of one field across frames, beside the state's field.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QRectF>
#include <QTextCharFormat>
#include <QWidget>

class QKeyEvent;

#include "velto_present/document/format.hpp"
#include "velto_present/editor/caret_moves.hpp"
#include "velto_present/editor/key_edits.hpp"
#include "velto_present/editor/field_box.hpp"
#include "velto_present/editor/field_text.hpp"

namespace present {

class DocumentEditorView;

/// A text style as a character format (family, size, weight, slant, colours, decorations).
QTextCharFormat charFormatOf(const TextStyle& style);
/// One record of each style in use, shared by equal styles.
std::shared_ptr<const TextStyle> sharedStyleOf(const TextStyle& style);
QColor qColourOf(const Colour& colour);

namespace detail {

struct ViewField {
    FieldText text;
    FieldMarks marks;
    /// The box of the last frame that built the field.
    FieldBox* box = nullptr;
    /// Shared with the fields of equal style; none before the field is first built.
    std::shared_ptr<const TextStyle> style;
    /// Shared with the field's text, which shows them.
    std::shared_ptr<const std::vector<FieldSpan>> spans;
    /// The runs the spans were made from (their texts joined are the text they were made from).
    std::vector<Value> shownRuns;
    /// What the spans read of the format, as the key of their block.
    std::uint64_t formatKey = 0;
    /// The field's generation when its runs were last found as drawn.
    std::optional<std::int64_t> runsGeneration;
    /// Whether the text document shows the current spans (or plain text), and which text.
    bool drawn = false;
    /// The plain text shown; empty while the spans are shown.
    std::u16string shownText;
    bool shownSpans = false;
    /// Whether the last build set the text anew by an edit of the held document, with no range
    /// marked before or after it; then `caretBefore` is where the caret was drawn before, if it was.
    bool editedInPlace = false;
    std::optional<QRectF> caretBefore;

    /// The field's rectangle in the body's coordinates, as the last frame laid it out; none
    /// when that frame did not build it. Read from its box, so that a frame that keeps most
    /// blocks need not place every field again.
    std::optional<QRectF> rect() const {
        if (!box) return std::nullopt;
        const Offset at = originOf(*box);
        return QRectF(at.x, at.y, box->size().width, box->size().height);
    }

    const TextStyle& styleOf() const {
        static const TextStyle none;
        return style ? *style : none;
    }
    /// Whether the spans' texts joined are the text.
    bool spansShow(std::u16string_view text) const {
        std::size_t at = 0;
        if (spans) {
            for (const FieldSpan& span : *spans) {
                if (span.text.size() > text.size() - at || !sameUnits(text.substr(at, span.text.size()), span.text)) return false;
                at += span.text.size();
            }
        }
        return at == text.size();
    }
    /// `spareKeyOf` the spans' texts joined, read from the spans.
    std::size_t spansKey() const;
    /// Whether the text is what the field shows now.
    bool shows(std::u16string_view text) const { return shownSpans ? spansShow(text) : shownText == text; }
};

/// A text's key among the spare views: its length and a few units at each end, read without
/// joining a long field's spans. Texts of one key are told apart by `ViewField::spansShow`.
std::size_t spareKeyOf(std::u16string_view text);

/// The fields' laid-out text as the state's key moves read it, in the body's coordinates.
class ViewGeometry : public EditorGeometry {
public:
    explicit ViewGeometry(const DocumentEditorView& view) : _view(&view) {}
    std::optional<EditorRect> boxOf(const std::string& field) const override;
    EditorRect caretAt(const std::string& field, std::size_t offset) const override;
    double lineHeight(const std::string& field) const override;
    std::size_t positionAt(const std::string& field, EditorPoint global) const override;

private:
    const DocumentEditorView* _view;
};

/// The key as the key map reads it, with the event's own modifiers.
KeyEvent keyEventOf(const QKeyEvent& event);

/// The body: holds the keyboard focus and the input method, and hands every event to the view.
class EditorBody : public QWidget {
public:
    explicit EditorBody(DocumentEditorView& view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    DocumentEditorView* _view;
};

}  // namespace detail
}  // namespace present
