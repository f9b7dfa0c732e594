/*
 * Shows two drag handles at the ends of a selection and turns mouse and touch input on them into
 * drag calls on handles_. After a frame, placeHandles gets the spots from handles_, creates or
 * reuses the overlay as a child of the view's window, and arrange fits that overlay to the
 * laid-out column. Pointer positions go through bodyPoint first, so a drag is reported in body
 * coordinates. Selection and menu changes return to the view through the callbacks set in the
 * constructor. The overlay also watches the body and calls arrange when it moves or resizes.
 */
#include "view_handles.hpp"

#include <cmath>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollArea>
#include <QTouchEvent>

#include "background_taps.hpp"
#include "velto_present/editor/editor_view.hpp"
#include "view_field.hpp"

namespace present::detail {

namespace {

/// One handle: drawn as a drop whose pointed corner touches the caret, dragged from pointer down.
class HandleWidget : public QWidget {
public:
    HandleWidget(QWidget* parent, ViewHandles& owner, bool start, QColor colour)
        : QWidget(parent), owner_(owner), start_(start), colour_(colour) {
        setObjectName(start ? QStringLiteral("selection start handle") : QStringLiteral("selection end handle"));
        setAttribute(Qt::WA_AcceptTouchEvents);
        setCursor(Qt::SizeHorCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath drop;
        drop.addEllipse(r);
        // The square corner toward the caret: the top-right for the start, the top-left for the end.
        drop.addRect(start_ ? QRectF(r.center().x(), r.top(), r.width() / 2, r.height() / 2)
                            : QRectF(r.left(), r.top(), r.width() / 2, r.height() / 2));
        // Under the default odd-even rule, the area where the square overlaps the ellipse would be
        // left unpainted.
        drop.setFillRule(Qt::WindingFill);
        painter.fillPath(drop, colour_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        owner_.handles()._handleDragStart(start_, point(event->globalPosition()));
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        // The handle itself moves during the drag, so widget-local positions would shift under the
        // pointer; the global position does not.
        owner_.handles()._handleDrag(point(event->globalPosition()));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        owner_.handles()._handleDragEnd();
        event->accept();
    }
    bool event(QEvent* event) override {
        // Taking TouchBegin is what makes Qt deliver the later updates to this widget, and it
        // keeps the touch from also arriving as synthesised mouse events that would start a second
        // drag.
        switch (event->type()) {
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TouchCancel: {
                auto* touch = static_cast<QTouchEvent*>(event);
                if (touch->points().isEmpty()) return true;
                const EditorPoint at = point(touch->points().first().globalPosition());
                if (event->type() == QEvent::TouchBegin) owner_.handles()._handleDragStart(start_, at);
                if (event->type() == QEvent::TouchUpdate) owner_.handles()._handleDrag(at);
                if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) owner_.handles()._handleDragEnd();
                event->accept();
                return true;
            }
            default:
                return QWidget::event(event);
        }
    }

private:
    EditorPoint point(QPointF screen) const {
        const QPointF at = owner_.bodyPoint(screen);
        return {at.x(), at.y()};
    }

    ViewHandles& owner_;
    bool start_;
    QColor colour_;
};

}  // namespace

/// The box over the document column, reaching `kHandleReach` beyond it on every side; only the
/// handles take pointers, the rest of it lets them through to what lies below.
class HandleOverlay : public QWidget {
public:
    HandleOverlay(QWidget* parent, ViewHandles& owner, QColor colour) : QWidget(parent), owner_(owner) {
        setObjectName(QStringLiteral("selection handles"));
        setAttribute(Qt::WA_NoSystemBackground);
        start_ = new HandleWidget(this, owner, true, colour);
        end_ = new HandleWidget(this, owner, false, colour);
        // The overlay follows the column as it scrolls.
        owner.view().body()->installEventFilter(this);
    }

    void place(const HandleSpots& spots, const QRect& visible) {
        const auto at = [](QWidget* handle, HandleType type, EditorPoint spot, double lineHeight) {
            const HandleControl control = _handleControls(type, lineHeight);
            // Spots are in column coordinates, while the overlay starts kHandleReach above and
            // left of the column. With a reach of 30, a spot at x 100 and an anchor x of 8, the
            // handle's left edge is at 122, which puts its anchor on the spot.
            handle->setGeometry(QRectF(spot.x + kHandleReach - control.anchor.x, spot.y + kHandleReach - control.anchor.y,
                                       control.width, control.height)
                                    .toAlignedRect());
        };
        at(start_, HandleType::left, spots.start, spots.startHeight);
        at(end_, HandleType::right, spots.end, spots.endHeight);
        // A mask limits pointer input as well as painting, so a press between the handles reaches
        // the text below. It is built from the handles' geometry and must follow both placements.
        setMask((QRegion(start_->geometry()) + QRegion(end_->geometry())) & QRegion(visible));
    }

protected:
    // Returning false leaves the event to the body. Calling arrange from here cannot loop, since
    // it changes the overlay's geometry and not the body's.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) owner_.arrange();
        return false;
    }

private:
    ViewHandles& owner_;
    QWidget* start_ = nullptr;
    QWidget* end_ = nullptr;
};

}  // namespace present::detail

namespace present {

void DocumentEditorView::pressedBelow(QPointF at, bool touch) { _handleView->pressedBelow(at, touch); }

}  // namespace present

namespace present::detail {

ViewHandles::ViewHandles(DocumentEditorView& view) : view_(view), handles_(view.state()) {
    handles_.hideMenu = [this] { view_.hideMenu(); };
    handles_.showMenu = [this] { view_.showMenu(); };
    handles_.select = [this](EditorField& anchor, std::size_t anchorOffset, EditorField& focus, std::size_t focusOffset) {
        view_.select(anchor, anchorOffset, focus, focusOffset);
    };
}

// The overlay belongs to the window, not to this object, yet holds a reference to it, so it must
// go first. If the window has already destroyed it, the QPointer is null and the delete does
// nothing.
ViewHandles::~ViewHandles() { delete overlay_.data(); }

QPointF ViewHandles::bodyPoint(QPointF screen) const { return view_._body->mapFromGlobal(screen); }

// Doubles as the test for a finished layout: without a root of positive width there is no origin,
// and callers pass that absence on.
std::optional<EditorPoint> ViewHandles::columnOrigin() const {
    // The column stands at the body's top-left corner.
    if (!view_._root || view_._root->size().width <= 0) return std::nullopt;
    return EditorPoint{0, 0};
}

void ViewHandles::pressedBy(bool touch) {
    if (handles_._pressedBy(touch)) view_.scheduleFrame();
}

void ViewHandles::pressedBelow(QPointF at, bool touch) {
    const std::optional<double> height =
        columnOrigin() ? std::optional(view_._root->size().height) : std::nullopt;
    _pressedBelow(view_.state(), {at.x(), at.y()}, at.y(), height, touch);
}

// Also runs from the overlay's event filter, between frames, so the overlay, the spots and the
// root are each checked.
void ViewHandles::arrange() {
    const auto& spots = handles_.spots();
    if (!overlay_ || !spots || !view_._root) return;
    QWidget* window = overlay_->parentWidget();
    const QPoint origin = view_._body->mapTo(window, QPoint(0, 0));
    const auto reach = static_cast<int>(kHandleReach);
    const Size size = view_._root->size();
    // With the body at x 200, a reach of 30 and a column 600.4 wide, the overlay starts at 170 and
    // is 601 + 60 = 661 wide.
    overlay_->setGeometry(origin.x() - reach, origin.y() - reach, static_cast<int>(std::ceil(size.width)) + 2 * reach,
                          static_cast<int>(std::ceil(size.height)) + 2 * reach);
    // The handles show while they lie over the document area, or within their reach of it.
    const QWidget* viewport = view_._bodyScroll->viewport();
    const QRect visible(overlay_->mapFrom(window, viewport->mapTo(window, QPoint(0, 0))), viewport->size());
    overlay_->place(*spots, visible.adjusted(-reach, -reach, reach, reach));
}

void ViewHandles::placeHandles() {
    if (handles_._placeHandles(columnOrigin())) view_.scheduleFrame();
    const auto& spots = handles_.spots();
    QWidget* window = view_.window();
    if (!spots || !view_.isVisible()) {
        if (overlay_ && !overlay_->isHidden()) overlay_->hide();
        return;
    }
    // A view moved to another window needs a new overlay there. The colour is read only at this
    // point, so an existing overlay keeps the one it was made with.
    if (!overlay_ || overlay_->parentWidget() != window) {
        delete overlay_.data();
        const ResolvedLook look(view_._options.scheme, view_._options.base);
        overlay_ = new HandleOverlay(window, *this, qColourOf(look.scheme().primary));
    }
    // Placing comes before showing, so the handles do not appear at an old position first.
    arrange();
    if (overlay_->isHidden()) overlay_->show();
    overlay_->raise();
}

}  // namespace present::detail
