/*
 * Turns the block tools (list, heading, body text, code, quotation) into batches of document
 * commands for the active field. Each tool takes its field from current(), works out paths on the
 * document as it stands before the batch, and hands the commands to state_._run, usually with a
 * Focus that says where the caret goes afterwards. The commands of a batch build on one another,
 * so later paths already count the blocks that earlier commands inserted, moved or removed. Their
 * order must therefore be kept.
 */
#include "velto_present/editor/block_tools.hpp"

#include <algorithm>

#include "programs/runtime/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;

bool endsWithIndex(const Path& path) { return !path.empty() && std::holds_alternative<std::int64_t>(path.back()); }

// Needs a path that ends in an index: std::get throws on a key, and back() is undefined on an
// empty path. endsWithIndex is the test for both.
std::int64_t lastIndex(const Path& path) { return std::get<std::int64_t>(path.back()); }

Path withLastIndex(Path path, std::int64_t index) {
    path.back() = index;
    return path;
}

Path joined(Path path, std::initializer_list<PathStep> steps) {
    path.insert(path.end(), steps);
    return path;
}

// A missing block and a block without children both count 0, so callers need no check of their
// own.
std::size_t childCount(const Value& document, const Path& path) {
    const auto block = valueAt(document, path);
    if (!block) return 0;
    const auto children = Node::member(*block, "children");
    return children ? Node::items(*children).size() : 0;
}

// The second value of the selection is its moving end, the one the caret stands at; a field
// without a selection counts as offset 0.
std::size_t extentOf(const EditorField& field) {
    const auto& selection = field.controller.value().selection;
    return selection ? selection->second : 0;
}

// Empty lines are kept, and there is at least one line: "a\n\nb" gives "a", "" and "b", and an
// empty text gives one empty line.
std::vector<std::u16string> linesOf(std::u16string_view text) {
    std::vector<std::u16string> lines;
    for (std::size_t from = 0;;) {
        const std::size_t cut = text.find(u'\n', from);
        lines.emplace_back(text.substr(from, cut == std::u16string_view::npos ? std::u16string_view::npos : cut - from));
        if (cut == std::u16string_view::npos) return lines;
        from = cut + 1;
    }
}

// A text run of "" or no runs at all.
bool emptyRuns(const std::optional<Value>& runs) {
    if (!runs) return true;
    for (const Value& run : Node::items(*runs)) {
        // A run that is not text counts as content, so _toBodyText does not remove a paragraph
        // that holds one.
        if (!isTextRun(run) || !runText(run).empty()) return false;
    }
    return true;
}

}  // namespace

EditorField* BlockTools::current() const {
    EditorField* field = state_.active();
    // The one empty field of an empty document stands where no block is: nothing to convert.
    return field && !field->model.missing ? field : nullptr;
}

Value BlockTools::positionOf(const Path& path) { return DocumentPosition{path, "content", std::nullopt, std::nullopt}.node(); }

std::optional<Value> BlockTools::numbering() const { return Node::member(state_.document(), "numbering"); }

// Goes from the full path towards the root, so the innermost block of the given kinds wins, and
// the block at the path itself counts. Prefixes that end in a key name no block and are passed
// over.
std::optional<Path> BlockTools::_enclosing(const Value& document, const Path& path,
                                           std::initializer_list<std::string_view> kinds) {
    for (std::size_t n = path.size(); n > 0; --n) {
        if (!std::holds_alternative<std::int64_t>(path[n - 1])) continue;
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        const std::string kind = blockKind(valueAt(document, prefix));
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return prefix;
    }
    return std::nullopt;
}

std::optional<std::pair<Path, std::int64_t>> BlockTools::_itemOf(const FieldModel& model, const Value& document) {
    const Path& path = model.path;
    const std::size_t n = path.size();
    // Only the first child of an item stands for the item; a second paragraph in it gives none.
    // Four steps are the least that hold a list's children key, the item's index, the item's
    // children key and 0.
    if (n < 4 || path[n - 1] != PathStep{std::int64_t{0}} || path[n - 2] != PathStep{std::string("children")}) {
        return std::nullopt;
    }
    const Path item(path.begin(), path.end() - 2);
    if (blockKind(valueAt(document, item)) != "list-item") return std::nullopt;
    if (!endsWithIndex(item) || item[item.size() - 2] != PathStep{std::string("children")}) return std::nullopt;
    return std::pair{item, lastIndex(item)};
}

// Returns the first decimal scheme the document has. If there is none, it appends a
// declare-numbering command, so it must be called before the command that uses the name is pushed.
// With "ordered" taken by another style, the new name is "ordered-1".
std::string BlockTools::_numberingName(std::vector<Value>& commands, const std::optional<Value>& numbering) {
    const auto schemes = numbering ? Node::entries(*numbering) : std::vector<std::pair<std::string, Value>>{};
    for (const auto& [name, scheme] : schemes) {
        const auto style = Node::member(scheme, "style");
        if (style && Node::symbol(*style) == "decimal") return name;
    }
    const auto taken = [&](const std::string& name) {
        return std::any_of(schemes.begin(), schemes.end(), [&](const auto& entry) { return entry.first == name; });
    };
    std::string name = "ordered";
    for (std::int64_t i = 1; taken(name); ++i) name = "ordered-" + std::to_string(i);
    commands.push_back(command(
        "declare-numbering",
        {{"name", pn::text(name)},
         {"scheme", Node::map({{"doc", pn::text(std::string(kOrderedDoc))}, {"style", symbol("decimal")}})}}));
    return name;
}

void BlockTools::_list(bool numbered) {
    EditorField* field = current();
    if (!field) return;
    const FieldModel& model = field->model;
    const Value& document = state_.document();
    const std::size_t x = extentOf(*field);
    const Value p = model.blockPositionAt(x).node();
    const std::optional<Path> list = _enclosing(document, model.path, {"list"});
    const bool isNumbered = list && Node::member(*valueAt(document, *list), "numbering").has_value();
    std::vector<Value> commands;
    // A list of the other sort is kept and only its scheme is changed, with null for no numbering;
    // toggle-list is not sent.
    if (list && isNumbered != numbered) {
        if (numbered) {
            const std::string name = _numberingName(commands, numbering());
            commands.push_back(command("set-numbering", {{"at", positionOf(*list)}, {"scheme", pn::text(name)}}));
        } else {
            commands.push_back(command("set-numbering", {{"at", positionOf(*list)}, {"scheme", pn::null()}}));
        }
        state_._run(commands);
        return;
    }
    commands.push_back(command("toggle-list", {{"at", p}}));
    if (!list) {
        if (numbered) {
            const std::string name = _numberingName(commands, numbering());
            // After toggle-list the new list stands at the paragraph's old path, so this must
            // follow it. A paragraph at content[2] is then content[2].children[0].children[0],
            // which is where the focus goes.
            commands.push_back(command("set-numbering", {{"at", positionOf(model.path)}, {"scheme", pn::text(name)}}));
        }
        state_._run(commands, DocumentEditorState::Focus{joined(model.path, {"children", 0, "children", 0}), model.key, x});
        return;
    }
    std::optional<DocumentEditorState::Focus> focus;
    if (_itemOf(model, document)) {
        // The count is that of the list before the toggle. For a list at content[2], the focus
        // goes to content[3] if it has several items and to content[2] if it has one.
        const Path after = childCount(document, *list) > 1 ? withLastIndex(*list, lastIndex(*list) + 1) : *list;
        focus = DocumentEditorState::Focus{after, model.key, x};
    }
    state_._run(commands, focus);
}

void BlockTools::_heading(std::int64_t level) {
    EditorField* field = current();
    if (!field) return;
    const Path path = field->model.path;
    // At level 0 the block's text is found under "content", at other levels under "name", so the
    // focus key depends on the level.
    state_._run({command("set-heading-level", {{"at", positionOf(path)}, {"level", integer(level)}})},
                DocumentEditorState::Focus{path, level != 0 ? "name" : "content", 0});
}

// Undoes whatever the active block is: code lines go through _code, a block in a quotation through
// _quotation, and a section loses its heading level. Code is tested first, so code inside a
// quotation becomes a paragraph and the quotation stays.
void BlockTools::_toBodyText() {
    EditorField* field = current();
    if (!field) return;
    const FieldModel& model = field->model;
    const Value& document = state_.document();
    if (model.kind != "section") {
        if (model.key == "lines") {
            _code();
        } else if (_enclosing(document, model.path, {"quotation"})) {
            _quotation();
        }
        return;
    }
    const auto section = valueAt(document, model.path);
    const auto children = section ? Node::member(*section, "children") : std::nullopt;
    const auto items = children ? Node::items(*children) : std::vector<Value>{};
    // Without this case, a heading whose only child is an empty paragraph would leave that
    // paragraph behind as a stray empty block.
    const bool emptyChild =
        items.size() == 1 && blockKind(items[0]) == "paragraph" && emptyRuns(Node::member(items[0], "content"));
    if (emptyChild && endsWithIndex(model.path)) {
        const Path path = model.path;
        // At level 0 the section's child becomes the block after it: for a section at content[3],
        // the text is at content[3] and the empty child at content[4], which the second command
        // removes.
        state_._run({command("set-heading-level", {{"at", positionOf(path)}, {"level", integer(0)}}),
                     command("remove-block", {{"at", positionOf(withLastIndex(path, lastIndex(path) + 1))}})},
                    DocumentEditorState::Focus{path, "content", 0});
        return;
    }
    _heading(0);
}

// Only builds the commands and runs nothing, so _codeCandidate can ask what _code would do. None
// for a missing field and for any block that is neither code lines nor a paragraph.
std::optional<ToolCommands> BlockTools::_codeConversion(const FieldModel& model) {
    if (!endsWithIndex(model.path) || model.missing) return std::nullopt;
    Value block;
    std::string key;
    if (model.key == "lines") {
        std::vector<Value> runs;
        for (const std::u16string& line : linesOf(model.text)) {
            // The break goes in front of each line but the first, so two lines make three runs:
            // text, break, text.
            if (!runs.empty()) runs.push_back(Node::map({{"kind", symbol("break")}}));
            runs.push_back(textNodeOf(line));
        }
        block = Node::map({{"block", symbol("paragraph")}, {"content", Node::seq(std::move(runs))}});
        key = "content";
    } else if (model.kind == "paragraph") {
        std::u16string text;
        for (const char16_t c : model.text) {
            // The object replacement character stands for something that is not text and is
            // dropped, and a tab becomes one space. "a\tb\nc" gives the lines "a b" and "c".
            if (c == u'\uFFFC') continue;
            text.push_back(c == u'\t' ? u' ' : c);
        }
        std::vector<Value> lines;
        for (const std::u16string& line : linesOf(text)) lines.push_back(textNodeOf(line));
        block = Node::map({{"block", symbol("code")}, {"lines", Node::seq(std::move(lines))}});
        key = "lines";
    } else {
        return std::nullopt;
    }
    const Path& path = model.path;
    // The new block goes in at the old one's index and pushes it one further, where it is removed:
    // for content[4], insert at content[4], then remove content[5].
    return ToolCommands{{command("insert-block", {{"at", positionOf(path)}, {"block", block}}),
                         command("remove-block", {{"at", positionOf(withLastIndex(path, lastIndex(path) + 1))}})},
                        {path, key, 0}};
}

std::vector<Value> BlockTools::_codeCandidate(const FieldModel& model) {
    if (auto conversion = _codeConversion(model)) return std::move(conversion->commands);
    // A field that cannot be converted still yields one command, "none", so the result is never
    // empty.
    return {command("none", {})};
}

void BlockTools::_code() {
    EditorField* field = current();
    if (!field) return;
    if (const auto conversion = _codeConversion(field->model)) state_._run(conversion->commands, conversion->focus);
}

void BlockTools::_quotation() {
    EditorField* field = current();
    if (!field) return;
    const FieldModel& model = field->model;
    const Value& document = state_.document();
    const std::optional<Path> quotation = _enclosing(document, model.path, {"quotation"});
    if (!quotation) {
        state_._run({command("set-block", {{"at", positionOf(model.path)}, {"block", symbol("quotation")}})},
                    DocumentEditorState::Focus{joined(model.path, {"children", 0}), model.key, 0});
        return;
    }
    const std::int64_t q = lastIndex(*quotation);
    const Path holder(quotation->begin(), quotation->end() - 1);
    // Counted before the moves, because each move takes a child out of the quotation.
    const auto m = static_cast<std::int64_t>(childCount(document, *quotation));
    std::int64_t k = 0;
    const std::size_t below = quotation->size();
    // Finds which direct child of the quotation holds the caret, however deep the field lies below
    // it; k stays 0 if the path does not go through the children.
    if (model.path.size() > below + 1 && model.path[below] == PathStep{std::string("children")}) {
        if (const auto* index = std::get_if<std::int64_t>(&model.path[below + 1])) k = *index;
    }
    std::vector<Value> commands;
    for (std::int64_t j = 0; j < m; ++j) {
        // The first child is taken each time, since the rest move up after it. With the quotation
        // at index 2 and children A and B, A goes to 3 and B to 4.
        commands.push_back(command("move-block", {{"from", positionOf(joined(*quotation, {"children", 0}))},
                                                  {"to", positionOf(joined(holder, {q + j + 1}))}}));
    }
    commands.push_back(command("remove-block", {{"at", positionOf(*quotation)}}));
    // Removing the quotation moves its former children back by one, so child k ends at q + k: in
    // the example, B is at 3.
    state_._run(commands, DocumentEditorState::Focus{joined(holder, {q + k}), "content", 0});
}

}  // namespace present
