/*
 * Shows the boards as a tree beside a preview of the selected one, and lets the user open, move,
 * rename, add and delete them. _reload fetches the listing, explorerRows orders it, and tree() and
 * pane() build widgets from _summaries, _expanded, _selectedId and _loadedBoards. A successful
 * change ends in another _reload instead of patching the listing. This work runs in coroutines
 * that outlast their callers, so they hold QPointers and test them after a wait before touching
 * the explorer. TreeRow posts its clicks and drops as queued calls, because rebuild() replaces the
 * rows.
 */
#include "ui/dialogs/explorer.hpp"

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "controller/oskel_controller.hpp"
#include "ui/chrome/card_source.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/dialog_title.hpp"

namespace oskel {

namespace {

// Written by startDrag and looked for on enter and drop, so drags that carry other data are
// refused.
constexpr const char* kBoardMime = "application/x-oskel-board-id";
constexpr QRgb kErrorRed = 0xFFB3261E;
// Kept free at each edge of the preview, hence taken off twice when cardTokens computes its scale.
constexpr double kTokenMargin = 18;

// A board with any other role goes to the shared section.
bool isOwned(const BoardSummary& s) { return s.role == "owner"; }

QFont chipFont() { return uiFont(10, 800); }
QFont countFont() { return uiFont(11, 400); }
QFont markFont() { return uiFont(11, 700); }
// A selected title is heavier and so wider. treeRowText measures with this font and passes it on
// to the painter, so the elided text fits.
QFont titleFont(const ExplorerRow& row) { return uiFont(14, row.isSelected ? 800 : 500); }

// Appends one level and descends into expanded boards, so the rows come out in display order,
// parents before children. The home board leads the top level whatever its parentId and is skipped
// elsewhere. With home H, A under H and B without a parent, an expanded H gives H at depth 0, A at
// depth 1 and B at depth 0.
void walk(const std::vector<const BoardSummary*>& section, const BoardSummary* home,
          const std::optional<std::string>& parent, int depth, const std::set<std::string>& expanded,
          const std::optional<std::string>& selected, std::vector<ExplorerRow>& out, std::set<std::string>& seen) {
    std::vector<const BoardSummary*> children;
    if (!parent && home) children.push_back(home);
    for (const BoardSummary* s : section) {
        if (s == home) continue;
        if (s->parentId == parent) children.push_back(s);
    }
    for (const BoardSummary* s : children) {
        // A cycle of parents in a listing shows each board once.
        if (!seen.insert(s->id).second) continue;
        ExplorerRow row;
        row.summary = *s;
        row.depth = depth;
        // Looks at the section and not at the expanded set, so a collapsed board keeps its
        // expander. Home is left out to match the skip above.
        row.hasChildren = std::any_of(section.begin(), section.end(),
                                      [&](const BoardSummary* c) { return c != home && c->parentId == s->id; });
        row.isExpanded = expanded.count(s->id) != 0;
        row.isSelected = selected == s->id;
        out.push_back(row);
        if (row.hasChildren && row.isExpanded) walk(section, home, s->id, depth + 1, expanded, selected, out, seen);
    }
}

// Without a default case a compiler can warn about a kind not handled here; the empty string
// covers values outside the enumeration.
QString kindSymbol(CardKind kind) {
    switch (kind) {
        case CardKind::note: return QStringLiteral("≡");
        case CardKind::task: return QStringLiteral("☑");
        case CardKind::frame: return QStringLiteral("▢");
        case CardKind::media: return QStringLiteral("▣");
        case CardKind::ink: return QStringLiteral("✎");
        case CardKind::board: return QStringLiteral("▦");
        case CardKind::shape: return QStringLiteral("◇");
        case CardKind::contact: return QStringLiteral("☺");
        case CardKind::applet: return QStringLiteral("✦");
    }
    return {};
}

// The miniature of a board's cards.
class CardTokens : public QWidget {
public:
    // The widget keeps its own board but refers to the theme, which therefore has to outlive it.
    // TreeRow holds its theme in the same way.
    CardTokens(OskelBoard board, const ThemeColors& theme, QWidget* parent)
        : QWidget(parent), _board(std::move(board)), _theme(theme) {
        setObjectName(QStringLiteral("cardTokens"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(rect());
        if (_board->nodes.empty()) {
            p.setPen(_theme.hint);
            p.setFont(uiFont(14, 400));
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("This board is empty."));
            return;
        }
        const QFont font = uiFont(9, 700);
        // The boxes are computed on each paint from the current size, so the miniature follows a
        // resize. Frames come first in the result and thus lie beneath the cards drawn later.
        for (const auto& [card, box] : cardTokens(_board, size())) {
            const QColor colour = cardColor(card->color);
            p.setPen(QPen(withOpacity(colour, 0.45), 1));
            p.setBrush(withOpacity(colour, 0.14));
            p.drawRoundedRect(box, 7, 7);
            p.setPen(colour);
            p.setFont(uiFont(11, 700));
            const QRectF inner = box.adjusted(5, 4, -5, -4);
            p.drawText(QRectF(inner.left(), inner.top(), 13, 13), Qt::AlignCenter, kindSymbol(card->kind));
            p.setFont(font);
            p.setPen(_theme.text);
            const QRectF text = inner.adjusted(15, 0, 0, 0);
            // The title wraps, so it may be twice as long as the box is wide: 80 pixels of width
            // allow 160 pixels of title, about two lines.
            const QString title = QFontMetrics(font).elidedText(QString::fromStdString(card->title), Qt::ElideRight,
                                                                static_cast<int>(text.width() * 2));
            p.drawText(text, Qt::TextWordWrap | Qt::AlignTop | Qt::AlignLeft, title);
        }
    }

private:
    OskelBoard _board;
    const ThemeColors& _theme;
};

// One row of the tree: a drop target for boards and, but for the home board, something to drag.
class TreeRow : public QWidget {
public:
    TreeRow(ExplorerRow row, BoardExplorer* explorer, const ThemeColors& theme, QWidget* parent)
        : QWidget(parent), _row(std::move(row)), _explorer(explorer), _theme(theme) {
        setObjectName(QStringLiteral("treeRow"));
        setProperty("boardId", QString::fromStdString(_row.summary.id));
        setAcceptDrops(true);
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QString::fromStdString(_row.summary.title));
    }

    /// Where the expander stands (empty without children).
    QRect expanderRect() const {
        // At depth 2 in a row 36 pixels high this is the square of 24 pixels at (36, 6). Rows
        // without children leave the same room empty, so that titles of one depth line up.
        return _row.hasChildren ? QRect(6 + 15 * _row.depth, (height() - 24) / 2, 24, 24) : QRect();
    }

    const ExplorerRow& row() const { return _row; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Drawn rather than built of child widgets: a tree of a thousand boards builds quickly.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_row.isSelected) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(QColor::fromRgba(kViolet), 0.13));
            p.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        if (_accepting) {
            p.setPen(QPen(QColor::fromRgba(kViolet), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        const QColor accent = QColor::fromRgba(kViolet);
        // These offsets have to agree with treeRowText. At depth 2 the expander starts at 36 and
        // the icon at 66, and the title follows at 66 + 16 + 6 = 88.
        int x = 6 + 15 * _row.depth;
        if (_row.hasChildren) {
            p.setPen(QPen(_theme.text, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = QRectF(expanderRect()).center();
            if (_row.isExpanded)
                p.drawPolyline(QPolygonF({c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)}));
            else
                p.drawPolyline(QPolygonF({c + QPointF(-2, -4), c + QPointF(2, 0), c + QPointF(-2, 4)}));
        }
        x += 24 + 6;
        // A folder when the board holds boards, else a page.
        p.setPen(QPen(_row.isSelected ? accent : _theme.hint, 1.5));
        p.setBrush(Qt::NoBrush);
        const double cy = height() / 2.0;
        if (_row.hasChildren) {
            QPolygonF folder({QPointF(x, cy - 5), QPointF(x + 5, cy - 5), QPointF(x + 7, cy - 3), QPointF(x + 15, cy - 3),
                              QPointF(x + 15, cy + 6), QPointF(x, cy + 6)});
            p.drawPolygon(folder);
        } else {
            p.drawRoundedRect(QRectF(x + 2, cy - 7, 11, 14), 2, 2);
        }
        // An empty rectangle means that the part is absent. The count below relies on this: its
        // rectangle is filled just when cardCount has a value, so the dereference is valid.
        const TreeRowText text = treeRowText(_row, size());
        if (!text.chip.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(accent, 0.16));
            p.drawRoundedRect(text.chip, 6, 6);
            p.setPen(accent);
            p.setFont(chipFont());
            p.drawText(text.chip, Qt::AlignCenter, QStringLiteral("HOME"));
        }
        if (!text.count.isEmpty()) {
            p.setPen(_theme.hint);
            p.setFont(countFont());
            p.drawText(text.count, Qt::AlignVCenter | Qt::AlignRight, QString::number(*_row.summary.cardCount));
        }
        if (!text.mark.isEmpty()) {
            // A board whose data cannot be read is listed, marked, and cannot be opened.
            p.setPen(QColor::fromRgba(kErrorRed));
            p.setFont(markFont());
            p.drawText(text.mark, Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(kUnreadableRowMark));
        }
        p.setFont(text.titleFont);
        p.setPen(_row.summary.unreadable ? _theme.hint : _theme.text);
        p.drawText(text.title, Qt::AlignVCenter | Qt::AlignLeft, text.titleText);
    }
    // _pressAt carries the gesture: a press sets it, a release or the start of a drag clears it,
    // and without it moves and releases do nothing.
    void mousePressEvent(QMouseEvent* event) override {
        _pressAt = event->position().toPoint();
        _pressMs = _clock.elapsed();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!_pressAt || _row.summary.isHome || !(event->buttons() & Qt::LeftButton)) return;
        // Movement shorter than Qt's drag distance still counts as part of a click.
        if ((event->position().toPoint() - *_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
        // After touch a drag starts only after a long press.
        if (LastInput::instance().kind() == PointerKind::touch && _clock.elapsed() - _pressMs < 500) return;
        // Cleared before the drag, which blocks until the drop; a release arriving afterwards must
        // not select the row.
        _pressAt.reset();
        startDrag();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The expander lies inside the row, so it has to be tested before the row as a whole.
        if (_pressAt && expanderRect().contains(event->position().toPoint())) {
            const std::string id = _row.summary.id;
            QPointer<BoardExplorer> explorer = _explorer;
            // Queued so that this handler has returned before rebuild() releases the row. The id
            // and the pointer are copied, since the row may be gone when the call runs.
            QMetaObject::invokeMethod(_explorer, [explorer, id] { if (explorer) explorer->toggle(id); }, Qt::QueuedConnection);
        } else if (_pressAt && rect().contains(event->position().toPoint())) {
            const std::string id = _row.summary.id;
            QPointer<BoardExplorer> explorer = _explorer;
            QMetaObject::invokeMethod(_explorer, [explorer, id] { if (explorer) explorer->select(id); }, Qt::QueuedConnection);
        }
        _pressAt.reset();
    }
    void dragEnterEvent(QDragEnterEvent* event) override {
        const std::string dragged = event->mimeData()->data(kBoardMime).toStdString();
        // hasFormat comes first, so a drag without a board id never reaches canAccept.
        _accepting = event->mimeData()->hasFormat(kBoardMime) && _explorer->canAccept(dragged, _row.summary.id);
        if (_accepting) event->acceptProposedAction();
        else event->ignore();
        update();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override {
        _accepting = false;
        update();
    }
    void dropEvent(QDropEvent* event) override {
        const std::string dragged = event->mimeData()->data(kBoardMime).toStdString();
        _accepting = false;
        update();
        // Asked again because the listing may have changed since the drag entered the row.
        if (!_explorer->canAccept(dragged, _row.summary.id)) return;
        event->acceptProposedAction();
        const std::string target = _row.summary.id;
        QPointer<BoardExplorer> explorer = _explorer;
        // The move ends in a reload that replaces both the dragged row and this one, so it starts
        // after the drop event has been handled.
        QMetaObject::invokeMethod(_explorer, [explorer, dragged, target] { if (explorer) explorer->_move(dragged, target); },
                                  Qt::QueuedConnection);
    }

private:
    void startDrag() {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(kBoardMime, QByteArray::fromStdString(_row.summary.id));
        drag->setMimeData(mime);
        // A small raised card with the title follows the pointer.
        const QFont font = uiFont(13, 700);
        const QString title = QString::fromStdString(_row.summary.title);
        // The title is centred, so the extra 28 pixels leave 14 on each side.
        QPixmap picture(QFontMetrics(font).horizontalAdvance(title) + 28, 32);
        picture.fill(Qt::transparent);
        {
            // The enclosing block ends the painter before setPixmap copies the picture; a pixmap
            // should not be copied while it is being painted on.
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(_theme.divider, 1));
            p.setBrush(_theme.surface);
            p.drawRoundedRect(QRectF(picture.rect()).adjusted(1, 1, -1, -1), 8, 8);
            p.setPen(_theme.text);
            p.setFont(font);
            p.drawText(picture.rect(), Qt::AlignCenter, title);
        }
        drag->setPixmap(picture);
        // The row stays in place, faded, while it is dragged.
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.4);
        setGraphicsEffect(fade);
        // exec runs its own event loop, in which a rebuild can destroy this row. The effect is
        // therefore removed only if the row still exists.
        QPointer<TreeRow> self = this;
        drag->exec(Qt::MoveAction);
        if (self) setGraphicsEffect(nullptr);
    }

    ExplorerRow _row;
    BoardExplorer* _explorer;
    const ThemeColors& _theme;
    bool _accepting = false;
    std::optional<QPoint> _pressAt;
    qint64 _pressMs = 0;
    // Runs from construction. _pressMs holds its reading at the press, and the difference is how
    // long the pointer has been down.
    QElapsedTimer _clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

}  // namespace

// Puts the title on the first line and the searchable content below it: a task "Shop" with the
// items "milk" and "eggs" gives "Shop\nmilk\neggs". Kinds without a case here contribute their
// title alone.
std::string searchableText(const OskelCard& card) {
    std::string text = card->title;
    switch (card->kind) {
        case CardKind::note:
            text += '\n';
            text += card.noteBody().searchText();
            break;
        case CardKind::task: {
            text += '\n';
            for (std::size_t i = 0; i < card->items.size(); ++i) {
                if (i > 0) text += '\n';
                text += card->items[i].text;
            }
            break;
        }
        case CardKind::contact: {
            text += '\n';
            bool first = true;
            // The values are joined by line breaks and the keys left out, so a search for a
            // field's label does not find every contact that has it.
            for (const auto& [key, value] : card->fields) {
                if (!first) text += '\n';
                first = false;
                text += value;
            }
            break;
        }
        default: break;
    }
    return text;
}

// The listing is split by ownership first, so parent links are followed within one section. The
// first board marked as home takes the leading place, and a section without one starts with its
// boards that have no parent. The seen set spans the whole walk, not one level.
std::vector<ExplorerRow> explorerRows(const std::vector<BoardSummary>& summaries, bool owned,
                                      const std::set<std::string>& expanded, const std::optional<std::string>& selected) {
    std::vector<const BoardSummary*> section;
    for (const BoardSummary& s : summaries)
        if (isOwned(s) == owned) section.push_back(&s);
    const BoardSummary* home = nullptr;
    for (const BoardSummary* s : section)
        if (s->isHome) {
            home = s;
            break;
        }
    std::vector<ExplorerRow> rows;
    std::set<std::string> seen;
    walk(section, home, std::nullopt, 0, expanded, selected, rows, seen);
    return rows;
}

// Works from the right edge inwards: chip, count, and the title in what remains. For a home row
// 300 wide at depth 0, with a chip of 40 and a count of 12, the chip starts at 252 and the count
// at 234. The title runs from 58 to 228, so it gets 170 pixels.
TreeRowText treeRowText(const ExplorerRow& row, QSize size) {
    TreeRowText text;
    const int x = 6 + 15 * row.depth + 24 + 6 + 16 + 6;
    const int cy = size.height() / 2;
    int right = size.width() - 8;
    if (row.summary.isHome) {
        const int w = QFontMetrics(chipFont()).horizontalAdvance(QStringLiteral("HOME")) + 12;
        text.chip = QRect(right - w, cy - 9, w, 18);
        right = text.chip.left() - 6;
    }
    if (row.summary.cardCount) {
        const int w = QFontMetrics(countFont()).horizontalAdvance(QString::number(*row.summary.cardCount));
        text.count = QRect(right - w, 0, w, size.height());
        right -= w + 6;
    }
    // A deeply nested row can run out of room; the width then stays at 0 instead of turning
    // negative.
    const int width = std::max(0, right - x);
    text.titleFont = titleFont(row);
    text.title = QRect(x, 0, width, size.height());
    if (row.summary.unreadable) {
        // The mark goes under the title, so that the title keeps the whole width.
        const QFontMetrics mark(markFont());
        const int titleHeight = QFontMetrics(text.titleFont).height();
        // Title and mark are centred as one block: with heights of 17 and 14 in a row of 36, the
        // title starts at (36 - 31) / 2 = 2 and the mark at 19.
        const int top = (size.height() - titleHeight - mark.height()) / 2;
        text.title = QRect(x, top, width, titleHeight);
        const int markWidth = mark.horizontalAdvance(QString::fromUtf8(kUnreadableRowMark));
        text.mark = QRect(x, top + titleHeight, std::min(width, markWidth), mark.height());
    }
    // Done last, when the font and the final width are both known.
    text.titleText = QFontMetrics(text.titleFont).elidedText(QString::fromStdString(row.summary.title), Qt::ElideRight,
                                                             text.title.width());
    return text;
}

std::string unreadableBoardText(const std::string& reason) {
    return "This board could not be opened (" + reason + "). Nothing was deleted.";
}

// Counts direct children in the whole listing, whoever owns them; deeper boards are covered
// because their own parent is counted. One child gives "1 other board", three give "3 other
// boards".
std::optional<QString> deleteRefusal(const std::vector<BoardSummary>& summaries, const std::string& id) {
    const auto n = std::count_if(summaries.begin(), summaries.end(), [&](const BoardSummary& s) { return s.parentId == id; });
    if (n == 0) return std::nullopt;
    return QStringLiteral("That board holds %1 other board%2. Delete or move them first.").arg(n).arg(n == 1 ? "" : "s");
}

// Scales the cards' bounding box into the area and does not enlarge it. Cards spanning 1000 by 400
// in an area of 400 by 300 allow 364 / 1000 = 0.364 across and 264 / 400 = 0.66 down; the smaller
// one applies to both axes and keeps the proportions. A card at x 500 from the left edge, 200
// wide, lands at 500 * 0.364 + 18 = 200 with a width of 72.8.
std::vector<std::pair<OskelCard, QRectF>> cardTokens(const OskelBoard& board, QSizeF area) {
    std::vector<OskelCard> cards;
    for (const auto& [id, card] : board->nodes) cards.push_back(card);
    if (cards.empty()) return {};
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    for (const OskelCard& c : cards) {
        minX = std::min(minX, c->x);
        minY = std::min(minY, c->y);
        maxX = std::max(maxX, c->x + c->w);
        maxY = std::max(maxY, c->y + c->h);
    }
    double scale = 1.0;
    // The comparison avoids a division by zero when the cards have no extent along this axis; the
    // scale then stays as it was.
    if (maxX > minX) scale = std::min(scale, (area.width() - 2 * kTokenMargin) / (maxX - minX));
    if (maxY > minY) scale = std::min(scale, (area.height() - 2 * kTokenMargin) / (maxY - minY));
    // Frames move to the front to be painted first. The partition is stable, so cards keep their
    // relative order within both groups.
    std::stable_partition(cards.begin(), cards.end(), [](const OskelCard& c) { return c->kind == CardKind::frame; });
    std::vector<std::pair<OskelCard, QRectF>> out;
    for (const OskelCard& c : cards)
        out.emplace_back(c, QRectF((c->x - minX) * scale + kTokenMargin, (c->y - minY) * scale + kTokenMargin, c->w * scale,
                                   c->h * scale));
    return out;
}

namespace {

// The callback may run long after the explorer has gone, so it holds the controller weakly and
// stays silent once that is destroyed.
PromptDropped droppedNotice(QPointer<OskelController> controller) {
    return [controller] {
        if (controller) controller->showMessage(kPromptDroppedMessage);
    };
}

}  // namespace

// Builds the dialog and leaves the waiting to runPrompt, whose result it passes on. This coroutine
// reads the window and theme references before its await; the strings and the callback are taken
// by value so that they live in its own frame.
QCoro::Task<std::optional<QString>> explorerPrompt(QWidget* window, QString title, QString initial,
                                                   const ThemeColors& theme, PromptDropped dropped) {
    QPointer<ModalDialog> dialog = new ModalDialog(window, theme);
    dialog->setObjectName(QStringLiteral("explorerPrompt"));
    auto* heading = new OskelDialogTitle(title, {}, theme);
    heading->closeButton()->hide();
    dialog->body()->addWidget(heading);
    auto* field = new QLineEdit(initial);
    field->setObjectName(QStringLiteral("promptField"));
    field->setStyleSheet(dialogFieldStyle(theme, "QLineEdit"));
    field->setFont(uiFont(15, 400));
    // At most 420 pixels: a window 360 wide gives 280, and one narrower than 80 gives 0 rather
    // than a negative width.
    field->setFixedWidth(std::max(0, std::min(420, window->width() - 80)));
    dialog->body()->addWidget(field);
    auto* done = filledButton(QStringLiteral("Done"), theme);
    done->setObjectName(QStringLiteral("promptDone"));
    dialog->body()->addWidget(done, 0, Qt::AlignRight);
    auto prompt = runPrompt(dialog, field, done, std::move(initial), std::move(dropped));
    co_return co_await std::move(prompt);
}

BoardExplorer::BoardExplorer(QWidget* window, OskelController* controller, const ThemeColors& theme)
    : ModalDialog(window, theme), _controller(controller) {
    setObjectName(QStringLiteral("boardExplorer"));
    // A press of another kind of pointer changes how rows are dragged from then on.
    installEventFilter(new InputKindObserver(this));
    const bool narrow = window->width() < explorerWideMinWidth;
    // In the wide layout a window of 1200 by 800 gives min(900, 1152) - 42 = 858 by min(620, 752)
    // - 42 = 578. The clamp to 0 below covers tiny windows, where these differences turn negative.
    const int width = narrow ? window->width() - 16 - 42 : std::min(900, window->width() - 48) - 42;
    const int height = narrow ? window->height() - 16 - 42 : std::min(620, window->height() - 48) - 42;
    _content = new QWidget;
    _content->setFixedSize(std::max(0, width), std::max(0, height));
    auto* column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new OskelDialogTitle(QStringLiteral("Your boards"), [this] { dismiss(); }, theme));
    _panes = new QWidget(_content);
    // The layout installs itself on _panes. It has to exist before rebuild(), which reaches it
    // through _panes->layout().
    new QHBoxLayout(_panes);
    _panes->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_panes, 1);
    body()->addWidget(_content);
    rebuild();
    // The returned task is dropped. A QCoro task starts at once and runs to its end without anyone
    // holding it.
    _reload();
}

// Measured at each call, so a rebuild after the window has changed width can choose the other
// arrangement.
bool BoardExplorer::compact() const { return parentWidget() && parentWidget()->width() < explorerWideMinWidth; }

// The pointer leads into _summaries and dangles once _reload replaces the listing. Do not keep it
// across a wait; pane() copies the summary for this reason.
const BoardSummary* BoardExplorer::summaryOf(const std::string& id) const {
    for (const BoardSummary& s : _summaries)
        if (s.id == id) return &s;
    return nullptr;
}

// Shows the loading text, fetches the listing and then settles the selection. If fetching fails,
// the previous listing stays in _summaries and the error is shown in its place.
QCoro::Task<void> BoardExplorer::_reload() {
    QPointer<BoardExplorer> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    _loading = true;
    rebuild();
    try {
        auto listing = controller->store().summaries();
        std::vector<BoardSummary> summaries = co_await std::move(listing);
        // The explorer may have been destroyed or closed during the wait. Members are reached
        // through self from here on, because this may no longer be valid.
        if (!self || self->isFinished()) co_return;
        self->_summaries = std::move(summaries);
        self->_error.reset();
        self->_loading = false;
        // Marks each listed board as expanded, so the tree comes up fully open after a reload.
        for (const BoardSummary& s : self->_summaries) self->_expanded.insert(s.id);
        // An existing selection is kept. Otherwise the open board is taken, then home, then the
        // first in the listing, where the first two count just when they are listed. An empty
        // listing leaves nothing selected.
        if (!self->_selectedId) {
            const std::optional<std::string> open =
                controller && controller->board() ? std::optional<std::string>((*controller->board())->id) : std::nullopt;
            if (open && self->summaryOf(*open)) self->_selectedId = open;
            else if (controller && controller->homeId() && self->summaryOf(*controller->homeId()))
                self->_selectedId = controller->homeId();
            else if (!self->_summaries.empty()) self->_selectedId = self->_summaries.front().id;
        }
    } catch (const std::exception& error) {
        if (!self || self->isFinished()) co_return;
        self->_error = QString::fromUtf8(error.what());
        self->_loading = false;
    }
    // Starts loading the preview before the widgets are rebuilt; when the board arrives later,
    // rebuildPane() puts it in.
    if (self->_selectedId) self->_open(*self->_selectedId);
    self->rebuild();
}

// Works through self because its callers are resumed coroutines whose explorer may be gone. The
// error takes the place of tree and pane.
void BoardExplorer::showFailure(const QPointer<BoardExplorer>& self, const std::exception& error) {
    if (!self || self->isFinished()) return;
    self->_error = QString::fromUtf8(error.what());
    self->rebuild();
}

// Fetches a board for the preview once; later calls find it in _loadedBoards and return.
// Unreadable boards are not requested, since pane() shows their reason instead.
void BoardExplorer::_open(const std::string& id) {
    if (_loadedBoards.count(id) || !_controller) return;
    if (const BoardSummary* summary = summaryOf(id); summary && summary->unreadable) return;
    // The lambda captures nothing because its closure is gone after this statement, while the
    // coroutine runs on. Parameters are copied into the coroutine's frame, which also frees the id
    // from the caller's string.
    [](QPointer<BoardExplorer> self, QPointer<OskelController> controller, std::string id) -> QCoro::Task<void> {
        try {
            auto loading = controller->store().load(id);
            OskelBoard board = co_await std::move(loading);
            if (!self || self->isFinished()) co_return;
            // emplace keeps the board already present when two loads of the same id overlap.
            self->_loadedBoards.emplace(id, std::move(board));
            self->rebuildPane();
        } catch (const std::exception&) {
            // The pane keeps its progress indicator.
        }
    }(this, _controller, id);
}

// The selection is set before _open, so that a pane built when the board arrives belongs to the
// new selection. An empty id clears it, which in the compact layout leads back to the tree.
void BoardExplorer::select(const std::optional<std::string>& id) {
    _selectedId = id;
    if (id) _open(*id);
    rebuild();
}

void BoardExplorer::toggle(const std::string& id) {
    // erase returns how many ids it removed: 0 means that the board was collapsed, so it is
    // expanded now.
    if (!_expanded.erase(id)) _expanded.insert(id);
    rebuild();
}

// Judged against the listing on show, both while a drag hovers and again when _move begins.
bool BoardExplorer::canAccept(const std::string& dragged, const std::string& target) const {
    return OskelController::canMoveBoard(dragged, target, _summaries);
}

// Takes its ids by value, since the strings of the row that sent them can be gone after the first
// wait. On success the target is expanded and the moved board selected, so the reload shows it in
// its new place.
QCoro::Task<void> BoardExplorer::_move(std::string dragged, std::string target) {
    QPointer<BoardExplorer> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller || !canAccept(dragged, target)) co_return;
    try {
        co_await controller->moveBoard(dragged, target);
        if (!self || self->isFinished()) co_return;
        self->_expanded.insert(target);
        self->_selectedId = dragged;
    } catch (const std::exception& error) {
        showFailure(self, error);
        co_return;
    }
    // Stands after the try block because a failure has already returned; co_await is not allowed
    // inside a handler.
    co_await self->_reload();
}

// Asks for a title and drops the request when the prompt is dismissed or the answer is blank. The
// open board is renamed through the controller, another one by loading, changing and saving its
// stored copy. The summary is a copy, so a reload during the prompt does not disturb it.
QCoro::Task<void> BoardExplorer::_rename(BoardSummary summary) {
    QPointer<BoardExplorer> self = this;
    QPointer<OskelController> controller = _controller;
    auto prompt = explorerPrompt(window(), QStringLiteral("Rename this board"), QString::fromStdString(summary.title),
                                 theme(), droppedNotice(controller));
    const std::optional<QString> answer = co_await std::move(prompt);
    if (!self || !controller || !answer || answer->trimmed().isEmpty()) co_return;
    const std::string title = answer->trimmed().toStdString();
    try {
        if (controller->board() && (*controller->board())->id == summary.id) {
            // The open board is the controller's: a stored copy would be overwritten by its next save.
            controller->setTitle(title);
            co_await controller->flush();
        } else {
            auto loading = controller->store().load(summary.id);
            const OskelBoard board = co_await std::move(loading);
            // This path bypasses setTitle, so the title's clock tick and the device id have to be
            // supplied here.
            BoardChanges changes;
            changes.title = title;
            changes.titleM = controller->clock().tick();
            changes.by = controller->deviceId();
            auto saving = controller->store().save(board.copyWith(changes));
            co_await std::move(saving);
            if (!controller) co_return;
            // Told after the save has succeeded; if saving throws, this step is skipped.
            auto following = controller->boardRenamed(summary.id, title);
            co_await std::move(following);
        }
        // If the explorer was closed in the meantime, the rename stands and just the refresh is
        // left out.
        if (!self || self->isFinished()) co_return;
    } catch (const std::exception& error) {
        showFailure(self, error);
        co_return;
    }
    co_await self->_reload();
}

// The new board goes under the first of these that exists: the selected board, the open board, the
// home board. The selection is read after the prompt, so it is the one in force when the user
// confirms.
QCoro::Task<void> BoardExplorer::_addBoard() {
    QPointer<BoardExplorer> self = this;
    QPointer<OskelController> controller = _controller;
    auto prompt = explorerPrompt(window(), QStringLiteral("Name the new board"), QStringLiteral("New board"), theme(),
                                 droppedNotice(controller));
    const std::optional<QString> answer = co_await std::move(prompt);
    if (!self || !controller || !answer || answer->trimmed().isEmpty()) co_return;
    const std::string title = answer->trimmed().toStdString();
    // Without a selection or an open board the new board goes under the home board, where the tree shows it.
    std::optional<std::string> parent = self->_selectedId;
    if (!parent && controller->board()) parent = (*controller->board())->id;
    if (!parent) parent = controller->homeId();
    try {
        if (parent) {
            auto creating = controller->createBoardUnder(*parent, title);
            co_await std::move(creating);
        } else {
            // With no parent to be found, the board is created at the top level, directly in the
            // store.
            auto creating = controller->store().create(title, std::nullopt);
            co_await std::move(creating);
        }
        if (!self || self->isFinished()) co_return;
    } catch (const std::exception& error) {
        showFailure(self, error);
        co_return;
    }
    co_await self->_reload();
}

// Refuses at once while the board has children, without asking. Otherwise it waits for a
// confirmation, deletes through the controller and reloads.
QCoro::Task<void> BoardExplorer::_delete(BoardSummary summary) {
    QPointer<BoardExplorer> self = this;
    QPointer<OskelController> controller = _controller;
    if (!controller) co_return;
    if (const std::optional<QString> refusal = deleteRefusal(_summaries, summary.id)) {
        _error = refusal;
        rebuild();
        co_return;
    }
    QPointer<ModalDialog> dialog = new ModalDialog(window(), theme());
    dialog->setObjectName(QStringLiteral("deleteBoard"));
    dialog->body()->addWidget(
        new OskelDialogTitle(QStringLiteral("Delete %1?").arg(QString::fromStdString(summary.title)), {}, theme()));
    dialog->body()->addWidget(dialogLabel(QStringLiteral("Its cards go with it. This cannot be undone."), 14, 400,
                                          theme().text));
    auto* confirm = filledButton(QStringLiteral("Delete"), theme());
    confirm->setObjectName(QStringLiteral("confirmDelete"));
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog] { if (dialog) dialog->finish(1); });
    dialog->body()->addWidget(confirm, 0, Qt::AlignRight);
    dialog->open();
    LayerClosed closing{QPointer<OverlayLayer>(dialog.data())};
    const int answer = co_await closing;
    // Just the Delete button closes the dialog with 1 here; any other result counts as a no.
    if (answer != 1 || !self || !controller || self->isFinished()) co_return;
    try {
        // The open board, deleted, gives way to its parent first.
        auto deleting = controller->deleteBoard(summary.id);
        co_await std::move(deleting);
        if (!self || self->isFinished()) co_return;
        self->_loadedBoards.erase(summary.id);
        // With the selection cleared, _reload picks another board; a deleted id would leave the
        // pane empty.
        if (self->_selectedId == summary.id) self->_selectedId.reset();
    } catch (const std::exception& error) {
        showFailure(self, error);
        co_return;
    }
    co_await self->_reload();
}

// Copies the controller and the id, closes the explorer and then opens the board. Loading does not
// depend on the explorer, so a failure is reported through the controller's message.
void BoardExplorer::openSelected() {
    QPointer<OskelController> controller = _controller;
    const std::optional<std::string> id = _selectedId;
    finish(0);
    if (!controller || !id) return;
    if (const BoardSummary* summary = summaryOf(*id); summary && summary->unreadable) return;
    // Captures nothing and takes its values as parameters, as in _open, because the coroutine
    // outlives this closure.
    [](QPointer<OskelController> c, std::string board) -> QCoro::Task<void> {
        try {
            co_await c->openBoardAt(board);
        } catch (const std::exception& error) {
            if (c) c->showMessage(std::string("Could not open the board: ") + error.what());
        }
    }(controller, *id);
}

// Replaces everything below the title row according to the current state: loading wins over an
// error, and an error over the boards.
void BoardExplorer::rebuild() {
    // The old pane is about to be released; a pointer left here would make rebuildPane() replace a
    // widget that is no longer in the layout.
    _paneWidget = nullptr;
    QLayout* layout = _panes->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            // Deleted later because this can run inside a click on one of these widgets: a refused
            // delete rebuilds while the Delete button is still sending its signal. Hiding first
            // takes the old widgets off the screen at once.
            item->widget()->deleteLater();
        }
        delete item;
    }
    if (_loading) {
        auto* wait = dialogLabel(QStringLiteral("Loading…"), 14, 400, theme().hint, _panes);
        wait->setObjectName(QStringLiteral("explorerLoading"));
        wait->setAlignment(Qt::AlignCenter);
        layout->addWidget(wait);
        return;
    }
    if (_error) {
        auto* text = dialogLabel(*_error, 14, 500, theme().text, _panes);
        text->setObjectName(QStringLiteral("explorerError"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        return;
    }
    // A narrow window has room for one of the two: the pane when the selected board is listed,
    // else the tree.
    if (compact()) {
        if (_selectedId && summaryOf(*_selectedId)) {
            _paneWidget = pane();
            layout->addWidget(_paneWidget);
        } else {
            layout->addWidget(tree());
        }
        return;
    }
    QWidget* left = tree();
    left->setFixedWidth(268);
    layout->addWidget(left);
    auto* divider = new QWidget(_panes);
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme().divider.name()));
    layout->addWidget(divider);
    _paneWidget = pane();
    layout->addWidget(_paneWidget);
}

// Builds the pane for the current selection, whichever board has just arrived. While loading,
// after an error or with the compact tree on show there is no pane to swap, so everything is
// rebuilt.
void BoardExplorer::rebuildPane() {
    // Only the detail pane changes when its board arrives: the tree stays as it is.
    if (_loading || _error || !_paneWidget) {
        rebuild();
        return;
    }
    QWidget* fresh = pane();
    // replaceWidget hands back the old layout item, which the caller must delete. The old pane
    // itself survives that and is released below.
    delete _panes->layout()->replaceWidget(_paneWidget, fresh);
    _paneWidget->hide();
    _paneWidget->deleteLater();
    _paneWidget = fresh;
}

// Lists owned boards first, then the shared ones under their heading. Each TreeRow gets its own
// copy of its data, so a new listing does not affect rows already built.
QWidget* BoardExplorer::tree() {
    auto* scroll = new QScrollArea(_panes);
    scroll->setObjectName(QStringLiteral("explorerTree"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 6, 0);
    rows->setSpacing(2);
    for (const ExplorerRow& row : explorerRows(_summaries, true, _expanded, _selectedId))
        rows->addWidget(new TreeRow(row, this, theme(), list));
    const std::vector<ExplorerRow> shared = explorerRows(_summaries, false, _expanded, _selectedId);
    const bool anyShared = std::any_of(_summaries.begin(), _summaries.end(), [](const BoardSummary& s) { return !isOwned(s); });
    if (anyShared) {
        auto* heading = dialogLabel(QStringLiteral("SHARED WITH YOU"), 11, 800, theme().hint, list);
        heading->setObjectName(QStringLiteral("sharedHeading"));
        heading->setContentsMargins(6, 12, 0, 4);
        rows->addWidget(heading);
        for (const ExplorerRow& row : shared) rows->addWidget(new TreeRow(row, this, theme(), list));
    }
    auto* add = textButton(QStringLiteral("New board here"), theme(), list);
    add->setObjectName(QStringLiteral("newBoard"));
    // Not queued, unlike the row clicks: _addBoard waits for its prompt before it rebuilds
    // anything.
    connect(add, &QPushButton::clicked, this, [this] { _addBoard(); });
    rows->addWidget(add, 0, Qt::AlignHCenter);
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// Builds the header with its actions and, below it, the reason a board is unreadable, a loading
// text or the miniature. It reads _loadedBoards but starts no load; that is the work of _open.
QWidget* BoardExplorer::pane() {
    auto* box = new QWidget(_panes);
    box->setObjectName(QStringLiteral("explorerPane"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 0, 0, 0);
    const BoardSummary* found = _selectedId ? summaryOf(*_selectedId) : nullptr;
    // The empty box still holds the pane's place in the layout, so rebuildPane() has a widget to
    // replace.
    if (!found) return box;
    // Copied because the click handlers below keep it, and a reload may have replaced the listing
    // by then.
    const BoardSummary summary = *found;
    auto* header = new QHBoxLayout;
    if (compact()) {
        auto* back = new QToolButton(box);
        back->setObjectName(QStringLiteral("explorerBack"));
        back->setText(QStringLiteral("←"));
        back->setAutoRaise(true);
        connect(back, &QToolButton::clicked, this, [this] {
            // Clearing the selection rebuilds the panes and releases this button, so it waits
            // until the click has been handled.
            QMetaObject::invokeMethod(this, [this] { select(std::nullopt); }, Qt::QueuedConnection);
        });
        header->addWidget(back);
    }
    auto* title = dialogLabel(QString::fromStdString(summary.title), 16, 800, theme().text, box);
    title->setObjectName(QStringLiteral("paneTitle"));
    // The title's own width is ignored, so a long one is cut off instead of pushing the buttons
    // out of the pane.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    if (summary.role == "owner") {
        auto* rename = textButton(QStringLiteral("✎ Rename"), theme(), box);
        rename->setObjectName(QStringLiteral("renameBoard"));
        rename->setEnabled(!summary.unreadable);
        connect(rename, &QPushButton::clicked, this, [this, summary] { _rename(summary); });
        header->addWidget(rename);
        auto* remove = textButton(QStringLiteral("🗑 Delete"), theme(), box);
        remove->setObjectName(QStringLiteral("deleteBoard"));
        // Home cannot be deleted. An unreadable board can, although renaming and opening it are
        // disabled.
        remove->setEnabled(!summary.isHome);
        connect(remove, &QPushButton::clicked, this, [this, summary] { _delete(summary); });
        header->addWidget(remove);
    }
    auto* open = filledButton(QStringLiteral("Open"), theme(), box);
    open->setObjectName(QStringLiteral("openBoard"));
    open->setEnabled(!summary.unreadable);
    connect(open, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(this, [this] { openSelected(); }, Qt::QueuedConnection);
    });
    header->addWidget(open);
    column->addLayout(header);
    auto* divider = new QWidget(box);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme().divider.name()));
    column->addWidget(divider);
    const auto loaded = _loadedBoards.find(summary.id);
    // Tested before the cache: _open skips unreadable boards, so they would otherwise show the
    // loading text without end.
    if (summary.unreadable) {
        const QString text = QString::fromStdString(unreadableBoardText(*summary.unreadable));
        auto* why = dialogLabel(text, 14, 500, theme().text, box);
        why->setObjectName(QStringLiteral("paneUnreadable"));
        why->setAlignment(Qt::AlignCenter);
        why->setWordWrap(true);
        column->addWidget(why, 1);
    } else if (loaded == _loadedBoards.end()) {
        auto* wait = dialogLabel(QStringLiteral("Loading…"), 14, 400, theme().hint, box);
        wait->setObjectName(QStringLiteral("paneLoading"));
        wait->setAlignment(Qt::AlignCenter);
        column->addWidget(wait, 1);
    } else {
        column->addWidget(new CardTokens(loaded->second, theme(), box), 1);
    }
    return box;
}

// Does nothing without a context or a controller, and uses the light theme when none is given. The
// task completes when the explorer closes; the close code is ignored because openSelected has
// already started the loading.
QCoro::Task<void> showBoardExplorer(QWidget* context, OskelController* controller, const ThemeColors* theme) {
    if (context == nullptr || controller == nullptr) co_return;
    QPointer<BoardExplorer> explorer =
        new BoardExplorer(context->window(), controller, theme ? *theme : OskelTheme::light());
    explorer->open();
    LayerClosed closing{QPointer<OverlayLayer>(explorer.data())};
    co_await closing;
}

}  // namespace oskel
