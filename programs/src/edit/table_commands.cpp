// insert-table-row, insert-table-column, merge-cells, split-cell and insert-list-item.

#include <algorithm>

#include "edit/edit_internal.hpp"

namespace programs::edit {

namespace {

// Spans are read clamped to this size so that sums of them cannot overflow.
constexpr std::int64_t kSpanClamp = std::int64_t{1} << 31;

bool isCellKind(std::string_view kind) { return kind == "table-cell" || kind == "table-header"; }

// Builds a cell with one empty paragraph, which the row command relies on when it puts the caret
// there. Callers pass the result through f_de_made or f_de_fresh_tree before inserting it.
Value emptyCell(bool header) {
    if (header) {
        return f_de_mp({{"block", symbolNode("table-header")},
                        {"scope", symbolNode("column")},
                        {"children", node::seq({f_de_paragraph()})}});
    }
    return f_de_mp({{"block", symbolNode("table-cell")}, {"children", node::seq({f_de_paragraph()})}});
}

// A missing span, a missing axis and a span of 0 all count as 1. Negative values are kept, within
// the clamp, so callers have to allow for them.
std::int64_t spanOf(const Value& cell, std::string_view axis) {
    const Value span = f_pg_unwrap(f_de_get(cell, "span"));
    if (!isNodeKind(span, "map")) return 1;
    const std::optional<std::int64_t> v = f_de_int_arg(span, axis);
    if (!v || *v == 0) return 1;
    return std::clamp(*v, -kSpanClamp, kSpanClamp);
}

// The width of a table is that of its widest row, with each cell counted by its column span. Rows
// of 1+1+1 and 2+2 give 4. Children that are not rows and items that are not cells are left out,
// and a table without rows counts as one column.
std::int64_t columnCount(const Value& table) {
    std::int64_t most = 0;
    bool any = false;
    for (const Value& row : f_de_items(f_de_get(table, "children"))) {
        if (f_de_kind(row) != "table-row") continue;
        std::int64_t sum = 0;
        for (const Value& cell : f_de_items(f_de_get(row, "children"))) {
            // Clamping after each addition keeps both operands within 2^31 in size, so the 64-bit
            // sum cannot overflow however many cells a row has.
            if (isCellKind(f_de_kind(cell))) sum = std::clamp(sum + spanOf(cell, "columns"), -kSpanClamp, kSpanClamp);
        }
        most = any ? std::max(most, sum) : sum;
        any = true;
    }
    return most == 0 ? 1 : most;
}

Result tooMany() {
    return f_de_refusal("span-limit", "that table's spans ask for more new cells than one edit makes");
}

// Gives the place a new item takes, for building the caret's path. It needs the document from
// before the insertion: with 3 rows an index of 9 becomes 3, the place after the last one.
std::int64_t insertedIndex(const Value& document, const Path& holder, std::int64_t index) {
    const auto count = static_cast<std::int64_t>(f_de_items(f_de_at(document, holder)).size());
    return std::clamp<std::int64_t>(index, 0, count);
}

// Cell location: the row sequence's path, the row index and the cell index.
struct CellLocation {
    Path rows;
    std::int64_t row;
    std::int64_t cell;
};

std::optional<CellLocation> cellLocation(const Value& document, const Path& path) {
    // A cell's path ends in row index, "children", cell index, with the row sequence before them,
    // hence at least four steps. For content/0/children/2/children/1, rows is content/0/children,
    // row is 2 and cell is 1.
    if (path.size() < 4 || !isCellKind(f_de_kind(f_de_at(document, path)))) return std::nullopt;
    const Value& rowStep = path[path.size() - 3];
    const Value& cellStep = path.back();
    if (!rowStep.isInt() || !cellStep.isInt()) return std::nullopt;
    return CellLocation{f_de_prefix(path, path.size() - 3), indexOf(rowStep), indexOf(cellStep)};
}

Path rowCells(const Path& rows, std::int64_t row) { return withKey(withIndex(rows, row), "children"); }

// The row's cells without those at the given indices (the ones that exist).
Value withoutCells(const Value& document, const Path& cells, std::int64_t low, std::int64_t high) {
    const Value holder = f_de_at(document, cells);
    if (!isSeqNode(holder)) return document;
    List items = f_de_items(holder);
    const auto n = static_cast<std::int64_t>(items.size());
    // Low and high are both included and are clipped to the cells that exist. With 4 cells, 2 to 5
    // removes cells 2 and 3. A range that ends before it starts returns the document unchanged,
    // which is what merging a single column relies on.
    const std::int64_t top = std::min(high, n - 1);
    const std::int64_t bottom = std::max<std::int64_t>(low, 0);
    if (top < bottom) return document;
    items.erase(items.begin() + bottom, items.begin() + top + 1);
    return f_de_replace(document, cells, f_de_rekeep(holder, node::seq(std::move(items))));
}

}  // namespace

// Adds a row with one empty cell per column of the widest row, at the end when no index is given,
// and sets the caret in its first cell.
Result f_de_insert_table_row(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value table = f_de_at(document, a.path);
    if (f_de_kind(table) != "table") return f_de_refusal("no-block", "that path is not a :table");
    const Path rows = withKey(a.path, "children");
    const std::optional<std::int64_t> given = f_de_int_arg(payload, "index");
    const std::int64_t index = given ? *given : static_cast<std::int64_t>(f_de_items(f_de_get(table, "children")).size());
    const bool header = f_de_bool_arg(payload, "header");
    const std::int64_t columns = columnCount(table);
    // Checked before any cell is built, because one large span value in the table could otherwise
    // ask for up to 2^31 of them.
    if (columns > kMadeCellLimit) return tooMany();
    List cells;
    for (std::int64_t i = 0; i < columns; ++i) cells.push_back(emptyCell(header));
    const Value row = f_de_made(env, f_de_mp({{"block", symbolNode("table-row")}, {"children", node::seq(std::move(cells))}}));
    const std::int64_t at = insertedIndex(document, rows, index);
    const std::optional<Value> d = f_de_insert(document, withIndex(rows, index), {row});
    if (!d) return f_de_refusal("no-block", "that path is not a :table");
    // Goes from the new row to its first cell and on to that cell's paragraph, following the shape
    // emptyCell builds. It uses at, not index, since the requested index may lie past the end.
    const Path paragraph = withIndex(withKey(withIndex(withKey(withIndex(rows, at), "children"), 0), "children"), 0);
    return f_de_done(*d, f_de_caret(f_de_pos(paragraph, "content", 0, 0)), node::null());
}

// Adds one cell to each row of the table. The index counts the cells in a row, not columns widened
// by spans.
Result f_de_insert_table_column(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value table = f_de_at(document, a.path);
    if (f_de_kind(table) != "table") return f_de_refusal("no-block", "that path is not a :table");
    const std::optional<std::int64_t> given = f_de_int_arg(payload, "index");
    const List children = f_de_items(f_de_get(table, "children"));
    // Each insertion builds on the one before. The row list read from the original document stays
    // valid, since adding a cell to one row moves no other row.
    Value d = document;
    for (std::size_t r = 0; r < children.size(); ++r) {
        if (f_de_kind(children[r]) != "table-row") continue;
        const Path cells = rowCells(withKey(a.path, "children"), static_cast<std::int64_t>(r));
        const List items = f_de_items(f_de_get(children[r], "children"));
        const auto n = static_cast<std::int64_t>(items.size());
        // A row shorter than the index gets its cell at the end. With index 3, a row of 5 cells
        // gets it at 3 and a row of 2 cells at 2.
        const std::int64_t index = given && *given < n ? *given : n;
        // The new cell is a header only when all cells of the row are. The test for an empty row
        // is needed because all_of is true for an empty range.
        const bool header = !items.empty() && std::all_of(items.begin(), items.end(), [](const Value& c) {
            return f_de_kind(c) == "table-header";
        });
        const std::optional<Value> next = f_de_insert(d, withIndex(cells, index), {f_de_fresh_tree(env, emptyCell(header))});
        if (!next) return f_de_refusal("no-block", "that path is not a :table");
        d = *next;
    }
    return f_de_done(d, {}, node::null());
}

// Writes the span on the cell at the path and removes the cells it now covers. The blocks in the
// removed cells go with them; they are not moved into the merged cell.
Result f_de_merge_cells(Env&, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const std::optional<CellLocation> at = cellLocation(document, a.path);
    if (!at) return f_de_refusal("no-block", "that path is not a table cell");
    // Keeps the payload's own integer node for the stored span and puts 1 for a missing or other
    // value, in line with the defaults below.
    auto spanNode = [&payload](std::string_view key) {
        const Value v = f_pg_unwrap(f_de_get(payload, key));
        return isNodeKind(v, "int") ? v : intNode(1);
    };
    const std::int64_t columns = f_de_int_arg(payload, "columns").value_or(1);
    const std::int64_t rows = f_de_int_arg(payload, "rows").value_or(1);
    const Value cell = f_de_at(document, a.path);
    const Value spanned = f_de_set(f_pg_unwrap(cell), "span", f_de_mp({{"columns", spanNode("columns")}, {"rows", spanNode("rows")}}));
    Value d = f_de_replace(document, a.path, f_de_rekeep(cell, spanned));
    // In the cell's own row only the cells to its right go: cell 1 with 3 columns removes 2 and 3.
    // The cell keeps its index.
    d = withoutCells(d, rowCells(at->rows, at->row), at->cell + 1, at->cell + columns - 1);
    const auto rowCount = static_cast<std::int64_t>(f_de_items(f_de_at(d, at->rows)).size());
    // The span may reach below the table, so the loop ends at the last row there is: row 0 with 5
    // rows in a table of 3 stops at row 2.
    const std::int64_t lastRow = std::min(at->row + rows - 1, rowCount - 1);
    // The rows below lose the full width, including the cell at the same index, because the merged
    // cell covers that place too.
    for (std::int64_t r = lastRow; r > at->row; --r) d = withoutCells(d, rowCells(at->rows, r), at->cell, at->cell + columns - 1);
    return f_de_done(d, {}, node::null());
}

// Takes the span off the cell and fills the places it covered with empty cells, headers if the
// cell was one.
Result f_de_split_cell(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value cell = f_de_at(document, a.path);
    if (!isMapNode(cell)) return f_de_refusal("no-block", "that path is not a cell");
    const std::int64_t c = spanOf(cell, "columns"), r = spanOf(cell, "rows");
    const bool header = f_de_kind(cell) == "table-header";
    // The row index is read three steps from the end of the path below, so a shorter path has to
    // stop here. A cell within a single row does not need that step.
    if (r > 1 && a.path.size() < 4) stop("a cell spanning rows stands in a table");
    // Rows the span reaches that exist: a missing row is passed over, as merge-cells does.
    std::vector<std::int64_t> following;
    Path rows;
    std::int64_t row = 0, index = 0;
    if (r > 1) {
        rows = f_de_prefix(a.path, a.path.size() - 3);
        row = indexOf(a.path[a.path.size() - 3]);
        index = indexOf(a.path.back());
        const auto rowCount = static_cast<std::int64_t>(f_de_items(f_de_at(document, rows)).size());
        for (std::int64_t k = row + 1; k <= std::min(row + r - 1, rowCount - 1); ++k) {
            if (isMapNode(f_de_at(document, withIndex(rows, k)))) following.push_back(k);
        }
    }
    // The cell's own row needs c - 1 new cells, as the cell itself stays, and each following row
    // needs c. With 3 columns and two following rows that is 2 + 3 * 2 = 8. The max calls keep a
    // negative span from lowering the count.
    const std::int64_t made = std::max<std::int64_t>(c - 1, 0) + std::max<std::int64_t>(c, 0) * static_cast<std::int64_t>(following.size());
    if (made > kMadeCellLimit) return tooMany();
    // The path still leads to the cell after this, and the later insertions go to its right or
    // into other rows.
    Value d = f_de_replace(document, a.path, f_de_rekeep(cell, f_de_delete(f_pg_unwrap(cell), "span")));
    if (c > 1) {
        if (a.path.empty() || !a.path.back().isInt()) stop("a block is inserted at an index");
        List cells;
        // Each cell gets its own f_de_fresh_tree call instead of one prepared cell being repeated.
        for (std::int64_t i = 1; i < c; ++i) cells.push_back(f_de_fresh_tree(env, emptyCell(header)));
        const std::optional<Value> next = f_de_insert(d, withIndex(f_de_prefix(a.path, a.path.size() - 1), indexOf(a.path.back()) + 1), cells);
        if (!next) return f_de_refusal("no-block", "that path is not a cell");
        d = *next;
    }
    for (std::int64_t k : following) {
        List cells;
        for (std::int64_t i = 0; i < c; ++i) cells.push_back(f_de_fresh_tree(env, emptyCell(header)));
        // The new cells start at the split cell's own index, the same place f_de_merge_cells
        // removes from in the rows below.
        const std::optional<Value> next = f_de_insert(d, withIndex(rowCells(rows, k), index), cells);
        // A row that cannot take the cells is passed over and the split goes on, whereas a failure
        // in the cell's own row refuses the whole command.
        if (next) d = *next;
    }
    return f_de_done(d, {}, node::null());
}

// Adds an item holding one empty paragraph, at the end when no index is given.
Result f_de_insert_list_item(Env& env, const Value& document, const Value& payload) {
    const Position a = f_de_position_arg(payload, "at");
    const Value list = f_de_at(document, a.path);
    if (f_de_kind(list) != "list") return f_de_refusal("no-block", "that path is not a :list");
    const Path items = withKey(a.path, "children");
    const std::optional<std::int64_t> given = f_de_int_arg(payload, "index");
    const std::int64_t index = given ? *given : static_cast<std::int64_t>(f_de_items(f_de_get(list, "children")).size());
    const Value item = f_de_made(env, f_de_mp({{"block", symbolNode("list-item")}, {"children", node::seq({f_de_paragraph()})}}));
    // Taken from the document before the insertion, so that the caret path below names the item's
    // real place even when the given index lies past the end of the list.
    const std::int64_t at = insertedIndex(document, items, index);
    const std::optional<Value> d = f_de_insert(document, withIndex(items, index), {item});
    if (!d) return f_de_refusal("no-block", "that path is not a :list");
    const Path paragraph = withIndex(withKey(withIndex(items, at), "children"), 0);
    return f_de_done(*d, f_de_caret(f_de_pos(paragraph, "content", 0, 0)), node::null());
}

}  // namespace programs::edit
