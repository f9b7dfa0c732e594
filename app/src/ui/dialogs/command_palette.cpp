/*
 * Builds the search palette laid over a window: a text field above one scrolling list that holds
 * card hits first and menu commands after them. Each change of the text goes through _search() to
 * rebuild(), which works out the hits and commands afresh and makes new rows. The first text that
 * isn't blank also starts load(), which fetches the other boards in the background and rebuilds
 * again when they arrive. Arrow keys, Enter and clicks end in chooseHit() or chooseCommand(),
 * which finish the layer before they call out. The parallel lists _choosable and _keys tie each
 * choosable row to what it stands for, and _highlight indexes both.
 */
#include "ui/dialogs/command_palette.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/cards/oskel_card_view.hpp"
#include "ui/chrome/card_source.hpp"
#include "ui/chrome/emoji_font.hpp"
#include "ui/chrome/menu_icons.hpp"
#include "ui/dialogs/dialog_parts.hpp"
#include "ui/dialogs/explorer.hpp"

namespace oskel {

namespace {

// The panel is narrower than this when the window is: place() leaves 32 pixels of the window's
// width free.
constexpr int kPaletteMaxWidth = 620;

// Paints only the rounded surface behind the palette's widgets. It keeps the theme by reference,
// so the theme must outlive the panel.
class PalettePanel : public QWidget {
public:
    PalettePanel(QWidget* parent, const ThemeColors& theme) : QWidget(parent), _theme(theme) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 20, 20);
        p.fillPath(path, _theme.surface);
    }

private:
    const ThemeColors& _theme;
};

QLabel* paletteHeading(const QString& text, const ThemeColors& theme, QWidget* parent) {
    auto* label = dialogLabel(text, 10, 800, theme.hint, parent);
    label->setObjectName(QStringLiteral("paletteHeading"));
    label->setContentsMargins(16, 10, 0, 4);
    return label;
}

// A row of the list: an icon, a title, an optional subtitle and a trailing text.
QPushButton* paletteRow(const QPixmap& icon, const QString& title, const QString& subtitle, const QString& trailing,
                        const ThemeColors& theme, QWidget* parent) {
    auto* row = new QPushButton(parent);
    // With the list's spacing of 2, a row with a subtitle takes 54 + 2 = 56 pixels, the figure
    // paletteMaxHeight() counts for each row; a command row takes 46.
    row->setFixedHeight(subtitle.isEmpty() ? 44 : 54);
    row->setCursor(Qt::PointingHandCursor);
    // The row the keys highlight, and the one holding the keyboard focus, stand out from one under the pointer.
    const QColor violet = QColor::fromRgba(kViolet);
    // The border is there but transparent when the row has no focus, so gaining focus only colours
    // it and moves nothing. The highlighted rule stands after the hover rule and so wins when both
    // apply. It reads a dynamic property, which showHighlight() sets.
    row->setStyleSheet(QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 10px; background: transparent; }"
                                      " QPushButton:hover { background: %1; }"
                                      " QPushButton[highlighted=\"true\"] { background: %2; }"
                                      " QPushButton:focus { border-color: %3; }")
                           .arg(withOpacity(theme.text, 0.06).name(QColor::HexArgb),
                                withOpacity(violet, 0.14).name(QColor::HexArgb), violet.name()));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 4, 16, 4);
    line->setSpacing(14);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(icon);
    iconLabel->setFixedSize(22, 22);
    line->addWidget(iconLabel);
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    auto* titleLabel = dialogLabel(title, 14, 600, theme.text, row);
    titleLabel->setObjectName(QStringLiteral("rowTitle"));
    // An ignored width hint lets a long title be cut at the row's edge instead of widening the
    // row, as the list has no horizontal scroll bar.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = dialogLabel(subtitle, 12, 400, theme.hint, row);
        sub->setObjectName(QStringLiteral("rowSubtitle"));
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        text->addWidget(sub);
    }
    line->addLayout(text, 1);
    if (!trailing.isEmpty()) line->addWidget(dialogLabel(trailing, 11, 500, theme.hint, row));
    // The pointer passes through the labels to the button, so the whole row hovers and clicks as
    // one.
    for (QLabel* label : row->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// The figure travels inside the icon's name: the figure with value 3 asks menuIcon() for
// "figure:3".
QPixmap figureIcon(Figure figure, QColor colour) {
    return menuIcon(QStringLiteral("figure:%1").arg(static_cast<int>(figure)), colour, 20);
}

}  // namespace

// The query isn't trimmed here, unlike in searchHits(): "save " with its trailing space doesn't
// match "Save". An empty query matches every action. The results are places in actions itself, so
// they can be handed to chooseCommand() as they are, and disabled actions are among them.
std::vector<int> matchingCommands(const std::vector<MenuAction>& actions, const QString& query) {
    const QString q = query.toLower();
    std::vector<int> out;
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i].label.toLower().contains(q)) out.push_back(static_cast<int>(i));
    return out;
}

// Looks the card up by the address of its data, so two handles on the same data share one entry.
// The returned reference stays good while further cards are added, because an unordered_map
// doesn't move its elements when it grows.
SearchTextCache::Entry& SearchTextCache::entry(const OskelCard& card) {
    auto found = _texts.find(&*card);
    if (found == _texts.end()) {
        QString text = QString::fromStdString(searchableText(card));
        QString lowered = text.toLower();
        found = _texts.emplace(&*card, Entry{card, std::move(text), std::move(lowered)}).first;
    }
    return found->second;
}

// A blank query gives no hits, whereas matchingCommands() lists every command for an empty one.
// Passing a cache changes only the cost, not the result.
std::vector<SearchHit> searchHits(const std::optional<OskelBoard>& open,
                                  const std::optional<std::vector<OskelBoard>>& loaded, const QString& query,
                                  SearchTextCache* cache) {
    const QString q = query.trimmed().toLower();
    std::vector<SearchHit> hits;
    if (q.isEmpty()) return hits;
    std::vector<const OskelBoard*> boards;
    // The open board goes in first, and a loaded board with the same id is left out, so the open
    // board's own cards are the ones searched.
    if (open) boards.push_back(&*open);
    if (loaded)
        for (const OskelBoard& board : *loaded)
            if (!open || board->id != (*open)->id) boards.push_back(&board);
    // Cards of one board are met once each; only a board listed twice can bring a card met before.
    for (std::size_t b = 0; b < boards.size(); ++b) {
        const OskelBoard& board = *boards[b];
        // With loaded boards A, B, A, the second A gets the first as its only earlier board. A
        // card in both is taken from the first, and a card only the second holds is still
        // searched.
        std::vector<const OskelBoard*> earlier;
        for (std::size_t e = 0; e < b; ++e)
            if ((*boards[e])->id == board->id) earlier.push_back(boards[e]);
        for (const auto& [boundId, card] : board->nodes) {
            // A plain reference, since a structured binding can't be captured by a lambda before
            // C++20.
            const auto& id = boundId;
            // What counts is that an earlier copy of the board has the card, not that the card
            // matched there.
            if (std::any_of(earlier.begin(), earlier.end(), [&](const OskelBoard* e) { return (*e)->nodes.find(id); }))
                continue;
            const bool hit = cache ? cache->lowered(card).contains(q)
                                   : QString::fromStdString(searchableText(card)).toLower().contains(q);
            if (hit) hits.push_back({board, card});
        }
    }
    return hits;
}

// Trims and lowers the query just as searchHits() does, so both look for the same text. A blank
// query gives the kind's label.
QString hitExcerpt(const OskelCard& card, const QString& query, SearchTextCache* cache) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return kindLabel(card->kind);
    // The lines below are views into this string, so it has to live until the function returns.
    // Each line gets a comparison without a copy first, and is lowered only if that succeeds.
    const QString s = cache ? cache->text(card) : QString::fromStdString(searchableText(card));
    // The query is one line, so the first match lies within the first line that holds it.
    for (QStringView line : QStringView(s).split(QLatin1Char('\n')))
        if (line.contains(q, Qt::CaseInsensitive) && line.toString().toLower().contains(q)) return line.trimmed().toString();
    return kindLabel(card->kind);
}

// Three commands under a blank query give 56 * 3 + 110 + 52 = 330. Eight rows under a typed query
// would give 558 and are held to 520; the list scrolls for the rest.
int paletteMaxHeight(int commands, int hits, bool blankQuery) {
    return std::min(520, 56 * (commands + hits) + 110 + (blankQuery ? 52 : 0));
}

// The theme is kept by reference and used again at every rebuild, so it must outlive the palette.
CommandPalette::CommandPalette(QWidget* window, PaletteSources sources, const ThemeColors& theme)
    : OverlayLayer(window), _sources(std::move(sources)), _theme(theme) {
    setObjectName(QStringLiteral("commandPalette"));
    auto* panel = new PalettePanel(this, theme);
    panel->setObjectName(QStringLiteral("palettePanel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 6, 0, 8);
    column->setSpacing(0);
    _field = new QLineEdit(panel);
    _field->setObjectName(QStringLiteral("paletteField"));
    _field->setPlaceholderText(QStringLiteral("Search every board, or run a command…"));
    _field->setFont(uiFont(16, 400));
    _field->setFrame(false);
    _field->addAction(QIcon(menuIcon(QStringLiteral("search"), theme.hint, 20)), QLineEdit::LeadingPosition);
    _field->setStyleSheet(QStringLiteral("QLineEdit { border: none; background: transparent; color: %1;"
                                         " padding: 12px 10px; }")
                              .arg(theme.text.name()));
    column->addWidget(_field);
    auto* divider = new QWidget(panel);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme.divider.name()));
    column->addWidget(divider);
    _progress = new QProgressBar(panel);
    _progress->setObjectName(QStringLiteral("paletteProgress"));
    // An empty range makes the bar a busy indicator with no percentage.
    _progress->setRange(0, 0);
    _progress->setFixedHeight(2);
    _progress->setTextVisible(false);
    column->addWidget(_progress);
    _notice = dialogLabel({}, 12, 500, theme.hint, panel);
    _notice->setObjectName(QStringLiteral("paletteNotice"));
    _notice->setWordWrap(true);
    _notice->setContentsMargins(16, 8, 16, 0);
    column->addWidget(_notice);
    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    // Made without a parent because the scroll area takes ownership in setWidget().
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("paletteList"));
    auto* rows = new QVBoxLayout(_list);
    rows->setContentsMargins(6, 4, 6, 4);
    rows->setSpacing(2);
    scroll->setWidget(_list);
    column->addWidget(scroll, 1);
    _scroll = scroll;
    setPanel(panel);
    connect(_field, &QLineEdit::textChanged, this, [this](const QString& text) { _search(text); });
    _field->installEventFilter(this);
    // rebuild() uses the progress bar, the notice and the list without checking them, so it can
    // run only once they exist. With the query still empty, it lists every command.
    rebuild();
}

// Rebuilds before loading, so hits on the open board show at once. A load starts only if the text
// isn't blank, no boards are held and none are on the way. After a failed load both _boards and
// _loading are clear, so the next change of the text tries again.
void CommandPalette::_search(const QString& text) {
    _query = text;
    rebuild();
    if (text.trimmed().isEmpty() || _boards || _loading) return;
    load();
}

// Runs on by itself after _search() drops the task. The palette may be closed or destroyed while
// the boards are read, so after the wait its members are reached through the guarded pointer only.
QCoro::Task<void> CommandPalette::load() {
    QPointer<CommandPalette> self = this;
    _loading = true;
    // Counts attempts, failed ones included.
    ++_loads;
    rebuild();
    try {
        // Thrown inside the try, so a missing loader ends in the same notice as a loader that
        // fails.
        if (!_sources.loadBoards) throw std::runtime_error("No boards to search.");
        auto loading = _sources.loadBoards();
        std::vector<OskelBoard> boards = co_await std::move(loading);
        // A finished palette takes no result, even if the object still exists.
        if (!self || self->isFinished()) co_return;
        self->_boards = std::move(boards);
        self->_loadError.reset();
    } catch (const std::exception& error) {
        if (!self || self->isFinished()) co_return;
        // _boards stays empty here, which is what lets a later change of the text load again.
        self->_loadError = QString::fromUtf8(error.what());
    }
    self->_loading = false;
    self->rebuild();
}

// The index is a place in the hits for the current query and boards, worked out again here; one
// outside them is ignored.
void CommandPalette::chooseHit(int index) {
    const std::vector<SearchHit> hits = _hits();
    if (index < 0 || index >= static_cast<int>(hits.size())) return;
    const SearchHit hit = hits[static_cast<std::size_t>(index)];
    // The callback, the hit and the query are copied out before finish(), so nothing of the
    // palette is touched once it has closed.
    auto open = _sources.openCard;
    const QString query = _query;
    finish(0);
    if (open) open(hit.board, hit.card, query);
}

// Takes a place in the full list of actions, not in the filtered one. A disabled or out-of-range
// action does nothing and leaves the palette open.
void CommandPalette::chooseCommand(int actionIndex) {
    if (actionIndex < 0 || actionIndex >= static_cast<int>(_sources.actions.size())) return;
    const MenuAction action = _sources.actions[static_cast<std::size_t>(actionIndex)];
    if (!action.enabled) return;
    finish(0);
    if (action.onSelected) action.onSelected();
}

// The only place that adds to _choosable and _keys, which keeps entry i of one describing entry i
// of the other.
void CommandPalette::addChoosable(QPushButton* row, RowKey key) {
    row->installEventFilter(this);
    _choosable.push_back(row);
    _keys.push_back(std::move(key));
}

void CommandPalette::showHighlight() {
    for (std::size_t i = 0; i < _choosable.size(); ++i) {
        QPushButton* row = _choosable[i];
        const bool on = static_cast<int>(i) == _highlight;
        // A new row has no such property, which reads as false, so only rows whose state changes
        // are restyled.
        if (row->property("highlighted").toBool() == on) continue;
        row->setProperty("highlighted", on);
        // Qt doesn't apply style sheet rules again when a dynamic property changes; taking the
        // style off and putting it back makes it do so.
        row->style()->unpolish(row);
        row->style()->polish(row);
        row->update();
    }
    if (_highlight >= 0) _scroll->ensureWidgetVisible(_choosable[static_cast<std::size_t>(_highlight)], 0, 0);
}

void CommandPalette::moveHighlight(int step) {
    if (_choosable.empty()) return;
    const int last = static_cast<int>(_choosable.size()) - 1;
    // From no highlight, Down goes to the first row and Up to the last. With five rows and the
    // highlight on 4, Down gives 5, which is clamped back to 4.
    _highlight = _highlight < 0 ? (step > 0 ? 0 : last) : std::clamp(_highlight + step, 0, last);
    showHighlight();
    // A row that holds the focus hands it on with the highlight.
    if (QWidget* focused = QApplication::focusWidget(); focused && focused != _field)
        if (std::find(_choosable.begin(), _choosable.end(), focused) != _choosable.end())
            _choosable[static_cast<std::size_t>(_highlight)]->setFocus(Qt::TabFocusReason);
}

void CommandPalette::runHighlighted() {
    if (_choosable.empty()) return;
    // No highlight is -1, which max() turns into 0, the first choosable row.
    const RowKey key = _keys[static_cast<std::size_t>(std::max(0, _highlight))];
    if (key.hit) chooseHit(key.index);
    else chooseCommand(key.index);
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    const bool ours = watched == _field || std::find(_choosable.begin(), _choosable.end(), watched) != _choosable.end();
    // Focus on the text field leaves the highlight alone, so the user can type while a row stays
    // highlighted. The event itself still goes on to the base class.
    if (ours && event->type() == QEvent::FocusIn && watched != _field) {
        // A row reached by Tab is the highlighted one.
        const auto at = std::find(_choosable.begin(), _choosable.end(), watched);
        _highlight = static_cast<int>(at - _choosable.begin());
        showHighlight();
    }
    if (ours && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow and Enter keys on the number pad carry the keypad modifier; with it masked out
        // they work like the others. With Shift, Ctrl or Alt held, the key is passed on.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (key->key()) {
                // Returning true keeps the key from the widget that has the focus.
                case Qt::Key_Down: moveHighlight(1); return true;
                case Qt::Key_Up: moveHighlight(-1); return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    // Queued: choosing closes the palette, and the key's widget with it.
                    QMetaObject::invokeMethod(this, [this] { runHighlighted(); }, Qt::QueuedConnection);
                    return true;
                default: break;
            }
        }
    }
    return OverlayLayer::eventFilter(watched, event);
}

void CommandPalette::rebuild() {
    _progress->setVisible(_loading);
    _notice->setVisible(_loadError.has_value());
    if (_loadError)
        _notice->setText(QStringLiteral("Only this board was searched — the others could not be read: ") + *_loadError);
    QLayout* rows = _list->layout();
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (item->widget()) {
            // Old rows are hidden at once but deleted later, since a rebuild may run while one of
            // them is still handling an event.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        // takeAt() gives up ownership of the layout item, which is separate from its widget.
        delete item;
    }
    // Read before the lists are cleared, while _highlight still points into _keys. With no
    // highlight the key keeps its index of -1, and the search for it below is skipped.
    const RowKey was = _highlight >= 0 ? _keys[static_cast<std::size_t>(_highlight)] : RowKey{};
    _choosable.clear();
    _keys.clear();
    _highlight = -1;
    const std::vector<SearchHit> hits = _hits();
    const std::vector<int> matching = commands();
    if (!hits.empty()) {
        rows->addWidget(paletteHeading(QStringLiteral("In your boards"), _theme, _list));
        for (std::size_t i = 0; i < hits.size(); ++i) {
            const OskelCard& card = hits[i].card;
            const QString title = card->title.empty() ? kindLabel(card->kind) : QString::fromStdString(card->title);
            QPushButton* row = paletteRow(figureIcon(kindIcon(card->kind), _theme.text), title, hitExcerpt(card, _query, &_texts),
                                          QString::fromStdString(hits[i].board->title), _theme, _list);
            row->setObjectName(QStringLiteral("hitRow"));
            const int index = static_cast<int>(i);
            connect(row, &QPushButton::clicked, this, [this, index] {
                QMetaObject::invokeMethod(this, [this, index] { chooseHit(index); }, Qt::QueuedConnection);
            });
            rows->addWidget(row);
            // A hit's key carries the board and card ids because its place changes with the query,
            // while a command's index in the actions doesn't.
            addChoosable(row, {true, index, hits[i].board->id, card->id});
        }
        // Commands get a heading only to part them from hits above; alone they stand without one.
        if (!matching.empty()) rows->addWidget(paletteHeading(QStringLiteral("Commands"), _theme, _list));
    }
    for (int index : matching) {
        const MenuAction& action = _sources.actions[static_cast<std::size_t>(index)];
        QPushButton* row = paletteRow(menuIcon(action.icon, _theme.text, 20), action.label, {}, action.shortcut, _theme, _list);
        row->setObjectName(QStringLiteral("commandRow"));
        row->setEnabled(action.enabled);
        if (!action.enabled)
            for (QLabel* label : row->findChildren<QLabel*>()) label->setStyleSheet(
                QStringLiteral("color: %1;").arg(withOpacity(_theme.text, 0.38).name(QColor::HexArgb)));
        connect(row, &QPushButton::clicked, this, [this, index] {
            QMetaObject::invokeMethod(this, [this, index] { chooseCommand(index); }, Qt::QueuedConnection);
        });
        rows->addWidget(row);
        // Disabled commands are shown dimmed but never become choosable, so the arrow keys step
        // over them.
        if (action.enabled) addChoosable(row, {false, index, {}, {}});
    }
    // Held back while boards are loading, since they may still bring hits.
    if (matching.empty() && hits.empty() && !_query.trimmed().isEmpty() && !_loading) {
        auto* none = dialogLabel(QStringLiteral("Nothing matched."), 14, 400, _theme.hint, _list);
        none->setObjectName(QStringLiteral("nothingMatched"));
        none->setAlignment(Qt::AlignCenter);
        rows->addWidget(none);
    }
    // The stretch takes up spare height, so a few rows stay at the top.
    static_cast<QVBoxLayout*>(rows)->addStretch(1);
    // The highlight stays on what it was on while that is still listed.
    if (was.index >= 0) {
        // If narrowing the query moves the highlighted card from place 3 to place 0, its key still
        // compares equal and the highlight becomes 0. If it is gone, nothing is highlighted.
        const auto same = std::find(_keys.begin(), _keys.end(), was);
        if (same != _keys.end()) _highlight = static_cast<int>(same - _keys.begin());
    }
    showHighlight();
    // The number of rows may have changed, and the panel's height depends on it.
    place();
}

void CommandPalette::place() {
    QWidget* box = panel();
    if (!box) return;
    const int matching = static_cast<int>(commands().size()), hits = static_cast<int>(_hits().size());
    const int w = std::min(kPaletteMaxWidth, width() - 32);
    // Capped so that at least 32 pixels of the window's height stay free.
    const int h = std::min(paletteMaxHeight(matching, hits, _query.trimmed().isEmpty()), height() - 32);
    // Centred across, and 0.62 of the way from the centre up to the top edge.
    const double free = height() - h;
    // In a window 800 by 700 with h at 520, the panel is 620 wide at x = 90. The free height is
    // 180, so y is 90 * 0.38 = 34.2, cut to 34.
    box->setGeometry((width() - w) / 2, static_cast<int>(free / 2 * (1 - 0.62)), w, h);
    setProperty("maxPaletteHeight", h);
}

void CommandPalette::resizeEvent(QResizeEvent*) { place(); }

// Dims the window behind the panel with black at 82 of 255, about a third.
void CommandPalette::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 82));
}

// Without a context there is no window to cover, so it completes at once.
QCoro::Task<void> showCommandPalette(QWidget* context, PaletteSources sources, const ThemeColors* theme) {
    if (context == nullptr) co_return;
    QPointer<CommandPalette> palette =
        new CommandPalette(context->window(), std::move(sources), theme ? *theme : OskelTheme::light());
    palette->open();
    palette->place();
    palette->field()->setFocus();
    // The wait is given a guarded pointer, which turns null if the palette is destroyed.
    LayerClosed closing{QPointer<OverlayLayer>(palette.data())};
    co_await closing;
}

}  // namespace oskel
