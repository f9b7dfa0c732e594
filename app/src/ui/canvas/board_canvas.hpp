#pragma once

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QImage>
#include <QPainterPath>
#include <QLineEdit>
#include <QTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/ink.hpp"
#include "model/board.hpp"
#include "ui/canvas/canvas_model.hpp"
#include "ui/canvas/dot_grid.hpp"
#include "ui/canvas/viewport.hpp"
#include "ui/cards/checklist_editor.hpp"
#include "ui/cards/connection_points.hpp"
#include "ui/cards/ink_painter_path.hpp"
#include "ui/cards/oskel_card_view.hpp"
#include "ui/note/note_editor.hpp"
#include "velto_present/document/destination.hpp"
#include "velto_present/editor/gesture_recognizer.hpp"



namespace oskel {

using present::GestureEvent;
using present::GestureKind;
using present::GestureRecognizer;
using present::GestureSettings;

/// Below this magnification cards are painted as boxes without their text.
inline constexpr double kOutlineScale = 0.3;
/// How long the zoom stands still (or a zoom gesture rests) before cards drawn from images kept at another
/// zoom are drawn afresh.
inline constexpr int kZoomSettleMs = 120;
/// How long frames at rest stop before the pictures a zoom gesture draws are made, and the time each slice of
/// that work may take.
inline constexpr int kZoomPrepareMs = 60;
inline constexpr int kZoomPrepareSliceMs = 4;
/// How long a zoom gesture stands still before the pictures its rest will draw are made, a slice at a time,
/// while the rest is not yet due (`kZoomSettleMs`).
inline constexpr int kZoomAheadMs = 40;

/// What the canvas asks of its owner; every change of the board goes out through these.
struct CanvasHooks {
    std::function<void(const std::string& id, bool additive)> select;
    std::function<void()> clearSelection;
    std::function<void(const std::vector<std::string>& ids, bool additive)> selectAll;
    std::function<void(const std::string& id)> beginMove;
    std::function<void(const std::string& id, double dx, double dy)> moveCard;
    /// The move ended over the given drop target, or over none. In autosnap `reorderIndex` is the
    /// place in the order of top-level cards that the release point gives (-1 for none); in the
    /// free layout it is -1.
    std::function<void(const std::string& id, const std::optional<std::string>& target, int reorderIndex)> endMove;
    std::function<void(const std::string& id)> cancelMove;
    /// A drag of a card's resize grip: it begins, moves by a delta in board units, and ends (or is cancelled,
    /// which keeps the size reached).
    std::function<void(const std::string& id)> beginResize;
    std::function<void(const std::string& id, double dx, double dy)> resizeCard;
    std::function<void(const std::string& id)> endResize;
    std::function<void(const std::string& id)> toggleRolled;
    /// A task item's checkbox was tapped: the index is the item's place in the card's full list.
    std::function<void(const std::string& id, int index)> toggleTask;
    /// The completed fold of a task card was tapped.
    std::function<void(const std::string& id)> toggleCompleted;
    /// Whether a task card shows its completed items.
    std::function<bool(const std::string& id)> showsCompleted;
    std::function<void(const std::string& boardId)> openBoard;
    std::function<void(const std::string& id)> edit;
    /// Whether a card may drop into the candidate.
    std::function<bool(const std::string& moving, const OskelCard& candidate)> accepts;
    std::function<void()> viewportChanged;
    /// The note's editor took another place on the canvas: what stands beside it follows.
    std::function<void()> editorPlaced;
    /// The in-place title field's text changed (whole text, untrimmed).
    std::function<void(const std::string& id, const QString& title)> titleChanged;
    /// The in-place multi-line field's text changed (whole text): a contact's "key: value" lines.
    std::function<void(const std::string& id, const QString& text)> fieldsChanged;
    /// The in-place checklist editor reported the task card's whole item list.
    std::function<void(const std::string& id, const std::vector<TaskItem>& items)> itemsChanged;
    /// The in-place note editor reported a changed body.
    std::function<void(const std::string& id, const NoteBody& body)> bodyChanged;
    /// Whether a paste of this many bytes into the edited note may go in (the board's room).
    std::function<bool(std::size_t bytes)> admitsPaste;
    /// A link in the note edited in place leads outside the note.
    std::function<void(const present::Destination& destination)> followOut;
    /// A link to a place inside a note that is not edited: edit the note there.
    std::function<void(const std::string& id, const present::Destination& destination)> editAt;
    /// Where notes' pictures load from, on their cards and in the editor; where a pasted picture is stored.
    ImageFor imageFor;
    PictureStore storePicture;
    /// In-place editing is to end, keeping the edits.
    std::function<void()> stopEditing;
    /// In-place editing is to be abandoned.
    std::function<void()> abandonEditing;
    /// Opens the card source at a canvas point: a right press on the background, or a long press
    /// there when the last input came from touch.
    std::function<void(QPointF canvasPoint)> summon;
    /// A tap on the background, before it clears the selection; true when the owner took it.
    std::function<bool(QPointF canvasPoint, Qt::KeyboardModifiers modifiers)> tapBackground;
    /// A connection drag ended on another card.
    std::function<void(const std::string& from, const std::string& to)> connect;
    /// The route new connectors take.
    std::function<EdgeLine()> newEdgeLine;
    /// A finished pen stroke (flat x, y, pressure triples in board units) into the target ink card or a new
    /// one; answers the card that took it.
    std::function<std::optional<std::string>(const std::vector<double>& points, const std::optional<std::string>& target)>
        addStroke;
    /// Removes the topmost stroke of the ink card under a board point; true when one was removed.
    std::function<bool(const std::string& cardId, QPointF point)> eraseStroke;
};

/// A connection drag in progress: from a connection point of a card towards the pointer.
struct Connecting {
    std::string from;
    /// The connection point the drag began on (card's top-left plus the card-local point), board units.
    QPointF anchor;
    /// The card under the pointer, other than the source.
    std::optional<std::string> target;
    QPointF pointer;
};

/// A selected connector's end that lies off the canvas: which way it lies, what it is called, which card.
struct OffScreenEnd {
    double angle = 0;
    QString label;
    std::string cardId;
};

/// The pen and the eraser: tools, ink and the stroke being drawn.
struct PenState {
    bool erasing = false;
    std::string color = "slate";
    double width = 6;
    bool highlighter = false;
    /// Samples of the stroke being drawn, in board units (the shown cards' units on an autosnap board).
    std::vector<InkSample> stroke;
    /// The ink card the next stroke goes into.
    std::optional<std::string> card;
};

/// Milliseconds of a steady clock; the gesture recogniser's times.
using GestureClock = std::function<std::int64_t()>;
/// Movement before a touch on the background pans; below it a long press can still begin.
inline constexpr double kTouchSlop = 18;

/// The board canvas: paints every card under the viewport and turns pointer input into hooks.
class BoardCanvas : public QWidget {
public:
    explicit BoardCanvas(QWidget* parent = nullptr);

    void setHooks(CanvasHooks hooks);
    void setBoard(std::optional<OskelBoard> board, std::set<std::string> selection);
    void setTheme(const ThemeColors& theme);
    const std::optional<OskelBoard>& board() const { return _board; }

    Viewport& viewport() { return _viewport; }
    bool autosnap() const;
    /// Autosnap: scrolls the run so the top-level card carrying this card is centred, as far as the
    /// run reaches; nothing for a card that is not packed.
    void scrollRunTo(const std::string& id);
    /// The autosnap run's scroll position in canvas pixels.
    double runScroll() const { return _scroll; }
    /// Input is refused while a structural operation runs.
    void setBusy(bool busy) { _busy = busy; }
    /// How far down from the canvas's top the chrome over it (the top bar) reaches: the note's toolbar stands
    /// below that.
    void setChromeTop(double top) { _chromeTop = top; }
    bool busy() const { return _busy; }
    void setPenMode(bool on) { _penMode = on; }
    /// Shows the card with this id in editing mode: its title, and a contact's details, become fields
    /// laid over the card.
    /// A note's editor opens at `to` when it is given, and then does not take the focus at once.
    void setEditing(std::optional<std::string> id, std::optional<present::Destination> to = std::nullopt);
    const std::optional<std::string>& editingId() const { return _editingId; }
    /// The in-place title field while one is shown.
    QLineEdit* titleField() const { return _titleField; }
    /// The in-place multi-line field (a contact's details) while one is shown.
    QTextEdit* inPlaceField() const { return _inPlaceField; }
    /// The note editor lying over an edited note's body, and the view that draws it under the zoom.
    NoteBodyEditor* noteEditor() const { return _noteEditor; }
    /// Whether the board now held differs from `before` (with `selection`) only in the body of the note
    /// edited in place, which the canvas does not draw.
    bool changedOnlyInEditor(const std::optional<OskelBoard>& before, const std::set<std::string>& selection) const;
    QGraphicsView* noteView() const { return _noteView; }
    /// The checklist editor lying over an edited task card's rows, and the view that draws it under the zoom.
    ChecklistEditor* checklistEditor() const { return _checklist; }
    QGraphicsView* checklistView() const { return _checklistView; }
    /// Lays the fields over the edited card at their screen rectangles, making them on first need.
    void placeEditFields();
    /// Takes a change of the edited card that came from elsewhere (sync, undo) into its open fields, so the
    /// next keystroke does not write over it.
    void mergeOutsideEdits();
    /// Characters the note's editor holds for its next frame go in now.
    void applyHeldNoteKeys();
    /// A field of the edited card holds words the board refused (past its ceiling): the card does not
    /// have them, and ending the editing would lose them.
    bool holdsRefusedWords();
    /// The note body the in-place editor holds that the board refused, if it does.
    std::optional<NoteBody> refusedBody();

    /// Replaces the clock of the gesture recogniser (tests step it by hand).
    void setClock(GestureClock clock) { _now = std::move(clock); }
    /// Reports what time alone decides: a due long press, a tap that can no longer be doubled.
    void pollGestures();
    /// Whether the recogniser is being polled: while a pointer is down or a tap waits.
    bool polling() const { return _poll.isActive(); }
    /// Whether an applet's icon is turning, so further frames are asked for.
    bool turning() const { return _turning.isActive(); }
    /// Whether a frame is asked for once the zoom stands still (the last frame drew cards kept at another zoom).
    bool settling() const { return _settle.isActive(); }
    /// Whether the pictures the view at rest will draw are being made while the zoom stands still.
    bool preparingRest() const { return _restAhead.isActive(); }
    /// Whether the pictures for the next zoom gesture are being made while the view rests.
    bool preparingZoom() const { return _prepare.isActive(); }

    void zoomBy(double factor);
    /// One step of a zoom gesture (a pinch) about a canvas point: until the gesture rests, cards are drawn
    /// from pictures kept at nearby zooms, scaled, and their text sharp again once it rests.
    void zoomGestureAt(QPointF point, double factor);
    /// The zoom gesture rests (what the rest timer does): the next frame draws every card sharp.
    void restZoom();
    /// Whether a zoom gesture is moving.
    bool zoomGestureMoving() const { return _zoomGesture; }
    void fitAll();
    void zoomToHundred();

    /// The cards where they are shown, in paint order, without those hidden under a rolled frame.
    std::vector<OskelCard> shownCards() const;
    /// The shown card under a screen point, top-most first.
    std::optional<OskelCard> cardAt(QPointF screen) const;
    /// Paints the whole canvas at the given size: a frame.
    /// With `part`, draws again only the cards that reach it, into the last frame's picture: inside the part
    /// what that frame drew there, and nothing it kept changes (the rest of the picture is left to its clip).
    void paintCanvas(QPainter& painter, QSizeF size, std::optional<QRectF> part = std::nullopt) const;
    /// Asks for a paint of a part of the canvas (all of it by default) whose drawing changed. What is
    /// drawn under the note's editor is kept between paints until the next call.
    void redraw(const QRect& part = QRect());
    void redraw(const QRegion& part);
    /// What draws the cards (and keeps what it drew).
    const CardPainter& cardPainter() const { return _painter; }
    CardPainter& cardPainter() { return _painter; }

    const std::optional<std::string>& dropTarget() const { return _dropTarget; }
    const std::optional<std::string>& movingId() const { return _movingId; }
    /// Chooses the drop target again at the last pointer position of the move (what the owner
    /// accepts may have changed).
    void refreshDropTarget() { updateDropTarget(); }
    /// Task items ticked a moment ago keep their rows while the pointer stays on their card; this puts
    /// them into their cards' folds (the pointer left, or the pause after the last tick ended).
    void foldTicked();
    /// The items of the task card that still stand in their open rows though ticked.
    std::vector<std::size_t> tickedInPlace(const std::string& id) const;
    std::optional<QRectF> band() const;

    // Connectors.
    const std::optional<Connecting>& connecting() const { return _connecting; }
    /// Starts a connection drag on a card's connection point (card-local).
    void beginConnection(const std::string& cardId, QPointF local);
    /// Moves the drag's pointer by a screen movement and finds the card under it.
    void dragConnection(QPointF screenDelta);
    /// Ends the drag; connects the two cards when it ended on another card.
    void finishConnection();
    /// The ends the drag would create; none without a target.
    std::optional<std::pair<ConnectionEnd, ConnectionEnd>> attachedEnds() const;
    /// Where the drag attaches to the card, for the source and the target only.
    std::optional<QPointF> attachesAt(const OskelCard& card) const;
    /// Selects the first drawn connector whose line passes within 12 pixels; true when one was found.
    bool selectEdgeAt(QPointF screen, Qt::KeyboardModifiers modifiers);
    /// The connector's line on the canvas; none when it is not drawn.
    std::optional<QPainterPath> edgeLine(const OskelEdge& edge) const;
    /// The canvas point halfway along the connector's line.
    std::optional<QPointF> edgeMiddle(const OskelEdge& edge) const;
    /// The connector's ends whose cards lie wholly off the canvas, `from` first.
    std::vector<OffScreenEnd> endsOffBoard(const OskelEdge& edge) const;
    /// A point of the shown cards to the canvas: the viewport, or the autosnap run's scroll.
    QPointF edgeToScreen(QPointF board) const;
    /// Cards that show connection handles now, as shown.
    std::vector<OskelCard> handleCards() const;

    // Pen and eraser.
    bool penMode() const { return _penMode; }
    PenState& pen() { return _pen; }
    const PenState& pen() const { return _pen; }
    /// Removes at most one stroke under a board point: the pen's card first, then the ink cards in board order.
    void eraseAt(QPointF boardPoint);
    /// Hands the stroke to the owner and empties it; fewer than two samples are dropped.
    void commitStroke();
    /// Takes in the stroke's new samples; answers the canvas area that must be painted again.
    QRegion syncLiveStroke() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    /// A pointer moving with no button shows the click cursor over what a tap would follow.
    void hoverAt(QPointF position);
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool event(QEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Press { none, background, card, roll, resize, checkbox, fold };
    void handle(const std::vector<GestureEvent>& events, Qt::KeyboardModifiers modifiers);
    void handleBackground(const GestureEvent& event, Qt::KeyboardModifiers modifiers);
    void handleCard(const GestureEvent& event, Qt::KeyboardModifiers modifiers);
    /// The grid and the connectors, below the cards.
    void paintUnderCards(QPainter& painter, QSizeF size, const std::vector<OskelCard>& shown) const;
    /// The handles, the live stroke and the connection preview, above the cards.
    void paintOverCards(QPainter& painter, QSizeF size, const std::vector<OskelCard>& shown) const;
    /// The card whose connection handle lies under a screen point, and the handle's card-local point.
    std::optional<std::pair<std::string, QPointF>> handleAt(QPointF screen) const;
    /// The stroke being drawn, over the cards.
    void paintLiveStroke(QPainter& painter, QSizeF size) const;
    QRegion syncLiveStrokeAt(QSizeF size) const;
    /// Pen and eraser input; true when the press was taken.
    bool penPress(QMouseEvent* event);
    /// Turns a stroke drawn over shown cards into the stored cards' units, with the card it lands on.
    std::pair<std::vector<double>, std::optional<std::string>> storedStroke() const;
    void repack();
    void updateDropTarget();
    /// Ends the resize drag in progress, keeping the size it reached.
    void endResize();
    /// Whether a drag on the card moves it: every card but an unselected frame.
    bool draggable(const OskelCard& card) const;
    QPointF toBoardPoint(QPointF screen) const;
    double magnification() const { return autosnap() ? 1.0 : _viewport.scale; }
    QPointF cardScreenPosition(const OskelCard& shown) const;
    void changed();
    /// The viewport's zoom moved by a gesture: frames are zoom frames until it rests.
    void zoomGestureMoved();
    std::optional<OskelCard> shownCard(const std::string& id) const;
    CardPaintState stateOf(const OskelCard& card) const;
    /// Asks for a paint of the card's area alone.
    void repaintCard(const std::string& id);
    /// Lays the note editor over the edited note's body, making it on first need.
    void placeNoteEditor(const OskelCard& shown, double k, QPointF origin);
    /// Lays the checklist editor over the edited task card's rows, making it on first need.
    void placeChecklistEditor(const OskelCard& shown, double k, QPointF origin);
    /// Whether one of the edited card's fields holds the focus.
    bool fieldFocused() const;
    /// Ends editing when the focus has left the edited card's fields after one of them held it.
    void focusLeft();
    std::int64_t now() const { return _now ? _now() : _clock.elapsed(); }
    bool touching() const;

    CanvasHooks _hooks;
    std::optional<OskelBoard> _board;
    std::set<std::string> _selection;
    const ThemeColors* _theme = &OskelTheme::light();
    CardPainter _painter;
    Viewport _viewport;
    PinchTracker _pinch;
    double _scroll = 0;
    PackedMap _packed;
    /// Counts the boards taken and the packings: the shown cards follow each.
    std::uint64_t _packing = 0;
    /// The shown cards as last worked out, and the count they were worked out at.
    struct ShownMemo {
        std::uint64_t packing = 0;
        std::vector<OskelCard> cards;
    };
    mutable std::optional<ShownMemo> _shown;
    std::vector<OskelCard> shownCardsAfresh() const;
    /// The packed cards in packing order.
    std::vector<PackedCard> _packedRun;
    std::unordered_map<std::string, double> _heights;
    double _packedBottom = 0;

    GestureRecognizer _gesture;
    Press _press = Press::none;
    std::optional<OskelCard> _pressCard;
    /// The modifiers held at the press: a tap reported later (once it can no longer be doubled) uses them.
    Qt::KeyboardModifiers _pressModifiers;
    /// The task item whose checkbox was pressed.
    int _pressItem = -1;
    /// Where the link under the press on a note's body leads.
    std::optional<present::Destination> _pressLink;
    bool _panning = false;
    std::optional<QPointF> _bandStart, _bandEnd;
    QPointF _tapDown;
    std::optional<std::string> _movingId;
    /// The card whose resize grip is being dragged.
    std::optional<std::string> _resizingId;
    /// The last screen position of the pointer during a move.
    std::optional<QPointF> _movePointer;
    std::optional<std::string> _dropTarget;
    bool _busy = false;
    double _chromeTop = 0;
    bool _penMode = false;
    /// The cursor the hovered card asks for: a link's pointing hand, an unselected frame's open hand.
    std::optional<Qt::CursorShape> _hoverCursor;
    /// Where the pointer last hovered over the canvas, until it leaves.
    std::optional<QPointF> _hoverPoint;
    std::optional<std::string> _editingId;
    QPointer<QLineEdit> _titleField;
    QPointer<QTextEdit> _inPlaceField;
    std::optional<present::Destination> _editingDestination;
    QPointer<QGraphicsView> _noteView;
    QPointer<NoteBodyEditor> _noteEditor;
    QPointer<QGraphicsView> _checklistView;
    QPointer<ChecklistEditor> _checklist;
    /// The items the checklist editor last wrote (or found on the card).
    std::optional<std::vector<TaskItem>> _writtenItems;
    /// The body the note editor last wrote (or found on the card).
    std::optional<NoteBody> _writtenBody;
    /// The note editor's change is with the board's owner, which may refuse it.
    bool _offeringBody = false;
    /// The body the note editor shows.
    std::optional<NoteBody> _editorBody;
    /// A field's change is with the board's owner: what the owner answers is not a change from elsewhere.
    bool _offeringEdit = false;
    /// The fields whose last change the board refused; they keep their text.
    bool _titleRefused = false, _fieldsRefused = false, _itemsRefused = false, _bodyRefused = false;
    /// The in-place field's text as last reported.
    QString _inPlaceText;
    /// What the fields last wrote to the edited card (or found on it): a different value on the card came
    /// from elsewhere.
    std::optional<std::string> _writtenTitle;
    std::optional<OrderedMap<std::string>> _writtenFields;
    /// A field of the edited card has held the focus since editing began.
    bool _fieldFocused = false;
    QElapsedTimer _clock;
    GestureClock _now;
    QTimer _poll;
    /// Ticked items kept in their rows, by task card.
    std::map<std::string, std::vector<std::size_t>> _ticked;
    QTimer _tickPause;
    /// When each applet now drawn open was first shown in an unbroken run of frames.
    mutable std::unordered_map<std::string, std::int64_t> _appletShown;
    /// Asks for the next frame while an applet's icon turns.
    mutable QTimer _turning;
    /// Asks for a frame once the zoom stands still, when the last one drew cards kept at another zoom.
    mutable QTimer _settle;
    /// A zoom gesture moved within the last `kZoomSettleMs`.
    bool _zoomGesture = false;
    /// Once frames at rest stop, the pictures a zoom gesture would draw are made a slice at a time.
    mutable QTimer _prepare;
    /// Once zoom frames pause, the pictures the view at rest will draw are made a slice at a time.
    mutable QTimer _restAhead;
    /// The magnification of the last frame, and whether it differed from the one before.
    mutable double _paintedScale = 0;
    mutable bool _scaleMoved = false;
    /// Whether the last frame drew the zoom as moving, and its time: a part of it is drawn again so.
    mutable bool _paintedZooming = false;
    mutable std::int64_t _paintedAt = 0;
    std::optional<Connecting> _connecting;
    QPointF _connectLast;
    PenState _pen;
    mutable LiveStrokePainter _live;
    /// A pen or eraser drag is under way.
    bool _penDrag = false;
    /// The grid drawn last, kept while the viewport, the colour and the size stay.
    mutable DotGrid _grid;
    /// Counts the changes of what the canvas draws (every `redraw`), and the count at the last frame.
    std::uint64_t _drawn = 0;
    mutable std::uint64_t _framed = 0;
    /// What the canvas draws under the note's editor, kept while nothing it draws changes and the
    /// editor and the view stay: the editor lets it show through, and asks for it at every key.
    struct Backdrop {
        std::uint64_t drawn = 0;
        QRect rect;
        QSize canvas;
        qreal ratio = 0;
        QImage image;
        /// For each of the picture's rows, its one colour where all its pixels have it (an opaque
        /// picture at one image pixel a window pixel only).
        std::vector<std::optional<QRgb>> flatRows;
        bool keeps(const Backdrop& now) const {
            return drawn == now.drawn && rect == now.rect && canvas == now.canvas && ratio == now.ratio;
        }
    };
    mutable std::optional<Backdrop> _backdrop;
    /// Draws a part of the canvas under the note's editor from the kept backdrop, making it on first need.
    void paintUnderEditor(QPainter& painter, const QRect& part) const;
    /// Draws a part of the canvas as the last frame drew it: under the editor from the backdrop, elsewhere
    /// only the cards that reach it.
    void paintPart(QPainter& painter, const QRegion& region) const;
};

}  // namespace oskel
