#pragma once

// The rich-document editor on screen: the document drawn with an editable field in place of
// every editable run list, the toolbar with its refusal and notice lines above it, the caret in
// the gaps between blocks, and the keyboard, input-method and pointer handling of the fields.
// Every change of the state asks for a frame; frames are coalesced into one build, layout and
// paint per turn of the event loop, followed by the work registered for after the frame.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QColor>
#include <QFuture>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "velto_present/document/blocks.hpp"
#include "velto_present/document/box.hpp"
#include "velto_present/document/destination.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/editor/block_addresses.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editor_selection.hpp"
#include "velto_present/editor/editor_toolbar.hpp"
#include "velto_present/editor/field_text.hpp"
#include "velto_present/editor/gesture_recognizer.hpp"

class QInputMethodEvent;
class QKeyEvent;
class QAbstractAnimation;
class QLabel;
class QPropertyAnimation;
class QLineEdit;
class QMouseEvent;
class QTouchEvent;
class QMenu;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace present {

/// The run-list keys that are edited in place, by block kind; "" for a kind drawn read-only.
std::string editableKey(std::string_view kind);

struct DocumentEditorOptions {
    DocumentEditor config;
    std::function<void(const Destination&)> onFollow;
    DocumentEditorChrome chrome = DocumentEditorChrome::compact;
    std::set<DocumentEditorControl> hiddenControls;
    std::string placeholder;
    bool focusAtStart = false;
    ColourScheme scheme;
    TextStyle base;
    /// Runs the offers job off the interface thread; the editor's one worker when empty.
    std::function<QFuture<Value>(const Value&)> offersWorker;
    /// The boxes of the document's pictures; a picture that arrives later asks for a paint.
    PicturesCallback pictures;
    /// Far blocks not laid out yet are laid out in idle turns; without, only when they come near
    /// or `measureFarBlocks` is called.
    bool measureWhenIdle = true;
};

/// A gap between blocks: the state's gap caret.
using GapPlace = GapCaret;

namespace detail {
class EditorBody;
class ViewGeometry;
struct ViewField;
class ViewHandles;
struct KeptBlock;
class KeptBlocks;
struct NearBand;
struct FormatKeys;
class Sameness;
struct Released;
}  // namespace detail

class DocumentEditorView : public QWidget {
public:
    explicit DocumentEditorView(DocumentEditorOptions options, QWidget* parent = nullptr);
    ~DocumentEditorView() override;

    /// The owner passes its document again (or another one).
    void setDocument(const Value& document);
    /// New colours and base style (a theme switch): every field is drawn again with them.
    void setLook(const ColourScheme& scheme, const TextStyle& base);
    const ColourScheme& scheme() const { return _options.scheme; }
    const TextStyle& baseStyle() const { return _options.base; }
    /// Lays the document out at this width instead of the body's whole pixels (none: the body's width).
    void setLayoutWidth(std::optional<double> width);
    std::optional<double> layoutWidth() const { return _layoutWidth; }
    /// For an owner that shows the chrome apart from the body's own place: the chrome is at most `limit`
    /// high (instead of half the view) and stands `gap` above the body, or below it; none restores the column.
    void setChromeApart(std::optional<int> limit, int gap = 0, bool below = false);
    /// The chrome's height as laid out, 0 while it is hidden; and the height it asks for at a width.
    int chromeHeight() const;
    int chromeNeeded(int width) const;
    /// Told when the chrome's height changes.
    std::function<void()> onChromeFitted;
    DocumentEditorState& state() { return *_state; }
    QWidget* body() const;

    // Frames.
    void scheduleFrame();
    /// Runs a pending frame now.
    void frameNow();
    bool framePending() const { return _framePending; }
    /// Characters held for the next frame go in now (before the owner reads, replaces or closes the document).
    void applyHeldKeys();
    std::size_t frames() const { return _frames; }

    // What the last frame shows.
    std::vector<std::string> builtIds() const;
    /// The field's rectangle in the body's coordinates.
    std::optional<QRectF> fieldRect(const std::string& id) const;
    std::vector<ToolButton> toolbar() const { return _buttons; }
    /// The buttons' widgets, in the toolbar's order.
    std::vector<QToolButton*> toolbarWidgets() const;
    /// The refusal line above the body ("" when it shows under its field or there is none).
    QString refusalLine() const;
    QString noticeLine() const;
    /// The refusal or notice texts drawn under fields, by field id.
    std::map<std::string, std::string> linesUnderFields() const { return _underFields; }
    bool placeholderShown() const { return _placeholderShown; }
    /// The spans the field was last drawn with; empty for a field not built.
    std::vector<FieldSpan> spansOf(const std::string& id) const;
    /// Whether the field was last drawn from its spans (else as plain text, during a composition).
    bool drawnWithSpans(const std::string& id) const;
    const std::optional<EditOffers>& offers() const { return _offers; }
    std::size_t offersAsked() const { return _asked; }
    /// The state's cell selection, span ends and gap caret.
    const std::optional<CellSelection>& cells() const { return _state->cells(); }
    std::optional<SpanEnds> spanEnds() const { return _state->_spanEnds(); }
    const std::optional<GapPlace>& gap() const { return _state->gap(); }
    const std::optional<QRectF>& gapRect() const { return _gapRect; }
    bool gapCaretShown() const { return _gapShown; }
    /// What the key map answered for the last key of a field; none when it did not see it.
    std::optional<KeyResult> lastKeyMap() const { return _lastKeyMap; }
    /// The current field's id, "" without one.
    std::string currentField() const;
    bool fieldHasFocus(const EditorField& field) const;
    /// Which build of a top-level block (by address) the last frame drew: a new number each
    /// time its boxes are made again; none for a block not drawn.
    std::optional<std::uint64_t> blockBuild(const std::string& at) const;
    /// How many top-level blocks the last frame left far from the view, standing as their height only.
    std::size_t farBlocks() const { return _farBlocks; }
    /// How many far blocks are not laid out yet: each stands as a guess of its height until an idle
    /// turn lays it out (blocks below every drawn one only).
    std::size_t estimatedBlocks() const { return _estimated; }
    /// Lays every far block out now, as the idle turns would.
    void measureFarBlocks();
    /// How many times top-level blocks were drawn and laid out anew, over the view's life.
    std::uint64_t blockDraws() const { return _blockBuilds; }
    /// How many times a field's text was set and laid out anew, over the view's life.
    std::uint64_t fieldTextsSet() const { return _fieldTextsSet; }
    /// How many frames looked only at the blocks that changed, over the view's life.
    std::uint64_t changedBuilds() const { return _changedBuilds; }
    /// How many of those moved the blocks after a split or a join instead of building them.
    std::uint64_t movedBuilds() const { return _movedBuilds; }
    /// The part of the body the last frame asked to paint again: all of it, or an area.
    std::optional<QRectF> lastFrameArea() const { return _lastFrameArea; }
    /// The caret's rectangle at a flat offset of a field, in the body's coordinates.
    std::optional<QRectF> caretRectAt(const std::string& id, std::size_t offset) const;

    // Operations the keys, pointer and tools share.
    void caretTo(const std::string& id, std::size_t offset);
    void enterGap(Path list, std::int64_t index, bool after);
    void selectAll();
    void select(const EditorField& anchor, std::size_t anchorOffset, const EditorField& focus, std::size_t focusOffset);
    /// Shows the context menu at a point of the screen, or beside the selection's end.
    void showMenu(std::optional<QPoint> at = std::nullopt);
    void hideMenu();
    /// A tap up on the body outside the fields, in the body's coordinates.
    void pressedBelow(QPointF at, bool touch);
    QMenu* menu() const { return _menu; }
    /// The "Table" button's menu while it is open.
    QMenu* tableMenu() const { return _tableMenu; }
    /// The table menu's flags as the state gives them from the current offers and cells.
    TableFlags tableFlagsNow() const;
    /// The link row while a link is being edited: its destination field (the row is made when
    /// first shown or asked for).
    bool linkRowShown() const;
    QLineEdit* linkField();
    /// Scrolls the body over 200 ms so the rectangle (body coordinates) is in view: just enough,
    /// or with its top at `alignment` of the visible height.
    void bringIntoView(const QRectF& rect, std::optional<double> alignment = std::nullopt);
    /// The running scroll, and the scroll position it ends at.
    QAbstractAnimation* scrollAnimation() const;
    std::optional<int> scrollTarget() const;
    /// The link row's "Apply" and "Cancel".
    void finishLink(bool apply);

    // Event entry points of the body widget.
    void keyEvent(QKeyEvent* event);
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mouseEvent(QMouseEvent* event);
    void touchEvent(QTouchEvent* event);
    void paintBody(QPainter& painter);
    void bodyFocusChanged(bool in);
    /// Reports what time alone decides for the touch recogniser (a long press).
    void pollTouch(std::int64_t time);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    /// The top items' height: what they need at the width, at most half of the editor's height.
    void fitChrome();
    friend class detail::EditorBody;
    friend class detail::ViewGeometry;
    friend class detail::ViewHandles;
    using FieldRef = EditorField*;

    void frame();
    void build();
    /// The frame after one that kept every top-level block, where the document changed in known
    /// blocks only (or not at all): those blocks are looked at again, the rest stay as they are.
    /// False, with nothing changed, where the whole body must be built.
    /// A pending caret that waited a frame for its field to be made.
    bool _caretWaited = false;
    bool buildChanged();
    /// The frame after one that kept every top-level block, where blocks came or went in one
    /// place: the blocks before it stay, those after it move over with their boxes, and only the
    /// new ones are drawn. False where the whole body must be built (the format may be read).
    bool buildMoved();
    /// Draws a kept block's node into its record, with the labels and link recognizers it made; a
    /// block drawing nothing stands as nothing.
    void drawKept(BlockDraw& draw, detail::KeptBlock& record);
    /// Reads the format and its keys by block again where the format table's rows or the blocks
    /// are others.
    void readFormat(const ResolvedLook& look);
    /// Whether a kept block's fields show what they showed at the last frame, as drawn.
    bool standsAsDrawn(const detail::KeptBlock& kept, std::int64_t generation) const;
    /// Whether the field of that id holds the caret, or is to take it after the next frame.
    bool holdsCaret(const std::string& id) const;
    /// False for a block drawn with an empty field that no longer holds the caret.
    bool heldAsDrawn(const detail::KeptBlock& kept) const;
    /// The top-level block of the pending caret's field, if any; whether the kept block at that
    /// place lacks the field (it may draw it for the caret).
    std::optional<std::size_t> pendingCaretTop() const;
    bool missesPendingCaret(const detail::KeptBlock& kept, std::size_t top) const;
    /// Lays the body out after a build and places the fields' rectangles. After a whole build,
    /// a body whose scroll bar is still to come is laid out at the width the bar leaves first.
    void layOutBody(bool whole = false);
    /// The width a whole build lays its blocks out at: the width the scroll bar leaves while it
    /// is still to come (a body long enough stays there), else the body's.
    double wholeBuildWidth() const;
    /// What a box asks to paint again: the whole body, but for the boxes a frame builds.
    void repaintBody();
    /// The body's area that a frame of changed blocks drew anew, where only these blocks were drawn
    /// or marked again and none of them moved or changed its height (`before` holds their tops and
    /// heights, and the body's height and width, as the last frame laid them out); none for all of it.
    std::optional<QRectF> changedArea(const std::vector<std::size_t>& blocks,
                                      const std::vector<std::pair<double, double>>& before) const;
    /// Of a block drawn anew in place: the part of the body its one field's edit changed, where the
    /// field's text was edited where it changed and moved no line; none for all of the block.
    std::optional<QRectF> editedRows(const detail::KeptBlock& kept) const;
    /// After a build: spare views go back under their ids or are released; the fields are indexed.
    void settleSpareViews();
    void buildChrome(const ResolvedLook& look);
    std::unique_ptr<Box> buildBody(const ResolvedLook& look, const Format& format);
    BlockDraw::Setup drawSetup(const ResolvedLook& look, const Format& format);
    std::unique_ptr<Box> fieldFor(const ResolvedLook& look, const Format& format, const std::string& at,
                                  const std::string& kind, const std::string& key, const TextStyle& style,
                                  std::optional<std::string> prefix, bool wrap);
    EditorField& fieldAt(const Path& path, const std::string& key);
    /// The field as `fieldAt` finds it, built, without a view of its own (a far block's).
    EditorField& indexField(const Path& path, const std::string& key);
    /// A far field's id under the block at the address.
    static std::string farIdOf(const std::string& at, const detail::KeptBlock& kept, std::size_t field);
    /// The fields of the far blocks, which the state does not hold, in document order.
    void addFarFields(std::vector<OrderedField>& out) const;
    bool moveBlock(detail::KeptBlock& kept, const std::string& from, const std::string& to);
    std::unique_ptr<Box> fieldView(const ResolvedLook& look, EditorField& field, std::optional<std::string> prefix,
                                   bool wrap);
    void markField(const ResolvedLook& look, const EditorField& field, detail::ViewField& view);
    std::optional<QColor> cellBackground(const EditorField& field, const detail::ViewField& view) const;
    /// The refusal and notice text drawn under a field.
    std::string underText(const std::string& id) const;
    /// Takes a kept block's boxes into this frame when every field in it draws as before.
    bool keepBlock(const ResolvedLook& look, detail::KeptBlock& kept);
    /// The spans of a field whose runs changed only in their texts, from its last spans; none
    /// where they are to be made afresh.
    /// `head` and `tail`: how many runs at the ends are the very runs the last spans were made from.
    std::optional<std::vector<FieldSpan>> spansAlong(const detail::ViewField& view, const FieldModel& model,
                                                     const TextStyle& style, std::size_t head, std::size_t tail) const;
    std::vector<FieldSpan> spansOf(const ResolvedLook& look, const Format& format, const FieldModel& model,
                                   const TextStyle& style) const;
    std::unique_ptr<Box> label(const std::string& text, const TextStyle& style);
    void refreshSpans(const ResolvedLook& look, const Format& format, EditorField& field, const TextStyle& style);
    void afterBuild();
    /// Lets the blocks far from the view go after a layout at `width`: each stands as a spacer of
    /// its height, its fields kept. True when one went.
    bool letFarBlocksGo(double width);
    /// The top-level blocks that are drawn wherever they stand: the current, focused and pending
    /// fields', the selection's ends, the gap's neighbours, the refused or noticed field's.
    std::vector<std::size_t> heldBlocks() const;
    /// The band of the body drawn now: the view's and the held blocks', as the last frame laid them out.
    detail::NearBand nearBand() const;
    /// Whether a scroll from `value` to `target` goes so far that the blocks between its ends are
    /// drawn only as it passes them, not all at its start.
    bool longScroll(int value, int target) const;
    /// Whether a drawn block may stand far: no lines under its fields, no filled cells.
    static bool mayStandFar(const detail::KeptBlock& kept);
    /// A far block of a first build below the band, standing far at `width`: its fields read from a
    /// drawing of it without their texts, its height guessed. False where its fields cannot be named
    /// so (it is drawn).
    bool estimateFar(detail::KeptBlock& made, double width);
    /// Names the guessed block's fields (paths under the document, keys) and stands it far.
    void nameFar(detail::KeptBlock& made, std::vector<std::pair<Path, std::string>> fields, double width);
    /// Lays an estimated block out at the far width: drawn, measured and let go again.
    void measureFar(detail::KeptBlock& kept);
    /// The height a block not laid out yet is guessed at.
    double guessedHeight() const;
    /// Notes a guessed block at this place that the build or slice under way lays out.
    void noteGuessLaidOut(std::size_t index, const detail::KeptBlock& kept);
    /// After a layout: moves the scroll position (and a running scroll's end) by the change of
    /// height of the guessed blocks laid out above it, so what shows stays where it was.
    void holdViewOverGuesses();
    /// How far the body is painted off its layout: the part of a pixel the bar could not move.
    double paintShift() const;
    /// Measures estimated blocks for a slice of an idle turn; another turn follows while some are left.
    void measureSlice();
    void scheduleMeasure();
    /// The body painted: slices held for the paint of a frame may run.
    void bodyPainted();
    /// Lets a drawn block go, laid out at `width`: a spacer of its height takes the place of its box,
    /// which is returned (its labels go after it). Its views are released after the frame, or at once with `now`.
    std::unique_ptr<Box> standFar(detail::KeptBlock& kept, double width, bool now);
    /// The body's layout width.
    double bodyWidth() const;
    /// The width far blocks stand at: the body's once the scroll bar a long body brings is in.
    double farWidth() const;
    /// The width the body is laid out at: a long one's at the width its scroll bar leaves.
    double bodyLayoutWidth() const;
    /// The width without the scroll bar, where the bar stands and a body `height` high laid out
    /// `width` wide may fit the view once laid out there (tried when the body shrank).
    std::optional<double> widthWithoutBar(double width, double height) const;
    /// The body's width changed (the scroll bar came or went).
    void bodyResized();
    /// The view moved: blocks near it are drawn, those gone far are let go.
    void viewMoved();
    /// Brings a moved caret (or gap caret) into view.
    void revealCaret();
    void afterFrame(std::function<void()> work);
    void placeGap();
    /// The state's gap caret took the keyboard: blink and hold the focus.
    void gapEntered();
    std::vector<std::pair<EditorField*, QRectF>> laidOut() const;
    std::vector<const EditorField*> order() const;

    // Selection and offers.
    void focusField(EditorField& field);
    void focusChanged(EditorField& field, bool gained);
    void selectionChanged(EditorField& field);
    void clearSpan();
    void clearCells();
    /// Takes the focus the state moved (from `before`) onto the body and the current field.
    void followFocus(EditorField* before);
    bool selectCells(const EditorField& a, const EditorField& b);
    void scheduleOffers();
    void askOffers();
    std::optional<std::pair<FieldPlace, FieldPlace>> selectionEnds() const { return _state->_selectionEnds(); }

    // Field editing.
    void setValue(EditorField& field, FieldValue next);
    bool editKey(EditorField& field, QKeyEvent* event);
    void gapKey(QKeyEvent* event);
    void followPendingCaret();
    std::optional<QRectF> caretRect(const EditorField& field, std::size_t offset) const;

    // Pointer.
    EditorField* fieldUnder(QPointF point) const;
    EditorField* fieldNear(QPointF point) const;
    EditorField* ownFieldAt(QPointF point) const;
    std::optional<std::size_t> positionAt(const EditorField& field, QPointF point) const;
    void pointerDown(EditorField& field, QPointF point, int taps);
    void pointerUp(EditorField& field, QPointF point, int taps, Qt::KeyboardModifiers modifiers);
    /// Where a tap at the position follows a link: not where the caret already stands inside it.
    std::optional<Destination> linkToFollow(const EditorField& field, std::size_t position) const;
    /// The pointing hand over a link that a tap would follow, else the I-beam.
    void hover(QPointF point);
    void dragStart(EditorField& field, QPointF point, int taps, Qt::KeyboardModifiers modifiers);
    void dragUpdate(EditorField& field, QPointF point, int taps);
    void tapAt(EditorField& field, QPointF point, Qt::KeyboardModifiers modifiers);
    void longPressStart(EditorField& field, QPointF point);
    void longPressMove(EditorField& field, QPointF point);
    void longPressEnd();
    void pressTool(const ToolButton& button);
    void showTableMenu();
    void closeTableMenu();
    void buildLinkRow();
    /// Shows an error raised under an event handler on the refusal line.
    void showError(const std::exception& error);

    DocumentEditorOptions _options;
    std::unique_ptr<DocumentEditorState> _state;
    std::unique_ptr<detail::ViewGeometry> _geometry;
    std::map<std::string, std::unique_ptr<detail::ViewField>> _views;
    /// While a frame builds: the laid-out views whose field now holds another text, by the key of
    /// the text they show, for a field that now holds that text (blocks moved up or down keep their layout).
    std::unordered_multimap<std::size_t, std::pair<std::string, std::unique_ptr<detail::ViewField>>> _spareViews;
    /// The spare view that was the field's of that id, when few are spare; else the end.
    decltype(_spareViews)::iterator ownSpare(const std::string& id);
    void spareMovedViews();
    /// The document generation of the last frame that looked for moved views.
    std::optional<std::int64_t> _sparedGeneration;
    std::vector<std::unique_ptr<FieldText>> _labels;
    /// The fields this frame built; the last frame's entries are taken again, not made anew.
    std::unordered_set<std::string> _built;
    std::vector<std::unordered_set<std::string>::node_type> _builtSpare;
    void markBuilt(const std::string& id);
    /// The state's fields by id, and the count and highest serial of the fields it was made from.
    std::unordered_map<std::string, EditorField*> _fieldIndex;
    /// The span's ends as this build found them, once a field made by it asked.
    std::optional<std::optional<SpanEnds>> _buildSpan;
    /// Fields of blocks that went far in this frame, disposed after it.
    std::vector<std::string> _wentFar;
    std::pair<std::size_t, std::uint64_t> _indexed;
    std::unique_ptr<Box> _root;
    Recognizers _linkRecognizers;
    bool _framePending = false;
    /// While a frame builds: the frame paints what its builds changed once they are done.
    bool _framing = false;
    std::size_t _frames = 0;
    std::vector<std::function<void()>> _afterFrame;
    bool _disposed = false;
    std::optional<double> _layoutWidth;

    // Chrome.
    QVBoxLayout* _layout = nullptr;
    QScrollArea* _chromeScroll = nullptr;
    QWidget* _chrome = nullptr;
    QWidget* _chromeGap = nullptr;
    std::optional<int> _chromeLimit;
    bool _chromeBelow = false;
    int _fittedChrome = -1;
    QWidget* _toolbarRow = nullptr;
    QLabel* _refusal = nullptr;
    QLabel* _notice = nullptr;
    QScrollArea* _bodyScroll = nullptr;
    detail::EditorBody* _body = nullptr;
    std::vector<ToolButton> _buttons;
    std::vector<QToolButton*> _buttonWidgets;
    /// The most heading buttons shown so far: a level once offered keeps its place, so that the buttons
    /// after it stay put as the caret moves.
    std::size_t _headingsSeen = 0;
    std::map<std::string, std::string> _underFields;
    bool _placeholderShown = false;
    std::optional<std::pair<QPointF, std::string>> _placeholder;
    TextStyle _placeholderStyle;
    QMenu* _tableMenu = nullptr;
    QPropertyAnimation* _scroll = nullptr;
    /// What the caret was last brought into view for: field, extent and generation.
    std::string _revealed;
    QWidget* _linkRow = nullptr;
    QLineEdit* _linkEdit = nullptr;

    // Focus and offers.
    std::string _current;
    std::optional<EditOffers> _offers;
    std::optional<std::string> _answeredKey;
    std::optional<std::string> _selectionKey;
    std::size_t _question = 0;
    std::size_t _asked = 0;
    bool _offersScheduled = false;
    // The offers were not asked because the current field's block did not exist yet (an empty
    // document): they are asked once typing has made it.
    bool _offersAwaitBlock = false;
    std::size_t _runsSeen = 0;
    /// The look, and the format read from the last frame's format table with its keys.
    std::unique_ptr<ResolvedLook> _look;
    std::unique_ptr<Format> _format;
    std::unique_ptr<detail::FormatKeys> _formatKeys;
    Value _formatTable;
    Value _contentTree;
    /// Set for the build whose content tree was made from the last one's with blocks moved.
    const detail::ResolvedAlone* _moved = nullptr;
    /// The top-level blocks' addresses (in order, none for a block without one) and the format
    /// table's hash the format and its keys were made for.
    detail::BlockAddresses _blockAddresses;
    /// None where it was not made (a table made from the last one with blocks moved, whose rows are others).
    std::optional<std::uint64_t> _tableHash;
    /// Compares what fields were drawn from with what they now read.
    std::unique_ptr<detail::Sameness> _same;
    /// Values the last frame let go of, released after its paint.
    std::unique_ptr<detail::Released> _released;
    bool _releasePosted = false;
    /// Set when a document was loaded: what its first frame used and let go of goes back to the
    /// system once that frame is painted.
    bool _giveBack = true;
    /// The top-level blocks of the last frame by address; the one being built and its format key.
    std::unique_ptr<detail::KeptBlocks> _kept;
    /// The far blocks frames let go of, by their address then (the last one let go of there): a
    /// block brought back there as it was stands as it stood (an undo of a deletion).
    std::unique_ptr<detail::KeptBlocks> _goneFar;
    /// The kept blocks in their order, when the last frame kept every top-level block (and drew
    /// nothing else in the body); empty otherwise.
    std::vector<detail::KeptBlock*> _order;
    /// The document generation the last frame drew.
    std::int64_t _frameGeneration = -1;
    /// Whether the last frame drew a refusal, a notice or a cell selection: the next frame builds
    /// whole, so that what they filled or stood under draws as it now is.
    bool _frameMarked = false;
    /// The fields a frame built by changed blocks only let go of: looked for among the state's
    /// fields after it, instead of all of them.
    std::optional<std::vector<std::string>> _unbuilt;
    /// How many frames were built by changed blocks only, over the view's life.
    std::uint64_t _changedBuilds = 0;
    std::uint64_t _movedBuilds = 0;
    /// What the builds since the last frame's paint drew anew: the whole body, or this area of it.
    std::optional<QRectF> _changedArea;
    bool _bodyWhole = true;
    QRectF _bodyArea;
    std::optional<QRectF> _lastFrameArea;
    /// The fields (by serial) whose values were set since the last frame, told by the state;
    /// and the place in `_order` of each kept field's block.
    std::shared_ptr<std::vector<std::uint64_t>> _touched = std::make_shared<std::vector<std::uint64_t>>();
    std::unordered_map<std::uint64_t, std::size_t> _blockOfField;
    /// The field that held the focus when the last frame marked the fields (its serial), if any.
    std::optional<std::uint64_t> _focusedMarked;
    detail::KeptBlock* _building = nullptr;
    /// The look changed: nothing of the last frame is kept.
    bool _dropKept = false;
    std::uint64_t _blockBuilds = 0;
    /// The body's band drawn whole when the far blocks were last let go (empty before).
    std::pair<double, double> _nearBand{0, -1};
    /// The band must be looked at again after the next layout.
    bool _bandStale = true;
    /// How many top-level blocks stand far, and the width they were laid out at.
    std::size_t _farBlocks = 0;
    /// How many of them are estimated; the heights of the blocks laid out, for the guess.
    std::size_t _estimated = 0;
    /// Set where the open put the caret at the note's end, while guesses stand: blocks above the
    /// view and between it and the caret may stand as guesses too. Laying one out that stood
    /// above the view shifts the scroll position by its change of height, so nothing in view moves.
    bool _guessAbove = false;
    /// Guessed blocks laid out by the build or slice under way: the place of each in the order,
    /// with its top and guessed height as the column last laid it out.
    struct GuessLaidOut {
        std::size_t index = 0;
        double top = 0;
        double height = 0;
    };
    std::vector<GuessLaidOut> _guessesLaidOut;
    /// The part of a pixel the scroll position still owes the view (the bar moves by whole pixels),
    /// and the position it was owed at: the body is painted that far off its layout until the view
    /// moves otherwise or no guess is left.
    double _scrollOwed = 0;
    int _scrollOwedAt = 0;
    /// The same for the end of a running scroll, which moves by whole pixels too.
    double _scrollEndOwed = 0;
    int _scrollEndOwedAt = 0;
    double _laidOutHeights = 0;
    std::size_t _laidOutBlocks = 0;
    QTimer* _measureTimer = nullptr;
    /// A frame asked the shown body for a paint that has not come yet: slices wait for it.
    bool _paintAwaited = false;
    double _farWidth = 0;
    double _bodyLaidOutAt = 0;
    /// The body's height at its last layout.
    double _bodyLaidOutHeight = 0;
    /// The held blocks of the last frame; a whole build of this generation lets no block stand far.
    std::vector<std::size_t> _heldSeen;
    std::optional<std::int64_t> _noFarGeneration;
    std::uint64_t _fieldTextsSet = 0;
    /// What the fields being built read of the format.
    std::uint64_t _buildingFormat = 0;
    bool _bodyFocused = false;
    std::optional<KeyResult> _lastKeyMap;
    QMenu* _menu = nullptr;

    // The gap caret (the gap itself is the state's).
    std::optional<QRectF> _gapRect;
    bool _gapShown = false;
    QTimer* _gapBlink = nullptr;

    // Pointer.
    GestureRecognizer _mouse;
    GestureRecognizer _touch;
    std::string _pressField;
    std::optional<std::pair<std::string, std::size_t>> _dragAnchor;
    std::optional<QPointF> _longPressOrigin;
    std::optional<std::pair<std::size_t, std::size_t>> _longPressWord;
    QTimer* _touchPoll = nullptr;
    /// The last touch event's time stamp and when it arrived: the poll's clock.
    std::int64_t _touchStamp = 0;
    std::chrono::steady_clock::time_point _touchAt;
    // The selection handles and background taps.
    std::unique_ptr<detail::ViewHandles> _handleView;
};

}  // namespace present
