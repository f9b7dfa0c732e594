#pragma once

// The block tools: the block that holds the caret into or out of a list, a heading, a code
// block or a quotation. They keep no state; each reads the current field and the document and
// hands its commands, with a caret request where it has one, to the editor's `_run`.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto_present/editor/document_editor.hpp"

namespace present {

/// The doc text of a decimal numbering scheme the list tool declares.
inline constexpr std::string_view kOrderedDoc = "an ordered list";

/// Commands with the field that gets the caret after them.
struct ToolCommands {
    std::vector<Value> commands;
    DocumentEditorState::Focus focus;
};

class BlockTools {
public:
    explicit BlockTools(DocumentEditorState& state) : state_(state) {}

    /// "Numbered list" when numbered, else "Bulleted list".
    void _list(bool numbered);
    /// Sets the heading level of the field's block; 0 makes it body text again.
    void _heading(std::int64_t level);
    /// The selected heading button: back to body text.
    void _toBodyText();
    void _code();
    void _quotation();

    /// The code block as a paragraph or the paragraph as a code block; none when the field's
    /// block is neither, is missing, or its path does not end with an index.
    static std::optional<ToolCommands> _codeConversion(const FieldModel& model);
    /// The code conversion as a candidate for the offers question: its commands, or one command
    /// named "none" (which never applies) when there is no conversion.
    static std::vector<Value> _codeCandidate(const FieldModel& model);
    /// The path of the nearest block, the one at the path included, whose kind is one of these.
    static std::optional<Path> _enclosing(const Value& document, const Path& path,
                                          std::initializer_list<std::string_view> kinds);
    /// The list item whose first child is the field's block: its path and its index.
    static std::optional<std::pair<Path, std::int64_t>> _itemOf(const FieldModel& model, const Value& document);
    /// A decimal scheme's name from the numbering map (declared through `commands` when none is).
    static std::string _numberingName(std::vector<Value>& commands, const std::optional<Value>& numbering);

    /// The position node of a block path: key `content`, no run or offset.
    static Value positionOf(const Path& path);

private:
    /// The current field, none when there is none or no block stands at its path.
    EditorField* current() const;
    std::optional<Value> numbering() const;

    DocumentEditorState& state_;
};

}  // namespace present
