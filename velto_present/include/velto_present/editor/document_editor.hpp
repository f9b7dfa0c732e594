#pragma once

// The rich-document editor's state without widgets: fields holding plain controller values,
// edits turned into commands, the undo history and the carets. The view fills the hooks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "velto_present/editor/caret_moves.hpp"
#include "velto_present/editor/clipboard.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"
#include "velto_present/editor/format_tools.hpp"
#include "velto_present/editor/key_edits.hpp"
#include "velto_present/editor/table_tools.hpp"
#include "velto_present/editor/paste.hpp"
#include "velto_present/observables/observables.hpp"

namespace present {

/// Steps the history keeps, the loaded document included.
inline constexpr std::size_t kHistoryLimit = 200;
/// Typing within this many microseconds of the last typing joins its step.
inline constexpr std::int64_t kTypingJoinMicros = 1'000'000;
/// The fresh-id pool is topped up to this many before each edit.
inline constexpr std::size_t kFreshPool = 8;
/// A pasted text of more lines than this shows the busy pointer while it goes in.
inline constexpr std::size_t kBusyPasteLines = 1000;
/// The last batch of fresh ids an exhausted edit is retried with.
inline constexpr std::size_t kFreshRetryLimit = 4096;
/// Draws in a row that may answer an id already taken before the pool stops filling.
inline constexpr std::size_t kFreshDrawLimit = 64;

/// Base and extent in a field's flat text, and the field's id.
struct CaretRecord {
    std::size_t base = 0;
    std::size_t extent = 0;
    std::string field;
    bool operator==(const CaretRecord&) const = default;
};

struct TypingRecord {
    bool deletes = false;
    std::string field;
    std::u16string text;
};

/// What a text control holds: text, selection (none when invalid) and composing range.
struct FieldValue {
    /// Shared with the field model's flat text while it shows it.
    SharedText text;
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    std::optional<std::pair<std::size_t, std::size_t>> composing;

    static FieldValue caretAt(SharedText text, std::size_t at);
    bool collapsed() const { return selection && selection->first == selection->second; }
    bool composingNow() const { return composing && composing->first != composing->second; }
};

class DocumentEditorState;
struct EditorField;

/// A field's text control: a plain value with listeners. A field's controller tells its state
/// first (the state tells its watchers), then its own listeners.
class FieldController {
public:
    /// The id under which the state hears of a field's changes; `unlisten` of it makes the
    /// controller tell the state nothing more.
    static constexpr std::size_t kStateListener = static_cast<std::size_t>(-1);

    const FieldValue& value() const { return value_; }
    void set(FieldValue value);
    std::size_t listen(std::function<void()> listener);
    void unlisten(std::size_t id);
    /// Its own listeners: the state's hearing is not one of them.
    std::size_t listeners() const { return listeners_ ? listeners_->entries.size() : 0; }

private:
    friend class DocumentEditorState;
    /// Holds the text's buffer instead of its own equal one; tells no one (nothing changes).
    void share(const SharedText& text) {
        if (!value_.text.sharesWith(text) && value_.text == text) value_.text = text;
    }
    FieldValue value_;
    /// In the order they listened (their ids rise, from `next`); made by the first, as a
    /// field's has none.
    struct Listeners {
        std::vector<std::pair<std::size_t, std::function<void()>>> entries;
        std::size_t next = 0;
    };
    std::unique_ptr<Listeners> listeners_;
    DocumentEditorState* state_ = nullptr;
    EditorField* field_ = nullptr;
};

struct EditorStep {
    Value document;
    std::optional<CaretRecord> caretBefore;
    std::optional<CaretRecord> caretAfter;
    bool typing = false;
    /// The gap between blocks that held the caret where a caret record has none (the step was
    /// made, or left, with the caret in a gap).
    std::optional<GapCaret> gapBefore;
    std::optional<GapCaret> gapAfter;
};

namespace detail {
struct ResolvedAlone;
class ReleaseBatch;
}  // namespace detail

/// A handle the owner makes and passes in with the configuration: it holds the state attached
/// to it while that state lives.
class DocumentEditorController {
public:
    DocumentEditorState* state() const { return state_; }

private:
    friend class DocumentEditorState;
    DocumentEditorState* state_ = nullptr;
};

/// The editor's configuration, given by its owner.
struct DocumentEditor {
    Value document;
    std::function<void(const Value&)> onChanged;
    std::optional<Value> lect;
    std::function<std::string()> freshId;
    /// A monotonic clock in microseconds.
    std::function<std::int64_t()> clock;
    /// The bridge; `applyCommands` when empty.
    std::function<EditAnswer(const Value&, const std::vector<Value>&, const EditContext&)> apply;
    std::shared_ptr<DocumentEditorController> controller = nullptr;
    /// What a paste reads before the clipboard's plain text; none when empty.
    PasteSource pasteSource = nullptr;
    /// The clipboard copy, cut and paste use; the system clipboard when empty.
    std::shared_ptr<TextClipboard> clipboard = nullptr;
};

/// The short notice beside a field that a paste had to use a plainer form.
struct PasteNotice {
    std::string field;
    std::string text;
    bool operator==(const PasteNotice&) const = default;
};

/// A key press as the keyboard reports it: the logical key and the modifiers held.
struct KeyChord {
    char32_t key = 0;
    bool control = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

/// The generation a field's model was read at. A resync brings every field up to date but
/// visits only those whose blocks or controllers changed: a field reads as at least the
/// generation of the last resync.
class FieldGeneration {
public:
    FieldGeneration& operator=(std::int64_t value) {
        own_ = value;
        return *this;
    }
    operator std::int64_t() const { return floor_ && *floor_ > own_ ? *floor_ : own_; }
    /// Reads as at least what `floor` holds from now on.
    void follow(const std::int64_t* floor) { floor_ = floor; }

private:
    std::int64_t own_ = -1;
    const std::int64_t* floor_ = nullptr;
};

struct EditorField {
    std::string id;
    FieldModel model;
    FieldGeneration generation;
    FieldController controller;
    bool focused = false;
    /// How the state hears of the controller's changes (see `FieldController::kStateListener`).
    static constexpr std::size_t listener = FieldController::kStateListener;
    /// The selection of the last value the editor settled, the caret before a change in progress.
    std::optional<std::pair<std::size_t, std::size_t>> settled;
    /// Tells this field from a later one made under the same id.
    std::uint64_t serial = 0;
    /// The next and the previous field the state indexes under the same top-level block, in the
    /// order they were made.
    EditorField* nextUnderTop = nullptr;
    EditorField* previousUnderTop = nullptr;
};

class DocumentEditorState {
public:
    explicit DocumentEditorState(DocumentEditor config);
    ~DocumentEditorState();
    DocumentEditorState(const DocumentEditorState&) = delete;
    DocumentEditorState& operator=(const DocumentEditorState&) = delete;

    /// The owner rebuilt the editor: reloads only a document from outside.
    void reconfigure(DocumentEditor config);
    void dispose();

    // Paste planning (paste.cpp): the commands that insert pasted blocks at a field's offset.
    std::optional<PastePlan> _pastePlan(const Value& document, const FieldModel& model, std::size_t at,
                                        std::vector<Value> blocks, const PasteDeclarations& declarations);
    /// Where the last plan inserts blocks; none for a splice or a text plan.
    const std::optional<PastePoint>& pastePoint() const { return pastePoint_; }
    static std::vector<Value> _tidyRuns(const std::vector<Value>& runs);
    static std::optional<std::pair<Path, std::string>> _firstFieldIn(const Value& document, const Path& path);
    static std::optional<std::pair<Path, std::string>> _lastFieldIn(const Value& document, const Path& path);

    // Hooks the view fills.
    std::function<void()> rebuild;
    /// Tells the watcher the serial of every field whose value is set, after the state has taken
    /// the change: one watcher for all fields instead of a listener on each.
    void watchFields(std::function<void(std::uint64_t serial)> watcher) { watchers_.push_back(std::move(watcher)); }

    static std::string _idOf(const Path& path, const std::string& key);
    static bool _isUndo(const KeyChord& chord);
    static bool _isRedo(const KeyChord& chord);

    /// The field of (path, key), made on first use with the model's flat text.
    EditorField& field(const Path& path, const std::string& key);
    EditorField* fieldById(const std::string& id);
    /// The field of the id, made from the document where the state holds none (a far block's);
    /// none where no block stands at its place.
    EditorField* _fieldOfId(const std::string& id);
    void focus(EditorField& field);

    const Value& document() const { return document_; }
    const std::vector<EditorStep>& history() const { return history_; }
    std::size_t historyAt() const { return historyAt_; }
    std::int64_t generation() const { return generation_; }
    const std::vector<std::string>& freshIds() const { return freshIds_; }
    const std::optional<std::pair<std::optional<std::string>, std::vector<EditRefusal>>>& refusal() const {
        return refusal_;
    }
    const std::optional<CaretRecord>& pendingCaret() const { return pendingCaret_; }
    /// The pending caret, cleared: what the view applies after a frame.
    std::optional<CaretRecord> takePendingCaret() { return std::exchange(pendingCaret_, std::nullopt); }
    /// The field that last held the focus: the one edits and tools act on.
    EditorField* active() const { return active_; }
    /// The observables as held: an entry of a top-level paragraph of bare texts stands in the
    /// content tree as its block and address (`detail::entryOf` makes it, `detail::fullTree` all).
    const Observables& observables() const { return observables_; }
    /// Gives the heap's free pages and the runtime's empty slabs back to the system when they
    /// come to `worth` bytes or more (after a long document is loaded and first drawn).
    static void giveBackMemory(std::size_t worth = kWorthGivingBack);
    static constexpr std::size_t kWorthGivingBack = 8u << 20;
    /// The observable runs by their address; gathered when first asked for after a resolution.
    const std::map<std::string, Value>& runsByAddress() const;
    const std::optional<std::string>& resolveError() const { return resolveError_; }
    /// What the last resolution took from the one before, when it was made from it; else null.
    const detail::ResolvedAlone* resolvedAlone() const { return resolvedAlone_.get(); }

    EditContext _context(bool fresh = true);
    EditAnswer _applyTo(const Value& document, const std::vector<Value>& commands);
    struct Focus {
        Path path;
        std::string key;
        std::optional<std::size_t> offset;
    };
    void _run(const std::vector<Value>& commands, const std::optional<Focus>& focus = std::nullopt,
              const std::optional<std::string>& from = std::nullopt);
    void _commit(const Value& document, const std::optional<TypingRecord>& typing);
    void _become(const Value& document);
    void _resync();
    void _resolve();
    void _record(const Value& document, const std::optional<TypingRecord>& typing);
    std::optional<CaretRecord> _caret() const;
    /// The gap that holds the caret when no field does, else none.
    std::optional<GapCaret> _gapHeld() const;
    void _undo();
    void _redo();
    void _show(const Value& document, const std::optional<CaretRecord>& caret,
               const std::optional<GapCaret>& gap = std::nullopt);
    void _refuse(const std::optional<std::string>& field, std::vector<EditRefusal> refusals);
    FieldValue _edit(EditorField& field, const FieldValue& oldValue, const FieldValue& newValue);
    SplitCommands _splitCommands(const Value& document, const FieldModel& model, std::size_t offset) const;
    /// Holds a key typed into the field while the change typed before it is not yet drawn, to go in
    /// with the keys held before it as one change; false when it cannot wait (nothing typed there
    /// since a flush found nothing held, another field, a selection, a line break), and it must go
    /// in at once. A key after white space starts a new change.
    bool _queueTyping(EditorField& field, std::u16string_view text);
    /// The held keys go in as one change; when that is refused, one key at a time. When none
    /// were held, what is typed next goes in at once, until the next change by typing.
    void _flushTyping();
    bool typingQueued() const { return !queued_.keys.empty(); }

    // Hooks of the view for selections, caret moves and the keys; all may stay empty.
    /// The laid-out fields' geometry; without it nothing is laid out.
    EditorGeometry* geometry = nullptr;
    /// Runs work after the next frame; without it the work runs at once.
    std::function<void(std::function<void()>)> postFrame;
    /// The gap caret takes the keyboard focus.
    std::function<void()> focusGap;
    /// The link row's text field takes the keyboard focus.
    std::function<void()> focusLinkRow;
    /// The clipboard's part of the key map: the editor's own operations unless replaced.
    struct ClipboardKeys {
        std::function<void()> pasteOverSelection;
        std::function<void(EditorField&)> pasteFromSource;
        std::function<void()> copy;
        std::function<void()> cut;
    } clipboard;

    const std::optional<SpanSelection>& span() const { return span_; }
    const std::optional<CellSelection>& cells() const { return cells_; }
    const std::optional<GapCaret>& gap() const { return gap_; }

    // Selections across fields and caret moves (caret_moves.cpp).
    /// The live fields whose block exists, by path and then key.
    std::vector<EditorField*> _order() const;
    /// Every field of the document by path and then key: the live ones and those the view
    /// stands for without them (`unbuiltFields`).
    std::vector<OrderedField> _fieldOrder() const;
    /// Adds, in document order, the fields the view draws no field for; may stay empty.
    std::function<void(std::vector<OrderedField>&)> unbuiltFields;
    /// The entry's field, made from the document where the state holds none.
    EditorField& _liveOf(const OrderedField& entry) const;
    /// The entry's model: its field's, else read from the document.
    FieldModel _modelOf(const OrderedField& entry) const;
    std::size_t _lengthOf(const OrderedField& entry) const;
    /// Step by step, integers numerically; a prefix comes first.
    static int _comparePaths(const Path& a, const Path& b);
    /// The main content, or the children of one note.
    static Path _regionOf(const Path& path);
    /// The span's ends in document order, widened over tables at its edges; none without a span.
    std::optional<SpanEnds> _spanEnds() const;
    static std::optional<std::pair<std::size_t, std::size_t>> _shareOf(const EditorField& field, const SpanEnds& ends);
    /// The field's share found by its place between the ends, without a walk of the order.
    static std::optional<std::pair<std::size_t, std::size_t>> _shareByPlace(const EditorField& field, const SpanEnds& ends);
    /// The share of the field at `index` of the order, whose text is `length` long.
    static std::optional<std::pair<std::size_t, std::size_t>> _shareAt(std::size_t index, std::size_t length,
                                                                        const SpanEnds& ends);
    /// A selection in one field, a span across fields of one region, or cells of one table.
    void _select(EditorField& anchor, std::size_t anchorOffset, EditorField& focus, std::size_t focusOffset);
    void _clearSpan();
    /// The same with the span's ends as `_spanEnds` gives them now.
    void _clearSpan(const std::optional<SpanEnds>& ends);
    bool _selectCells(EditorField& a, EditorField& b);
    std::optional<CellPlace> _cellOf(const EditorField& field) const;
    void _clearCells();
    EditorField* _focused() const;
    std::optional<std::pair<FieldPlace, FieldPlace>> _selectionEnds() const;
    void _selectAll();
    void _caretTo(EditorField& field, std::size_t offset);
    void _enterGap(const Path& list, std::int64_t index, bool after);
    /// The gap caret goes, with no field taking the caret.
    void _leaveGap();
    std::optional<Path> _boxOf(const Path& path) const;
    std::vector<std::pair<EditorField*, EditorRect>> _laidOut() const;
    /// Where one Shift+arrow press moves a selection end; with `crossOnly` only a step out of the field.
    std::optional<FieldPlace> _step(EditorField& field, std::size_t offset, ArrowKey key, bool crossOnly) const;
    bool _crossAlong(EditorField& field, bool backward);
    bool _crossVertically(EditorField& field, bool up);
    bool _escape(EditorField& field, EditorField* target, bool forward);
    void _focusEnd();
    /// The caret at the end of the document's last paragraph or heading, one added after a last box.
    void _focusDocumentEnd();

    // Structural key edits and the key map (key_edits.cpp).
    void _openParagraph(const Path& path);
    /// Deletes the span or the focused field's selection; none when nothing was deleted.
    std::optional<std::pair<std::string, std::size_t>> _deleteSelection();
    /// Deletes the span all or nothing; the caret (field id, offset) where it was, or none. The
    /// trims, the removals and the join go as one request; when that is refused, step by step.
    std::optional<std::pair<std::string, std::size_t>> _deleteSpan();
    /// The same deletion step by step, each step its own request: what a refused whole request
    /// falls back to, so that the refusal named is the first step's that fails.
    std::optional<std::pair<std::string, std::size_t>> _deleteSpanInSteps();
    /// Replaces the span by the typed text; the value the typed-in field shows.
    FieldValue _typeOverSpan(EditorField& field, std::u16string_view text);
    void _merge(EditorField& field, std::string_view direction, const DocumentPosition& position,
                const std::vector<Value>& further = {});
    void _mergeBack(EditorField& field);
    void _nest(EditorField& field);
    void _unnest(EditorField& field);
    /// The key map: every key of a field comes here before the text field.
    KeyResult _key(EditorField& field, const KeyEvent& event);
    /// The keys of a span; none when there is no span or the key is not one of them.
    std::optional<KeyResult> _spanKey(const KeyEvent& event);
    static bool _isPasteShortcut(const KeyEvent& event);

    // Copy, cut and paste (clipboard.cpp).
    /// The selected text, the fields' shares joined by "\n", without object characters.
    std::u16string _selectedText() const;
    /// Later: whether text went onto the clipboard.
    QCoro::Task<bool> _copy();
    /// Copies, then deletes the selection if it is still the one copied.
    QCoro::Task<void> _cut();
    /// Deletes the selection, then pastes at its place.
    QCoro::Task<void> _pasteOverSelection();
    /// The paste source's payload, else the clipboard's plain text, into the field.
    QCoro::Task<void> _pasteFromSource(EditorField& field);
    /// Writes the text into the field's controller as if it had been typed.
    void _pasteText(EditorField& field, std::u16string_view text);
    /// The first form of the paste the edit program accepts, committed as one step; false when
    /// nothing was pasted.
    bool _pasteInto(EditorField& field, const DocumentPaste& paste);
    /// The numbers of the pasted blocks that the refusals point into; none when they point into none.
    std::optional<std::set<std::size_t>> _pastedRefused(const std::vector<EditRefusal>& refusals,
                                                         std::size_t count) const;
    /// The paste notice; cleared by the next committed change.
    const std::optional<PasteNotice>& notice() const { return notice_; }
    /// Hides the view's context menu; may stay empty.
    std::function<void()> hideMenu;

    // Format, note and link tools (format_tools.cpp).
    /// Sets, or clears when all of it carries it already, one run format over the selection.
    void _format(const std::string& property, const Value& value);
    static bool _formatted(const FieldModel& model, std::size_t start, std::size_t end, const std::string& property,
                           const Value& value);
    static std::pair<DocumentPosition, DocumentPosition> _range(const FieldModel& model, std::size_t start,
                                                                std::size_t end);
    void _note();
    void _startLink();
    void _finishLink(bool apply);
    const std::optional<PendingLink>& pendingLink() const { return pendingLink_; }
    /// The link row's text control.
    FieldController linkRow;

    // Table tools (table_tools.cpp).
    TableMenu _tableMenu(const TableFlags& flags) const;
    /// The "Table" button: opens its menu, or closes it when open.
    void _pressTableButton();
    /// The enabling flags from the offers, with whether the insertion candidate applies.
    TableFlags _tableFlags(const EditOffers& offers, bool insertionApplies) const;
    /// One of "insert", "row", "column", "merge", "split".
    void _table(const std::string& action);
    static std::optional<std::pair<std::vector<Value>, Focus>> _tableInsertion(const FieldModel& model);
    void _mergeCells();
    std::size_t _cellCount() const;
    // What the view needs of the state.
    /// The field's input formatter: the value a text change leaves in the field.
    FieldValue _formatEditUpdate(EditorField& field, const FieldValue& oldValue, const FieldValue& newValue);
    /// Drops a field that the last frame did not build.
    void disposeField(const std::string& id);
    /// Drops these fields at once (the fields of many blocks that went).
    void disposeFields(const std::vector<std::string>& ids);
    const std::vector<std::unique_ptr<EditorField>>& fields() const { return fields_; }
    /// No field holds the focus.
    void blur();
    bool syncing() const { return syncing_; }
    /// Sets the field's selection without turning it into an edit.
    void setSelectionSyncing(EditorField& field, std::size_t base, std::size_t extent);
    void requestCaret(CaretRecord caret);
    /// How many command runs have been accepted: each clears the view's selection key.
    std::size_t runs() const { return runs_; }
    /// The identifier annotations of the document, with how often each stands in it: what a fresh
    /// id must not be. Counted again only where the document differs from the one counted last.
    const std::map<std::string, int>& heldIds(const Value& document);

private:
    void load(const Value& document);
    std::optional<std::pair<std::string, std::size_t>> _deleteSpanAs(bool whole);
    /// Resolves the current document, from the observables of `before` where they tell it
    /// exactly (one paragraph of bare texts changed), else as a whole.
    void resolveAfter(const Value& before);
    void resolveAlongOrWhole(const Value& before);
    /// The configuration's controller lets go of this state, if it still holds it.
    void detach();
    void startHistory();
    void changed(EditorField& field);
    friend class FieldController;
    /// A field's controller was set: the state takes the change, then its watchers hear of it.
    void controllerSet(EditorField& field);
    std::vector<std::function<void(std::uint64_t)>> watchers_;
    void setSyncing(EditorField& field, FieldValue value);
    void doRebuild() const;
    /// A fresh id that neither the document nor an earlier draw holds; none when the source
    /// keeps answering taken ids.
    std::optional<std::string> drawFresh(const std::map<std::string, int>& held);

    DocumentEditor config_;
    std::vector<EditorStep> history_;
    std::size_t historyAt_ = 0;
    std::optional<std::string> typingField_;
    std::optional<std::int64_t> typedAt_;
    bool typingDeletes_ = false;
    bool typingEndedSpace_ = false;
    Value document_;
    std::optional<Value> givenDocument_;
    std::optional<Value> reportedDocument_;
    std::int64_t generation_ = 0;
    /// The document of the last resync and its generation.
    std::optional<Value> syncedDocument_;
    std::int64_t syncedGeneration_ = -1;
    std::vector<std::unique_ptr<EditorField>> fields_;
    /// Fields hashed and compared by their ids, looked up by an id.
    struct ById {
        using is_transparent = void;
        static std::string_view idOf(std::string_view id) { return id; }
        static std::string_view idOf(const EditorField* field) { return field->id; }
        template <typename T>
        std::size_t operator()(const T& key) const {
            return std::hash<std::string_view>{}(idOf(key));
        }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            return idOf(a) == idOf(b);
        }
    };
    std::unordered_set<EditorField*, ById, ById> fieldsById_;  // the same fields, by their own ids
    /// The same fields by the top-level block their place lies in (a field's place follows
    /// from its id), and those outside the content.
    /// Each block's first and last field; the others lie between them through
    /// `EditorField::nextUnderTop` (a list item's many fields stand under one top-level block).
    struct FieldsUnderTop {
        EditorField* first = nullptr;
        EditorField* last = nullptr;
    };
    std::unordered_map<std::size_t, FieldsUnderTop> fieldsByTop_;
    std::vector<EditorField*> fieldsOffTop_;
    /// Fields whose controllers were set since the last resync.
    std::unordered_set<EditorField*> touched_;
    std::vector<std::string> freshIds_;
    /// Every id this state has drawn, so an id is never handed out twice.
    std::set<std::string> drawn_;
    /// The document whose identifiers `heldIds_` counts.
    std::optional<Value> heldFor_;
    std::map<std::string, int> heldIds_;
    /// What the change under way replaced, let go of on another thread once it is done.
    std::unique_ptr<detail::ReleaseBatch> letGo_;
    Observables observables_ = Observables::empty();
    /// The paragraphs the last resolution resolved alone, with what they gave.
    std::shared_ptr<detail::ResolvedAlone> resolvedAlone_;
    mutable std::optional<std::map<std::string, Value>> runsByAddress_;
    std::optional<std::string> resolveError_;
    EditorField* active_ = nullptr;
    EditorField* editing_ = nullptr;
    /// The field whose controller change is being handled.
    EditorField* changing_ = nullptr;
    bool syncing_ = false;
    std::optional<std::pair<std::optional<std::string>, std::vector<EditRefusal>>> refusal_;
    std::optional<CaretRecord> pendingCaret_;
    bool disposed_ = false;
    std::optional<SpanSelection> span_;
    std::optional<CellSelection> cells_;
    std::optional<GapCaret> gap_;
    std::optional<PendingLink> pendingLink_;
    bool tableMenuOpen_ = false;
    void later(std::function<void()> work);
    std::optional<PastePoint> pastePoint_;
    /// The field typed into since the last flush of held keys, and the keys held for it.
    std::optional<std::string> typedSinceFlush_;
    struct QueuedTyping {
        std::string field;
        std::uint64_t serial = 0;
        std::vector<std::u16string> keys;
    } queued_;
    /// Types the text at the field's collapsed caret as its text field would; whether it went in.
    bool typeAtCaret(EditorField& field, std::u16string_view text);
    /// Applies the held keys, if any.
    void flushQueued();
    std::size_t runs_ = 0;
    std::optional<PasteNotice> notice_;
    std::uint64_t serials_ = 0;
    std::shared_ptr<TextClipboard> systemClipboard_;
    /// Gone with the state: what a paused copy or paste checks after its wait.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    std::shared_ptr<TextClipboard> clipboardOf();
    /// Tops the fresh-id pool up to `count`, so that an edit making that many blocks is not
    /// retried batch after batch for more.
    void reserveFresh(std::size_t count);
};

/// Unicode white space, U+00A0 included: what every "\s" and trim of the editor means.
bool isWhiteSpace(char32_t c);

}  // namespace present
