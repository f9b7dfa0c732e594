// The editor's state: its configuration and document, its fields and their controllers, the
// identifiers it draws for edits, and the commands it hands to the edit program.

#include "velto_present/editor/document_editor.hpp"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "programs/runtime/node.hpp"
#include "programs/runtime/slab.hpp"
#include "document_editor_release.hpp"
#include "plain_entries.hpp"
#include "resolved_along.hpp"
#include "shared_leaves.hpp"
#include "velto_present/editor/block_tools.hpp"

namespace present {
namespace {

bool sameObject(const std::optional<Value>& a, const Value& b) {
    return a && a->identity() != nullptr && a->identity() == b.identity();
}

bool isIdNode(const Value& node) {
    if (!node.isList()) return false;
    const auto& items = node.items();
    return items.size() == 3 && items[0].isText() && items[0].asText() == "tagged" && items[1].isText() &&
           items[1].asText() == "70102";
}

// Counts every identifier annotation anywhere in the tree, by `step` (1 to add the tree's, -1
// to take them away).
void countIds(const Value& tree, int step, std::map<std::string, int>& counts) {
    std::vector<Value> pending{tree};
    while (!pending.empty()) {
        const Value node = std::move(pending.back());
        pending.pop_back();
        if (!node.isList()) continue;
        const auto& items = node.items();
        if (isIdNode(node)) {
            if (const auto id = Node::text(items[2])) {
                if ((counts[*id] += step) == 0) counts.erase(*id);
            }
        }
        for (const Value& item : items) {
            if (item.isList()) pending.push_back(item);
        }
    }
}

// Moves the counts from the identifiers of `was` to those of `now`, walking only where the two
// differ: the lists both share are the same values.
void recountIds(const Value& was, const Value& now, std::map<std::string, int>& counts) {
    std::vector<std::pair<Value, Value>> pending{{was, now}};
    while (!pending.empty()) {
        const auto [a, b] = std::move(pending.back());
        pending.pop_back();
        if (a.isList() && a.identity() == b.identity()) continue;
        if (!a.isList() || !b.isList() || isIdNode(a) || isIdNode(b)) {
            countIds(a, -1, counts);
            countIds(b, 1, counts);
            continue;
        }
        const auto& x = a.items();
        const auto& y = b.items();
        const auto same = [](const Value& p, const Value& q) { return p.isList() ? p.identity() == q.identity() : !q.isList(); };
        std::size_t head = 0;
        while (head < x.size() && head < y.size() && same(x[head], y[head])) ++head;
        std::size_t tail = 0;
        while (head + tail < x.size() && head + tail < y.size() && same(x[x.size() - 1 - tail], y[y.size() - 1 - tail])) ++tail;
        if (x.size() == y.size()) {
            for (std::size_t i = head; i + tail < x.size(); ++i) pending.emplace_back(x[i], y[i]);
            continue;
        }
        for (std::size_t i = head; i + tail < x.size(); ++i) countIds(x[i], -1, counts);
        for (std::size_t i = head; i + tail < y.size(); ++i) countIds(y[i], 1, counts);
    }
}

// The index of the top-level block a path lies in; none outside the content.
std::optional<std::size_t> topOf(const Path& path) {
    if (path.size() < 2) return std::nullopt;
    const auto* key = std::get_if<std::string>(&path[0]);
    const auto* index = std::get_if<std::int64_t>(&path[1]);
    if (!key || *key != "content" || !index || *index < 0) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

void walkRuns(const std::vector<Value>& runs, std::map<std::string, Value>& out);

void walkRunsUnder(const Value& holder, std::string_view key, std::map<std::string, Value>& out) {
    if (const auto runs = Node::member(holder, key)) walkRuns(Node::items(*runs), out);
}

void walkRuns(const std::vector<Value>& runs, std::map<std::string, Value>& out) {
    for (const Value& run : runs) {
        if (const auto at = Node::member(run, "at")) {
            if (const auto address = Node::text(*at)) out.insert_or_assign(*address, run);
        }
        for (const std::string_view key : {"content", "base", "reading"}) walkRunsUnder(run, key, out);
    }
}

void walkBlocks(const std::vector<Value>& blocks, std::map<std::string, Value>& out) {
    for (const Value& block : blocks) {
        for (const auto& [key, value] : Node::entries(block)) {
            if (key == "children") {
                walkBlocks(Node::items(value), out);
            } else if (key == "lines") {
                for (const Value& line : Node::items(value)) walkRuns(Node::items(line), out);
            } else if (Node::kind(value) == "seq") {
                const auto items = Node::items(value);
                if (!items.empty() && Node::member(items[0], "run")) walkRuns(items, out);
            }
        }
    }
}

}  // namespace

bool isWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

FieldValue FieldValue::caretAt(SharedText text, std::size_t at) {
    const std::size_t clamped = std::min(at, text.size());
    return {std::move(text), std::pair{clamped, clamped}, std::nullopt};
}

void FieldController::set(FieldValue value) {
    value_ = std::move(value);
    // The state or a listener may remove listeners, or let go of the field: walk a copy taken first.
    const auto listeners = listeners_ ? listeners_->entries : decltype(Listeners::entries)();
    if (state_) state_->controllerSet(*field_);
    for (const auto& [id, listener] : listeners) listener();
}

std::size_t FieldController::listen(std::function<void()> listener) {
    if (!listeners_) listeners_ = std::make_unique<Listeners>();
    listeners_->entries.emplace_back(listeners_->next, std::move(listener));
    return listeners_->next++;
}

void FieldController::unlisten(std::size_t id) {
    if (id == kStateListener) {
        state_ = nullptr;
        field_ = nullptr;
        return;
    }
    if (listeners_) std::erase_if(listeners_->entries, [id](const auto& entry) { return entry.first == id; });
}

DocumentEditorState::DocumentEditorState(DocumentEditor config)
    : config_(std::move(config)), letGo_(std::make_unique<detail::ReleaseBatch>()) {
    if (config_.controller) config_.controller->state_ = this;
    // A detached copy or paste holds nothing of the state: each checks it still lives after a wait.
    clipboard.copy = [this] { _copy(); };
    clipboard.cut = [this] { _cut(); };
    clipboard.pasteOverSelection = [this] { _pasteOverSelection(); };
    clipboard.pasteFromSource = [this](EditorField& field) { _pasteFromSource(field); };
    givenDocument_ = config_.document;
    load(config_.document);
    startHistory();
    // Every field is made from the loaded document: the first resync finds the blocks that
    // changed against it.
    syncedDocument_ = document_;
    syncedGeneration_ = generation_;
    // The identifiers the first edit's fresh ids must miss are counted while the note opens.
    if (config_.freshId) heldIds(document_);
    giveBackMemory();
}

DocumentEditorState::~DocumentEditorState() { dispose(); }

void DocumentEditorState::reconfigure(DocumentEditor config) {
    // Keys held before the owner's change go in first, as they came first.
    flushQueued();
    if (config.controller != config_.controller) {
        detach();
        if (config.controller) config.controller->state_ = this;
    }
    const Value next = config.document;
    config_ = std::move(config);
    if (sameObject(givenDocument_, next)) return;
    givenDocument_ = next;
    if (sameObject(reportedDocument_, next)) return;
    load(next);
    typedSinceFlush_.reset();
    // The last document's history goes before its memory is given back.
    startHistory();
    giveBackMemory();
    _resync();
}

void DocumentEditorState::dispose() {
    if (disposed_) return;
    disposed_ = true;
    detach();
    for (auto& field : fields_) field->controller.unlisten(field->listener);
    fields_.clear();
    watchers_.clear();
    fieldsById_.clear();
    fieldsByTop_.clear();
    fieldsOffTop_.clear();
    touched_.clear();
    active_ = nullptr;
    editing_ = nullptr;
}

void DocumentEditorState::detach() {
    if (config_.controller && config_.controller->state_ == this) config_.controller->state_ = nullptr;
}

void DocumentEditorState::load(const Value& document) {
    try {
        document_ = expandSpelling(document);
    } catch (const std::exception&) {
        document_ = document;
    }
    _resolve();
    // Every block of the trees repeats its kind words, keys and symbols: held once each from the
    // load on (resolving along an edit keeps the blocks it did not change). A copy costs about
    // half a resolution, so the whole resolutions of later edits are held as made.
    // The long spelling's own nodes (the blocks it widened) are copied with them: the note's
    // decoded nodes stay as they are.
    std::vector<Value> trees = detail::sharedLeaves({document_, observables_.contentTree, observables_.formatTable});
    document_ = std::move(trees[0]);
    observables_.contentTree = std::move(trees[1]);
    observables_.formatTable = std::move(trees[2]);
}

// Loading a long document leaves much of its working memory free but mapped: the
// heap's free pages and the runtime's empty slabs go back to the system before the fields are
// made over them. A short one's stays for the next resolution.
void DocumentEditorState::giveBackMemory(std::size_t worth) {
#if defined(__GLIBC__)
    if (mallinfo2().fordblks >= worth) malloc_trim(0);
#endif
    programs::detail::shedIdleSlabsOfThisThread();
    if (programs::detail::slabCountsOfThisThread().reserve * programs::detail::kSlabBytes >= worth)
        programs::detail::releaseSlabReserve();
}

void DocumentEditorState::_resolve() {
    resolveError_.reset();
    try {
        observables_ = resolve(document_);
        // Plain paragraphs' entries are made again when read: the tree holds their stand-ins.
        observables_.contentTree = detail::heldTree(observables_.contentTree, document_);
    } catch (const std::exception& error) {
        observables_ = Observables::empty();
        resolveError_ = error.what();
    }
    runsByAddress_.reset();
}

void DocumentEditorState::resolveAfter(const Value& before) {
    // What the last resolution held goes to another thread to be let go of: held here until
    // then, the new resolution only drops its references to it.
    struct Last {
        Observables observables;
        std::optional<detail::ResolvedAlone> alone;
        std::optional<std::map<std::string, Value>> runs;
    } last{observables_, resolvedAlone_ ? std::optional(*resolvedAlone_) : std::nullopt, std::nullopt};
    const Value tree = observables_.contentTree;
    resolveAlongOrWhole(before);
    if (observables_.contentTree.identity() != tree.identity() && runsByAddress_) last.runs = std::exchange(runsByAddress_, std::nullopt);
    letGo_->add(std::move(last));
}

void DocumentEditorState::resolveAlongOrWhole(const Value& before) {
    if (!resolveError_) {
        std::optional<Observables> along;
        if (!resolvedAlone_) resolvedAlone_ = std::make_shared<detail::ResolvedAlone>();
        std::optional<detail::ResolvedAlone> last;
        if (resolvedAlone_->contentTree.isList()) last = std::move(*resolvedAlone_);
        try {
            along = detail::resolvedAlong(before, observables_, document_, last, true);
        } catch (const std::exception&) {
            along.reset();
            last.reset();
        }
        *resolvedAlone_ = last ? std::move(*last) : detail::ResolvedAlone{};
        if (along) {
            // The runs by address are read from the content tree, kept while it is the same.
            if (along->contentTree.identity() != observables_.contentTree.identity()) runsByAddress_.reset();
            observables_ = std::move(*along);
            return;
        }
    }
    _resolve();
}

const std::map<std::string, Value>& DocumentEditorState::runsByAddress() const {
    if (!runsByAddress_) {
        std::map<std::string, Value>& runs = runsByAddress_.emplace();
        walkBlocks(Node::items(detail::fullTree(observables_.contentTree)), runs);
        for (const NoteBody& note : observables_.notes) walkBlocks(note.children, runs);
    }
    return *runsByAddress_;
}

void DocumentEditorState::startHistory() {
    history_.clear();
    history_.push_back({document_, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt});
    historyAt_ = 0;
    typingField_.reset();
}

std::string DocumentEditorState::_idOf(const Path& path, const std::string& key) {
    return addressOfPath(path) + "|" + key;
}

bool DocumentEditorState::_isUndo(const KeyChord& chord) {
    const bool command = chord.control && !chord.meta;
    return (chord.key == U'z' || chord.key == U'Z') && command && !chord.shift && !chord.alt;
}

bool DocumentEditorState::_isRedo(const KeyChord& chord) {
    const bool command = chord.control && !chord.meta;
    if (!command || chord.alt) return false;
    const bool z = chord.key == U'z' || chord.key == U'Z';
    const bool y = chord.key == U'y' || chord.key == U'Y';
    return (z && chord.shift) || (y && !chord.shift);
}

EditorField& DocumentEditorState::field(const Path& path, const std::string& key) {
    const std::string id = _idOf(path, key);
    if (EditorField* found = fieldById(id)) return *found;
    auto made = std::make_unique<EditorField>();
    made->id = id;
    made->model = FieldModel::of(document_, path, key);
    made->generation.follow(&syncedGeneration_);
    made->generation = generation_;
    made->serial = ++serials_;
    made->controller.set(FieldValue::caretAt(made->model.text, 0));
    made->settled = made->controller.value().selection;
    EditorField* raw = made.get();
    made->controller.state_ = this;
    made->controller.field_ = raw;
    fields_.push_back(std::move(made));
    fieldsById_.insert(raw);
    if (const auto top = topOf(path)) {
        FieldsUnderTop& under = fieldsByTop_[*top];
        raw->previousUnderTop = under.last;
        (under.last ? under.last->nextUnderTop : under.first) = raw;
        under.last = raw;
    } else {
        fieldsOffTop_.push_back(raw);
    }
    return *raw;
}

EditorField* DocumentEditorState::fieldById(const std::string& id) {
    const auto found = fieldsById_.find(std::string_view(id));
    return found == fieldsById_.end() ? nullptr : *found;
}

EditorField* DocumentEditorState::_fieldOfId(const std::string& id) {
    if (EditorField* found = fieldById(id)) return found;
    const std::size_t bar = id.rfind('|');
    if (bar == std::string::npos) return nullptr;
    const Path path = pathOfAddress(std::string_view(id).substr(0, bar));
    const std::string key = id.substr(bar + 1);
    if (FieldModel::of(document_, path, key).missing || _idOf(path, key) != id) return nullptr;
    return &field(path, key);
}

void DocumentEditorState::focus(EditorField& field) {
    for (auto& other : fields_) other->focused = other.get() == &field;
    active_ = &field;
    gap_.reset();
}

void DocumentEditorState::controllerSet(EditorField& field) {
    // Taking the change may let go of the field: its serial is read first.
    const std::uint64_t serial = field.serial;
    touched_.insert(&field);
    changed(field);
    for (std::size_t i = 0; i < watchers_.size(); ++i) watchers_[i](serial);
}

void DocumentEditorState::doRebuild() const {
    if (rebuild) rebuild();
}

void DocumentEditorState::setSyncing(EditorField& field, FieldValue value) {
    syncing_ = true;
    try {
        field.controller.set(std::move(value));
    } catch (...) {
        syncing_ = false;
        throw;
    }
    syncing_ = false;
}

const std::map<std::string, int>& DocumentEditorState::heldIds(const Value& document) {
    if (!heldFor_) {
        heldIds_.clear();
        countIds(document, 1, heldIds_);
    } else if (heldFor_->identity() != document.identity() || !document.isList()) {
        recountIds(*heldFor_, document, heldIds_);
    }
    // Held, so that no list of it is freed and its place taken by a new one before the next count.
    if (heldFor_) letGo_->add(std::move(*heldFor_));
    heldFor_ = document;
    return heldIds_;
}

EditContext DocumentEditorState::_context(bool fresh) {
    if (!fresh) return editContext(std::nullopt, config_.lect);
    if (config_.freshId && freshIds_.size() < kFreshPool) {
        const auto& held = heldIds(document_);
        while (freshIds_.size() < kFreshPool) {
            const auto id = drawFresh(held);
            if (!id) break;
            freshIds_.push_back(*id);
        }
    }
    return editContext(freshIds_, config_.lect);
}

void DocumentEditorState::reserveFresh(std::size_t count) {
    if (!config_.freshId || freshIds_.size() >= count) return;
    const auto& held = heldIds(document_);
    while (freshIds_.size() < count) {
        const auto id = drawFresh(held);
        if (!id) break;
        freshIds_.push_back(*id);
    }
}

std::optional<std::string> DocumentEditorState::drawFresh(const std::map<std::string, int>& held) {
    for (std::size_t i = 0; i < kFreshDrawLimit; ++i) {
        std::string id = config_.freshId();
        if (held.count(id) || drawn_.count(id)) continue;
        drawn_.insert(id);
        return id;
    }
    return std::nullopt;
}

EditAnswer DocumentEditorState::_applyTo(const Value& document, const std::vector<Value>& commands) {
    const auto apply = [&] {
        const EditContext context = _context();
        return config_.apply ? config_.apply(document, commands, context) : applyCommands(document, commands, context);
    };
    EditAnswer answer = apply();
    for (std::size_t n = kFreshPool; n <= kFreshRetryLimit && !answer.refusals.empty(); n *= 2) {
        const bool exhausted = std::any_of(answer.refusals.begin(), answer.refusals.end(),
                                           [](const EditRefusal& r) { return r.rule == "fresh-exhausted"; });
        if (!exhausted || !config_.freshId) break;
        const auto& held = heldIds(document);
        for (std::size_t i = 0; i < n; ++i) {
            const auto id = drawFresh(held);
            if (!id) break;
            freshIds_.push_back(*id);
        }
        answer = apply();
    }
    if (!answer.refusals.empty()) return answer;
    const auto used = static_cast<std::size_t>(std::max<std::int64_t>(answer.used, 0));
    freshIds_.erase(freshIds_.begin(), freshIds_.begin() + static_cast<std::ptrdiff_t>(std::min(used, freshIds_.size())));
    return answer;
}

void DocumentEditorState::disposeField(const std::string& id) { disposeFields({id}); }

void DocumentEditorState::disposeFields(const std::vector<std::string>& ids) {
    std::unordered_set<const EditorField*> gone;
    for (const std::string& id : ids) {
        const auto indexed = fieldsById_.find(std::string_view(id));
        if (indexed == fieldsById_.end()) continue;
        EditorField* field = *indexed;
        fieldsById_.erase(indexed);
        gone.insert(field);
        if (active_ == field) active_ = nullptr;
        if (editing_ == field) editing_ = nullptr;
        field->controller.unlisten(field->listener);
        if (const auto top = topOf(field->model.path)) {
            if (const auto under = fieldsByTop_.find(*top); under != fieldsByTop_.end()) {
                FieldsUnderTop& list = under->second;
                // Only a field of this very list is unlinked (its first and last are its ends).
                const bool linked = (field->previousUnderTop || list.first == field) && (field->nextUnderTop || list.last == field);
                if (linked) {
                    (field->previousUnderTop ? field->previousUnderTop->nextUnderTop : list.first) = field->nextUnderTop;
                    (field->nextUnderTop ? field->nextUnderTop->previousUnderTop : list.last) = field->previousUnderTop;
                    field->nextUnderTop = field->previousUnderTop = nullptr;
                }
                if (!list.first) fieldsByTop_.erase(under);
            }
        }
        touched_.erase(field);
    }
    if (gone.empty()) return;
    if (gone.size() == 1) {
        // A field made and dropped in one build stands last.
        const auto at = std::find_if(fields_.rbegin(), fields_.rend(), [&](const auto& f) { return gone.count(f.get()) > 0; });
        std::erase(fieldsOffTop_, at->get());
        fields_.erase(std::next(at).base());
        return;
    }
    std::erase_if(fieldsOffTop_, [&](const EditorField* f) { return gone.count(f) > 0; });
    // One pass keeps the others in the order they were made.
    std::erase_if(fields_, [&](const std::unique_ptr<EditorField>& f) { return gone.count(f.get()) > 0; });
}

void DocumentEditorState::blur() {
    for (auto& field : fields_) field->focused = false;
}

void DocumentEditorState::setSelectionSyncing(EditorField& field, std::size_t base, std::size_t extent) {
    const FieldValue& value = field.controller.value();
    const std::size_t most = value.text.size();
    setSyncing(field, {value.text, std::pair{std::min(base, most), std::min(extent, most)}, value.composing});
    field.settled = field.controller.value().selection;
}

void DocumentEditorState::requestCaret(CaretRecord caret) { pendingCaret_ = std::move(caret); }


}  // namespace present
