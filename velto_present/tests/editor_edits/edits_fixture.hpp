#pragma once

// What the editor edit tests share: notes written as Velto text, an editor over the real edit
// program that records every batch of commands it sends, and a compact text of nodes with the
// annotations left out, so that trees compare with Velto text written in the test.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "support/builtin_edit.hpp"
#include "programs/runtime/node.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present::testing {

inline Value doc(const std::string& blocks) { return note("content [ " + blocks + " ]"); }

/// A node as compact text, every annotation layer left out at every level.
inline std::string shown(const Value& node) {
    const Value bare = Node::bare(node);
    const std::string_view kind = Node::kind(bare);
    if (kind == "text") {
        std::string out(1, '"');
        out.append(*Node::text(bare));
        out.push_back('"');
        return out;
    }
    if (kind == "int") return std::string(bare.items().at(1).asText());
    if (kind == "null") return "null";
    if (kind == "bool") return bare.items().at(1).asBool() ? "true" : "false";
    if (const auto name = Node::symbol(bare)) {
        std::string out(1, ':');
        out.append(*name);
        return out;
    }
    if (kind == "seq") {
        std::string out = "[";
        for (const Value& item : Node::items(bare)) {
            out.append(out.size() > 1 ? ", " : " ");
            out.append(shown(item));
        }
        out.append(" ]");
        return out;
    }
    if (kind == "map") {
        std::string out = "{";
        for (const auto& [key, value] : Node::entries(bare)) {
            out.append(out.size() > 1 ? ", " : " ");
            out.append(key);
            out.push_back(' ');
            out.append(shown(value));
        }
        out.append(" }");
        return out;
    }
    if (const auto target = Node::reference(bare)) {
        std::string out = "-> ";
        out.append(*target);
        return out;
    }
    std::string other(1, '<');
    other.append(kind);
    other.push_back('>');
    return other;
}

/// A Velto text value as the same compact text.
inline std::string velto(const std::string& text) { return shown(edit_testing::valueOf(text)); }

inline std::string shownAll(const std::vector<Value>& nodes) { return shown(Node::seq(nodes)); }

/// The document's `content` blocks, or the node at a path, as compact text.
inline std::string blocksOf(const Value& document, const Path& path = {std::string("content")}) {
    const auto node = valueAt(document, path);
    return node ? shown(*node) : "none";
}

struct EditorHarness {
    int ids = 0;
    std::vector<std::vector<Value>> sent;
    std::vector<Value> reported;
    std::vector<std::function<void()>> frames;

    /// Queues the editor's after-frame work for `frame`.
    void attach(DocumentEditorState& state) {
        state.postFrame = [this](std::function<void()> work) { frames.push_back(std::move(work)); };
    }

    DocumentEditor config(const Value& document) {
        return {document,
                [this](const Value& d) { reported.push_back(d); },
                proseLect(),
                [this] { return "fresh" + std::to_string(ids++); },
                [] { return std::int64_t{0}; },
                [this](const Value& d, const std::vector<Value>& commands, const EditContext& context) {
                    EditAnswer answer = applyCommands(d, commands, context);
                    // A batch retried with more fresh ids is recorded once.
                    const bool retried = !answer.refusals.empty() && answer.refusals[0].rule == "fresh-exhausted";
                    if (!commands.empty() && !retried) sent.push_back(commands);
                    return answer;
                }};
    }

    /// The commands of every batch sent, as one compact text per batch.
    std::vector<std::string> batches() const {
        std::vector<std::string> out;
        for (const auto& batch : sent) out.push_back(shownAll(batch));
        return out;
    }
};

/// The view's part after a frame: queued work runs, then the pending caret goes into its field.
inline void frame(DocumentEditorState& state, EditorHarness& harness) {
    auto work = std::move(harness.frames);
    harness.frames.clear();
    for (auto& w : work) w();
    if (const auto caret = state.takePendingCaret()) {
        if (EditorField* field = state.fieldById(caret->field)) {
            state.focus(*field);
            field->controller.set({field->controller.value().text, std::pair{caret->base, caret->extent}, std::nullopt});
        }
    }
}

inline void selectIn(EditorField& field, std::size_t base, std::size_t extent) {
    field.controller.set({field.controller.value().text, std::pair{base, extent}, std::nullopt});
}

/// The refusal rules shown, or "" when none.
inline std::string refusalOf(const DocumentEditorState& state) {
    if (!state.refusal()) return "";
    std::string out;
    for (const EditRefusal& r : state.refusal()->second) out += (out.empty() ? "" : "; ") + r.rule + ": " + r.message;
    return out;
}

/// Laid-out fields for the caret moves: each field a box at a given global place, its text set
/// in lines of 20 pixels with 10 pixels a code unit.
class GeometryDouble : public EditorGeometry {
public:
    static constexpr double kLine = 20;
    static constexpr double kUnit = 10;

    explicit GeometryDouble(DocumentEditorState& state) : state_(state) { state.geometry = this; }
    ~GeometryDouble() override { state_.geometry = nullptr; }

    /// Lays the field out at (left, top); its height follows its lines unless given.
    void place(const EditorField& field, double left, double top, double width = 200, double height = 0) {
        const double lines = static_cast<double>(linesOf(field.id).size());
        boxes_[field.id] = {left, top, left + width, top + (height > 0 ? height : lines * kLine)};
    }

    std::optional<EditorRect> boxOf(const std::string& field) const override {
        const auto at = boxes_.find(field);
        if (at == boxes_.end()) return std::nullopt;
        return at->second;
    }

    EditorRect caretAt(const std::string& field, std::size_t offset) const override {
        std::size_t line = 0;
        std::size_t start = 0;
        const std::u16string text = textOf(field);
        for (std::size_t i = 0; i < std::min(offset, text.size()); ++i) {
            if (text[i] == u'\n') {
                ++line;
                start = i + 1;
            }
        }
        const double x = static_cast<double>(offset - start) * kUnit;
        const double y = static_cast<double>(line) * kLine;
        return {x, y, x + 1, y + kLine};
    }

    double lineHeight(const std::string&) const override { return kLine; }

    std::size_t positionAt(const std::string& field, EditorPoint global) const override {
        const EditorRect box = boxes_.at(field);
        const auto lines = linesOf(field);
        const double row = std::clamp(std::floor((global.y - box.top) / kLine), 0.0, static_cast<double>(lines.size() - 1));
        std::size_t offset = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(row); ++i) offset += lines[i].size() + 1;
        const std::size_t line = lines[static_cast<std::size_t>(row)].size();
        const double column = std::clamp(std::round((global.x - box.left) / kUnit), 0.0, static_cast<double>(line));
        return offset + static_cast<std::size_t>(column);
    }

private:
    std::u16string textOf(const std::string& field) const {
        const EditorField* f = state_.fieldById(field);
        return f ? f->model.text.str() : std::u16string();
    }
    std::vector<std::u16string> linesOf(const std::string& field) const {
        std::vector<std::u16string> lines{u""};
        for (const char16_t c : textOf(field)) {
            if (c == u'\n') {
                lines.emplace_back();
            } else {
                lines.back().push_back(c);
            }
        }
        return lines;
    }

    DocumentEditorState& state_;
    std::map<std::string, EditorRect> boxes_;
};

}  // namespace present::testing
