// The board screen's selection toolbar: where it stands and what its actions do.
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "controller/oskel_controller.hpp"
#include "core/text.hpp"
#include "model/card_text.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/dialogs/dialog_title.hpp"
#include "ui/dialogs/modal_dialog.hpp"
#include "ui/screen/board_screen.hpp"

namespace oskel {

// Both calls compare a key first and rebuild only on a change. Position is a separate step, done
// by placeSelectionHud.
void BoardScreen::updateTools() {
    updateSketchPalette();
    updateSelectionHud();
}

std::string BoardScreen::_selectionText() const {
    if (!_controller || !_controller->board()) return {};
    return cardsText(_controller->selectedCards(), (*_controller->board())->nodes);
}

// Decides whether Copy is offered without building the text that _selectionText would return. It
// stops at the first card found to have text, and an empty selection gives false.
bool BoardScreen::_selectionHasText() const {
    if (!_controller || !_controller->board()) return false;
    const OrderedMap<OskelCard>& nodes = (*_controller->board())->nodes;
    const std::vector<OskelCard> selected = _controller->selectedCards();
    std::set<std::string> ids;
    for (const OskelCard& card : selected) ids.insert(card->id);
    // The cards the copied text is made of: the selected cards no selected card carries, and all they
    // carry. A card with a title has text whatever its body holds, so a long note is not read through.
    for (const OskelCard& card : selected) {
        // Climbs the parents until one is selected. The seen set ends the climb if parents form a
        // loop: from C to A to B and back to A, the second A cannot be inserted and the loop
        // breaks. A parent missing from the board ends it too, and the card then counts as not
        // carried.
        std::set<std::string> seen{card->id};
        bool held = false;
        for (std::optional<std::string> parent = card->parent; parent && !held;) {
            held = ids.count(*parent) != 0;
            const OskelCard* up = nodes.find(*parent);
            if (held || !seen.insert(*parent).second || !up) break;
            parent = (*up)->parent;
        }
        // A card under another selected card is covered when that one is visited, so it is skipped
        // here.
        if (held) continue;
        for (const std::string& id : _controller->cardsCarriedBy(card->id)) {
            const OskelCard* carried = nodes.find(id);
            if (carried && (!trimWhite((*carried)->title).empty() || !cardText(*carried).empty())) return true;
        }
    }
    return false;
}

// Each selected card gets its own update; selected connectors are left as they are.
void BoardScreen::_setSelectionColor(const std::string& color) {
    if (!_controller) return;
    for (const OskelCard& card : _controller->selectedCards()) {
        CardChanges changes;
        changes.color = color;
        _controller->updateCard(card.copyWith(changes));
    }
}

// An absent mark is passed on to the cards like any other value and not filtered out here.
void BoardScreen::_setMark(std::optional<std::string> mark) {
    if (!_controller) return;
    for (const OskelCard& card : _controller->selectedCards()) {
        CardChanges changes;
        changes.mark = Change<std::string>(mark);
        _controller->updateCard(card.copyWith(changes));
    }
}

// An empty text ends without a message. A missing clipboard is reported in the same way as one
// that refuses.
void BoardScreen::_copySelection() {
    const std::string text = _selectionText();
    if (text.empty() || !_controller) return;
    const bool copied = _clipboard && _clipboard->setText(QString::fromStdString(text));
    _controller->showMessage(copied ? "Copied" : "The clipboard refused the copy");
}

// Shows the question and returns true only when the dialog finishes with 1, which is what the
// confirm button sends; any other result counts as no. While it is open _confirming is set, so a
// second question gives false at once and _convertSelection ignores new requests.
QCoro::Task<bool> BoardScreen::_confirmStructuralConversion(bool toBoard) {
    if (_confirming) co_return false;
    QPointer<BoardScreen> self = this;
    _confirming = true;
    QPointer<ModalDialog> dialog = new ModalDialog(window(), *_theme);
    dialog->setObjectName(QStringLiteral("structuralConfirmation"));
    dialog->body()->addWidget(new OskelDialogTitle(
        toBoard ? QStringLiteral("Turn into board?") : QStringLiteral("Turn into container?"),
        [dialog] { if (dialog) dialog->dismiss(); }, *_theme));
    auto* text = new QLabel(toBoard ? QStringLiteral("Replace this container with a board icon and move its contained "
                                                     "cards into the new board. Connections from those cards to cards "
                                                     "outside the container will be removed. This change cannot be undone.")
                                    : QStringLiteral("Tidy this board and move its cards into a container in its parent. "
                                                     "The current board will be removed. This change cannot be undone."));
    text->setWordWrap(true);
    // The text follows the window but stays between 200 and 440 wide: a window of 1000 gives 440,
    // one of 400 gives 320, and one of 250 gives 200.
    text->setFixedWidth(std::min(440, std::max(200, window()->width() - 80)));
    text->setFont(uiFont(14, 400));
    dialog->body()->addWidget(text);
    auto* confirm = new QPushButton(toBoard ? QStringLiteral("Turn into board") : QStringLiteral("Turn into container"));
    confirm->setObjectName(QStringLiteral("confirmConversion"));
    confirm->setFont(uiFont(14, 700));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 20px;"
                                          " padding: 10px 24px; }")
                               .arg(QColor::fromRgba(kViolet).name()));
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { if (dialog) dialog->finish(1); });
    dialog->body()->addWidget(confirm, 0, Qt::AlignRight);
    dialog->open();
    LayerClosed closed{QPointer<OverlayLayer>(dialog.data())};
    const int answer = co_await closed;
    // The screen may have been destroyed while the dialog was open, so the flag is cleared only if
    // it still exists.
    if (self) self->_confirming = false;
    co_return answer == 1;
}

// Turning a frame into a board removes things for good, so that path asks first unless confirmed
// is already true, then checks everything again. Other kinds go straight to the conversion.
// Requests are ignored while the canvas is busy or a question is open.
QCoro::Task<void> BoardScreen::_convertSelection(CardKind kind, bool confirmed) {
    QPointer<BoardScreen> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller || _canvas->busy() || _confirming) co_return;
    if (kind == CardKind::board) {
        if (!controller->board()) co_return;
        const std::string boardId = (*controller->board())->id;
        const std::vector<OskelCard> cards = controller->selectedCards();
        // Exactly one frame and no connector must be selected; anything else ends before a
        // question is asked.
        if (cards.size() != 1 || cards[0]->kind != CardKind::frame || !controller->selectedEdges().empty()) co_return;
        const std::string frameId = cards[0]->id;
        if (!confirmed) {
            auto asking = _confirmStructuralConversion(true);
            const bool yes = co_await std::move(asking);
            if (!yes) co_return;
        }
        // The user may have switched boards, or the frame may have been deleted or changed, while
        // the question was open. The answer holds only for the same frame on the same board.
        if (!self || !controller || !controller->board() || (*controller->board())->id != boardId) co_return;
        const OskelCard* frame = (*controller->board())->nodes.find(frameId);
        if (!frame || (*frame)->kind != CardKind::frame) co_return;
        // The controller converts whatever is selected, so the frame that was asked about is
        // selected again in case the selection moved.
        controller->select(frameId);
    }
    // Busy is set before the wait to keep a second conversion out. The catch lets a failed
    // conversion reach the same reset below as a successful one.
    self->_canvas->setBusy(true);
    self->refresh();
    try {
        auto converting = controller->convertSelection(kind);
        co_await std::move(converting);
    } catch (const std::exception& error) {
        if (self && controller) controller->showMessage(std::string("Could not convert the card: ") + error.what());
    }
    if (self) {
        self->_canvas->setBusy(false);
        self->refresh();
    }
}

namespace {

/// Runs an action from the event loop: the toolbar that called it may be rebuilt by it.
std::function<void()> later(QObject* context, std::function<void()> action) {
    // The context is checked twice: here when the function is called, and by Qt, which discards a
    // queued call whose context dies before delivery.
    return [context = QPointer<QObject>(context), action] {
        if (context) QMetaObject::invokeMethod(context, action, Qt::QueuedConnection);
    };
}

}  // namespace

// Works in three steps: decide whether a toolbar is wanted at all, compare a key of what it would
// show with the last one, and only then fill a model and build a new toolbar. It sets no position;
// that is placeSelectionHud's work.
void BoardScreen::updateSelectionHud() {
    const std::vector<OskelCard> cards = _controller && _controller->board() ? _controller->selectedCards()
                                                                             : std::vector<OskelCard>{};
    const std::vector<OskelEdge> edges = _controller && _controller->board() ? _controller->selectedEdges()
                                                                             : std::vector<OskelEdge>{};
    const bool allRolled = std::all_of(cards.begin(), cards.end(), [](const OskelCard& c) { return c->rolled; });
    // A selection made only of rolled-up cards gets no toolbar, but one selected connector brings
    // it back. all_of is true for an empty list, which does no harm because an empty selection is
    // already ruled out.
    const bool shown = !_controller->loading() && (!cards.empty() || !edges.empty()) && !(edges.empty() && allRolled);
    if (!shown) {
        delete _hud;
        _hud = nullptr;
        delete _hudShadow;
        _hudKey.clear();
        return;
    }
    const bool free = !_canvas->autosnap();
    std::vector<OffScreenEnd> ends;
    // Buttons leading to a far end are offered only for a single connector selected alone, in the
    // free layout.
    if (free && cards.empty() && edges.size() == 1) ends = _canvas->endsOffBoard(edges[0]);
    const bool duplicate = _controller->canDuplicateSelection();
    const bool copy = _selectionHasText();
    // Rebuilt only when what it shows changed: the kinds of the cards, the arrowheads of the connectors,
    // the ends and the offers. A key typed into a selected note leaves it as it is, and its shadow too.
    const bool readOnly = viewOnly();
    // With Duplicate offered, no text to copy, a dark theme and an editable board the key starts
    // "10dw". A card c1 whose kind has the number 2 then adds "|c1@2". Anything new that changes
    // the toolbar's content must be added here, or the old toolbar stays.
    std::string key =
        std::to_string(duplicate) + std::to_string(copy) + (_theme->dark ? "d" : "l") + (readOnly ? "r" : "w");
    for (const OskelCard& c : cards) key += '|' + c->id + '@' + std::to_string(static_cast<int>(c->kind));
    for (const OskelEdge& e : edges) key += '|' + e->id + '@' + std::to_string(static_cast<int>(e->arrow));
    // The angle is part of the key, so the toolbar is rebuilt when the direction to the far end
    // changes and its chevron must turn.
    for (const OffScreenEnd& end : ends) key += '|' + end.cardId + '@' + std::to_string(end.angle) + '@' + end.label.toStdString();
    if (_hud && key == _hudKey) return;
    _hudKey = key;
    delete _hud;
    delete _hudShadow;

    SelectionHudModel model;
    model.cards = cards;
    model.edges = edges;
    for (const OffScreenEnd& end : ends) {
        const std::string id = end.cardId;
        // Only the card's id is kept. The card is looked up when the action runs, so the view goes
        // to where it is then, and a deleted card does nothing.
        model.offBoardEnds.push_back({end.angle, end.label, later(this, [this, id] {
                                          const OskelCard* card = _controller && _controller->board()
                                                                      ? (*_controller->board())->nodes.find(id)
                                                                      : nullptr;
                                          if (!card) return;
                                          _canvas->viewport().centreOn(QRectF((*card)->x, (*card)->y, (*card)->w, (*card)->h));
                                          refresh();
                                          _canvas->redraw();
                                      })});
    }
    // Queued actions run after the click has been handled, when the controller may be gone, so
    // they hold it in a QPointer.
    QPointer<OskelController> c = _controller;
    // An action with an argument can be queued only once the argument is known, so later is built
    // and called at the click, hence the closing (). Those without one are wrapped once, here.
    model.onColor = [this](const std::string& color) { later(this, [this, color] { _setSelectionColor(color); })(); };
    model.onMark = [this](std::optional<std::string> mark) { later(this, [this, mark] { _setMark(mark); })(); };
    model.onClearMark = later(this, [this] { _clearMark(); });
    model.onGroup = later(this, [c] { if (c) c->groupSelection(); });
    model.onConvert = [this](CardKind kind) { later(this, [this, kind] { _convertSelection(kind); })(); };
    model.onBringToFront = later(this, [c] { if (c) c->bringToFront(); });
    // Duplicate and Copy are left unset when they do not apply. The toolbar reads an empty
    // function as "no button".
    if (duplicate) model.onDuplicate = later(this, [c] { if (c) c->duplicateSelection(); });
    if (copy) model.onCopy = later(this, [this] { _copySelection(); });
    model.onConnect = later(this, [c] { if (c) c->connectSelection(); });
    model.onRoute = [this, c](EdgeLine line) { later(this, [c, line] { if (c) c->setSelectedRoute(line); })(); };
    model.onReverse = later(this, [c] { if (c) c->reverseSelectedEdges(); });
    model.onArrow = [this, c](EdgeArrow arrow) { later(this, [c, arrow] { if (c) c->setSelectedArrow(arrow); })(); };
    model.onLabel = later(this, [this] { _labelEdge(); });
    model.onDelete = later(this, [c] { if (c) c->deleteSelection(); });
    if (readOnly) {
        // Nothing on a view-only board changes: what would change it says so instead. Copying stays.
        const std::function<void()> refuse = [self = QPointer<BoardScreen>(this)] {
            if (self) self->refusedAsViewOnly();
        };
        model.onColor = [refuse](const std::string&) { refuse(); };
        model.onMark = [refuse](std::optional<std::string>) { refuse(); };
        model.onConvert = [refuse](CardKind) { refuse(); };
        model.onRoute = [refuse](EdgeLine) { refuse(); };
        model.onArrow = [refuse](EdgeArrow) { refuse(); };
        for (std::function<void()>* action : {&model.onClearMark, &model.onGroup, &model.onBringToFront,
                                               &model.onConnect, &model.onReverse, &model.onLabel, &model.onDelete})
            *action = refuse;
        // Emptied rather than refused, so Duplicate has no button at all on a view-only board.
        // Copy and the far-end actions keep what they were given above.
        model.onDuplicate = {};
        model.readOnly = true;
    }
    _hud = new SelectionHud(std::move(model), *_theme, this);
    _hudShadow = new ChromeShadow(_hud);
    _hud->show();
}

// Finds the box around the selection in screen coordinates and hands it to the free function of
// the same name. anchor is the middle of its top edge and bottom is the height of its lower edge.
// It needs the toolbar that updateSelectionHud made and does nothing without one.
void BoardScreen::placeSelectionHud() {
    if (!_hud || !_controller) return;
    const bool free = !_canvas->autosnap();
    const std::vector<OskelCard> selected = _controller->selectedCards();
    std::vector<OskelCard> drawn;
    // Selected cards are taken first as the canvas shows them, so the toolbar stands by what is
    // seen.
    for (const OskelCard& card : _canvas->shownCards())
        if (std::any_of(selected.begin(), selected.end(), [&](const OskelCard& s) { return s->id == card->id; }))
            drawn.push_back(card);
    // Cards hidden under a rolled-up frame are not drawn: they stand where they are stored.
    for (const OskelCard& card : selected)
        if (std::none_of(drawn.begin(), drawn.end(), [&](const OskelCard& d) { return d->id == card->id; }))
            drawn.push_back(card);
    QPointF anchor;
    double bottom = 0;
    if (!drawn.empty()) {
        double left = drawn[0]->x, right = drawn[0]->x + drawn[0]->w, top = drawn[0]->y, low = drawn[0]->y + drawn[0]->h;
        for (const OskelCard& card : drawn) {
            left = std::min(left, card->x);
            right = std::max(right, card->x + card->w);
            top = std::min(top, card->y);
            low = std::max(low, card->y + card->h);
        }
        // The box is joined in board coordinates and converted afterwards. Cards reaching from 100
        // to 300 put the anchor at 200 before conversion.
        anchor = _canvas->edgeToScreen(QPointF((left + right) / 2, top));
        bottom = _canvas->edgeToScreen(QPointF(0, low)).y();
        // A note edited in place has its toolbar above or below it: the selection's tools go past that.
        if (const QGraphicsView* note = _canvas->noteView(); note && note->isVisible()) {
            anchor.setY(std::min(anchor.y(), static_cast<double>(note->geometry().top())));
            // QRect::bottom() is the last row inside the rectangle, so 1 is added for the edge:
            // top 100 and height 50 give 149, and the edge is 150.
            bottom = std::max(bottom, static_cast<double>(note->geometry().bottom() + 1));
        }
    } else {
        std::vector<QPointF> middles;
        // Connectors have a place to stand by only in the free layout. Otherwise the list stays
        // empty and the middle of the canvas is used.
        if (free)
            for (const OskelEdge& edge : _controller->selectedEdges())
                if (const std::optional<QPointF> m = _canvas->edgeMiddle(edge)) middles.push_back(*m);
        if (middles.empty()) {
            anchor = QPointF(_canvas->width() / 2.0, _canvas->height() / 2.0);
            bottom = anchor.y();
        } else {
            // The toolbar is centred on the mean of the middles and clears the highest and lowest
            // of them. Middles at (100, 50) and (300, 90) give an anchor of (200, 50) and a bottom
            // of 90.
            double sum = 0, top = middles[0].y(), low = middles[0].y();
            for (const QPointF& m : middles) {
                sum += m.x();
                top = std::min(top, m.y());
                low = std::max(low, m.y());
            }
            anchor = QPointF(sum / static_cast<double>(middles.size()), top);
            bottom = low;
        }
    }
    // The space kept free at the top and bottom depends on the layout: fixed distances in the free
    // one, the autosnap limits in the other.
    const double top = free ? 84 : kAutosnapTop + 14;
    const double margin = free ? 12 : kAutosnapBottom;
    // The width is capped before placing, because the placement centres the toolbar by the width
    // it is given.
    const QSize hud(selectionHudWidth(_hud->naturalWidth(), width()), _hud->height());
    // The leading :: is needed: inside this method the plain name would find the member and not
    // the free function.
    _hud->setGeometry(::oskel::placeSelectionHud(hud, size(), anchor, bottom, top, margin));
    stackFloatingTools();
}

}  // namespace oskel
