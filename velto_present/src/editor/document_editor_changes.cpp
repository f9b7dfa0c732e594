// A field's changed value as edit commands: typed text, splits and joins of blocks, and
// format edits, each turned into the commands the edit program runs.

#include "velto_present/editor/document_editor.hpp"

#include <algorithm>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/block_tools.hpp"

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

}  // namespace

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

}  // namespace present
