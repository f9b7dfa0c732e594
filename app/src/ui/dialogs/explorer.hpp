#pragma once

#include <QCoroTask>
#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/board.hpp"
#include "storage/oskel_store.hpp"
#include "ui/dialogs/modal_dialog.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace oskel {

class OskelController;

/// The text of a card that search looks at.
std::string searchableText(const OskelCard& card);

/// One row of the board tree.
struct ExplorerRow {
    BoardSummary summary;
    int depth = 0;
    bool hasChildren = false;
    bool isExpanded = false;
    bool isSelected = false;
};
/// The rows of one section (the summaries whose role is "owner", or every other), home board first.
std::vector<ExplorerRow> explorerRows(const std::vector<BoardSummary>& summaries, bool owned,
                                      const std::set<std::string>& expanded, const std::optional<std::string>& selected);
/// The mark an explorer row gives a board whose stored data cannot be read.
inline constexpr const char* kUnreadableRowMark = "could not be opened";
/// Where a tree row of the given size draws its texts.
struct TreeRowText {
    /// The "HOME" chip (empty but for the home board) and the card count (empty without one).
    QRect chip, count;
    /// The mark of a board that cannot be opened (empty for any other board).
    QRect mark;
    QRect title;
    QFont titleFont;
    /// The title as drawn: cut with an ellipsis where it does not fit.
    QString titleText;
};
TreeRowText treeRowText(const ExplorerRow& row, QSize size);
/// What the detail pane says of such a board, with the reason in words.
std::string unreadableBoardText(const std::string& reason);
/// Why a board cannot be deleted: the boards that name it as parent; none when it may go.
std::optional<QString> deleteRefusal(const std::vector<BoardSummary>& summaries, const std::string& id);
/// Where each card of a board stands in a miniature of `area` size: frames first, shrunk to fit with an
/// 18-pixel margin, never grown.
std::vector<std::pair<OskelCard, QRectF>> cardTokens(const OskelBoard& board, QSizeF area);

/// Window widths from which the explorer shows the tree and the detail pane side by side.
inline constexpr int explorerWideMinWidth = 720;
/// The text prompt of the explorer: a title, one field and "Done", answering as `showTextDialog` does.
QCoro::Task<std::optional<QString>> explorerPrompt(QWidget* window, QString title, QString initial,
                                                   const ThemeColors& theme, PromptDropped dropped = {});

/// The dialog "Your boards": the tree of boards, a miniature of the selected one, and the changes of the tree.
class BoardExplorer : public ModalDialog {
    Q_OBJECT
public:
    BoardExplorer(QWidget* window, OskelController* controller, const ThemeColors& theme);

    const std::vector<BoardSummary>& summaries() const { return _summaries; }
    bool loading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }
    const std::set<std::string>& expanded() const { return _expanded; }
    const std::optional<std::string>& selectedId() const { return _selectedId; }
    bool hasLoaded(const std::string& id) const { return _loadedBoards.count(id) != 0; }
    bool compact() const;

    QCoro::Task<void> _reload();
    void select(const std::optional<std::string>& id);
    void toggle(const std::string& id);
    bool canAccept(const std::string& dragged, const std::string& target) const;
    QCoro::Task<void> _move(std::string dragged, std::string target);
    QCoro::Task<void> _rename(BoardSummary summary);
    QCoro::Task<void> _addBoard();
    QCoro::Task<void> _delete(BoardSummary summary);
    /// Closes the explorer and opens the selected board.
    void openSelected();

private:
    void _open(const std::string& id);
    void rebuild();
    void rebuildPane();
    QWidget* tree();
    QWidget* pane();
    const BoardSummary* summaryOf(const std::string& id) const;

    QPointer<OskelController> _controller;
    std::vector<BoardSummary> _summaries;
    bool _loading = true;
    std::optional<QString> _error;
    /// Shows a failed operation's text, when the explorer is still open.
    static void showFailure(const QPointer<BoardExplorer>& self, const std::exception& error);
    std::set<std::string> _expanded;
    std::optional<std::string> _selectedId;
    std::map<std::string, OskelBoard> _loadedBoards;
    QWidget* _content = nullptr;
    QWidget* _panes = nullptr;
    QPointer<QWidget> _paneWidget;
};

/// Shows the explorer for the controller; completes when it closes.
QCoro::Task<void> showBoardExplorer(QWidget* context, OskelController* controller, const ThemeColors* theme = nullptr);

}  // namespace oskel
