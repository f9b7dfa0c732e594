#pragma once

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "model/interface_preference.hpp"
#include "storage/backup.hpp"
#include "storage/oskel_store.hpp"
#include "ui/canvas/board_canvas.hpp"
#include "ui/chrome/card_source.hpp"
#include "ui/chrome/chrome_panel.hpp"
#include "ui/chrome/chrome_shadow.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/chrome/start_notice.hpp"
#include "ui/dialogs/sketch_palette.hpp"
#include "ui/note/note_editor.hpp"
#include "ui/note/note_paste.hpp"
#include "ui/note/text_clipboard.hpp"
#include "ui/screen/selection_hud.hpp"

namespace oskel {

class OskelController;
class OskelEmblem;
class FullScreenEditor;
class SaveIndicator;
class AccountAvatar;
class WendrelSession;

/// What the board screen needs to know of the sync engine, filled by the application: whether a server store is
/// attached (sharing needs one). The sync connection error reaches the account sheet through the session.
class SyncLink {
public:
    virtual ~SyncLink() = default;
    virtual bool serverAttached() const = 0;
    /// The board's sync status line (why the last run skipped it, else the engine's status); none when
    /// the boards are not kept by the sync engine.
    virtual std::optional<std::string> boardStatus(const std::string& boardId) const = 0;
    /// The board was shared with the user to view or comment on: it cannot be changed here.
    virtual bool readOnly(const std::string& /*boardId*/) const { return false; }
    /// Nothing proves which server board the board is (its sync record was damaged): the person
    /// chooses where it is kept.
    virtual bool held(const std::string& /*boardId*/) const { return false; }
    /// Keeps a held board as a new board on the account, or on this device only.
    virtual QCoro::Task<void> keepHeld(std::string /*boardId*/, bool /*onAccount*/) { co_return; }
};

/// Said when a change is tried on a board the user may only view.
inline constexpr const char* kViewOnlyMessage =
    "This board is view-only: it was shared with you to look at, not to change.";
/// The mark beside the open board's crumb while it is view-only.
inline constexpr const char* kViewOnlyLabel = "View only";

/// Whether the focused widget is a text field or lies inside one.
bool typingIn(const QWidget* focused);

/// Which command a key press runs on the board screen; none when it runs nothing.
enum class ScreenCommand { none, palette, undo, redo, fitAll, escape, deleteSelection, groupSelection };
ScreenCommand commandFor(int key, Qt::KeyboardModifiers modifiers, bool typing);

/// The percentage shown by the zoom controls: halves round away from zero.
QString zoomLabel(double scale);
/// Text of the save indicator's tooltip.
QString saveStatusText(bool saved);
/// The indicator's tooltip: the failure of the last save while there is one, else "Saving…" while saving,
/// else the board's sync status when there is one, else "Saved".
QString saveStatusText(bool saved, const std::optional<std::string>& failure,
                       const std::optional<std::string>& syncStatus = std::nullopt);

/// Window widths from which the explorer button and the account button show their labels.
inline constexpr int explorerLabelMinWidth = 700;
inline constexpr int accountLabelMinWidth = 520;
/// The widest a crumb of the trail may be.
inline constexpr int crumbMaxWidth = 220;
inline constexpr int accountLabelMaxWidth = 150;

/// Shown before the failure's text when a board cannot be opened from its card or a crumb.
inline constexpr const char* kOpenBoardFailure = "Could not open the board: ";
/// Follows `kOpenBoardFailure` when the board a card leads to is not on the device.
inline constexpr const char* kBoardNotHere = "it is not on this device.";
/// What to say when opening a board failed: a board whose data cannot be read is named with the
/// reason on its own; any other failure's text follows `kOpenBoardFailure`.
std::string openFailureText(const std::exception& error);
/// Runs an open of a board; its failure is shown after the prefix instead of being dropped.
QCoro::Task<void> openOrSay(QPointer<OskelController> controller, QCoro::Task<void> opening);

/// The one working screen: the canvas and the chrome floating over it.
class BoardScreen : public QWidget {
public:
    BoardScreen(OskelController* controller, InterfacePreference preference,
                std::function<void(InterfacePreference)> onPreference, QWidget* parent = nullptr);
    ~BoardScreen() override;

    BoardCanvas* canvas() const { return _canvas; }
    void setTheme(const ThemeColors& theme);
    /// The theme the screen and what it holds are drawn in.
    const ThemeColors& theme() const { return *_theme; }
    /// The interface preference in force, as the owner applied it; the dock takes its form from it.
    void setPreference(InterfacePreference preference);
    /// Runs the command of a key press; true when the key was taken.
    bool runShortcut(int key, Qt::KeyboardModifiers modifiers);
    /// Shows the application menu beside the emblem button.
    QCoro::Task<void> showAppMenu();
    QWidget* appMenuButton() const;
    /// Saves and stops the periodic refresh when the application goes to the background; resumes it on return.
    void applicationStateChanged(Qt::ApplicationState state);

    /// The one-field text prompt over the window; nothing when dismissed.
    QCoro::Task<std::optional<QString>> _textDialog(QString title, QString hint = {}, QString initial = {},
                                                    bool oneLine = false);
    /// Asks for a new name of the open board and gives it to the controller.
    QCoro::Task<void> _editBoardTitle();
    /// Returns to the previous board; a failure shows in the toast.
    QCoro::Task<void> _navigateBack();
    /// A back request of the platform (its Back key or the mouse's back button).
    void backRequested();
    /// The account session, the application's sign-out and forgetting of the server; none leaves the
    /// no-profile case.
    void setSession(WendrelSession* session, std::function<QCoro::Task<void>()> onLogout = {},
                    std::function<QCoro::Task<void>()> onForgetServer = {});
    /// The sync engine as the screen sees it; `syncChanged` is called when it notifies.
    void setSyncLink(std::shared_ptr<SyncLink> link) { _syncLink = std::move(link); }
    void syncChanged() { refresh(); }
    /// The file dialogs the backup commands use.
    void setFileDialogs(std::shared_ptr<FileDialogs> dialogs) { _fileDialogs = std::move(dialogs); }
    /// The clock of the backup's suggested file name.
    void setLocalClock(std::function<QDateTime()> now) { _localNow = std::move(now); }

    // The menus and what they open.
    QCoro::Task<void> _showAccountMenu();
    /// For a held board: asks where to keep it, and tells the sync engine.
    QCoro::Task<void> _keepHeldBoard();
    void _toggleTheme();
    MenuAction _rollUpAllAction();
    // The board-wide changes; each is refused on a view-only board.
    void _tidyBoard();
    void _rollUpAllCards();
    void _undo();
    void _redo();
    QCoro::Task<void> _showBoardSettings();
    QCoro::Task<void> _clearBoard();
    QCoro::Task<void> _showAbout();
    QCoro::Task<void> _showExport();
    QCoro::Task<void> _showImport();
    QCoro::Task<void> _shareBoard();
    bool _canShare() const;
    QCoro::Task<void> _openAccountSheet();
    /// Puts the pending card conflicts before the user, one at a time.
    QCoro::Task<void> _showPendingConflict();
    bool showingConflict() const { return _showingConflict; }
    /// The open board may not be changed here (shared with the user to view or comment on).
    bool viewOnly() const;
    /// A card is edited, in place or in the full-screen editor.
    bool editingSession() const { return _editingId.has_value() || _editorOpen; }
    /// Words not on the card, that ending the session would lose: the card edited in place holds words the
    /// board refused (past its ceiling), or the full-screen editor holds edits not written yet.
    bool holdsRefusedWords() const;
    /// Asks what to do with the refused words the edited card holds: keep editing (false), or put the note
    /// into a new nested board or discard them, which ends the editing (true). True at once when none are held.
    /// The full-screen editor's edits are written first; only those the board refuses are asked about.
    QCoro::Task<bool> settleRefusedWords();
    /// Asks, tidies and turns the open board into a container in its parent.
    QCoro::Task<void> _convertBoardToContainer();
    /// The command palette; completes when it has closed.
    QCoro::Task<void> _showPalette();
    std::vector<MenuAction> _paletteActions();
    /// Opens the board holding the card (when it is not the open one), selects, reveals and shows the card.
    QCoro::Task<void> _openCard(OskelBoard board, OskelCard card, QString query = {});
    /// The diagram picker; a shape waits for a tap (or is placed at `point`), a route restyles connectors.
    QCoro::Task<void> _showDiagramPicker(std::optional<QPointF> point = std::nullopt);
    /// Places the pending shape at a board point, in two undo steps (added, then shaped).
    void _placeShape(QPointF point);
    const std::optional<std::string>& pendingShape() const { return _pendingShape; }

    /// The boards could not be opened: the failure's text stands where the spinner was.
    void showStartFailure(const QString& text);
    /// The failure shown in place of the board, if any.
    StartFailureNotice* startFailure() const { return _startFailure; }
    /// Says which board could not be opened at the start, while the menus and the other boards stay usable.
    StartFailureNotice* unopenedNotice() const { return _unopenedNotice; }

    /// The dock in its current form.
    CardSourceControl* cardSource() const { return _cardSource; }
    /// The entry that the next tap on the board places, if any.
    const std::optional<CardSourceEntry>& pendingEntry() const { return _pendingEntry; }
    /// Runs a card-source entry: at once at a board point, else (free layout) after a tap on the board.
    void _runEntry(CardSourceEntry entry, std::optional<QPointF> point = std::nullopt);
    void _placeEntry(CardSourceEntry entry, QPointF point);
    void _addCardAt(CardKind kind, QPointF point);
    /// Where a new card of this size goes for a placement at `point` on a free board: moved the least it must
    /// to lie wholly in the part of the board the window shows, clear of the top bar and the dock; from its top
    /// left when it is larger than that.
    QPointF placedInView(QPointF point, QSizeF size) const;
    /// Opens the radial card source at a canvas point; the picked entry runs at the board point there.
    QCoro::Task<void> _summon(QPointF canvasPoint);

    /// Turns the pen on (ending in-place editing) and says how to leave it.
    void _enterPen();
    /// Turns the pen and the eraser off.
    void _leavePen();
    /// The sketch palette while it is shown.
    SketchPalette* sketchPalette() const { return _palette; }
    /// Asks for a label and sets it on every selected connector, one undo step each.
    QCoro::Task<void> _labelEdge();
    /// Asks for a picture's path and attaches the file to the first selected media card.
    QCoro::Task<void> _attachMedia();
    /// Stores a pasted picture as an asset of the open board: the paste that shows it, or none when
    /// it was refused (with a message). A refusal of the store reaches the caller.
    QCoro::Task<std::optional<present::DocumentPaste>> _storePastedPicture(QByteArray bytes, std::string mediaType,
                                                                           std::optional<std::string> name);
    /// An asset's bytes; none when it is not on this device.
    QCoro::Task<std::optional<QByteArray>> _imageFor(std::string assetId);
    /// `_imageFor` and `_storePastedPicture` as callbacks for note views and editors; they answer
    /// none once the screen is gone.
    ImageFor imageForCallback();
    PictureStore storePictureCallback();

    /// The selection toolbar while it is shown.
    SelectionHud* selectionHud() const { return _hud; }
    void setClipboard(std::shared_ptr<TextClipboard> clipboard) { _clipboard = std::move(clipboard); }
    /// The selected cards as plain text.
    std::string _selectionText() const;
    /// Whether `_selectionText` is not empty, without reading through every note.
    bool _selectionHasText() const;
    /// Recolours every selected card, one undo step each.
    void _setSelectionColor(const std::string& color);
    /// Sets (or, with none, removes) the mark of every selected card, one undo step each.
    void _setMark(std::optional<std::string> mark);
    void _clearMark() { _setMark(std::nullopt); }
    void _copySelection();
    /// Converts the selection; a container into a board only after a confirmation unless `confirmed`.
    QCoro::Task<void> _convertSelection(CardKind kind, bool confirmed = false);
    /// Asks whether a structural conversion may go ahead; one dialog at a time.
    QCoro::Task<bool> _confirmStructuralConversion(bool toBoard);
    /// The full-screen editor of a card (touch input); completes once it has closed and its edits are written.
    QCoro::Task<void> _showFullScreenEditor(OskelCard card);
    /// Edits the card in place, or full screen after touch input; a note's editor opens at `to` when given.
    void beginEditing(const std::string& id, std::optional<present::Destination> to = std::nullopt);
    /// From the editor's toolbar: selects its card alone, writes the edits, runs the action, and closes the
    /// editor without writing again when `close`.
    void _runInEditor(FullScreenEditor* editor, const std::function<void()>& action, bool close);
    /// Converts the editor's card from its toolbar; a container becomes a board only once confirmed.
    QCoro::Task<void> _convertInEditor(QPointer<FullScreenEditor> editor, CardKind kind);

protected:
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void layoutChrome();
    void buildTopBar();
    void buildZoomControls();
    void rebuildTrail();
    /// The row's width from crumb `from` on, with the chevron before it when it is not the first.
    int trailRowWidth(std::size_t from) const;
    /// Shows the crumbs from `from` on, the elision when any is left out.
    void showCrumbsFrom(std::size_t from);
    void showHiddenCrumbs();
    void observeLayout();
    void escape();
    /// Fetches the store's board summaries for the move of this card; nested-board cards become
    /// drop targets once they arrive.
    QCoro::Task<void> loadMoveSummaries(std::string movingId);
    void buildCardSource();
    /// Places the dock and the sketch palette.
    void placeCardSource();
    /// The canvas hooks of connectors, the pen and the eraser.
    void installToolHooks(CanvasHooks& hooks);
    /// Shows, rebuilds or removes the sketch palette for the pen and the selection.
    void updateSketchPalette();
    /// The palette and the selection toolbar, as the screen now stands.
    void updateTools();
    /// Shows, rebuilds, places or removes the selection toolbar.
    void updateSelectionHud();
    void placeSelectionHud();
    /// Raises the dock, the selection's toolbar, the palette and the toast, in that order, above the
    /// screen's other parts; nothing when they stand so already (raising draws them again).
    void stackFloatingTools();
    /// The card the palette works on: the pen's card while the pen is on, else a single selected ink card.
    std::optional<OskelCard> paletteCard() const;
    /// A tap on the board background; true when it was taken (a pending entry placed).
    bool tapBackground(QPointF canvasPoint, Qt::KeyboardModifiers modifiers);
    /// Takes down the request to tap the board, when it still shows.
    void withdrawPrompt();
    /// Puts the toolbar for the editor's card, as it now stands, at the editor's bottom (autosnap boards).
    void _editorToolbar(FullScreenEditor* editor);
    /// Ends in-place editing; while the card holds words the board refused, asks first and answers false
    /// (the editing goes on until the answer).
    bool stopEditing();
    void abandonEditing();
    /// Ends in-place editing, whatever the fields hold.
    void _endEditing();
    /// The keyboard back to the edited card's field.
    void _refocusEditing();
    bool _askingRefused = false;

    QPointer<OskelController> _controller;
    InterfacePreference _preference;
    std::function<void(InterfacePreference)> _onPreference;
    const ThemeColors* _theme = &OskelTheme::light();
    BoardCanvas* _canvas = nullptr;

    ChromePanel* _menuButton = nullptr;
    OskelEmblem* _emblem = nullptr;
    ChromePanel* _explorerButton = nullptr;
    QLabel* _explorerLabel = nullptr;
    QLabel* _explorerIcon = nullptr;
    ChromePanel* _trail = nullptr;
    QScrollArea* _trailScroll = nullptr;
    QWidget* _trailRow = nullptr;
    /// Stands before the crumbs when some do not fit; opens the crumbs left out.
    QPushButton* _trailElision = nullptr;
    /// Each crumb's button and the chevron before it (none before the first).
    std::vector<std::pair<QWidget*, QWidget*>> _crumbWidgets;
    QWidget* _viewOnlyMark = nullptr;
    /// The first crumb the trail shows; those before it sit behind the elision.
    std::size_t _trailShownFrom = 0;
    SaveIndicator* _saveIndicator = nullptr;
    ChromePanel* _accountButton = nullptr;
    AccountAvatar* _avatar = nullptr;
    QLabel* _accountLabel = nullptr;
    /// The label's text before eliding, and the face it was elided in.
    QString _accountLabelOf;
    QFont _accountLabelFont;
    ChromePanel* _zoom = nullptr;
    QWidget* _zoomOut = nullptr;
    QWidget* _zoomIn = nullptr;
    QWidget* _fit = nullptr;
    QLabel* _zoomText = nullptr;
    QLabel* _toast = nullptr;
    /// The shadows of the top bar's panels and of the zoom controls.
    std::vector<ChromeShadow*> _shadows;
    ProgressSpinner* _spinner = nullptr;
    StartFailureNotice* _startFailure = nullptr;
    StartFailureNotice* _unopenedNotice = nullptr;

    std::optional<BoardLayout> _observedLayout;
    std::optional<QPointF> _freeOffset;
    std::optional<double> _freeScale;
    std::string _trailKey;
    std::optional<std::string> _editingId;
    std::optional<OskelCard> _uneditedCard;
    /// The undo history's length right after the edited task's items took their undo step; none before
    /// they changed. Another length means another step came or went since: the next change takes a step
    /// of its own.
    std::optional<std::size_t> _itemsStep;
    std::optional<std::vector<BoardSummary>> _moveSummaries;
    CardSourceControl* _cardSource = nullptr;
    std::optional<CardSourceEntry> _pendingEntry;
    /// The message that asks for a tap to place what is pending, while it may still show.
    std::optional<std::string> _prompt;
    /// The interface text scale; the dock's band grows with it.
    double _textScale = 1;
    SketchPalette* _palette = nullptr;
    std::string _paletteKey;
    SelectionHud* _hud = nullptr;
    QPointer<QWidget> _hudShadow;
    QMetaObject::Connection _focusGuard;
    std::string _hudKey;
    std::shared_ptr<TextClipboard> _clipboard = systemTextClipboard();
    /// The structural confirmation is showing.
    bool _confirming = false;
    std::optional<std::string> _pendingShape;
    bool _showingConflict = false;
    /// The full-screen editor is open.
    bool _editorOpen = false;
    /// The full-screen editor while it is open.
    QPointer<FullScreenEditor> _fullScreen;
    /// The full-screen editor is open with edits not written yet.
    bool _fullScreenHoldsWords() const;
    /// Writes the full-screen editor's edits and closes it; edits the board refuses are asked about as
    /// refused words in place are (true: settled, the editor closed).
    QCoro::Task<bool> _settleFullScreenWords();
    /// On a view-only board, says so and answers true: the change asked for is not made.
    bool refusedAsViewOnly();
    /// Puts the pending conflicts before the user once the event loop runs, when any wait.
    void showConflictsLater();
    QPointer<WendrelSession> _session;
    std::function<QCoro::Task<void>()> _onLogout;
    std::function<QCoro::Task<void>()> _onForgetServer;
    std::shared_ptr<SyncLink> _syncLink;
    std::shared_ptr<FileDialogs> _fileDialogs;
    std::function<QDateTime()> _localNow = [] { return QDateTime::currentDateTime(); };
    void updateAccountButton();
    /// Brings a card of the open board into the clear area of the canvas.
    void bringCardIntoView(const OskelCard& card);
};

}  // namespace oskel
