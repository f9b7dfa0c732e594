// The table tools behind the "Table" button: insert a table, add a row or a column, merge
// cells (a selected rectangle, or the caret's cell with its right-hand neighbour) and split.

#include <algorithm>
#include <cstdlib>

#include "edit_paths.hpp"
#include "velto_present/editor/block_tools.hpp"
#include "velto_present/editor/document_editor.hpp"

namespace present {
namespace {

using detail::blockPosition;
using detail::childrenOf;
using detail::plus;

// Rows are the table's children and cells are the row's, so row 1, column 2 is children, 1,
// children, 2 below the table.
Path cellAt(const Path& table, std::int64_t row, std::int64_t column) {
    return plus(table, {std::string("children"), row, std::string("children"), column});
}

// The cell starts with one empty paragraph, which is where `_tableInsertion` puts the caret.
Value newCell() {
    return Node::map({{"block", symbol("table-cell")}, {"children", Node::seq({detail::emptyParagraphBlock()})}});
}

Value newRow() { return Node::map({{"block", symbol("table-row")}, {"children", Node::seq({newCell(), newCell()})}}); }

/// Moves the blocks of `from` other than empty paragraphs to the end of `into`, which holds `d` blocks.
void moveContent(const Value& document, const Path& from, const Path& into, std::int64_t& d, std::vector<Value>& commands) {
    // The source paths count on the commands being applied in order, each move taking a block out
    // of `from` and shifting the later ones up. With blocks A, empty, B the moves read places 0
    // and then 2 - 1 = 1.
    std::int64_t moved = 0;
    const std::vector<Value> blocks = childrenOf(valueAt(document, from));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        // A skipped paragraph stays in its cell and still takes up a place, so `moved` must not
        // count it.
        if (detail::isEmptyParagraph(blocks[k])) continue;
        const Path source = plus(from, {std::string("children"), static_cast<std::int64_t>(k) - moved});
        commands.push_back(command(
            "move-block", {{"from", blockPosition(source)}, {"to", blockPosition(plus(into, {std::string("children"), d}))}}));
        ++moved;
        // `d` is the caller's count: left advanced, it lets the next cell's blocks land after
        // these.
        ++d;
    }
}

}  // namespace

TableMenu DocumentEditorState::_tableMenu(const TableFlags& flags) const {
    TableMenu menu;
    // The button is enabled as soon as one of the five actions is possible; the others are listed
    // without an action.
    menu.enabled = flags.addColumn || flags.insertTable || flags.mergeCells || flags.addRow || flags.splitCell;
    menu.selected = tableMenuOpen_;
    const auto item = [](const char* label, const char* icon, const char* action, bool enabled) {
        return TableMenuItem{label, icon, enabled ? std::optional<std::string>(action) : std::nullopt};
    };
    menu.items = {
        item("Insert table", "table", "insert", flags.insertTable),
        item("Add row", "rows", "row", flags.addRow),
        item("Add column", "column", "column", flags.addColumn),
        item("Merge cells", "merge arrows", "merge", flags.mergeCells),
        item("Split cell", "split arrows", "split", flags.splitCell),
    };
    return menu;
}

void DocumentEditorState::_pressTableButton() {
    tableMenuOpen_ = !tableMenuOpen_;
    doRebuild();
}

TableFlags DocumentEditorState::_tableFlags(const EditOffers& offers, bool insertionApplies) const {
    const auto holds = [&](const char* name) { return offers.commands.count(name) > 0; };
    // The values are set by position, so their order must follow the fields of `TableFlags`.
    // Merging is offered for two or more selected cells, or for the caret's cell when the offers
    // name a merge of columns.
    return {holds("insert-table-column"), insertionApplies,
            _cellCount() >= 2 || holds("merge-cells columns"), holds("insert-table-row"), holds("split-cell")};
}

std::size_t DocumentEditorState::_cellCount() const {
    if (!cells_) return 0;
    // The focus may lie before the anchor, hence the absolute difference, and both ends count.
    // Rows 3 to 1 with columns 0 to 1 give 3 * 2 = 6; one cell gives 1, so callers ask for at
    // least 2.
    const auto rows = static_cast<std::size_t>(std::llabs(cells_->anchorRow - cells_->focusRow)) + 1;
    const auto columns = static_cast<std::size_t>(std::llabs(cells_->anchorColumn - cells_->focusColumn)) + 1;
    return rows * columns;
}

std::optional<std::pair<std::vector<Value>, DocumentEditorState::Focus>> DocumentEditorState::_tableInsertion(
    const FieldModel& model) {
    const auto index = detail::lastIndex(model.path);
    if (!index) return std::nullopt;
    // The table goes in right after the field's block, under the same parent.
    const Path next = detail::withIndex(model.path, *index + 1);
    const Value table = Node::map({{"block", symbol("table")},
                                   {"name", Node::seq({Node::textOf("")})},
                                   {"children", Node::seq({newRow(), newRow()})}});
    // First row, first cell, first paragraph: this path relies on the shape that `newRow` and
    // `newCell` build and must change with them.
    const Path caret = plus(next, {std::string("children"), std::int64_t{0}, std::string("children"), std::int64_t{0},
                                   std::string("children"), std::int64_t{0}});
    return std::pair{std::vector<Value>{command("insert-block", {{"at", blockPosition(next)}, {"block", table}})},
                     Focus{caret, "content", 0}};
}

void DocumentEditorState::_mergeCells() {
    if (!cells_) return;
    const Path& table = cells_->table;
    // The rectangle may have been selected in any direction; from here on `r0`, `c0` is its
    // top-left corner.
    const std::int64_t r0 = std::min(cells_->anchorRow, cells_->focusRow);
    const std::int64_t r1 = std::max(cells_->anchorRow, cells_->focusRow);
    const std::int64_t c0 = std::min(cells_->anchorColumn, cells_->focusColumn);
    const std::int64_t c1 = std::max(cells_->anchorColumn, cells_->focusColumn);
    const Path a = cellAt(table, r0, c0);
    // Counted once from the document before any move, then advanced by `moveContent`. With 1 block
    // here and cells holding 2 and 1 filled blocks, those land at 1, 2 and 3, row by row.
    auto d = static_cast<std::int64_t>(childrenOf(valueAt(document_, a)).size());
    std::vector<Value> commands;
    for (std::int64_t r = r0; r <= r1; ++r) {
        for (std::int64_t c = c0; c <= c1; ++c) {
            if (r == r0 && c == c0) continue;
            moveContent(document_, cellAt(table, r, c), a, d, commands);
        }
    }
    // The merge comes last because the moves address the cells at their places before it. The
    // spans include both ends: columns 1 to 2 give 2.
    commands.push_back(command("merge-cells", {{"at", blockPosition(a)}, {"columns", integer(c1 - c0 + 1)}, {"rows", integer(r1 - r0 + 1)}}));
    _run(commands, Focus{plus(a, {std::string("children"), std::int64_t{0}}), "content", 0});
}

void DocumentEditorState::_table(const std::string& action) {
    // The menu closes whichever action was chosen, even when there is no active field and nothing
    // runs.
    tableMenuOpen_ = false;
    EditorField* field = active_;
    if (!field) return;
    if (action == "insert") {
        if (const auto insertion = _tableInsertion(field->model)) _run(insertion->first, insertion->second);
        return;
    }
    const Path& path = field->model.path;
    const auto table = BlockTools::_enclosing(document_, path, {"table"});
    const auto cell = BlockTools::_enclosing(document_, path, {"table-cell", "table-header"});
    if (action == "row" && table) {
        _run({command("insert-table-row", {{"at", blockPosition(*table)}})});
    } else if (action == "column" && table) {
        _run({command("insert-table-column", {{"at", blockPosition(*table)}})});
    } else if (action == "merge") {
        // A selected rectangle goes before the caret's cell; the neighbour is merged only when
        // fewer than two cells are selected.
        if (_cellCount() >= 2) {
            _mergeCells();
        } else if (cell) {
            // The right-hand cell's content joins this cell first: the merge keeps only the
            // top-left cell's blocks.
            std::vector<Value> commands;
            // The last index of a cell's path is its column, so the neighbour is the same path
            // with that index one higher.
            if (const auto column = detail::lastIndex(*cell)) {
                auto d = static_cast<std::int64_t>(childrenOf(valueAt(document_, *cell)).size());
                moveContent(document_, detail::withIndex(*cell, *column + 1), *cell, d, commands);
            }
            commands.push_back(command("merge-cells", {{"at", blockPosition(*cell)}, {"columns", integer(2)}}));
            _run(commands);
        }
    } else if (action == "split" && cell) {
        _run({command("split-cell", {{"at", blockPosition(*cell)}})});
    }
}

}  // namespace present
