#pragma once

// The rich-document editor's state without widgets: fields holding plain controller values,
// edits turned into commands, the undo history and the carets. The view fills the hooks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"

namespace present {

/// Steps the history keeps, the loaded document included.
inline constexpr std::size_t kHistoryLimit = 200;
/// Typing within this many microseconds of the last typing joins its step.
inline constexpr std::int64_t kTypingJoinMicros = 1'000'000;
/// The fresh-id pool is topped up to this many before each edit.
inline constexpr std::size_t kFreshPool = 8;
/// The last batch of fresh ids an exhausted edit is retried with.
inline constexpr std::size_t kFreshRetryLimit = 4096;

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
    std::u16string text;
    std::optional<std::pair<std::size_t, std::size_t>> selection;
    std::optional<std::pair<std::size_t, std::size_t>> composing;

    static FieldValue caretAt(std::u16string text, std::size_t at);
    bool collapsed() const { return selection && selection->first == selection->second; }
    bool composingNow() const { return composing && composing->first != composing->second; }
};

/// A field's text control: a plain value with listeners.
class FieldController {
public:
    const FieldValue& value() const { return value_; }
    void set(FieldValue value);
    std::size_t listen(std::function<void()> listener);
    void unlisten(std::size_t id);
    std::size_t listeners() const { return listeners_.size(); }

private:
    FieldValue value_;
    std::map<std::size_t, std::function<void()>> listeners_;
    std::size_t next_ = 0;
};

struct EditorStep {
    Value document;
    std::optional<CaretRecord> caretBefore;
    std::optional<CaretRecord> caretAfter;
    bool typing = false;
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
};

/// A key press as the keyboard reports it: the logical key and the modifiers held.
struct KeyChord {
    char32_t key = 0;
    bool control = false;
    bool meta = false;
    bool shift = false;
    bool alt = false;
};

class DocumentEditorState;

struct EditorField {
    std::string id;
    FieldModel model;
    std::int64_t generation = -1;
    FieldController controller;
    bool focused = false;
    std::size_t listener = 0;
    /// The selection of the last value the editor settled, the caret before a change in progress.
    std::optional<std::pair<std::size_t, std::size_t>> settled;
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

    // Hooks the view fills.
    std::function<void()> rebuild;

    static std::string _idOf(const Path& path, const std::string& key);
    static bool _isUndo(const KeyChord& chord);
    static bool _isRedo(const KeyChord& chord);

    /// The field of (path, key), made on first use with the model's flat text.
    EditorField& field(const Path& path, const std::string& key);
    EditorField* fieldById(const std::string& id);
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
    void _record(const Value& document, const std::optional<TypingRecord>& typing);
    std::optional<CaretRecord> _caret() const;
    void _undo();
    void _redo();
    void _show(const Value& document, const std::optional<CaretRecord>& caret);
    void _refuse(const std::optional<std::string>& field, std::vector<EditRefusal> refusals);
    FieldValue _edit(EditorField& field, const FieldValue& oldValue, const FieldValue& newValue);
    SplitCommands _splitCommands(const Value& document, const FieldModel& model, std::size_t offset) const;

    // What the view needs of the state.
    /// The field's input formatter: the value a text change leaves in the field.
    FieldValue _formatEditUpdate(EditorField& field, const FieldValue& oldValue, const FieldValue& newValue);
    /// Drops a field that the last frame did not build.
    void disposeField(const std::string& id);
    const std::vector<std::unique_ptr<EditorField>>& fields() const { return fields_; }
    EditorField* active() const { return active_; }
    /// No field holds the focus.
    void blur();
    bool syncing() const { return syncing_; }
    /// Sets the field's selection without turning it into an edit.
    void setSelectionSyncing(EditorField& field, std::size_t base, std::size_t extent);
    void requestCaret(CaretRecord caret);
    std::optional<CaretRecord> takePendingCaret();
    /// How many command runs have been accepted: each clears the view's selection key.
    std::size_t runs() const { return runs_; }

private:
    void load(const Value& document);
    void startHistory();
    void changed(EditorField& field);
    void setSyncing(EditorField& field, FieldValue value);
    void doRebuild() const;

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
    std::vector<std::unique_ptr<EditorField>> fields_;
    std::vector<std::string> freshIds_;
    EditorField* active_ = nullptr;
    EditorField* editing_ = nullptr;
    /// The field whose controller change is being handled.
    EditorField* changing_ = nullptr;
    bool syncing_ = false;
    std::optional<std::pair<std::optional<std::string>, std::vector<EditRefusal>>> refusal_;
    std::optional<CaretRecord> pendingCaret_;
    bool disposed_ = false;
    std::size_t runs_ = 0;
};

/// Unicode white space, U+00A0 included: what every "\s" and trim of the editor means.
bool isWhiteSpace(char32_t c);

}  // namespace present
