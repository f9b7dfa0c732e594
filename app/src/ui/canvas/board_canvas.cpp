#include "ui/canvas/board_canvas.hpp"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>

#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/input_kind.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace oskel {

namespace {

GestureSettings backgroundSettings(bool touch = false) {
    GestureSettings settings;
    // A mouse pans at once; a finger gets room to hold still for a long press.
    settings.slop = touch ? kTouchSlop : 1;
    settings.doubleTaps = false;
    return settings;
}

GestureSettings cardSettings(bool doubleTaps) {
    GestureSettings settings;
    settings.doubleTaps = doubleTaps;
    return settings;
}

}  // namespace

BoardCanvas::BoardCanvas(QWidget* parent) : QWidget(parent), _gesture(backgroundSettings()) {
    // Moves without a button only choose the cursor: they paint nothing.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    _clock.start();
    _tickPause.setSingleShot(true);
    _tickPause.setInterval(kTickedInPlaceMs);
    connect(&_tickPause, &QTimer::timeout, this, [this] { foldTicked(); });
    _poll.setInterval(40);
    connect(&_poll, &QTimer::timeout, this, [this] { pollGestures(); });
    _turning.setSingleShot(true);
    _turning.setInterval(16);
    connect(&_turning, &QTimer::timeout, this, [this] { redraw(); });
    _settle.setSingleShot(true);
    _settle.setInterval(kZoomSettleMs);
    // The frame at rest comes when due: its pictures are made in the time before it.
    _settle.setTimerType(Qt::PreciseTimer);
    connect(&_settle, &QTimer::timeout, this, [this] { restZoom(); });
    _prepare.setSingleShot(true);
    connect(&_prepare, &QTimer::timeout, this, [this] {
        if (!_zoomGesture && _painter.prepareZoomImages(kZoomPrepareSliceMs)) _prepare.start(kZoomSettleMs / 8);
    });
    _restAhead.setSingleShot(true);
    connect(&_restAhead, &QTimer::timeout, this, [this] {
        if (_settle.isActive() && _painter.prepareRestImages(kZoomPrepareSliceMs)) _restAhead.start(0);
    });
    _painter.setPictureArrived([this](const std::string& id) { repaintCard(id); });
}

void BoardCanvas::setHooks(CanvasHooks hooks) {
    _hooks = std::move(hooks);
    _painter.setImageFor(_hooks.imageFor);
}

void BoardCanvas::repaintCard(const std::string& id) {
    const std::optional<OskelCard> card = shownCard(id);
    if (!card) return;
    const double k = magnification();
    // A pixel round for the border's smoothing.
    redraw(QRectF(cardScreenPosition(*card), QSizeF((*card)->w * k, (*card)->h * k)).adjusted(-1, -1, 1, 1).toAlignedRect());
}

void BoardCanvas::pollGestures() {
    handle(_gesture.poll(now()), _pressModifiers);
    // A released tap still waits for its window to pass.
    if (!_gesture.pressed() && !_gesture.tapPending()) _poll.stop();
}

bool BoardCanvas::touching() const { return LastInput::instance().kind() == PointerKind::touch; }

bool BoardCanvas::autosnap() const { return _board && (*_board)->layout == BoardLayout::grid; }

namespace {

/// What the canvas draws of a note while its body is edited in place: all of it but its body (the
/// editor shows that) and its stamps.
hollet::VValue drawnWhileEdited(const OskelCard& card) {
    return card.copyWith({.m = 0, .by = std::string(), .body = Change<NoteBody>(NoteBody::empty())}).toVelto();
}

/// Whether two forms of the note edited in place draw alike around its editor: every field of
/// `CardData` but its stamps and body. Asked at every key: the fields are compared as they are, and
/// only strokes or fields, which have no comparison of their own, as stored.
bool drawnAlikeWhileEdited(const OskelCard& a, const OskelCard& b) {
    const CardData& x = *a;
    const CardData& y = *b;
    const auto drawn = [](const CardData& c) {
        // Every field bound by name: one added to CardData stops this from compiling until it is compared.
        const auto& [id, kind, x, y, w, h, color, parent, z, m, by, title, body, items, blobId, strokes, boardId, count,
                     shape, fields, mark, order, rolled, openH] = c;
        return std::tie(id, kind, x, y, w, h, color, parent, z, title, items, blobId, boardId, count, shape, mark, order,
                        rolled, openH);
    };
    if (drawn(x) != drawn(y) || x.strokes.size() != y.strokes.size() || x.fields.size() != y.fields.size()) return false;
    return (x.strokes.empty() && x.fields.empty()) || drawnWhileEdited(a) == drawnWhileEdited(b);
}

}  // namespace

bool BoardCanvas::changedOnlyInEditor(const std::optional<OskelBoard>& before, const std::set<std::string>& selection) const {
    if (!before || !_board || !_editingId || !_noteEditor || selection != _selection) return false;
    const OskelBoard& a = *before;
    const OskelBoard& b = *_board;
    if (a->id != b->id || a->layout != b->layout || a->nodes.size() != b->nodes.size() || a->edges.size() != b->edges.size())
        return false;
    for (auto x = a->edges.begin(), y = b->edges.begin(); x != a->edges.end(); ++x, ++y)
        if (x->first != y->first || !x->second.sameAs(y->second)) return false;
    for (auto x = a->nodes.begin(), y = b->nodes.begin(); x != a->nodes.end(); ++x, ++y) {
        if (x->first != y->first) return false;
        if (x->second.sameAs(y->second)) continue;
        if (x->first != *_editingId || x->second->kind != CardKind::note || y->second->kind != CardKind::note ||
            !drawnAlikeWhileEdited(x->second, y->second))
            return false;
    }
    return true;
}

void BoardCanvas::setBoard(std::optional<OskelBoard> board, std::set<std::string> selection) {
    std::optional<OskelBoard> before = std::move(_board);
    std::set<std::string> selectedBefore = std::move(_selection);
    _board = std::move(board);
    const std::uint64_t shownAt = _packing++;
    _selection = std::move(selection);
    mergeOutsideEdits();
    // Typing in the note edited in place changes only what its editor shows: nothing of the canvas is
    // drawn again, and the packing stays. The shown cards stay in their order, the note's new form in
    // its place.
    if (changedOnlyInEditor(before, selectedBefore)) {
        if (_shown && _shown->packing == shownAt && _packing == shownAt + 1) {
            const OskelCard* edited = (*_board)->nodes.find(*_editingId);
            for (OskelCard& shown : _shown->cards)
                if (edited && shown->id == *_editingId) shown = displayCard(*edited, *_board, _packed);
            _shown->packing = _packing;
        }
        return;
    }
    repack();
    // A frame just selected under the pointer shows at once that it now moves.
    if (_hoverPoint) hoverAt(*_hoverPoint);
    redraw();
}

void BoardCanvas::setTheme(const ThemeColors& theme) {
    _theme = &theme;
    redraw();
}

void BoardCanvas::repack() {
    ++_packing;
    _packed.clear();
    _packedRun.clear();
    _packedBottom = 0;
    if (!autosnap()) return;
    const double width = _viewport.size.width();
    std::vector<PackedCard> packed = packRun(*_board, _heights, _viewport.cardScale, width);
    // Measure the flowing cards at their column width, then pack once more with their heights.
    bool measured = false;
    for (const PackedCard& at : packed) {
        const OskelCard* card = (*_board)->nodes.find(at.id);
        if (!card || (*card)->rolled || sizingOf((*card)->kind) != CardSizing::flows) continue;
        if (_editingId && at.id == *_editingId) continue;  // measured again once editing stops
        const double height = _painter.naturalHeight(*card, at.w, stateOf(*card).showsCompleted);
        auto found = _heights.find(at.id);
        if (found == _heights.end() || found->second != height) {
            _heights[at.id] = height;
            measured = true;
        }
    }
    if (measured) packed = packRun(*_board, _heights, _viewport.cardScale, width);
    _packed = packedMap(packed);
    _packedRun = packed;
    for (const PackedCard& at : packed) _packedBottom = std::max(_packedBottom, at.y + at.h);
    const double extent = std::max(0.0, _packedBottom + kAutosnapBottom - _viewport.size.height());
    _scroll = std::clamp(_scroll, 0.0, extent);
}

void BoardCanvas::scrollRunTo(const std::string& id) {
    if (!_board || !autosnap()) return;
    // Up the parent chain to the top-level card; a cycle or a missing parent stops at the last card reached.
    std::string top = id;
    std::set<std::string> visited{top};
    for (const OskelCard* card = (*_board)->nodes.find(top); card && (*card)->parent;) {
        const std::string& parent = *(*card)->parent;
        const OskelCard* above = (*_board)->nodes.find(parent);
        if (!above || !visited.insert(parent).second) break;
        top = parent;
        card = above;
    }
    repack();
    const auto entry = std::find_if(_packedRun.begin(), _packedRun.end(), [&](const PackedCard& p) { return p.id == top; });
    if (entry == _packedRun.end()) return;
    const double extent = std::max(0.0, _packedBottom + kAutosnapBottom - _viewport.size.height());
    _scroll = std::clamp(entry->y + entry->h / 2 - _viewport.size.height() / 2, 0.0, extent);
    redraw();
}

std::vector<OskelCard> BoardCanvas::shownCards() const {
    if (!_board) return {};
    // Every frame asks: worked out again only when the board or its packing changes (a change of the
    // edited card packs again).
    if (!_shown || _shown->packing != _packing) _shown = ShownMemo{_packing, shownCardsAfresh()};
    return _shown->cards;
}

std::vector<OskelCard> BoardCanvas::shownCardsAfresh() const {
    std::vector<OskelCard> shown;
    if (!_board) return shown;
    for (const OskelCard& card : paintOrder(*_board)) {
        if (hiddenByParent(*_board, card)) continue;
        shown.push_back(displayCard(card, *_board, _packed));
    }
    // A note or task list edited in place stands above the cards over it while its editor is open: the
    // editor draws its text over the card, which would otherwise mix with theirs.
    if (_editingId) {
        const auto edited = std::find_if(shown.begin(), shown.end(), [&](const OskelCard& card) {
            return card->id == *_editingId && (card->kind == CardKind::note || card->kind == CardKind::task);
        });
        if (edited != shown.end()) std::rotate(edited, edited + 1, shown.end());
    }
    return shown;
}

QPointF BoardCanvas::cardScreenPosition(const OskelCard& shown) const {
    if (autosnap()) return {shown->x, shown->y - _scroll};
    return _viewport.toScreen(QPointF(shown->x, shown->y));
}

QPointF BoardCanvas::toBoardPoint(QPointF screen) const {
    if (autosnap()) return screen + QPointF(0, _scroll);
    return _viewport.toWorld(screen);
}

std::optional<OskelCard> BoardCanvas::cardAt(QPointF screen) const {
    const std::vector<OskelCard> shown = shownCards();
    const double k = magnification();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        const QPointF local = (screen - cardScreenPosition(*it)) / k;
        if (_painter.hit(*it, local, stateOf(*it)) != CardHit::none) return *it;
    }
    return std::nullopt;
}

CardPaintState BoardCanvas::stateOf(const OskelCard& card) const {
    CardPaintState state;
    state.theme = _theme;
    state.selected = _selection.count(card->id) != 0;
    state.resizable = !autosnap();
    state.editing = _editingId && card->id == *_editingId;
    state.showsCompleted = card->kind == CardKind::task && _hooks.showsCompleted && _hooks.showsCompleted(card->id);
    if (card->kind == CardKind::task) state.tickedInPlace = tickedInPlace(card->id);
    return state;
}

std::optional<OskelCard> BoardCanvas::shownCard(const std::string& id) const {
    for (const OskelCard& card : shownCards())
        if (card->id == id) return card;
    return std::nullopt;
}

std::optional<QRectF> BoardCanvas::band() const {
    if (!_bandStart || !_bandEnd) return std::nullopt;
    return QRectF(*_bandStart, *_bandEnd).normalized();
}

void BoardCanvas::paintCanvas(QPainter& painter, QSizeF size, std::optional<QRectF> part) const {
    painter.fillRect(QRectF(QPointF(0, 0), size), _theme->page);
    // A part is drawn into the last whole frame: the cards' kept pictures stay as that frame left them.
    if (!part) _painter.beginFrame();
    if (!_board) {
        if (!part) _appletShown.clear();
        return;
    }
    const double k = magnification();
    // A zoom gesture, or two frames in a row at new zooms: the zoom is moving. A part is drawn as the
    // frame it lies in was, at its time.
    const bool moved = !part && k != _paintedScale;
    const bool zooming = part ? _paintedZooming : _zoomGesture || (moved && _scaleMoved);
    const std::int64_t t = part ? _paintedAt : now();
    if (!part) {
        _paintedScale = k;
        _scaleMoved = moved;
        _paintedZooming = zooming;
        _paintedAt = t;
    }
    const QRectF visible(QPointF(0, 0), size);
    // Ink may spill outside its box and a shadow reaches below it: keep a margin when culling.
    const double margin = std::max(40.0, cardPaintReach() * k);
    const std::vector<OskelCard> shown = shownCards();
    paintUnderCards(painter, size, shown);
    std::unordered_map<std::string, std::int64_t> applets;
    bool turning = false;
    for (const OskelCard& card : shown) {
        double turn = 0;
        if (card->kind == CardKind::applet && !card->rolled) {
            auto since = _appletShown.find(card->id);
            const std::int64_t shown = since == _appletShown.end() ? t : since->second;
            applets.emplace(card->id, shown);
            turn = appletTurnAt(t - shown);
            turning = turning || t - shown < kAppletTurnMs;
        }
        const QPointF at = cardScreenPosition(card);
        const QRectF screenBox(at, QSizeF(card->w * k, card->h * k));
        if (!screenBox.adjusted(-margin, -margin, margin, margin).intersects(part ? part->intersected(visible) : visible)) continue;
        CardPaintState state = stateOf(card);
        state.turn = turn;
        state.zooming = zooming;
        state.again = part.has_value();
        state.visible = QRectF((visible.topLeft() - at) / k, visible.size() / k);
        painter.save();
        painter.translate(at);
        painter.scale(k, k);
        // Below this magnification no text can be read: cards are drawn as coloured boxes.
        if (k < kOutlineScale) _painter.paintOutline(painter, card, state);
        else _painter.paint(painter, card, state);
        painter.restore();
        if (_dropTarget && card->id == *_dropTarget) {
            const QRectF outline = screenBox.adjusted(-5, -5, 5, 5);
            const QColor violet = QColor::fromRgba(kViolet);
            const double radius = card->kind == CardKind::board ? 32 : 26;
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(violet, 3));
            painter.setBrush(withOpacity(violet, 0.12));
            painter.drawRoundedRect(outline, radius, radius);
            QFont label(QStringLiteral("Arial"));
            label.setFamilies(textFamilies());
            label.setPixelSize(12);
            painter.setFont(label);
            const QString text = QStringLiteral("Move into ") + QString::fromStdString(card->title);
            const QSizeF textSize = QFontMetricsF(label).size(Qt::TextSingleLine, text);
            const QRectF chip(outline.left(), outline.top() - 4 - textSize.height() - 10, textSize.width() + 20,
                              textSize.height() + 10);
            painter.setPen(Qt::NoPen);
            painter.setBrush(violet);
            painter.drawRoundedRect(chip, 8, 8);
            painter.setPen(Qt::white);
            painter.drawText(chip, Qt::AlignCenter, text);
            painter.restore();
        }
    }
    if (!part) {
        // An applet that left the picture turns again when it comes back.
        _appletShown.swap(applets);
        if (turning) _turning.start();
        if (_painter.drewScaled()) {
            // Frames that come while the zoom stands (an applet's turning icon) do not put off its rest.
            if (moved || !_settle.isActive()) _settle.start();
            if (moved || !_restAhead.isActive()) _restAhead.start(kZoomAheadMs);
        } else if (!zooming) {
            _prepare.start(kZoomPrepareMs);
        }
    }
    if (std::optional<QRectF> rubber = band()) {
        const QColor violet = QColor::fromRgba(kViolet);
        painter.setPen(QPen(violet, 1.5));
        painter.setBrush(withOpacity(violet, 0.1));
        painter.drawRect(*rubber);
    }
    paintOverCards(painter, size, shown);
}

void BoardCanvas::redraw(const QRect& part) {
    ++_drawn;
    if (part.isNull()) update();
    else update(part);
}

void BoardCanvas::redraw(const QRegion& part) {
    ++_drawn;
    update(part);
}

namespace {

/// Each row's one colour, where all of the row has it.
std::vector<std::optional<QRgb>> flatRowsOf(const QImage& image) {
    std::vector<std::optional<QRgb>> rows(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height() && image.width() > 0; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::all_of(line, line + image.width(), [first = line[0]](QRgb pixel) { return pixel == first; }))
            rows[static_cast<std::size_t>(y)] = line[0];
    }
    return rows;
}

}  // namespace

void BoardCanvas::paintUnderEditor(QPainter& painter, const QRect& part) const {
    // Every change of the view, the board, the theme or the kept pictures goes through `redraw`.
    Backdrop now{_drawn, _noteView->geometry(), size(), devicePixelRatioF(), {}};
    if (!_backdrop || !_backdrop->keeps(now)) {
        // On an opaque page the picture is opaque too: it is copied to the window, not blended.
        const QImage::Format format = _theme->page.alpha() == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
        now.image = QImage((QSizeF(now.rect.size()) * now.ratio).toSize(), format);
        now.image.setDevicePixelRatio(now.ratio);
        QPainter under(&now.image);
        under.translate(-now.rect.topLeft());
        paintCanvas(under, size(), QRectF(now.rect));
        under.end();
        if (now.ratio == 1 && format == QImage::Format_RGB32) now.flatRows = flatRowsOf(now.image);
        _backdrop = std::move(now);
    }
    const Backdrop& kept = *_backdrop;
    const auto copy = [&](const QRect& band) {
        const QRectF source(QPointF(band.topLeft() - kept.rect.topLeft()) * kept.ratio, QSizeF(band.size()) * kept.ratio);
        painter.drawImage(QRectF(band), kept.image, source);
    };
    if (kept.flatRows.empty()) return copy(part);
    // Rows of one colour are filled, not read from the picture: runs of rows alike are drawn at once.
    const QRect shown = part.intersected(kept.rect);
    for (int y = shown.top(); y <= shown.bottom();) {
        const std::optional<QRgb> colour = kept.flatRows[static_cast<std::size_t>(y - kept.rect.top())];
        int end = y + 1;
        while (end <= shown.bottom() && kept.flatRows[static_cast<std::size_t>(end - kept.rect.top())] == colour) ++end;
        const QRect band(shown.left(), y, shown.width(), end - y);
        if (colour) painter.fillRect(band, QColor::fromRgb(*colour));
        else copy(band);
        y = end;
    }
}

void BoardCanvas::paintPart(QPainter& painter, const QRegion& region) const {
    const QRect editor = _noteView && _noteView->isVisible() ? _noteView->geometry() : QRect();
    const QRegion elsewhere = region.subtracted(editor);
    if (!elsewhere.isEmpty()) {
        painter.save();
        painter.setClipRegion(elsewhere, Qt::IntersectClip);
        paintCanvas(painter, size(), QRectF(elsewhere.boundingRect()));
        painter.restore();
    }
    if (const QRegion under = region.intersected(editor); !under.isEmpty()) paintUnderEditor(painter, under.boundingRect());
}

void BoardCanvas::paintEvent(QPaintEvent* event) {
    const QRect part = event->region().boundingRect();
    // Nothing the canvas draws changed since the last frame, and the paint is of a part: one the open
    // editor asked for under itself, or one a widget over the canvas asked for (the chrome lets the
    // canvas show through). The part is drawn as the last frame drew it. A paint of the whole canvas is
    // a frame, also where the editor covers it all.
    const bool kept = _drawn == _framed && !part.contains(rect());
    // Under the editor it stands where the last placement put it: whatever moves or resizes it (the
    // board, the view, the chrome, the toolbar's rows) places it again.
    const bool underEditor = kept && _noteView && _noteView->isVisible() && _noteView->geometry().contains(part);
    const QRect placedAt = _noteView ? _noteView->geometry() : QRect();
    if (!underEditor) placeEditFields();
    // The editor moved while its parent paints: what the window shows around its old place is drawn
    // again in a frame of its own.
    const bool moved = _noteView && _noteView->geometry() != placedAt;
    if (moved) QWidget::update();
    QPainter painter(this);
    // What the note's editor made dirty is drawn again under it (it lets the card show through): only
    // the cards that reach it, as the last frame drew them.
    if (underEditor) {
        paintUnderEditor(painter, part);
        return;
    }
    if (kept && !moved && _drawn == _framed) {
        paintPart(painter, event->region());
        return;
    }
    _framed = _drawn;
    paintCanvas(painter, size());
}

void BoardCanvas::resizeEvent(QResizeEvent*) {
    _viewport.size = size();
    repack();
}

void BoardCanvas::changed() {
    // Pictures for the last frame's transform would be made for nothing.
    _restAhead.stop();
    repack();
    redraw();
    if (_hooks.viewportChanged) _hooks.viewportChanged();
}

void BoardCanvas::zoomBy(double factor) {
    _viewport.zoomAt(_viewport.centre(), factor, autosnap());
    changed();
}

void BoardCanvas::zoomGestureAt(QPointF point, double factor) {
    _viewport.zoomAt(point, factor, autosnap());
    zoomGestureMoved();
}

void BoardCanvas::zoomGestureMoved() {
    // In autosnap the cards are laid out again at their new scale: nothing kept is scaled.
    if (!autosnap()) {
        _zoomGesture = true;
        _settle.start();
    }
    changed();
}

void BoardCanvas::restZoom() {
    _zoomGesture = false;
    _settle.stop();
    _restAhead.stop();
    redraw();
}

void BoardCanvas::fitAll() {
    std::vector<QRectF> rects;
    if (_board)
        for (const auto& [id, card] : (*_board)->nodes) rects.emplace_back(card->x, card->y, card->w, card->h);
    _viewport.fitAll(rects);
    changed();
}

void BoardCanvas::zoomToHundred() {
    _viewport.zoomToHundred(autosnap());
    changed();
}

void BoardCanvas::mousePressEvent(QMouseEvent* event) {
    // Hovering ends with a press; the next move without a button starts it again.
    _hoverPoint.reset();
    const QPointF position = event->position();
    // In pen mode no card reacts to the pointer.
    const std::optional<OskelCard> pressed = _penMode ? std::nullopt : cardAt(position);
    const bool onEdited = pressed && _editingId && (*pressed)->id == *_editingId;
    // A press outside the edited card takes the focus from its fields; the edited card keeps it.
    if (!onEdited) {
        if (_titleField && _titleField->hasFocus()) _titleField->clearFocus();
        if (_inPlaceField && _inPlaceField->hasFocus()) _inPlaceField->clearFocus();
        if (_noteView && _noteView->hasFocus()) _noteView->clearFocus();
    }
    if (_busy) return;
    if (event->button() == Qt::RightButton) {
        // Cards take no secondary press; on the background it summons the card source.
        if (!pressed && _hooks.summon) _hooks.summon(position);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        if (penPress(event)) return;
        if (!_penMode && !_pinch.multiTouch()) {
            if (const auto handle = handleAt(position)) {
                beginConnection(handle->first, handle->second);
                _connectLast = position;
                return;
            }
        }
    }
    if (_penMode || event->button() != Qt::LeftButton) return;
    Press kind = Press::background;
    int item = -1;
    std::optional<present::Destination> link;
    if (pressed) {
        const QPointF local = (position - cardScreenPosition(*pressed)) / magnification();
        const CardPaintState state = stateOf(*pressed);
        switch (_painter.hit(*pressed, local, state)) {
            case CardHit::rollButton: kind = Press::roll; break;
            case CardHit::resizeGrip: kind = Press::resize; break;
            case CardHit::taskCheckbox:
                kind = Press::checkbox;
                item = static_cast<int>(_painter.taskItemAt(*pressed, local, state).value_or(0));
                break;
            case CardHit::completedFold: kind = Press::fold; break;
            default:
                kind = Press::card;
                if (!onEdited) link = CardPainter::noteLinkAt(*pressed, local, state, _hooks.imageFor);
                break;
        }
    }
    if (kind == Press::card && onEdited) kind = Press::none;
    // A second press on the body of the card whose tap waits continues its recogniser: a double
    // tap. Any other press first reports the waiting tap.
    const bool second = kind == Press::card && _gesture.tapPending() && _pressCard && (*_pressCard)->id == (*pressed)->id;
    if (!second && _gesture.tapPending()) handle(_gesture.flushTap(), _pressModifiers);
    _press = kind;
    _pressCard = pressed;
    _pressModifiers = event->modifiers();
    _pressItem = item;
    if (!second) _pressLink = std::move(link);
    if (kind == Press::none) {
        // The edited card absorbs presses that no field takes: no tap, drag or double tap.
        _pressCard.reset();
        return;
    }
    _panning = false;
    if (!second)
        _gesture = GestureRecognizer(kind == Press::card         ? cardSettings(true)
                                     : kind == Press::background ? backgroundSettings(touching())
                                                                 : cardSettings(false));
    _pinch.down(0, position, _viewport);
    handle(_gesture.press(position, now()), event->modifiers());
    _poll.start();
}

void BoardCanvas::hoverAt(QPointF position) {
    _hoverPoint = position;
    std::optional<Qt::CursorShape> shape;
    if (!_penMode && !_busy)
        if (const std::optional<OskelCard> card = cardAt(position); card && !(_editingId && (*card)->id == *_editingId)) {
            if (_painter.noteTappableAt(*card, (position - cardScreenPosition(*card)) / magnification(), stateOf(*card)))
                shape = Qt::PointingHandCursor;
            else if (!draggable(*card))
                shape = Qt::OpenHandCursor;
        }
    if (shape == _hoverCursor) return;
    _hoverCursor = shape;
    if (shape) setCursor(*shape);
    else unsetCursor();
}

bool BoardCanvas::draggable(const OskelCard& card) const {
    // A stray drag over a large frame would move it and all it holds: it moves once selected.
    return card->kind != CardKind::frame || _selection.count(card->id) != 0;
}

std::vector<std::size_t> BoardCanvas::tickedInPlace(const std::string& id) const {
    const auto at = _ticked.find(id);
    if (at == _ticked.end() || !_board) return {};
    const OskelCard* card = (*_board)->nodes.find(id);
    if (!card) return {};
    // Only items that are still ticked: one unticked, or gone, is back in the open rows anyway.
    std::vector<std::size_t> out;
    for (std::size_t index : at->second)
        if (index < (*card)->items.size() && (*card)->items[index].done) out.push_back(index);
    return out;
}

void BoardCanvas::foldTicked() {
    _tickPause.stop();
    if (_ticked.empty()) return;
    _ticked.clear();
    redraw();
}

void BoardCanvas::leaveEvent(QEvent* event) {
    _hoverPoint.reset();
    foldTicked();
    QWidget::leaveEvent(event);
}

void BoardCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() == Qt::NoButton && !_penDrag && !_connecting) {
        if (!_ticked.empty()) {
            const std::optional<OskelCard> over = cardAt(event->position());
            if (!over || !_ticked.count((*over)->id)) foldTicked();
        }
        hoverAt(event->position());
        return;
    }
    if (_penDrag) {
        const QPointF at = toBoardPoint(event->position());
        if (_pen.erasing) {
            eraseAt(at);
        } else {
            _pen.stroke.push_back({at.x(), at.y(), 0.5});
            redraw(syncLiveStroke());
        }
        return;
    }
    if (_connecting) {
        dragConnection(event->position() - _connectLast);
        _connectLast = event->position();
        return;
    }
    if (_press == Press::none) return;
    _pinch.move(0, event->position());
    if (_movingId) {
        _movePointer = event->position();
        updateDropTarget();
    }
    handle(_gesture.move(event->position(), now()), event->modifiers());
}

void BoardCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _penDrag) {
        _penDrag = false;
        if (!_pen.erasing) commitStroke();
        return;
    }
    if (event->button() == Qt::LeftButton && _connecting) {
        finishConnection();
        return;
    }
    if (_press == Press::none || event->button() != Qt::LeftButton) return;
    _pinch.release(0, _viewport);
    handle(_gesture.release(event->position(), now()), event->modifiers());
    if (_gesture.dragging() == false) _press = _gesture.pressed() ? _press : Press::none;
}

void BoardCanvas::handle(const std::vector<GestureEvent>& events, Qt::KeyboardModifiers modifiers) {
    for (const GestureEvent& event : events) {
        if (_press == Press::background || _panning) handleBackground(event, modifiers);
        else handleCard(event, modifiers);
    }
}

void BoardCanvas::handleBackground(const GestureEvent& event, Qt::KeyboardModifiers modifiers) {
    switch (event.kind) {
        case GestureKind::tapDown: _tapDown = event.position; break;
        case GestureKind::tap:
            if (_hooks.tapBackground && _hooks.tapBackground(event.position, modifiers)) break;
            if (_hooks.clearSelection) _hooks.clearSelection();
            break;
        case GestureKind::longPress:
            // With a mouse a long press does nothing.
            if (touching() && _hooks.summon) _hooks.summon(event.position);
            break;
        case GestureKind::dragStart:
            if (!_panning && (modifiers & Qt::ShiftModifier)) {
                _bandStart = event.position;
                _bandEnd = event.position;
            }
            break;
        case GestureKind::dragUpdate:
            if (_bandStart) {
                _bandEnd = event.position;
                redraw();
            } else if (autosnap()) {
                _scroll -= event.delta.y();
                changed();
            } else {
                _viewport.panBy(event.delta);
                changed();
            }
            break;
        case GestureKind::dragEnd:
        case GestureKind::dragCancel: {
            const bool wasPanning = _panning;
            _panning = false;
            if (!_bandStart && _gesture.path() < kTapPath && !wasPanning && event.kind == GestureKind::dragEnd) {
                if (_hooks.tapBackground && _hooks.tapBackground(event.position, modifiers)) break;
                if (_hooks.clearSelection) _hooks.clearSelection();
                break;
            }
            if (_bandStart && _bandEnd && _board) {
                const QRectF rect(toBoardPoint(*_bandStart), toBoardPoint(*_bandEnd));
                if (_hooks.selectAll)
                    _hooks.selectAll(cardsInBand(*_board, rect), (modifiers & Qt::ShiftModifier) != 0);
                _bandStart.reset();
                _bandEnd.reset();
                redraw();
            }
            break;
        }
        default: break;
    }
}

void BoardCanvas::handleCard(const GestureEvent& event, Qt::KeyboardModifiers modifiers) {
    if (!_pressCard) return;
    const OskelCard card = *_pressCard;
    const std::string& id = card->id;
    const bool additive = (modifiers & Qt::ShiftModifier) != 0;
    switch (event.kind) {
        case GestureKind::tap:
            if (_press == Press::roll) {
                if (_hooks.toggleRolled) _hooks.toggleRolled(id);
            } else if (_press == Press::checkbox) {
                // A ticked item keeps its row for now, so the next click lands on the row it aims at.
                const auto item = static_cast<std::size_t>(_pressItem);
                if (item < card->items.size() && !card->items[item].done) {
                    for (auto other = _ticked.begin(); other != _ticked.end();)
                        other = other->first == id ? std::next(other) : _ticked.erase(other);
                    _ticked[id].push_back(item);
                    _tickPause.start();
                }
                if (_hooks.toggleTask) _hooks.toggleTask(id, _pressItem);
            } else if (_press == Press::fold) {
                if (_hooks.toggleCompleted) _hooks.toggleCompleted(id);
            } else if (_pressLink) {
                // Places inside the note open it in the editor there; the rest lead outside.
                const auto& to = _pressLink->kind();
                const bool inside = std::holds_alternative<present::ToNoteAnchor>(to) ||
                                    std::holds_alternative<present::ToNote>(to) ||
                                    std::holds_alternative<present::ToIdentifier>(to);
                if (inside) {
                    if (_hooks.editAt) _hooks.editAt(id, *_pressLink);
                } else if (_hooks.followOut) {
                    _hooks.followOut(*_pressLink);
                }
            } else if (_hooks.select) {
                _hooks.select(id, additive);
            }
            break;
        case GestureKind::doubleTap:
            if (card->kind == CardKind::board) {
                if (card->boardId && _hooks.openBoard) _hooks.openBoard(*card->boardId);
            } else if (_hooks.edit) {
                _hooks.edit(id);
            }
            break;
        case GestureKind::dragStart: {
            if (_press == Press::resize) {
                _resizingId = id;
                if (_hooks.beginResize) _hooks.beginResize(id);
                break;
            }
            if (!draggable(card) || _pinch.multiTouch()) {
                // A card that takes no drags lets the board pan.
                _panning = true;
                _press = Press::background;
                break;
            }
            if (_hooks.select && !_selection.count(id)) _hooks.select(id, additive);
            _movingId = id;
            _movePointer = event.position;
            if (_hooks.beginMove) _hooks.beginMove(id);
            break;
        }
        case GestureKind::dragUpdate: {
            const double k = magnification();
            if (_press == Press::resize) {
                if (_resizingId && _hooks.resizeCard) _hooks.resizeCard(id, event.delta.x() / k, event.delta.y() / k);
            } else if (_movingId && !autosnap() && _hooks.moveCard) {
                _hooks.moveCard(id, event.delta.x() / k, event.delta.y() / k);
            }
            break;
        }
        case GestureKind::dragEnd:
            if (_resizingId) endResize();
            if (_movingId) {
                _movePointer = event.position;
                updateDropTarget();
                const std::optional<std::string> target = _dropTarget;
                const int index = autosnap() ? reorderIndex(*_board, id, toBoardPoint(*_movePointer), _packedRun) : -1;
                _movingId.reset();
                _dropTarget.reset();
                _movePointer.reset();
                if (_hooks.endMove) _hooks.endMove(id, target, index);
                redraw();
            }
            break;
        case GestureKind::dragCancel:
            if (_resizingId) endResize();
            if (_movingId) {
                _movingId.reset();
                _dropTarget.reset();
                _movePointer.reset();
                if (_hooks.cancelMove) _hooks.cancelMove(id);
                redraw();
            }
            break;
        default: break;
    }
}

void BoardCanvas::endResize() {
    const std::string id = *_resizingId;
    _resizingId.reset();
    if (_hooks.endResize) _hooks.endResize(id);
}

void BoardCanvas::updateDropTarget() {
    if (!_board || !_movingId || !_movePointer || _pinch.multiTouch()) return;
    const std::string moving = *_movingId;
    std::optional<std::string> target =
        dropTargetAt(*_board, moving, toBoardPoint(*_movePointer), _packed, [&](const OskelCard& candidate) {
            return _hooks.accepts ? _hooks.accepts(moving, candidate) : false;
        });
    if (target != _dropTarget) {
        _dropTarget = std::move(target);
        redraw();
    }
}

void BoardCanvas::wheelEvent(QWheelEvent* event) {
    if (_busy) return;
    QPointF delta = event->pixelDelta().isNull() ? QPointF(event->angleDelta()) / 8.0 * 2.5 : QPointF(event->pixelDelta());
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        // Wheel away from the user (positive angle) zooms in.
        _viewport.zoomAt(event->position(), wheelZoomFactor(-delta.y()), autosnap());
    } else if (autosnap()) {
        _scroll -= delta.y();
    } else {
        _viewport.panBy(delta);
    }
    changed();
    event->accept();
}

bool BoardCanvas::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            zoomGestureAt(gesture->position(), 1 + gesture->value());
            return true;
        }
    }
    if (event->type() == QEvent::TouchBegin || event->type() == QEvent::TouchUpdate ||
        event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel) {
        auto* touch = static_cast<QTouchEvent*>(event);
        if (_busy) return true;
        for (const QEventPoint& point : touch->points()) {
            switch (point.state()) {
                case QEventPoint::Pressed: _pinch.down(point.id() + 1, point.position(), _viewport); break;
                case QEventPoint::Updated: _pinch.move(point.id() + 1, point.position()); break;
                case QEventPoint::Released: _pinch.release(point.id() + 1, _viewport); break;
                default: break;
            }
        }
        if (_pinch.multiTouch()) {
            if (_movingId || _resizingId) handle(_gesture.cancel(), Qt::NoModifier);
            if (_pinch.apply(_viewport, autosnap())) zoomGestureMoved();
            return true;
        }
        return QWidget::event(event);  // one finger: synthesised mouse events follow
    }
    return QWidget::event(event);
}

}  // namespace oskel
