#pragma once

// The editor toolbar's buttons as values: which show, in which groups, and when each is enabled
// or selected, from the current field and the offers; and the toolbar's sizes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/table_tools.hpp"

namespace present {

enum class DocumentEditorChrome { compact, full, none };

enum class DocumentEditorControl {
    bulletedList, code, emphasis, headings, history, inlineCode, link, note, numberedList, quotation, strong, table
};

/// What a button's press does; `level` for the heading buttons.
enum class ToolAction {
    undo, redo, heading, bodyText, bulletedList, numberedList, quotation, code, emphasis, strong, inlineCode, link, note,
    table
};

struct ToolButton {
    DocumentEditorControl control;
    ToolAction action;
    /// The tooltip and the accessible name.
    std::string label;
    /// The icon's name, or none for a text face.
    std::optional<std::string> icon;
    std::optional<std::string> text;
    bool enabled = false;
    bool selected = false;
    /// Groups are separated by a gap.
    int group = 0;
    std::int64_t level = 0;
};

/// Whether any of the table menu's items applies.
bool anyTableFlag(const TableFlags& flags);

/// The list block that holds the current field.
enum class ListKind { none, bulleted, numbered };

/// What the toolbar reads.
/// The heading levels whose buttons stand on the toolbar whatever the offers.
inline constexpr std::size_t kToolbarHeadingPlaces = 3;

struct ToolbarInput {
    /// The offers; none when there is no current field or no answer yet.
    const EditOffers* offers = nullptr;
    /// The current field's block kind and run-list key.
    std::string kind;
    std::string key;
    /// The current field's selection is valid and not collapsed.
    bool range = false;
    ListKind list = ListKind::none;
    bool inQuotation = false;
    std::size_t historyAt = 0;
    std::size_t historySteps = 1;
    std::int64_t selectedCells = 0;
    bool tableMenuOpen = false;
    /// The table menu's flags as the editor state gives them; from the offers and cells above when none.
    std::optional<TableFlags> table;
    std::set<DocumentEditorControl> hidden;
    /// Heading buttons stand for the levels from 1 to this (or to a deeper level offered), offered or not.
    std::size_t headingPlaces = kToolbarHeadingPlaces;
};

TableFlags tableFlags(const ToolbarInput& input);
std::vector<ToolButton> toolbarButtons(const ToolbarInput& input);

struct ToolbarMetrics {
    double iconSize = 0;
    double padding = 0;
    double groupGap = 0;
    double spaceBelow = 0;
    /// The smallest button's side.
    double minButton = 0;
    bool dense = false;
};

/// For a body font size (14 when none).
ToolbarMetrics toolbarMetrics(DocumentEditorChrome chrome, std::optional<double> fontSize);

/// "not applied — " and the first three refusals as "rule: message", one a line.
std::string refusalText(const std::vector<EditRefusal>& refusals);

}  // namespace present
