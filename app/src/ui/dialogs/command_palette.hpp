#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/board.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/overlay_layer.hpp"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace oskel {

/// A card found by the palette's search, with the board it is on.
struct SearchHit {
    OskelBoard board;
    OskelCard card;
};

/// Cards' searchable texts in lower case, kept while the palette is open: cards are immutable, so a card's text
/// is made once and every later keystroke only compares.
class SearchTextCache {
public:
    const QString& lowered(const OskelCard& card) { return entry(card).lowered; }
    const QString& text(const OskelCard& card) { return entry(card).text; }

private:
    struct Entry {
        OskelCard card;  // keeps the key alive
        QString text;
        QString lowered;
    };
    Entry& entry(const OskelCard& card);
    std::unordered_map<const CardData*, Entry> _texts;
};

/// Indices of the commands whose label, in lower case, holds the query as typed (in lower case).
std::vector<int> matchingCommands(const std::vector<MenuAction>& actions, const QString& query);
/// The cards whose searchable text holds the trimmed query in any letter case: the open board's first, then the
/// loaded boards in their order, each card once.
std::vector<SearchHit> searchHits(const std::optional<OskelBoard>& open,
                                  const std::optional<std::vector<OskelBoard>>& loaded, const QString& query,
                                  SearchTextCache* cache = nullptr);
/// The line of the card's searchable text that holds the first match, trimmed; the kind's label without one.
QString hitExcerpt(const OskelCard& card, const QString& query, SearchTextCache* cache = nullptr);
/// The palette's greatest height for the rows it lists.
int paletteMaxHeight(int commands, int hits, bool blankQuery);

/// What the palette is given when it opens.
struct PaletteSources {
    std::vector<MenuAction> actions;
    std::optional<OskelBoard> board;
    std::function<QCoro::Task<std::vector<OskelBoard>>()> loadBoards;
    std::function<void(OskelBoard, OskelCard, QString)> openCard;
};

/// One search field over the board screen's commands and every card of every board.
class CommandPalette : public OverlayLayer {
    Q_OBJECT
public:
    CommandPalette(QWidget* window, PaletteSources sources, const ThemeColors& theme);

    QLineEdit* field() const { return _field; }
    const QString& query() const { return _query; }
    bool loading() const { return _loading; }
    const std::optional<QString>& loadError() const { return _loadError; }
    bool boardsLoaded() const { return _boards.has_value(); }
    int loadCount() const { return _loads; }
    std::vector<SearchHit> _hits() const { return searchHits(_sources.board, _boards, _query, &_texts); }
    std::vector<int> commands() const { return matchingCommands(_sources.actions, _query); }
    /// Chooses a row: the hit's card is opened, or the command runs, after the palette has closed.
    void chooseHit(int index);
    void chooseCommand(int actionIndex);
    /// The rows that can be chosen, top to bottom, and the one the keys have highlighted (-1 for none).
    const std::vector<QPushButton*>& choosableRows() const { return _choosable; }
    int highlighted() const { return _highlight; }
    /// Down and Up: the highlight moves to the next or previous choosable row, and stops at the ends.
    void moveHighlight(int step);
    /// Enter: the highlighted row runs, or the first choosable row when none is highlighted.
    void runHighlighted();
    void _search(const QString& text);
    /// Lays the rows out again for the query.
    void rebuild();
    /// Places the panel for the rows it lists.
    void place();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> load();
    /// What a row chooses, so that the highlight stays on it when the rows are laid out again.
    struct RowKey {
        bool hit = false;
        int index = -1;  // the action's index; for a hit, its place in the hits
        std::string board, card;
        bool operator==(const RowKey& other) const {
            return hit == other.hit && (hit ? board == other.board && card == other.card : index == other.index);
        }
    };
    void addChoosable(QPushButton* row, RowKey key);
    void showHighlight();

    PaletteSources _sources;
    const ThemeColors& _theme;
    QString _query;
    std::optional<std::vector<OskelBoard>> _boards;
    bool _loading = false;
    std::optional<QString> _loadError;
    int _loads = 0;
    mutable SearchTextCache _texts;
    QLineEdit* _field = nullptr;
    QProgressBar* _progress = nullptr;
    QLabel* _notice = nullptr;
    QWidget* _list = nullptr;
    QScrollArea* _scroll = nullptr;
    std::vector<QPushButton*> _choosable;
    std::vector<RowKey> _keys;
    int _highlight = -1;
};

/// Opens the palette over the screen; completes when it has closed.
QCoro::Task<void> showCommandPalette(QWidget* context, PaletteSources sources, const ThemeColors* theme = nullptr);

}  // namespace oskel
