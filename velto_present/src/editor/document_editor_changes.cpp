// A field's changed value as edit commands: typed text, splits and joins of blocks, and
// format edits, each turned into the commands the edit program runs.

#include "velto_present/editor/document_editor.hpp"

#include <algorithm>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/editing.hpp"

namespace present {
namespace {

namespace pn = programs::node;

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

bool plainRuns(const FieldModel& model) {
    return !model.missing && !model.runs.empty() &&
           std::all_of(model.runs.begin(), model.runs.end(), [](const Value& run) { return Node::kind(run) == "text"; });
}

std::int64_t pointsOf(std::u16string_view text) { return static_cast<std::int64_t>(codePointsBefore(text, text.size())); }

/// The texts the blocks of a multi-line edit hold once it is done, the first and last keeping
/// the field's text before and after the change.
std::vector<std::u16string> linesAfter(const FieldModel& model, std::size_t start, std::size_t end,
                                       const std::vector<std::u16string>& pieces) {
    std::vector<std::u16string> out(pieces);
    out.front().insert(0, model.text.substr(0, start));
    out.back() += model.text.substr(std::min(end, model.text.size()));
    return out;
}

/// Whether the block is a paragraph with nothing but its content and its id, so that a split of
/// it makes one that a pasted paragraph of the same runs equals.
bool bareParagraph(const Value& document, const FieldModel& model) {
    if (model.kind != "paragraph") return false;
    const auto block = valueAt(document, model.path);
    if (!block) return false;
    for (const Value& annotation : Node::annotations(*block)) {
        const bool id = Node::kind(annotation) == "tagged" && annotation.items().size() > 1 &&
                        annotation.items()[1].isText() && annotation.items()[1].asText() == "70102";
        if (!id) return false;
    }
    const auto entries = Node::entries(Node::bare(*block));
    return std::all_of(entries.begin(), entries.end(),
                       [](const auto& entry) { return entry.first == "block" || entry.first == "content"; });
}

bool textRunsOnly(const FieldModel& model) {
    return !model.missing && !model.runs.empty() && std::all_of(model.runs.begin(), model.runs.end(), isTextRun);
}

/// The run that starts the block a split at `end` leaves after it: the text run `end` falls in,
/// else the one after it; none when the split is at the field's end.
std::optional<Value> runAfter(const FieldModel& model, std::size_t end) {
    for (const Segment& s : model.segments) {
        if (s.isText && !s.link && s.start <= end && end < s.end()) return Node::bare(s.node);
    }
    return std::nullopt;
}

/// A run like `like` (its kind and format) holding the text.
Value runLike(const std::optional<Value>& like, std::u16string_view text) {
    if (like && Node::kind(*like) == "map") return mapSet(*like, "text", textNodeOf(text));
    return textNodeOf(text);
}

/// Where the list item holding the field as its first child sits: the list's path and the item's
/// index in it; none elsewhere.
std::optional<std::pair<Path, std::int64_t>> listItemOf(const Value& document, const Path& path) {
    const auto n = path.size();
    if (n < 4 || path[n - 2] != PathStep{std::string("children")} || path[n - 1] != PathStep{std::int64_t{0}}) {
        return std::nullopt;
    }
    const Path item(path.begin(), path.end() - 2);
    const auto* index = std::get_if<std::int64_t>(&item.back());
    if (!index || item[item.size() - 2] != PathStep{std::string("children")} ||
        blockKind(valueAt(document, item)) != "list-item") {
        return std::nullopt;
    }
    return std::pair{Path(item.begin(), item.end() - 2), *index};
}

Path childAt(Path parent, std::int64_t index) {
    parent.emplace_back("children");
    parent.emplace_back(index);
    return parent;
}

/// The path of the block that holds line `i` of a multi-line edit at the field.
Path linePath(const Value& document, const FieldModel& model, std::size_t i) {
    if (model.key == "content" && !model.missing) {
        if (const auto item = listItemOf(document, model.path)) {
            return childAt(childAt(item->first, item->second + static_cast<std::int64_t>(i)), 0);
        }
    }
    return withLast(model.path, static_cast<std::int64_t>(i));
}

/// The commands of a multi-line edit of a field of text runs, all at once; none for any other
/// field. Step by step the edit is the first piece in place of the range, then for each further
/// piece a split and the piece at the start of the new block. Where the blocks between the first
/// and the last are known without asking the program, they go in as one paste after one split
/// (`splitFirst` then tells that the split's block id must be the last one drawn, as the steps
/// would give it): in a paragraph of nothing but its runs, where each is the run the split leaves
/// first holding its line; in a list item, where each is an item of one paragraph; and in an
/// empty note, where every line is a paragraph. Elsewhere in plain text runs, the steps in one
/// request.
std::optional<std::vector<Value>> linesAtOnce(const Value& document, const FieldModel& model, std::size_t start,
                                              std::size_t end, const std::vector<std::u16string>& pieces,
                                              bool& splitFirst, std::size_t& ids) {
    const Path& path = model.path;
    splitFirst = false;
    ids = pieces.size() - 1;
    if (model.key != "content" || model.code() || !endsWithIndex(path)) return std::nullopt;
    const std::size_t last = pieces.size() - 1;
    if (model.missing) {
        std::vector<Value> lines;
        for (const std::u16string& piece : pieces) {
            lines.push_back(Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({textNodeOf(piece)})}}));
        }
        return std::vector<Value>{command("paste", {{"at", blockAt(path)},
                                                    {"blocks", Node::seq(std::move(lines))},
                                                    {"styles", Node::map({})},
                                                    {"declare", pn::boolean(false)}})};
    }
    if (!textRunsOnly(model)) return std::nullopt;
    const auto item = listItemOf(document, path);
    const bool plain = plainRuns(model);
    if (item && !plain) return std::nullopt;
    std::vector<Value> out = model.commandsFor(start, end, pieces.front());
    std::u16string head = model.text.substr(0, std::min(start, model.text.size()));
    head += pieces.front();
    const auto at = [&](const Path& block, std::int64_t offset) {
        return DocumentPosition{block, model.key, 0, offset}.node();
    };
    const auto insertLast = [&] {
        if (!pieces[last].empty()) {
            out.push_back(command("insert-text", {{"at", at(linePath(document, model, last), 0)},
                                                  {"text", textNodeOf(pieces[last])}}));
        }
    };
    const auto pasteAt = [&](const Path& place, std::vector<Value> blocks) {
        out.push_back(command("paste", {{"at", blockAt(place)},
                                        {"blocks", Node::seq(std::move(blocks))},
                                        {"styles", Node::map({})},
                                        {"declare", pn::boolean(false)}}));
    };
    if (item) {
        // An empty item's Enter leaves the list: then the steps tell what happens.
        const std::vector<std::u16string> lines = linesAfter(model, start, end, pieces);
        if (std::any_of(lines.begin(), lines.end() - 1, [](const std::u16string& line) { return line.empty(); })) {
            return std::nullopt;
        }
        // Each line after the first makes an item and its paragraph.
        ids = 2 * (pieces.size() - 1);
        const auto& [list, index] = *item;
        const Path next = childAt(list, index + 1);
        out.push_back(command("split-block", {{"at", at(path, pointsOf(head))}}));
        out.push_back(command("insert-block", {{"at", blockAt(next)},
                                               {"block", Node::map({{"block", symbol("list-item")},
                                                                    {"children", Node::seq({})}})}}));
        out.push_back(command("move-block", {{"from", blockAt(childAt(Path(path.begin(), path.end() - 2), 1))},
                                             {"to", blockAt(childAt(next, 0))}}));
        if (pieces.size() > 2) {
            std::vector<Value> middle;
            for (std::size_t i = 1; i < last; ++i) {
                const Value paragraph =
                    Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({textNodeOf(pieces[i])})}});
                middle.push_back(Node::map({{"block", symbol("list-item")}, {"children", Node::seq({paragraph})}}));
            }
            pasteAt(next, std::move(middle));
        }
        insertLast();
        return out;
    }
    if (pieces.size() > 2 && bareParagraph(document, model)) {
        splitFirst = true;
        out.push_back(command("split-block", {{"at", at(path, pointsOf(head))}}));
        const std::optional<Value> like = runAfter(model, end);
        std::vector<Value> middle;
        for (std::size_t i = 1; i < last; ++i) {
            middle.push_back(Node::map({{"block", symbol("paragraph")},
                                        {"content", Node::seq({pieces[i].empty() ? textNodeOf(u"") : runLike(like, pieces[i])})}}));
        }
        pasteAt(withLast(path, 1), std::move(middle));
        insertLast();
        return out;
    }
    if (!plain) return std::nullopt;
    std::int64_t offset = pointsOf(head);
    for (std::size_t i = 1; i <= last; ++i) {
        out.push_back(command("split-block", {{"at", at(withLast(path, static_cast<std::int64_t>(i) - 1), offset)}}));
        if (i == last) break;
        if (!pieces[i].empty()) {
            out.push_back(command("insert-text", {{"at", at(withLast(path, static_cast<std::int64_t>(i)), 0)},
                                                  {"text", textNodeOf(pieces[i])}}));
        }
        offset = pointsOf(pieces[i]);
    }
    insertLast();
    return out;
}

/// Whether the blocks that hold the lines of the edit hold them, each in text runs.
bool holdsLines(const Value& document, const Value& before, const FieldModel& model,
                const std::vector<std::u16string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const FieldModel made = FieldModel::of(document, linePath(before, model, i), model.key);
        if (!textRunsOnly(made) || made.text != lines[i]) return false;
    }
    return true;
}

}  // namespace

void DocumentEditorState::changed(EditorField& field) {
    if (syncing_ || editing_ == &field) return;
    const FieldValue value = field.controller.value();
    if (value.text == field.model.text) {
        field.controller.share(field.model.text);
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
    // A heading's name, a table's name and a quotation's source split as a word processor's Enter does
    // there: the split the field model makes would leave a block without its children.
    if (model.kind == "section" && model.key == "name" && offset < model.text.size() && endsWithIndex(path)) {
        if (offset == 0) {
            // At the start, an empty paragraph comes before the heading, and the caret stays with it.
            return {{command("insert-block", {{"at", blockAt(path)}, {"block", emptyParagraph()}})}, withLast(path, 1), model.key};
        }
        // Elsewhere the rest of the name opens the section as its first paragraph.
        auto [head, tail] = model.splitRuns(offset);
        Path child = path;
        child.emplace_back("children");
        child.emplace_back(std::int64_t{0});
        const Value rest = Node::map({{"block", symbol("paragraph")}, {"content", Node::seq(std::move(tail))}});
        return {{FieldModel::setRuns(path, model.kind, model.key, std::move(head)),
                 command("insert-block", {{"at", blockAt(child)}, {"block", rest}})},
                child,
                "content"};
    }
    if ((model.kind == "table" && model.key == "name") || (model.kind == "quotation" && model.key == "source") ||
        (model.kind == "figure" && model.key == "name")) {
        // Nothing splits: the caret moves on to the first cell, the quotation's text or the figure's caption,
        // or stays.
        Path first = path;
        first.emplace_back("children");
        first.emplace_back(std::int64_t{0});
        if (const auto field = _firstFieldIn(document, first)) return {{}, field->first, field->second};
        return {{}, path, model.key};
    }
    if (model.kind == "caption" && model.key == "content" && path.size() >= 3 && endsWithIndex(path)) {
        // A figure or a table holds one caption: nothing splits, and the caret moves on to what follows it
        // there or after its block, or stays.
        std::optional<std::pair<Path, std::string>> next = _firstFieldIn(document, withLast(path, 1));
        if (!next) next = _firstFieldIn(document, withLast(Path(path.begin(), path.end() - 2), 1));
        if (next) return {{}, next->first, next->second};
        return {{}, path, model.key};
    }
    return model.splitCommands(document, offset);
}

FieldValue DocumentEditorState::_edit(EditorField& field, const FieldValue& oldValue, const FieldValue& newValue) {
    // Read only until the edit is committed, which gives the field its next model.
    const FieldModel& model = field.model;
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
        if (field.model.text == newValue.text) return {field.model.text, newValue.selection, std::nullopt};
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
    bool batched = false;
    // All the steps in one request, judged once; when that is refused, or the blocks are not what
    // the steps make, step by step as below, which also keeps the steps before a refused one.
    bool splitFirst = false;
    std::size_t ids = 0;
    if (const auto commands = linesAtOnce(document, model, start, end, pieces, splitFirst, ids)) {
        const std::size_t splits = pieces.size() - 1;
        reserveFresh(ids + kFreshPool);
        // The steps give the ids in block order; the split here comes before the paste.
        const bool rotated = splitFirst && freshIds_.size() >= splits;
        const auto first = freshIds_.begin();
        const auto splitIds = static_cast<std::ptrdiff_t>(splits);
        if (rotated) std::rotate(first, first + splitIds - 1, first + splitIds);
        const EditAnswer answer = _applyTo(document, *commands);
        if (answer.refusals.empty() && answer.document &&
            holdsLines(*answer.document, document, model, linesAfter(model, start, end, pieces))) {
            const Path lastLine = linePath(document, model, pieces.size() - 1);
            document = *answer.document;
            applied = batched = true;
            offset = pieces.back().size();
            current = FieldModel::of(document, lastLine, model.key);
        } else if (rotated && !answer.document && freshIds_.size() >= splits) {
            // Refused: the pool is as it was, and the steps take its ids in their own order.
            std::rotate(freshIds_.begin(), freshIds_.begin() + 1, freshIds_.begin() + splitIds);
        }
    }
    for (std::size_t i = 0; !batched && i < pieces.size(); ++i) {
        // Steps without commands (an empty piece, a split that only moves the caret) change nothing.
        if (const std::vector<Value> commands = current.commandsFor(start, end, pieces[i]); !commands.empty()) {
            const EditAnswer answer = _applyTo(document, commands);
            if (!answer.refusals.empty() || !answer.document) {
                refused = answer.refusals;
                break;
            }
            document = *answer.document;
            applied = true;
        }
        offset = start + pieces[i].size();
        if (i + 1 == pieces.size()) break;
        FieldModel here = FieldModel::of(document, current.path, current.key);
        if (here.missing) {
            // An empty first line of an empty note: its block is made before it is split.
            const EditAnswer made =
                _applyTo(document, {command("insert-block", {{"at", blockAt(current.path)}, {"block", emptyParagraph()}})});
            if (!made.refusals.empty() || !made.document) {
                refused = made.refusals;
                break;
            }
            document = *made.document;
            applied = true;
            here = FieldModel::of(document, current.path, current.key);
        }
        const SplitCommands split = _splitCommands(document, here, offset);
        if (!split.commands.empty()) {
            const EditAnswer splitAnswer = _applyTo(document, split.commands);
            if (!splitAnswer.refusals.empty() || !splitAnswer.document) {
                refused = splitAnswer.refusals;
                break;
            }
            document = *splitAnswer.document;
            applied = true;
        }
        current = FieldModel::of(document, split.path, split.key);
        start = end = offset = 0;
    }
    const std::string finalId = _idOf(current.path, current.key);
    if (!applied) {
        if (!refused.empty()) {
            _refuse(field.id, refused);
        } else if (finalId != field.id) {
            pendingCaret_ = CaretRecord{offset, offset, finalId};
            doRebuild();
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

bool DocumentEditorState::typeAtCaret(EditorField& field, std::u16string_view text) {
    const FieldValue value = field.controller.value();
    if (!value.selection) return false;
    const std::size_t lo = std::min(value.selection->first, value.selection->second);
    const std::size_t hi = std::max(value.selection->first, value.selection->second);
    FieldValue next = value;
    std::u16string typed = value.text;
    typed.replace(lo, hi - lo, text);
    next.text = std::move(typed);
    next.selection = std::pair{lo + text.size(), lo + text.size()};
    next.composing.reset();
    const std::int64_t before = generation_;
    field.controller.set(_formatEditUpdate(field, value, next));
    return generation_ != before;
}

bool DocumentEditorState::_queueTyping(EditorField& field, std::u16string_view text) {
    if (!typedSinceFlush_ || *typedSinceFlush_ != field.id || text.empty()) return false;
    // White space ends a change: a key holding it anywhere but at its end goes in alone.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || text[i] == u'\r' || (i + 1 < text.size() && isWhiteSpace(text[i]))) return false;
    }
    if (!queued_.keys.empty()) {
        const std::u16string& last = queued_.keys.back();
        if (queued_.field == field.id && queued_.serial == field.serial && !isWhiteSpace(last.back())) {
            queued_.keys.emplace_back(text);
            return true;
        }
        flushQueued();
        typedSinceFlush_ = field.id;
    }
    const FieldValue& value = field.controller.value();
    if (syncing_ || editing_ || span_ || cells_ || gap_ || field.model.missing || !value.collapsed() ||
        value.composingNow() || value.text != field.model.text) {
        return false;
    }
    queued_ = QueuedTyping{field.id, field.serial, {std::u16string(text)}};
    return true;
}

void DocumentEditorState::flushQueued() {
    if (queued_.keys.empty()) return;
    const QueuedTyping queued = std::exchange(queued_, QueuedTyping{});
    EditorField* field = fieldById(queued.field);
    if (!field || field->serial != queued.serial) return;
    if (queued.keys.size() > 1) {
        std::u16string all;
        for (const std::u16string& key : queued.keys) all += key;
        if (typeAtCaret(*field, all)) return;
    }
    // Refused as one change: each key as it would have gone in alone.
    for (const std::u16string& key : queued.keys) typeAtCaret(*field, key);
}

void DocumentEditorState::_flushTyping() {
    // While keys come faster than they are shown, the next ones wait too; once a flush finds
    // none waiting, the next key goes in at once.
    if (queued_.keys.empty()) {
        typedSinceFlush_.reset();
        return;
    }
    flushQueued();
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

}  // namespace present
