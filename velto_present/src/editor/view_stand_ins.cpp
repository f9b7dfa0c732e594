#include "view_stand_ins.hpp"

#include <QKeyEvent>

#include "velto_present/editor/editor_view.hpp"

namespace present::standin {

namespace {

// `numbered` is set for the items of a list: whether the list has a numbering.
void walk(const Value& blocks, const Path& at, int depth, std::optional<bool> numbered,
          const std::function<std::string(std::string_view)>& editable, std::vector<DrawnRunList>& out) {
    const std::vector<Value> items = Node::items(blocks);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Path path = at;
        path.emplace_back(static_cast<std::int64_t>(i));
        const std::string kind = blockKind(items[i]);
        const std::string key = editable(kind);
        if (!key.empty()) out.push_back({path, kind, key, std::nullopt, key != "lines", depth});
        const auto children = Node::member(items[i], "children");
        if (!children) continue;
        Path down = path;
        down.emplace_back("children");
        const std::size_t before = out.size();
        const std::optional<bool> list =
            kind == "list" ? std::optional(Node::member(items[i], "numbering").has_value()) : std::nullopt;
        walk(*children, down, depth + 1, list, editable, out);
        // A list item's first run list carries the item's marker.
        if (kind == "list-item" && numbered && out.size() > before && !out[before].prefix) {
            out[before].prefix = *numbered ? std::to_string(i + 1) + "." : "\u2022";
        }
    }
}

}  // namespace

std::vector<DrawnRunList> runListsOf(const Value& document, const std::function<std::string(std::string_view)>& editable) {
    std::vector<DrawnRunList> out;
    if (const auto content = Node::member(document, "content")) walk(*content, {"content"}, 0, std::nullopt, editable, out);
    if (const auto notes = Node::member(document, "notes")) {
        for (const auto& [name, note] : Node::entries(*notes)) {
            if (const auto children = Node::member(note, "children")) walk(*children, {"notes", name, "children"}, 1, std::nullopt, editable, out);
        }
    }
    return out;
}

void pressTool(DocumentEditorState&, const ToolButton&) {}

std::optional<std::pair<std::optional<std::string>, std::string>> notice(const DocumentEditorState&) { return std::nullopt; }

void copy(DocumentEditorView&) {}
void cut(DocumentEditorView&) {}
void paste(DocumentEditorView&) {}
void pressedBelow(DocumentEditorView& view, double x, double y, bool touch) { view.pressedBelow(QPointF(x, y), touch); }

}  // namespace present::standin
