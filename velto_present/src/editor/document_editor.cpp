#include "velto_present/editor/document_editor.hpp"
#include "field_sameness.hpp"

#include <algorithm>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/block_tools.hpp"

namespace present {
namespace {

namespace pn = programs::node;

bool sameObject(const std::optional<Value>& a, const Value& b) {
    return a && a->identity() != nullptr && a->identity() == b.identity();
}

Value emptyParagraph() {
    return Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({pn::text("")})}});
}

Value blockAt(const Path& path) { return DocumentPosition{path, "content", std::nullopt, std::nullopt}.node(); }

Path withLast(Path path, std::int64_t delta) {
    if (!path.empty()) {
        if (const auto* index = std::get_if<std::int64_t>(&path.back())) path.back() = *index + delta;
    }
    return path;
}

bool endsWithIndex(const Path& path) { return !path.empty() && std::holds_alternative<std::int64_t>(path.back()); }

std::size_t clampTo(std::size_t n, std::size_t most) { return std::min(n, most); }

char32_t pointAt(std::u16string_view t, std::size_t i) {
    if (t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
        return 0x10000 + ((static_cast<char32_t>(t[i]) - 0xD800) << 10) + (t[i + 1] - 0xDC00);
    }
    return t[i];
}

char32_t lastPoint(std::u16string_view t) {
    const std::size_t n = t.size();
    if (n >= 2 && t[n - 1] >= 0xDC00 && t[n - 1] <= 0xDFFF && t[n - 2] >= 0xD800 && t[n - 2] <= 0xDBFF) {
        return pointAt(t, n - 2);
    }
    return t[n - 1];
}

// Every identifier annotation anywhere in the tree.
std::set<std::string> idsOf(const Value& document) {
    std::set<std::string> ids;
    std::vector<Value> pending{document};
    while (!pending.empty()) {
        const Value node = std::move(pending.back());
        pending.pop_back();
        if (!node.isList()) continue;
        const auto& items = node.items();
        if (items.size() == 3 && items[0].isText() && items[0].asText() == "tagged" && items[1].isText() &&
            items[1].asText() == "70102") {
            if (const auto id = Node::text(items[2])) ids.insert(*id);
        }
        for (const Value& item : items) {
            if (item.isList()) pending.push_back(item);
        }
    }
    return ids;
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

FieldValue FieldValue::caretAt(std::u16string text, std::size_t at) {
    const std::size_t clamped = std::min(at, text.size());
    return {std::move(text), std::pair{clamped, clamped}, std::nullopt};
}

void FieldController::set(FieldValue value) {
    value_ = std::move(value);
    // A listener may remove listeners: walk a copy.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener();
}

std::size_t FieldController::listen(std::function<void()> listener) {
    listeners_.emplace(next_, std::move(listener));
    return next_++;
}

void FieldController::unlisten(std::size_t id) { listeners_.erase(id); }

DocumentEditorState::DocumentEditorState(DocumentEditor config) : config_(std::move(config)) {
    if (config_.controller) config_.controller->state_ = this;
    // A detached copy or paste holds nothing of the state: each checks it still lives after a wait.
    clipboard.copy = [this] { _copy(); };
    clipboard.cut = [this] { _cut(); };
    clipboard.pasteOverSelection = [this] { _pasteOverSelection(); };
    clipboard.pasteFromSource = [this](EditorField& field) { _pasteFromSource(field); };
    givenDocument_ = config_.document;
    load(config_.document);
    startHistory();
}

DocumentEditorState::~DocumentEditorState() { dispose(); }

void DocumentEditorState::reconfigure(DocumentEditor config) {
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
    startHistory();
    _resync();
}

void DocumentEditorState::dispose() {
    if (disposed_) return;
    disposed_ = true;
    detach();
    for (auto& field : fields_) field->controller.unlisten(field->listener);
    fields_.clear();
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
}

void DocumentEditorState::_resolve() {
    resolveError_.reset();
    try {
        observables_ = resolve(document_);
    } catch (const std::exception& error) {
        observables_ = Observables::empty();
        resolveError_ = error.what();
    }
    runsByAddress_.reset();
}

const std::map<std::string, Value>& DocumentEditorState::runsByAddress() const {
    if (!runsByAddress_) {
        std::map<std::string, Value>& runs = runsByAddress_.emplace();
        walkBlocks(Node::items(observables_.contentTree), runs);
        for (const NoteBody& note : observables_.notes) walkBlocks(note.children, runs);
    }
    return *runsByAddress_;
}

void DocumentEditorState::startHistory() {
    history_.clear();
    history_.push_back({document_, std::nullopt, std::nullopt, false});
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
    made->generation = generation_;
    made->serial = ++serials_;
    made->controller.set(FieldValue::caretAt(made->model.text, 0));
    made->settled = made->controller.value().selection;
    EditorField* raw = made.get();
    made->listener = made->controller.listen([this, raw] { changed(*raw); });
    fields_.push_back(std::move(made));
    return *raw;
}

EditorField* DocumentEditorState::fieldById(const std::string& id) {
    for (auto& field : fields_) {
        if (field->id == id) return field.get();
    }
    return nullptr;
}

void DocumentEditorState::focus(EditorField& field) {
    for (auto& other : fields_) other->focused = other.get() == &field;
    active_ = &field;
    gap_.reset();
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

EditContext DocumentEditorState::_context(bool fresh) {
    if (!fresh) return editContext(std::nullopt, config_.lect);
    if (config_.freshId && freshIds_.size() < kFreshPool) {
        const std::set<std::string> held = idsOf(document_);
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
    const std::set<std::string> held = idsOf(document_);
    while (freshIds_.size() < count) {
        const auto id = drawFresh(held);
        if (!id) break;
        freshIds_.push_back(*id);
    }
}

std::optional<std::string> DocumentEditorState::drawFresh(const std::set<std::string>& held) {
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
        const std::set<std::string> held = idsOf(document);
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

void DocumentEditorState::_run(const std::vector<Value>& commands, const std::optional<Focus>& focus,
                               const std::optional<std::string>& from) {
    const std::optional<std::string> refusedAt = from ? from : (active_ ? std::optional(active_->id) : std::nullopt);
    const EditAnswer answer = _applyTo(document_, commands);
    if (!answer.refusals.empty() || !answer.document) {
        _refuse(refusedAt, answer.refusals);
        return;
    }
    const std::optional<CaretRecord> before = _caret();
    ++runs_;
    _commit(*answer.document, std::nullopt);
    if (focus) {
        const FieldModel model = FieldModel::of(document_, focus->path, focus->key);
        const std::size_t at = std::min(focus->offset.value_or(0), model.text.size());
        pendingCaret_ = CaretRecord{at, at, _idOf(focus->path, focus->key)};
    } else if (answer.selection) {
        const DocumentSelection& selection = *answer.selection;
        bool placed = false;
        for (auto& field : fields_) {
            const auto anchor = field->model.offsetOf(selection.anchor);
            const auto focused = field->model.offsetOf(selection.focus);
            if (anchor && focused) {
                pendingCaret_ = CaretRecord{*anchor, *focused, field->id};
                placed = true;
                break;
            }
        }
        if (!placed) {
            const FieldModel model = FieldModel::of(document_, selection.anchor.path, selection.anchor.key);
            if (!model.missing) {
                const std::size_t anchor = model.offsetOf(selection.anchor).value_or(0);
                pendingCaret_ = CaretRecord{anchor, model.offsetOf(selection.focus).value_or(anchor),
                                            _idOf(selection.anchor.path, selection.anchor.key)};
            }
        }
    } else if (before) {
        if (EditorField* field = fieldById(before->field)) {
            const std::size_t most = field->model.text.size();
            pendingCaret_ = CaretRecord{clampTo(before->base, most), clampTo(before->extent, most), before->field};
        }
    }
}

void DocumentEditorState::_commit(const Value& document, const std::optional<TypingRecord>& typing) {
    _record(document, typing);
    _become(document);
    doRebuild();
}

void DocumentEditorState::_become(const Value& document) {
    span_.reset();
    cells_.reset();
    gap_.reset();
    document_ = document;
    _resolve();
    ++generation_;
    refusal_.reset();
    notice_.reset();
    _resync();
    reportedDocument_ = document;
    if (config_.onChanged) config_.onChanged(document);
}

void DocumentEditorState::_resync() {
    for (auto& field : fields_) {
        if (!readsTheSame(field->model, document_)) {
            field->model = FieldModel::of(document_, field->model.path, field->model.key);
        }
        field->generation = generation_;
        if (field.get() == editing_) continue;
        const FieldValue& value = field->controller.value();
        if (value.text == field->model.text) continue;
        FieldValue next{field->model.text, value.selection, std::nullopt};
        if (next.selection) {
            const std::size_t most = next.text.size();
            next.selection = std::pair{clampTo(next.selection->first, most), clampTo(next.selection->second, most)};
        }
        setSyncing(*field, std::move(next));
    }
}

void DocumentEditorState::_record(const Value& document, const std::optional<TypingRecord>& typing) {
    const std::int64_t now = config_.clock ? config_.clock() : 0;
    const auto startsWord = [&] {
        if (!typing || typing->text.empty()) return false;
        return !isWhiteSpace(pointAt(typing->text, 0));
    };
    const bool joins = typing && historyAt_ > 0 && historyAt_ + 1 == history_.size() && history_.back().typing &&
                       typingField_ == typing->field && typedAt_ && now - *typedAt_ < kTypingJoinMicros &&
                       typing->deletes == typingDeletes_ && !(typingEndedSpace_ && startsWord());
    if (joins) {
        history_.back().document = document;
    } else {
        history_[historyAt_].caretAfter = _caret();
        history_.resize(historyAt_ + 1);
        history_.push_back({document, _caret(), std::nullopt, typing.has_value()});
        if (history_.size() > kHistoryLimit) history_.erase(history_.begin());
        historyAt_ = history_.size() - 1;
    }
    if (!typing) {
        typingField_.reset();
        return;
    }
    typingField_ = typing->field;
    typedAt_ = now;
    typingDeletes_ = typing->deletes;
    typingEndedSpace_ = !typing->text.empty() && isWhiteSpace(lastPoint(typing->text));
}

std::optional<CaretRecord> DocumentEditorState::_caret() const {
    if (!active_ || !active_->focused) return std::nullopt;
    // While its change is turned into commands, the controller already holds the new value.
    const auto& selection = active_ == changing_ ? active_->settled : active_->controller.value().selection;
    if (!selection) return std::nullopt;
    return CaretRecord{selection->first, selection->second, active_->id};
}

void DocumentEditorState::_undo() {
    if (historyAt_ == 0 || disposed_) return;
    if (const auto caret = _caret()) history_[historyAt_].caretAfter = caret;
    const std::optional<CaretRecord> caret = history_[historyAt_].caretBefore;
    --historyAt_;
    _show(history_[historyAt_].document, caret);
}

void DocumentEditorState::_redo() {
    if (historyAt_ + 1 >= history_.size() || disposed_) return;
    ++historyAt_;
    _show(history_[historyAt_].document, history_[historyAt_].caretAfter);
}

void DocumentEditorState::_show(const Value& document, const std::optional<CaretRecord>& caret) {
    typingField_.reset();
    _become(document);
    if (caret) pendingCaret_ = caret;
    doRebuild();
}

void DocumentEditorState::_refuse(const std::optional<std::string>& field, std::vector<EditRefusal> refusals) {
    refusal_ = std::pair{field, std::move(refusals)};
    doRebuild();
}

void DocumentEditorState::changed(EditorField& field) {
    if (syncing_ || editing_ == &field) return;
    const FieldValue value = field.controller.value();
    if (value.text == field.model.text) {
        field.settled = value.selection;
        return;
    }
    if (value.composingNow()) return;
    changing_ = &field;
    FieldValue shown;
    try {
        shown = _edit(field, value, value);
    } catch (...) {
        changing_ = nullptr;
        throw;
    }
    changing_ = nullptr;
    setSyncing(field, std::move(shown));
    field.settled = field.controller.value().selection;
}

SplitCommands DocumentEditorState::_splitCommands(const Value& document, const FieldModel& model,
                                                  std::size_t offset) const {
    const Path& path = model.path;
    const auto n = path.size();
    const bool firstChild = n >= 4 && path[n - 2] == PathStep{std::string("children")} && path[n - 1] == PathStep{std::int64_t{0}};
    if (firstChild) {
        const Path item(path.begin(), path.end() - 2);
        const Path list(item.begin(), item.end() - 2);
        const auto* index = std::get_if<std::int64_t>(&item.back());
        const bool underList = index && item[item.size() - 2] == PathStep{std::string("children")} &&
                               blockKind(valueAt(document, item)) == "list-item";
        if (underList) {
            const auto items = Node::items(*Node::member(*valueAt(document, list), "children"));
            const auto children = Node::member(*valueAt(document, item), "children");
            const std::size_t childCount = children ? Node::items(*children).size() : 0;
            const bool last = static_cast<std::size_t>(*index) + 1 == items.size();
            if (model.text.empty() && last && childCount == 1) {
                const Path after = items.size() == 1 ? list : withLast(list, 1);
                return {{command("toggle-list", {{"at", DocumentPosition{path, model.key, 0, 0}.node()}})}, after, model.key};
            }
            SplitCommands out = model.splitCommands(document, offset);
            Path next = list;
            next.emplace_back("children");
            next.emplace_back(*index + 1);
            Path moved = item;
            moved.emplace_back("children");
            moved.emplace_back(std::int64_t{1});
            Path into = next;
            into.emplace_back("children");
            into.emplace_back(std::int64_t{0});
            out.commands.push_back(command(
                "insert-block",
                {{"at", blockAt(next)}, {"block", Node::map({{"block", symbol("list-item")}, {"children", Node::seq({})}})}}));
            out.commands.push_back(command("move-block", {{"from", blockAt(moved)}, {"to", blockAt(into)}}));
            out.path = into;
            out.key = model.key;
            return out;
        }
    }
    return model.splitCommands(document, offset);
}

FieldValue DocumentEditorState::_edit(EditorField& field, const FieldValue& oldValue, const FieldValue& newValue) {
    const FieldModel model = field.model;
    const std::optional<std::size_t> caret =
        newValue.collapsed() ? std::optional(newValue.selection->first) : std::nullopt;
    const TextChange change = diffText(model.text, newValue.text, caret);
    if (span_) {
        // Typing over a selection across fields replaces all of it.
        if (const auto ends = _spanEnds(); ends && _shareOf(field, *ends)) return _typeOverSpan(field, change.text);
    }
    const FieldValue unchanged = oldValue.text == model.text && oldValue.selection
                                     ? FieldValue{model.text, oldValue.selection, std::nullopt}
                                     : FieldValue::caretAt(model.text, change.start);
    const std::size_t length = model.text.size();
    const bool leavesCode = model.code() && change.text == u"\n" && change.start == change.end &&
                            change.start == length && (length == 0 || model.text.back() == u'\n');
    if (leavesCode) {
        if (length > 0 && endsWithIndex(model.path)) {
            std::vector<Value> commands = model.commandsFor(length - 1, length, u"");
            const Path next = withLast(model.path, 1);
            commands.push_back(command("insert-block", {{"at", blockAt(next)}, {"block", emptyParagraph()}}));
            _run(commands, Focus{next, "content", 0}, field.id);
        } else if (length == 0) {
            if (const auto conversion = BlockTools::_codeConversion(model)) {
                _run(conversion->commands, conversion->focus, field.id);
            }
        }
        return FieldValue::caretAt(field.model.text, field.model.text.size());
    }
    const auto commitEdited = [&](const Value& document, const std::optional<TypingRecord>& typing) {
        editing_ = &field;
        try {
            _commit(document, typing);
        } catch (...) {
            editing_ = nullptr;
            throw;
        }
        editing_ = nullptr;
    };
    if (model.code() || change.text.find(u'\n') == std::u16string::npos) {
        const EditAnswer answer = _applyTo(document_, model.commandsFor(change.start, change.end, change.text));
        if (!answer.refusals.empty() || !answer.document) {
            _refuse(field.id, answer.refusals);
            return unchanged;
        }
        commitEdited(*answer.document,
                     TypingRecord{change.start < change.end && change.text.empty(), field.id, change.text});
        if (field.model.text == newValue.text) return {newValue.text, newValue.selection, std::nullopt};
        std::size_t at = change.start + change.text.size();
        if (answer.selection) at = field.model.offsetOf(answer.selection->focus).value_or(at);
        return FieldValue::caretAt(field.model.text, at);
    }
    // Multi-line: one split per line break, one history step for the whole edit.
    std::vector<std::u16string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t cut = change.text.find(u'\n', from);
        pieces.push_back(change.text.substr(from, cut == std::u16string::npos ? std::u16string::npos : cut - from));
        if (cut == std::u16string::npos) break;
        from = cut + 1;
    }
    Value document = document_;
    FieldModel current = model;
    std::size_t start = change.start;
    std::size_t end = change.end;
    std::size_t offset = start;
    bool applied = false;
    std::vector<EditRefusal> refused;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const EditAnswer answer = _applyTo(document, current.commandsFor(start, end, pieces[i]));
        if (!answer.refusals.empty() || !answer.document) {
            refused = answer.refusals;
            break;
        }
        document = *answer.document;
        applied = true;
        offset = start + pieces[i].size();
        if (i + 1 == pieces.size()) break;
        const SplitCommands split = _splitCommands(document, FieldModel::of(document, current.path, current.key), offset);
        const EditAnswer splitAnswer = _applyTo(document, split.commands);
        if (!splitAnswer.refusals.empty() || !splitAnswer.document) {
            refused = splitAnswer.refusals;
            break;
        }
        document = *splitAnswer.document;
        current = FieldModel::of(document, split.path, split.key);
        start = end = offset = 0;
    }
    const std::string finalId = _idOf(current.path, current.key);
    if (!applied) {
        if (!refused.empty()) {
            _refuse(field.id, refused);
        }
        return unchanged;
    }
    commitEdited(document, std::nullopt);
    if (!refused.empty()) _refuse(field.id, refused);
    if (finalId == field.id) return FieldValue::caretAt(field.model.text, offset);
    pendingCaret_ = CaretRecord{offset, offset, finalId};
    doRebuild();
    return FieldValue::caretAt(field.model.text, field.model.text.size());
}

FieldValue DocumentEditorState::_formatEditUpdate(EditorField& field, const FieldValue& oldValue,
                                                  const FieldValue& newValue) {
    if (syncing_ || newValue.text == field.model.text || newValue.composingNow()) return newValue;
    editing_ = &field;
    FieldValue shown;
    try {
        shown = _edit(field, oldValue, newValue);
    } catch (...) {
        editing_ = nullptr;
        throw;
    }
    editing_ = nullptr;
    return shown;
}

void DocumentEditorState::disposeField(const std::string& id) {
    const auto at = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f->id == id; });
    if (at == fields_.end()) return;
    if (active_ == at->get()) active_ = nullptr;
    if (editing_ == at->get()) editing_ = nullptr;
    (*at)->controller.unlisten((*at)->listener);
    fields_.erase(at);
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
