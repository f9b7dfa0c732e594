/*
 * Works out what the editor's toolbar shows from plain input values, without touching a widget.
 * toolbarButtons turns the current offers into an ordered list of buttons with their enabled and
 * selected marks, and falls back on tableFlags when the caller brings no table flags of its own.
 * The remaining functions give the measures and the refusal text. Nothing is kept between calls,
 * so the same input gives the same result.
 */
#include "velto_present/editor/editor_toolbar.hpp"

#include <algorithm>

namespace present {
namespace {

// Missing offers count as offering nothing, so callers need no null test of their own.
bool offersCommand(const EditOffers* o, const char* name) { return o && o->commands.count(name) > 0; }

}  // namespace

bool anyTableFlag(const TableFlags& flags) {
    return flags.insertTable || flags.addRow || flags.addColumn || flags.mergeCells || flags.splitCell;
}

TableFlags tableFlags(const ToolbarInput& input) {
    const EditOffers* o = input.offers;
    TableFlags flags;
    flags.insertTable = o && !o->candidates.empty() && o->candidates[0];
    flags.addRow = offersCommand(o, "insert-table-row");
    flags.addColumn = offersCommand(o, "insert-table-column");
    // Two selected cells are enough to allow merging, even without any offers.
    flags.mergeCells = input.selectedCells >= 2 || offersCommand(o, "merge-cells columns");
    flags.splitCell = offersCommand(o, "split-cell");
    return flags;
}

std::vector<ToolButton> toolbarButtons(const ToolbarInput& input) {
    const EditOffers* o = input.offers;
    std::vector<ToolButton> out;
    const auto add = [&](ToolButton button) {
        // Filtering goes by control, so hiding the headings removes every level and hiding the
        // history removes both undo and redo.
        if (!input.hidden.count(button.control)) out.push_back(std::move(button));
    };
    using C = DocumentEditorControl;
    using A = ToolAction;
    // With 3 history steps, position 0 allows only redo, 1 allows both, and 2 only undo, since 2 +
    // 1 is not below 3.
    add({C::history, A::undo, "Undo (Ctrl+Z)", "undo", std::nullopt, input.historyAt > 0, false, 0});
    add({C::history, A::redo, "Redo (Ctrl+Y)", "redo", std::nullopt, input.historyAt + 1 < input.historySteps, false, 0});
    // One button per level from 1 on, offered or not, so that no later button moves when the offers change.
    const auto offered = [o](std::int64_t n) { return o && std::find(o->levels.begin(), o->levels.end(), n) != o->levels.end(); };
    // With 3 heading places and offered levels 2 and 4 there are four buttons, of which H2 and H4
    // are enabled.
    auto places = static_cast<std::int64_t>(input.headingPlaces);
    if (o) {
        for (const std::int64_t n : o->levels) places = std::max(places, n);
    }
    for (std::int64_t n = 1; n <= places; ++n) {
        const std::string label = std::string("Heading ").append(std::to_string(n));
        const std::string face = std::string("H").append(std::to_string(n));
        // The button of the current heading level turns into its own off switch: it shows as
        // selected and leads to body text, which is offered as level 0.
        if (o && input.kind == "section" && o->level == n) {
            add({C::headings, A::bodyText, label, std::nullopt, face, offered(0), true, 1, n});
        } else {
            add({C::headings, A::heading, label, std::nullopt, face, offered(n), false, 1, n});
        }
    }
    const bool lists = offersCommand(o, "toggle-list");
    add({C::bulletedList, A::bulletedList, "Bulleted list", "bulleted-list", std::nullopt, lists,
         input.list == ListKind::bulleted, 1});
    add({C::numberedList, A::numberedList, "Numbered list", "numbered-list", std::nullopt, lists,
         input.list == ListKind::numbered, 1});
    add({C::quotation, A::quotation, "Quotation", "quote", std::nullopt,
         o && (input.inQuotation || o->blocks.count("quotation") > 0), input.inQuotation, 1});
    add({C::code, A::code, "Code", "code-braces", std::nullopt, o && o->candidates.size() >= 2 && o->candidates[1],
         input.key == "lines", 1});
    // Includes the test for offers, so the admits calls below never run on a null pointer.
    const bool range = input.range && o;
    add({C::emphasis, A::emphasis, "Emphasis", "italic", std::nullopt, range && o->admits("slant", symbol("italic")),
         false, 2});
    add({C::strong, A::strong, "Strong", "bold", std::nullopt, range && o->admits("weight", integer(700)), false, 2});
    add({C::inlineCode, A::inlineCode, "Inline code", "code", std::nullopt, range && o->admits("family", symbol("mono")),
         false, 2});
    add({C::link, A::link, "Link", "link", std::nullopt, range && offersCommand(o, "set-link"), false, 2});
    add({C::note, A::note, "Note", "sticky-note", std::nullopt, offersCommand(o, "insert-note"), false, 2});
    add({C::table, A::table, "Table", "table", std::nullopt, anyTableFlag(input.table.value_or(tableFlags(input))),
         input.tableMenuOpen, 3});
    return out;
}

ToolbarMetrics toolbarMetrics(DocumentEditorChrome chrome, std::optional<double> fontSize) {
    // Without a font size 14 is used, which makes the first measure 21 in the full chrome and 16.8
    // in the other.
    const double f = fontSize.value_or(14.0);
    ToolbarMetrics m;
    if (chrome == DocumentEditorChrome::full) {
        m = {1.5 * f, 0.4 * f, 0.6 * f, 0.6 * f, 0, false};
    } else {
        m = {1.2 * f, 0.2 * f, 0.2 * f, 0.3 * f, 0, true};
    }
    // Set last because it depends on the chosen icon size: 20 would give 32.
    m.minButton = 1.6 * m.iconSize;
    return m;
}

std::string refusalText(const std::vector<EditRefusal>& refusals) {
    std::string text = "not applied — ";
    // Shows at most three refusals, one to a line; of five, the last two are left out.
    for (std::size_t i = 0; i < refusals.size() && i < 3; ++i) {
        if (i > 0) text += "\n";
        text += refusals[i].rule + ": " + refusals[i].message;
    }
    return text;
}

}  // namespace present
