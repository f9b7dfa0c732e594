// Where the caret and the gap caret stand, scrolling them into view, and the painting of the
// editor body.

#include "velto_present/editor/editor_view.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "document_editor_release.hpp"
#include "view_blocks.hpp"
#include "view_field.hpp"
#include "view_common.hpp"

namespace present {
namespace {

using detail::qt;

}  // namespace

// Works out where the caret stands, the gap caret taking precedence over a field's, and scrolls
// there once for each place and document generation. The key built along the way is what tells one
// place from the next.
void DocumentEditorView::revealCaret() {
    std::optional<QRectF> rect;
    std::string key;
    if (const auto& gap = _state->gap()) {
        rect = _gapRect;
        key = "gap ";
        key.append(addressOfPath(gap->list)).append(" ").append(std::to_string(gap->index)).append(gap->after ? " after" : "");
    } else if (EditorField* field = _state->fieldById(_current); field && fieldHasFocus(*field)) {
        if (const auto& selection = field->controller.value().selection) {
            rect = caretRect(*field, selection->second);
            key = field->id;
            key.append(" ").append(std::to_string(selection->second));
        }
    }
    // A gap whose rectangle is not placed yet ends here with `_revealed` untouched, so a later
    // call can still scroll to it.
    if (!rect) return;
    key.append(" ").append(std::to_string(_state->generation()));
    // Without this a view scrolled away by hand would be pulled back to an unmoved caret at each
    // call.
    if (key == _revealed) return;
    _revealed = key;
    bringIntoView(*rect);
}

// Scrolls as little as shows the rectangle, or, with an alignment, puts its top at that fraction
// of the view: 0 is the upper edge, 0.5 the middle. With 400 visible from 100, a rectangle ending
// at 560 gives 560 - 400 = 160. A scroll under way counts as finished, so a second call builds on
// where the view is going, not on a position in passing.
void DocumentEditorView::bringIntoView(const QRectF& rect, std::optional<double> alignment) {
    QScrollBar* bar = _bodyScroll->verticalScrollBar();
    const double visible = _bodyScroll->viewport()->height();
    const bool running = _scroll->state() == QAbstractAnimation::Running;
    const int from = running ? _scroll->endValue().toInt() : bar->value();
    double target = from;
    if (alignment) {
        target = rect.top() - *alignment * visible;
    } else if (rect.top() < from) {
        target = rect.top();
    } else if (rect.bottom() > from + visible) {
        target = rect.bottom() - visible;
    }
    // The body's height is known before the scroll area has taken it in.
    const double most = std::max<double>(0, std::max(_body->minimumHeight(), _body->height()) - visible);
    const int to = static_cast<int>(std::lround(std::clamp(target, 0.0, most)));
    // A running scroll that already ends at the right place goes on undisturbed.
    if (to == from) return;
    _scroll->stop();
    _scroll->setStartValue(bar->value());
    _scroll->setEndValue(to);
    _scroll->start();
}

QAbstractAnimation* DocumentEditorView::scrollAnimation() const { return _scroll; }

// Empty unless a scroll is running, since the animation keeps its last end value after it stops.
// `holdViewOverGuesses` reads this to move a running scroll's ends along with the blocks above.
std::optional<int> DocumentEditorView::scrollTarget() const {
    if (_scroll->state() != QAbstractAnimation::Running) return std::nullopt;
    return _scroll->endValue().toInt();
}

std::vector<std::pair<EditorField*, QRectF>> DocumentEditorView::laidOut() const {
    std::vector<std::pair<EditorField*, QRectF>> out;
    for (const auto& field : _state->fields()) {
        if (!_built.count(field->id) || field->model.missing) continue;
        const auto at = _views.find(field->id);
        if (at == _views.end() || !at->second->rect() || at->second->rect()->isEmpty()) continue;
        out.emplace_back(field.get(), *at->second->rect());
    }
    return out;
}

// The text gives the caret relative to its own corner, so the field's rectangle moves it into
// place. An offset past the model's text stands at its end: 12 in a text of 9 becomes 9.
std::optional<QRectF> DocumentEditorView::caretRect(const EditorField& field, std::size_t offset) const {
    const auto at = _views.find(field.id);
    if (at == _views.end() || !at->second->rect()) return std::nullopt;
    const std::size_t clamped = std::min(offset, field.model.text.size());
    return at->second->text.caretRect(clamped).translated(at->second->rect()->topLeft());
}

std::optional<QRectF> DocumentEditorView::caretRectAt(const std::string& id, std::size_t offset) const {
    const EditorField* field = _state->fieldById(id);
    return field ? caretRect(*field, offset) : std::nullopt;
}

// Places the gap caret beside a neighbouring block, from the rectangles of that block's laid-out
// fields. With index 3 and `after`, the neighbour is block 2 and the mark stands at its lower
// right; without `after` it is block 3, at its upper left. If none of them gives a rectangle, the
// last place is kept.
void DocumentEditorView::placeGap() {
    const auto& gap = _state->gap();
    if (!gap || !_root || _root->size().width <= 0) return;
    const std::int64_t neighbour = gap->after ? gap->index - 1 : gap->index;
    Path block = gap->list;
    block.emplace_back(neighbour);
    std::optional<QRectF> rect;
    std::vector<std::pair<EditorField*, QRectF>> under;
    for (const auto& [field, r] : laidOut()) {
        if (!present::under(field->model.path, block)) continue;
        under.emplace_back(field, r);
        // The block's own name field does not widen the rectangle, but stays in `under` and so can
        // still give the line height.
        if (samePath(field->model.path, block) && field->model.key == "name") continue;
        rect = rect ? rect->united(r) : r;
    }
    if (!rect || under.empty()) return;
    // Tops less than half a pixel apart count as one row, ordered from the left. The first or last
    // field then sets the mark's height.
    std::stable_sort(under.begin(), under.end(), [](const auto& a, const auto& b) {
        if (std::abs(a.second.top() - b.second.top()) >= 0.5) return a.second.top() < b.second.top();
        return a.second.left() < b.second.left();
    });
    EditorField* line = gap->after ? under.back().first : under.front().first;
    const auto view = _views.find(line->id);
    const double h = view != _views.end() ? view->second->text.lineHeight() : 20.0;
    // With a line height of 20 and a block ending at 300 across and 100 down, the mark after it
    // starts at 310, 80.
    QPointF at = gap->after ? QPointF(rect->right() + h / 2, rect->bottom() - h) : QPointF(rect->left() - h / 2, rect->top());
    // Keeps the mark, 2 wide, inside the body; the inner maximum keeps the clamp's bounds in order
    // when the body is narrower than that.
    at.setX(std::clamp(at.x(), 0.0, std::max(0.0, _root->size().width - 2)));
    const QRectF next(at, QSizeF(2, h));
    // A frame is asked for only when the mark moved, so placing it again at the same spot costs
    // none.
    if (_gapRect != next) {
        _gapRect = next;
        scheduleFrame();
    }
}

namespace {
constexpr std::size_t kFirstFrameGivesBack = 1u << 20;
}  // namespace

void DocumentEditorView::paintBody(QPainter& painter) {
    if (!_root) return;
    // Only the visible part is painted; fields outside it are skipped.
    if (!painter.hasClipping()) {
        const QRect visible = _body->visibleRegion().boundingRect();
        if (!visible.isEmpty()) painter.setClipRect(visible, Qt::IntersectClip);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The fraction the scroll bar could not take: with 12.4 owed the bar moves 12 and the body is
    // drawn 0.4 higher. The placeholder and the gap caret are drawn under the same shift, or they
    // would part from the text.
    const double shift = paintShift();
    if (shift != 0) {
        painter.save();
        painter.translate(0, shift);
    }
    // Read before the body is painted, so that the release further down can tell the fields this
    // paint drew from the others.
    const std::uint64_t paintsBefore = FieldText::paints();
    _root->paint(painter, {});
    if (_placeholder) {
        painter.setFont(charFormatOf(_placeholderStyle).font());
        painter.setPen(qColourOf(_placeholderStyle.colour.value_or(Colour{})));
        const QFontMetricsF metrics(painter.font());
        painter.drawText(_placeholder->first + QPointF(0, metrics.ascent()), qt(_options.placeholder));
    }
    if (_state->gap() && _gapShown && _gapRect) {
        const ResolvedLook look(_options.scheme, _options.base);
        GapCaretMark{*_gapRect, qColourOf(look.caret)}.paint(painter);
    }
    if (shift != 0) painter.restore();
    detail::framePainted();
    // The values the frame let go of are released once it is painted, in the next turn.
    if (!_released->empty() && !_releasePosted) {
        // Paints that come before the queued release has run do not queue another.
        _releasePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _releasePosted = false;
                _released->clear();
            },
            Qt::QueuedConnection);
    }
    // The first frame of a loaded document reads its format table and builds and lays out every
    // block: what that let go of goes back once released, instead of staying mapped beside the
    // fields.
    if (_giveBack) {
        _giveBack = false;
        QMetaObject::invokeMethod(
            this,
            [this, paintsBefore] {
                // Emptied before memory is given back, so that what these values held can be part
                // of it.
                _released->clear();
                // The layout made documents of fields outside the view; those painted stay.
                FieldText::releaseUnpaintedSince(paintsBefore);
                // Less than a load's threshold: the fields stand beside it from now on.
                DocumentEditorState::giveBackMemory(kFirstFrameGivesBack);
            },
            Qt::QueuedConnection);
    }
}

void DocumentEditorView::enterGap(Path list, std::int64_t index, bool after) { _state->_enterGap(list, index, after); }

// Drops the old rectangle, so that the mark is neither painted nor scrolled to where the last gap
// stood before `placeGap` finds the new place. It starts out visible, with the blink started
// afresh.
void DocumentEditorView::gapEntered() {
    _gapRect.reset();
    _gapShown = true;
    _gapBlink->start();
    _body->setFocus(Qt::OtherFocusReason);
    scheduleFrame();
}

// Only requests the caret and schedules a frame; nothing has moved when this returns. An id that
// names no field of the document is ignored.
void DocumentEditorView::caretTo(const std::string& id, std::size_t offset) {
    std::size_t length = 0;
    if (const EditorField* field = _state->fieldById(id)) {
        length = field->model.text.size();
    } else {
        // A far block's field: read from the document; its block comes near for the caret.
        const std::size_t bar = id.rfind('|');
        if (bar == std::string::npos) return;
        const FieldModel model = FieldModel::of(_state->document(), pathOfAddress(id.substr(0, bar)), id.substr(bar + 1));
        if (model.missing) return;
        length = model.text.size();
    }
    const std::size_t at = std::min(offset, length);
    _state->requestCaret({at, at, id});
    scheduleFrame();
}

}  // namespace present
