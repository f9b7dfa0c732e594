// The edits that change the block structure from the keys (opening a paragraph, deleting a
// selection across fields, typing over it, merging with a neighbour, nesting list items), and
// the key map that decides which keys the editor takes before the text field.

#include <algorithm>

#include "document_editor_release.hpp"
#include "edit_paths.hpp"
#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present {
namespace {

using detail::blockPosition;
using detail::childrenOf;
using detail::dropLast;
using detail::lastIndex;
using detail::plus;
using detail::startsWith;

bool refusedAnswer(const EditAnswer& answer) { return !answer.refusals.empty() || !answer.document; }

/// The end path after the removal of the blocks at `removed`, each compared with the path as
/// it was before any removal.
Path correctedFor(const Path& end, const std::vector<Path>& removed) {
    Path out = end;
    for (const Path& d : removed) {
        if (d.empty()) continue;
        const std::size_t k = d.size() - 1;
        if (k >= end.size()) continue;
        if (!std::equal(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(k), end.begin())) continue;
        const auto below = detail::indexAt(d, k);
        const auto at = detail::indexAt(end, k);
        if (below && at && *below < *at) out[k] = *detail::indexAt(out, k) - 1;
    }
    return out;
}

/// The block above a block path: the path without its last two steps, when it is a child.
std::optional<Path> parentBlock(const Path& path) {
    if (path.size() < 4 || !detail::isKey(path, path.size() - 2, "children")) return std::nullopt;
    return dropLast(path, 2);
}

Value newListLike(const std::optional<Value>& list) {
    std::vector<std::pair<std::string, Value>> pairs{{"block", symbol("list")}};
    if (list) {
        if (const auto numbering = Node::member(Node::bare(*list), "numbering")) pairs.emplace_back("numbering", *numbering);
    }
    pairs.emplace_back("children", Node::seq({}));
    return Node::map(std::move(pairs));
}

/// The blocks of the region that lie wholly after the start and before the end, in document
/// order; a block that holds an end is walked into instead.
std::vector<Path> blocksBetween(const Value& document, const Path& region, const std::optional<Path>& start,
                                const std::optional<Path>& end) {
    const auto afterStart = [&](const Path& p) {
        return !start || (DocumentEditorState::_comparePaths(p, *start) > 0 && !startsWith(*start, p));
    };
    const auto beforeEnd = [&](const Path& p) {
        return !end || (DocumentEditorState::_comparePaths(p, *end) < 0 && !startsWith(*end, p));
    };
    std::vector<Path> collected;
    std::vector<Path> lists{region};
    while (!lists.empty()) {
        const Path list = lists.back();
        lists.pop_back();
        const auto node = valueAt(document, list);
        const std::vector<Value> blocks = node ? Node::items(Node::bare(*node)) : std::vector<Value>{};
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Path p = plus(list, {static_cast<std::int64_t>(i)});
            if (afterStart(p) && beforeEnd(p)) {
                collected.push_back(p);
            } else if (!childrenOf(blocks[i]).empty()) {
                lists.push_back(plus(p, {std::string("children")}));
            }
        }
    }
    std::sort(collected.begin(), collected.end(),
              [](const Path& a, const Path& b) { return DocumentEditorState::_comparePaths(a, b) < 0; });
    return collected;
}

/// The node with every list in it frozen, when it holds nothing but texts, booleans, nulls and
/// bytes (the nodes the editor builds): the exchange then passes it to the program as it is.
/// A node holding anything else is left as it is.
Value frozenNode(Value node) {
    if (!node.isList()) return node;
    struct Frame {
        const Value* list;
        std::size_t next = 0;
    };
    std::vector<Frame> stack{{&node}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const programs::List& items = top.list->items();
        if (top.next < items.size()) {
            const Value& item = items[top.next++];
            if (item.isList()) {
                if (!item.frozen()) stack.push_back({&item});
            } else if (!item.isText() && !item.isBool() && !item.isNull() && !item.isBytes()) {
                return node;
            }
            continue;
        }
        top.list->freeze();
        stack.pop_back();
    }
    return node;
}

/// The blocks `blocksBetween` collects, walked in document order instead of sorted.
std::vector<Path> blocksBetweenInOrder(const Value& document, const Path& region, const std::optional<Path>& start,
                                       const std::optional<Path>& end) {
    const auto afterStart = [&](const Path& p) {
        return !start || (DocumentEditorState::_comparePaths(p, *start) > 0 && !startsWith(*start, p));
    };
    const auto beforeEnd = [&](const Path& p) {
        return !end || (DocumentEditorState::_comparePaths(p, *end) < 0 && !startsWith(*end, p));
    };
    struct Frame {
        Path list;
        std::vector<Value> blocks;
        std::size_t next = 0;
    };
    const auto frameOf = [&](Path list) {
        const auto node = valueAt(document, list);
        std::vector<Value> blocks = node ? Node::items(Node::bare(*node)) : std::vector<Value>{};
        return Frame{std::move(list), std::move(blocks), 0};
    };
    std::vector<Path> collected;
    std::vector<Frame> stack;
    stack.push_back(frameOf(region));
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.blocks.size()) {
            stack.pop_back();
            continue;
        }
        const std::size_t i = top.next++;
        Path p = plus(top.list, {static_cast<std::int64_t>(i)});
        if (afterStart(p) && beforeEnd(p)) {
            collected.push_back(std::move(p));
        } else if (!childrenOf(top.blocks[i]).empty()) {
            Path children = plus(p, {std::string("children")});
            stack.push_back(frameOf(std::move(children)));
        }
    }
    return collected;
}

/// A frozen list of these items in one block: each item a text or a frozen list.
template <class... Items>
Value frozenOf(Items... items) {
    Value out = programs::node::listOf(std::move(items)...);
    out.freeze();
    return out;
}

/// Remove-block commands as `command("remove-block", {{"at", blockPosition(path)}})` makes them,
/// the parts they share made once, every node frozen as it is made.
class Removals {
public:
    Value at(const Path& path) {
        Value steps = Value::listWithRoom(path.size());
        programs::List& items = steps.mutableItems();
        for (std::size_t i = 0; i < path.size(); ++i) {
            const bool same = i + 1 < path.size() && i + 1 < last_.size() && last_[i] == path[i];
            if (same) {
                items.push_back(lastSteps_[i]);
            } else if (const auto* index = std::get_if<std::int64_t>(&path[i])) {
                items.push_back(frozenNode(integer(*index)));
            } else {
                items.push_back(frozenNode(programs::node::text(std::get<std::string>(path[i]))));
            }
        }
        steps.freeze();
        last_ = path;
        lastSteps_ = items;
        Value position = frozenOf(seq_, frozenOf(frozenOf(seq_, std::move(steps)), content_, null_, null_));
        Value payload = frozenOf(map_, frozenOf(frozenOf(at_, std::move(position))));
        return frozenOf(seq_, frozenOf(name_, std::move(payload)));
    }

private:
    Value seq_ = programs::node::word("seq");
    Value map_ = programs::node::word("map");
    Value name_ = frozenNode(programs::node::text("remove-block"));
    Value at_ = frozenNode(programs::node::text("at"));
    Value content_ = frozenNode(programs::node::text("content"));
    Value null_ = frozenNode(programs::node::null());
    Path last_;
    programs::List lastSteps_;
};

bool isArrow(EditorKey key) {
    return key == EditorKey::left || key == EditorKey::right || key == EditorKey::up || key == EditorKey::down;
}

ArrowKey arrowOf(EditorKey key) {
    switch (key) {
        case EditorKey::left: return ArrowKey::left;
        case EditorKey::right: return ArrowKey::right;
        case EditorKey::up: return ArrowKey::up;
        default: return ArrowKey::down;
    }
}

bool isLetter(const KeyEvent& event, char32_t lower) {
    return event.key == EditorKey::character && (event.character == lower || event.character == lower - 32);
}

KeyChord chordOf(const KeyEvent& event) {
    return {event.key == EditorKey::character ? event.character : 0, event.control, event.meta, event.shift, event.alt};
}

}  // namespace

void DocumentEditorState::_openParagraph(const Path& path) {
    if (detail::isEmptyParagraph(valueAt(document_, path))) {
        pendingCaret_ = CaretRecord{0, 0, _idOf(path, "content")};
        doRebuild();
        return;
    }
    _run({command("insert-block", {{"at", blockPosition(path)}, {"block", detail::emptyParagraphBlock()}})},
         Focus{path, "content", 0});
}

std::optional<std::pair<std::string, std::size_t>> DocumentEditorState::_deleteSelection() {
    if (span_) return _deleteSpan();
    EditorField* field = _focused();
    if (!field) return std::nullopt;
    const auto& selection = field->controller.value().selection;
    if (!selection || selection->first == selection->second) return std::nullopt;
    const std::size_t start = std::min(selection->first, selection->second);
    const std::size_t end = std::max(selection->first, selection->second);
    const std::string id = field->id;
    _run(field->model.commandsFor(start, end, u""), Focus{field->model.path, field->model.key, start}, id);
    // A refused deletion stops what was to follow it (a paste, a cut), as with a span; the
    // refusal stays shown.
    if (refusal_) return std::nullopt;
    return std::pair{id, start};
}

std::optional<std::pair<std::string, std::size_t>> DocumentEditorState::_deleteSpan() { return _deleteSpanAs(true); }

std::optional<std::pair<std::string, std::size_t>> DocumentEditorState::_deleteSpanInSteps() {
    return _deleteSpanAs(false);
}

std::optional<std::pair<std::string, std::size_t>> DocumentEditorState::_deleteSpanAs(bool whole) {
    const auto ends = _spanEnds();
    if (!ends) {
        _clearSpan();
        return std::nullopt;
    }
    EditorField* s = ends->startField;
    EditorField* e = ends->endField;
    const std::optional<Path> startPath = s ? std::optional(s->model.path) : std::nullopt;
    const std::optional<Path> endPath = e ? std::optional(e->model.path) : std::nullopt;
    const Path& regionPath = s ? s->model.path : (e ? e->model.path : ends->order[ends->startIndex].path);
    // The two ends join when both are text of a kind that merges.
    const bool joinable = ends->exact && s && e && s->model.key != "lines" &&
                          (s->model.kind == "paragraph" || s->model.kind == "section") && e->model.kind == "paragraph" &&
                          e->model.key == "content";
    const auto trimmed = [](const Value& document, const EditorField& field, bool fromOffset, std::size_t offset) {
        const FieldModel model = FieldModel::of(document, field.model.path, field.model.key);
        const std::size_t length = model.text.size();
        const std::size_t from = fromOffset ? std::min(offset, length) : 0;
        const std::size_t to = fromOffset ? length : std::min(offset, length);
        return model.commandsFor(from, to, u"");
    };
    const auto removalsOf = [](const std::vector<Path>& collected) {
        std::vector<Value> removals;
        removals.reserve(collected.size());
        Removals made;
        for (auto it = collected.rbegin(); it != collected.rend(); ++it) removals.push_back(made.at(*it));
        return removals;
    };
    const auto mergeAt = [&](const Value& document, const Path& end) {
        const FieldModel last = FieldModel::of(document, end, e->model.key);
        return command("merge-blocks", {{"at", last.blockPositionAt(0).node()}, {"direction", symbol("previous")}});
    };
    const auto joinedAnswer = [&](const EditAnswer& answer) {
        return !refusedAnswer(answer) && answer.selection && samePath(answer.selection->anchor.path, *startPath);
    };

    Value working = document_;
    std::optional<Path> end;
    bool joined = false;
    bool done = false;
    // The trims change no block's place and the removals no text, so the steps' commands all
    // read from the document as it is; two ends in one block are left to the steps.
    if (whole && !(s && e && samePath(s->model.path, e->model.path))) {
        std::vector<Value> commands;
        if (s) commands = trimmed(document_, *s, true, ends->startOffset);
        if (e) {
            std::vector<Value> tail = trimmed(document_, *e, false, ends->endOffset);
            commands.insert(commands.end(), std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
        }
        std::vector<Path> collected = blocksBetweenInOrder(document_, _regionOf(regionPath), startPath, endPath);
        std::vector<Value> removals = removalsOf(collected);
        commands.insert(commands.end(), std::make_move_iterator(removals.begin()), std::make_move_iterator(removals.end()));
        end = endPath ? std::optional(correctedFor(*endPath, collected)) : std::nullopt;
        if (joinable) {
            // The end block's runs start at its first offset whatever the trim left of them.
            const FieldModel last = FieldModel::of(document_, *endPath, e->model.key);
            DocumentPosition at = last.blockPositionAt(0);
            at.path = *end;
            commands.push_back(command("merge-blocks", {{"at", at.node()}, {"direction", symbol("previous")}}));
        }
        if (commands.empty()) {
            done = true;
        } else {
            const EditAnswer answer = _applyTo(document_, commands);
            if (joinable ? joinedAnswer(answer) : !refusedAnswer(answer)) {
                working = *answer.document;
                joined = joinable;
                done = true;
            }
        }
        // A long span's commands and paths are let go of with what the change replaces.
        letGo_->add(std::move(commands));
        letGo_->add(std::move(collected));
    }

    if (!done) {
        const auto refuse = [&](const EditAnswer& answer) {
            const EditorField* at = s ? s : e;
            _refuse(at ? std::optional(at->id) : std::nullopt, answer.refusals);
            return std::nullopt;
        };
        const auto trim = [&](const EditorField& field, bool fromOffset, std::size_t offset) -> bool {
            const std::vector<Value> commands = trimmed(working, field, fromOffset, offset);
            if (commands.empty()) return true;
            const EditAnswer answer = _applyTo(working, commands);
            if (refusedAnswer(answer)) {
                refuse(answer);
                return false;
            }
            working = *answer.document;
            return true;
        };
        if (s && !trim(*s, true, ends->startOffset)) return std::nullopt;
        if (e && !trim(*e, false, ends->endOffset)) return std::nullopt;

        // The whole blocks between the two ends.
        const std::vector<Path> collected = blocksBetween(working, _regionOf(regionPath), startPath, endPath);
        if (!collected.empty()) {
            const EditAnswer answer = _applyTo(working, removalsOf(collected));
            if (refusedAnswer(answer)) return refuse(answer);
            working = *answer.document;
        }
        end = endPath ? std::optional(correctedFor(*endPath, collected)) : std::nullopt;

        // Joining the two ends, best effort.
        if (joinable) {
            const EditAnswer answer = _applyTo(working, {mergeAt(working, *end)});
            if (joinedAnswer(answer)) {
                working = *answer.document;
                joined = true;
            }
        }
    }

    // After a join, the containers it emptied go, innermost first, best effort.
    if (joined) {
        for (auto t = parentBlock(*end); t && lastIndex(*t); t = parentBlock(*t)) {
            if (startsWith(*startPath, *t)) break;
            const auto block = valueAt(working, *t);
            const auto children = block ? Node::member(Node::bare(*block), "children") : std::nullopt;
            if (!children || !Node::items(Node::bare(*children)).empty()) break;
            const EditAnswer removed = _applyTo(working, {command("remove-block", {{"at", blockPosition(*t)}})});
            if (refusedAnswer(removed)) break;
            working = *removed.document;
        }
    }

    std::optional<std::pair<std::string, std::size_t>> caret;
    if (s) {
        caret = std::pair{s->id, ends->startOffset};
    } else if (e) {
        caret = std::pair{_idOf(*end, e->model.key), std::size_t{0}};
    }
    // The fields and the span are as they were when the ends were found.
    _clearSpan(ends);
    if (!sameValue(working, document_)) _commit(working, std::nullopt);
    letGo_->send();
    if (caret) {
        pendingCaret_ = CaretRecord{caret->second, caret->second, caret->first};
    } else {
        later([this] { _focusDocumentEnd(); });
    }
    doRebuild();
    return caret;
}

FieldValue DocumentEditorState::_typeOverSpan(EditorField& field, std::u16string_view text) {
    const auto caret = _deleteSpan();
    EditorField* target = caret ? fieldById(caret->first) : nullptr;
    if (caret && target && !text.empty()) {
        const std::u16string flat = target->model.text;
        const std::size_t at = std::min(caret->second, flat.size());
        std::u16string typed = flat;
        typed.insert(at, text);
        pendingCaret_.reset();
        const FieldValue answer =
            _edit(*target, FieldValue::caretAt(flat, at), FieldValue::caretAt(std::move(typed), at + text.size()));
        if (!pendingCaret_ && answer.selection) {
            pendingCaret_ = CaretRecord{answer.selection->first, answer.selection->second, target->id};
        }
        if (target == &field) return answer;
        setSyncing(*target, answer);
        return FieldValue::caretAt(field.model.text, field.model.text.size());
    }
    if (caret && target == &field) return FieldValue::caretAt(field.model.text, caret->second);
    return FieldValue::caretAt(field.model.text, field.model.text.size());
}

void DocumentEditorState::_merge(EditorField& field, std::string_view direction, const DocumentPosition& position,
                                 const std::vector<Value>& further) {
    std::vector<Value> commands{command("merge-blocks", {{"at", position.node()}, {"direction", symbol(direction)}})};
    commands.insert(commands.end(), further.begin(), further.end());
    const EditAnswer answer = _applyTo(document_, commands);
    if (refusedAnswer(answer)) {
        const bool nothing = std::all_of(answer.refusals.begin(), answer.refusals.end(),
                                         [](const EditRefusal& r) { return r.rule == "no-block"; });
        if (!nothing || answer.refusals.empty()) _refuse(field.id, answer.refusals);
        return;
    }
    _commit(*answer.document, std::nullopt);
    if (!answer.selection) return;
    for (auto& candidate : fields_) {
        if (const auto at = candidate->model.offsetOf(answer.selection->focus)) {
            pendingCaret_ = CaretRecord{*at, *at, candidate->id};
            return;
        }
    }
    // A field the state holds none of (a far block's): read from the document.
    const DocumentPosition& focus = answer.selection->focus;
    const FieldModel model = FieldModel::of(document_, focus.path, focus.key);
    if (const auto at = model.missing ? std::nullopt : model.offsetOf(focus)) {
        pendingCaret_ = CaretRecord{*at, *at, _idOf(focus.path, focus.key)};
    }
}

void DocumentEditorState::_mergeBack(EditorField& field) {
    const DocumentPosition position = field.model.blockPositionAt(0);
    const auto item = BlockTools::_itemOf(field.model, document_);
    if (!item) {
        _merge(field, "previous", position);
        return;
    }
    const auto& [itemPath, k] = *item;
    const Path list = dropLast(itemPath, 2);
    const std::size_t items = childrenOf(valueAt(document_, list)).size();
    const std::size_t children = childrenOf(valueAt(document_, itemPath)).size();
    if (k >= 1) {
        std::vector<Value> further;
        if (children == 1) further.push_back(command("remove-block", {{"at", blockPosition(itemPath)}}));
        _merge(field, "previous", position, further);
        return;
    }
    const Focus focusAt{list, field.model.key, 0};
    if (items == 1 && children == 1) {
        _run({command("toggle-list", {{"at", position.node()}})}, focusAt);
        return;
    }
    std::vector<Value> commands{
        command("move-block", {{"from", blockPosition(field.model.path)}, {"to", blockPosition(list)}})};
    if (children == 1) {
        const Path emptied = plus(detail::withIndex(list, *lastIndex(list) + 1), {std::string("children"), std::int64_t{0}});
        commands.push_back(command("remove-block", {{"at", blockPosition(emptied)}}));
    }
    _run(commands, focusAt);
}

void DocumentEditorState::_nest(EditorField& field) {
    const auto item = BlockTools::_itemOf(field.model, document_);
    if (!item || item->second == 0) return;
    const auto& [itemPath, k] = *item;
    const Path list = dropLast(itemPath, 2);
    const Path previous = plus(list, {std::string("children"), k - 1});
    const auto& selection = field.controller.value().selection;
    const std::size_t offset = selection ? selection->second : 0;
    const std::vector<Value> children = childrenOf(valueAt(document_, previous));
    std::vector<Value> commands;
    Path caret;
    if (children.empty() || blockKind(Node::bare(children.back())) != "list") {
        const Path n = plus(previous, {std::string("children"), static_cast<std::int64_t>(children.size())});
        commands.push_back(command("insert-block", {{"at", blockPosition(n)}, {"block", newListLike(valueAt(document_, list))}}));
        commands.push_back(command(
            "move-block", {{"from", blockPosition(itemPath)}, {"to", blockPosition(plus(n, {std::string("children"), std::int64_t{0}}))}}));
        caret = plus(n, {std::string("children"), std::int64_t{0}, std::string("children"), std::int64_t{0}});
    } else {
        const Path m = plus(previous, {std::string("children"), static_cast<std::int64_t>(children.size() - 1)});
        const auto n = static_cast<std::int64_t>(childrenOf(valueAt(document_, m)).size());
        commands.push_back(command(
            "move-block", {{"from", blockPosition(itemPath)}, {"to", blockPosition(plus(m, {std::string("children"), n}))}}));
        caret = plus(m, {std::string("children"), n, std::string("children"), std::int64_t{0}});
    }
    _run(commands, Focus{caret, field.model.key, offset});
}

void DocumentEditorState::_unnest(EditorField& field) {
    const auto item = BlockTools::_itemOf(field.model, document_);
    if (!item) return;
    const Path& itemPath = item->first;
    const Path list = dropLast(itemPath, 2);
    const auto& selection = field.controller.value().selection;
    const std::size_t offset = selection ? selection->second : 0;
    const std::size_t items = childrenOf(valueAt(document_, list)).size();
    const std::optional<Path> outer = list.size() >= 4 ? std::optional(dropLast(list, 2)) : std::nullopt;
    std::vector<Value> commands;
    Path caret;
    if (outer && blockKind(valueAt(document_, *outer)) == "list-item" && lastIndex(*outer)) {
        const Path t = detail::withIndex(*outer, *lastIndex(*outer) + 1);
        commands.push_back(command("move-block", {{"from", blockPosition(itemPath)}, {"to", blockPosition(t)}}));
        if (items == 1) commands.push_back(command("remove-block", {{"at", blockPosition(list)}}));
        caret = plus(t, {std::string("children"), std::int64_t{0}});
    } else {
        commands.push_back(command("toggle-list", {{"at", field.model.blockPositionAt(0).node()}}));
        caret = items > 1 ? detail::withIndex(list, *lastIndex(list) + 1) : list;
    }
    _run(commands, Focus{caret, field.model.key, offset});
}

bool DocumentEditorState::_isPasteShortcut(const KeyEvent& event) {
    return isLetter(event, U'v') && event.control && !event.shift && !event.alt && !event.meta;
}

std::optional<KeyResult> DocumentEditorState::_spanKey(const KeyEvent& event) {
    if (!span_) return std::nullopt;
    if (event.key == EditorKey::escape) {
        EditorField* focusField = fieldById(span_->focusField);
        if (focusField) {
            const std::size_t at = span_->focusOffset;
            _select(*focusField, at, *focusField, at);
        }
        return KeyResult::handled;
    }
    if (event.key == EditorKey::backspace || event.key == EditorKey::del) {
        _deleteSpan();
        return KeyResult::handled;
    }
    const bool command = event.control && !event.meta && !event.shift && !event.alt;
    if (command && (isLetter(event, U'c') || isLetter(event, U'x') || isLetter(event, U'a'))) {
        if (isLetter(event, U'c')) {
            if (clipboard.copy) clipboard.copy();
        } else if (isLetter(event, U'x')) {
            if (clipboard.cut) clipboard.cut();
        } else {
            _selectAll();
        }
        return KeyResult::handled;
    }
    if (event.key == EditorKey::tab) return KeyResult::handled;
    if (isArrow(event.key) && !event.shift) {
        const auto ends = _selectionEnds();
        if (!ends) return std::nullopt;
        const bool toStart = event.key == EditorKey::left || event.key == EditorKey::up;
        const FieldPlace place = toStart ? ends->first : ends->second;
        _select(*place.field, place.offset, *place.field, place.offset);
        return KeyResult::handled;
    }
    return std::nullopt;
}

KeyResult DocumentEditorState::_key(EditorField& field, const KeyEvent& event) {
    if (event.phase == KeyPhase::up) return KeyResult::ignored;
    const FieldValue& value = field.controller.value();
    if (value.composingNow()) return KeyResult::ignored;
    const bool repeat = event.phase == KeyPhase::repeat;
    if (event.key == EditorKey::escape && cells_) {
        _clearCells();
        return KeyResult::handled;
    }
    if (event.key == EditorKey::enter && event.control && !event.meta && !event.shift) {
        if (const auto box = _boxOf(field.model.path)) {
            if (!repeat) _openParagraph(detail::withIndex(*box, *lastIndex(*box) + 1));
            return KeyResult::handled;
        }
    }
    const KeyChord chord = chordOf(event);
    if (_isUndo(chord)) {
        _undo();
        return KeyResult::handled;
    }
    if (_isRedo(chord)) {
        _redo();
        return KeyResult::handled;
    }
    if (_isPasteShortcut(event)) {
        if (!repeat) {
            if (span_) {
                if (clipboard.pasteOverSelection) clipboard.pasteOverSelection();
            } else if (clipboard.pasteFromSource) {
                clipboard.pasteFromSource(field);
            }
        }
        return KeyResult::handled;
    }
    if (const auto decided = _spanKey(event)) return *decided;
    if (field.model.missing) return KeyResult::ignored;
    const auto& selection = field.controller.value().selection;
    if (!selection) return KeyResult::ignored;
    const auto [base, extent] = *selection;
    const std::size_t length = field.controller.value().text.size();
    // Inside a field, copy and cut go through the editor's clipboard (its text without object
    // characters) when it has one, and select-all selects the field's text.
    if (event.control && !event.meta && !event.shift && !event.alt) {
        if (isLetter(event, U'c') && clipboard.copy) {
            clipboard.copy();
            return KeyResult::handled;
        }
        if (isLetter(event, U'x') && clipboard.cut) {
            clipboard.cut();
            return KeyResult::handled;
        }
        if (isLetter(event, U'a')) {
            _select(field, 0, field, length);
            return KeyResult::handled;
        }
    }
    const bool plain = !event.shift && !event.control && !event.meta && !event.alt;
    if (isArrow(event.key) && event.shift && !event.control && !event.meta && !event.alt) {
        EditorField* anchor = &field;
        std::size_t anchorOffset = base;
        EditorField* moving = &field;
        std::size_t movingOffset = extent;
        if (span_) {
            anchor = fieldById(span_->anchorField);
            moving = fieldById(span_->focusField);
            anchorOffset = span_->anchorOffset;
            movingOffset = span_->focusOffset;
        }
        if (anchor && moving) {
            if (const auto next = _step(*moving, movingOffset, arrowOf(event.key), !span_)) {
                _select(*anchor, anchorOffset, *next->field, next->offset);
                return KeyResult::handled;
            }
        }
        if (span_) return KeyResult::handled;
    }
    const bool collapsed = base == extent;
    if (collapsed && plain) {
        const bool moved = (event.key == EditorKey::up && _crossVertically(field, true)) ||
                           (event.key == EditorKey::down && _crossVertically(field, false)) ||
                           (event.key == EditorKey::left && base == 0 && _crossAlong(field, true)) ||
                           (event.key == EditorKey::right && base == length && _crossAlong(field, false));
        if (moved) return KeyResult::handled;
    }
    if (event.key == EditorKey::backspace && collapsed && base == 0) {
        _mergeBack(field);
        return KeyResult::handled;
    }
    if (event.key == EditorKey::del && collapsed && base == length) {
        _merge(field, "next", field.model.blockPositionAt(base));
        return KeyResult::handled;
    }
    if (event.key == EditorKey::tab && BlockTools::_itemOf(field.model, document_)) {
        if (event.shift) {
            _unnest(field);
        } else {
            _nest(field);
        }
        return KeyResult::handled;
    }
    return KeyResult::ignored;
}

}  // namespace present
