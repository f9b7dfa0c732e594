// The block walk of the layout group: section masters, contents lists, list continuations,
// table geometry and table-cell headers.

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/layout.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::layout {

using detail::isKind;

namespace {

using Position = __int128;

// Spans beyond this magnitude are read as this magnitude: any of them exceeds the grid limit.
constexpr Position kSpanClamp = Position{1} << 62;

// The span of a cell along `columns` or `rows`: an int node under its `span` map, else 1.
Position span(const Value& cell, std::string_view axis) {
    // A cell without a `span` map, or whose axis is not an int node, ends at the isKind test below
    // and counts as 1.
    const Value spanMap = prelude::f_pg_get(prelude::f_pg_unwrap(cell), "span");
    const Value value = prelude::f_pg_get(spanMap, axis);
    if (!isKind(value, "int")) return 1;
    const Value n = r_decimal(prelude::nodeItem(value, 1));
    // Zero and negative spans come back unchanged: `Grid::place` lets them cover nothing, while
    // `table` still adds the column span to its cursor.
    if (n.isSmall()) return n.asSmall();
    // Only the sign of a big integer matters here. The clamp leaves ample headroom in 128 bits
    // when a span is added to a column.
    return sgn(n.asBig()) < 0 ? -kSpanClamp : kSpanClamp;
}

// The occupancy of one table: rows of booleans for columns from 0, a set for columns below 0,
// and a budget of positions laid out or visited.
class Grid {
public:
    explicit Grid(std::size_t rowCount) : _rowCount(rowCount) {}

    // Rows come into being on demand and are not shrunk. `mark` indexes `_rows[row]` unchecked, so
    // `place` calls this first for each row it covers.
    void grow(std::size_t row) {
        if (_rows.size() <= row) _rows.resize(row + 1);
    }
    // A row is only as long as its rightmost marked column needs, so a column past its end is
    // free. Negative columns arise when a negative span has moved the cursor of `table` left of 0.
    bool occupied(std::size_t row, Position column) const {
        if (column < 0) return _negative.contains({row, column});
        return row < _rows.size() && static_cast<std::size_t>(column) < _rows[row].size() && _rows[row][column];
    }
    std::size_t width(std::size_t row) const { return row < _rows.size() ? _rows[row].size() : 0; }

    // Places a cell at (row, column); returns the number of positions it found occupied.
    // Row spans reach no further than the table's rows. A cell that would take the table past
    // the budget covers nothing.
    std::size_t place(std::size_t row, Position column, Position rows, Position columns) {
        // `row` must be below `_rowCount`, as the subtraction is unsigned. In a 4-row table, a
        // cell at row 2 spanning 5 rows reaches 2.
        const Position reach = std::min<Position>(rows, static_cast<Position>(_rowCount - row));
        if (reach <= 0 || columns <= 0) {
            for (Position t = 0; t < reach; ++t) grow(row + static_cast<std::size_t>(t));
            return 0;
        }
        // The budget is tested before anything is marked, so a huge span costs neither the memory
        // nor the time of laying it out.
        if (!affordable(row, column, reach, columns)) return 0;
        std::size_t overlaps = 0;
        for (Position t = 0; t < reach; ++t) {
            const std::size_t r = row + static_cast<std::size_t>(t);
            grow(r);
            for (Position v = 0; v < columns; ++v) {
                const Position c = column + v;
                // The test comes before the mark, or each position would count as its own overlap.
                // A taken position is marked again, so a third cell on the same spot counts once
                // more.
                if (occupied(r, c)) ++overlaps;
                mark(r, c);
            }
        }
        return overlaps;
    }

private:
    // The cost of a cell is, per row, the positions it visits plus those the row must be extended
    // by. A 3-column cell at column 2 of a row 2 wide costs 3 + (5 - 2) = 6. Each row adds at
    // least 1, so the loop stops soon after the limit however tall the span is. A refusal leaves
    // `_used` unchanged, and a smaller cell later in the table can still be placed.
    bool affordable(std::size_t row, Position column, Position reach, Position columns) {
        Position cost = 0;
        for (Position t = 0; t < reach; ++t) {
            const Position rightmost = column + columns;
            cost += columns + std::max<Position>(0, rightmost - static_cast<Position>(width(row + static_cast<std::size_t>(t))));
            if (_used + cost > static_cast<Position>(kLayoutGridLimit)) return false;
        }
        _used += cost;
        return true;
    }
    void mark(std::size_t row, Position column) {
        if (column < 0) {
            _negative.insert({row, column});
            return;
        }
        auto& cells = _rows[row];
        const auto c = static_cast<std::size_t>(column);
        // Columns skipped by the extension stay free: marking column 4 in a row of width 2 leaves
        // 2 and 3 unoccupied but makes the width 5.
        if (cells.size() <= c) cells.resize(c + 1, false);
        cells[c] = true;
    }

    std::size_t _rowCount;
    std::vector<std::vector<bool>> _rows;
    std::set<std::pair<std::size_t, Position>> _negative;
    // Shared by all cells of the table, and only ever increased.
    Position _used = 0;
};

// A bool node counts by its value. A symbol counts whatever its text, since only the tag is
// compared; a missing `repeat` gives false.
bool repeats(const Value& row) {
    const Value repeat = prelude::f_pg_get(row, "repeat");
    if (isKind(repeat, "bool")) return prelude::nodeItem(repeat, 1).isBool() && prelude::nodeItem(repeat, 1).asBool();
    return isKind(repeat, "tagged") && prelude::nodeItem(repeat, 1).isText() &&
           prelude::nodeItem(repeat, 1).asText() == prelude::kSymbolTag;
}

bool headerRow(const List& cells) {
    // `all_of` is true for an empty list, so without this a row with no cells would pass as a
    // header row. As it stands, such a row ends the run of header rows.
    if (cells.empty()) return false;
    return std::all_of(cells.begin(), cells.end(), [](const Value& cell) {
        const Value map = prelude::f_pg_unwrap(cell);
        return isKind(map, "map") && symbolAt(map, "block") == "table-header";
    });
}

// Rows are gathered first because the grid needs their number to cap row spans. Cells are then
// placed row by row, and the widths are compared once all of them are known.
void table(Inputs& in, const BlockNode& node) {
    struct Row {
        Value map;
        Value path;
    };
    std::vector<Row> rows;
    const Value children = prelude::f_pg_get(blockMap(node), "children");
    if (isKind(children, "seq")) {
        const Value childrenPath = f_rd_key(blockPath(node), "children");
        const List& items = detail::payload(children);
        for (std::size_t i = 0; i < items.size(); ++i) {
            Value map = prelude::f_pg_unwrap(items[i]);
            if (isKind(map, "map") && symbolAt(map, "block") == "table-row") {
                // The path uses the index among all children, not among the rows, so children that
                // are not rows do not shift it.
                rows.push_back({std::move(map), f_rd_index(childrenPath, static_cast<std::int64_t>(i))});
            }
        }
    }
    Grid grid(rows.size());
    std::vector<std::size_t> widths;
    bool nonHeaderSeen = false;
    for (std::size_t q = 0; q < rows.size(); ++q) {
        grid.grow(q);
        const Value cellsNode = prelude::f_pg_get(rows[q].map, "children");
        static const List none;
        const List& cells = isKind(cellsNode, "seq") ? detail::payload(cellsNode) : none;
        const bool header = headerRow(cells);
        // Tested before the flag is updated, so a repeat on the first non-header row itself is
        // accepted. With rows header, body, body, a repeat is reported on the third only.
        if (repeats(rows[q].map) && nonHeaderSeen) {
            in.add("table-repeat", rows[q].path, "a :repeat on a row after the first non-header row");
        }
        if (!header) nonHeaderSeen = true;
        // Cells carry no column of their own; the cursor skips positions taken by row spans from
        // above. If the first cell of row 0 spans two rows, the first cell of row 1 starts at
        // column 1.
        Position c = 0;
        for (const Value& cell : cells) {
            while (grid.occupied(q, c)) ++c;
            const Position columns = span(cell, "columns");
            const Position rowSpan = span(cell, "rows");
            // The starting position is free, so an overlap comes from the cell's extent. If column
            // 1 of this row is held from above, a 2-column cell at column 0 overlaps there and
            // gives one finding.
            const std::size_t overlaps = grid.place(q, c, rowSpan, columns);
            for (std::size_t k = 0; k < overlaps; ++k) in.add("table-overlap", rows[q].path, "overlapping spans");
            // The cursor moves by the declared span even when `place` covered nothing, for example
            // because the budget ran out.
            c += columns;
        }
        // The width is final here: it includes spans from earlier rows, and later cells are placed
        // at their own row or below.
        widths.push_back(grid.width(q));
    }
    // The empty case is split off because `max_element` would return the end iterator. With widths
    // 3, 3 and 2, the third row alone is reported as ragged.
    const std::size_t widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
    for (std::size_t q = 0; q < rows.size(); ++q) {
        if (widths[q] != widest) in.add("table-ragged", rows[q].path, "a ragged row");
    }
}

// Header identifiers admissible for each table: those of the table-header blocks below it.
class Headers {
public:
    explicit Headers(const std::vector<BlockNode>& blocks) : _blocks(blocks) {}

    void check(Inputs& in, std::size_t position) {
        const BlockNode& cell = _blocks[position];
        const Value headers = prelude::f_pg_get(blockMap(cell), "headers");
        if (!isKind(headers, "seq")) return;
        // The owner is the nearest enclosing table, so a cell in a nested table is judged against
        // the inner one. A cell outside any table has owner -1, and each of its entries is
        // reported.
        const std::int64_t owner = tableOf(position);
        for (const Value& entry : detail::payload(headers)) {
            const std::string reference = detail::referenceOf(entry);
            if (reference.empty() || owner < 0 || !admissible(owner).contains(reference)) {
                in.add("headers", blockPath(cell), "a :headers entry that is not a :table-header of the same table");
            }
        }
    }

private:
    // The parent is an index into `_blocks`, and a negative value ends the climb.
    std::int64_t parentOf(std::size_t position) const {
        return _blocks[position].record.items()[block_record::kParent].asSmall();
    }
    std::int64_t tableOf(std::size_t position) const {
        for (std::int64_t p = parentOf(position); p >= 0; p = parentOf(static_cast<std::size_t>(p))) {
            if (blockKind(_blocks[static_cast<std::size_t>(p)]) == "table") return p;
        }
        return -1;
    }
    // Built on first use, so a document that needs no lookup skips the scan. An identifier is
    // filed under every ancestor of its header block, so an outer table also admits the headers of
    // tables nested in it.
    const std::unordered_set<std::string>& admissible(std::int64_t table) {
        if (!_built) {
            _built = true;
            for (std::size_t i = 0; i < _blocks.size(); ++i) {
                if (blockKind(_blocks[i]) != "table-header" || blockIdentifier(_blocks[i]).empty()) continue;
                for (std::int64_t p = parentOf(i); p >= 0; p = parentOf(static_cast<std::size_t>(p))) {
                    _admissible[p].emplace(blockIdentifier(_blocks[i]));
                }
            }
        }
        // Gives a table without identified headers something to return by reference, without
        // adding an entry to the map.
        static const std::unordered_set<std::string> none;
        const auto found = _admissible.find(table);
        return found == _admissible.end() ? none : found->second;
    }

    const std::vector<BlockNode>& _blocks;
    bool _built = false;
    std::unordered_map<std::int64_t, std::unordered_set<std::string>> _admissible;
};

}  // namespace

// One walk in document order settles what a block can answer alone. Continuations, `of` targets
// and contents over figures may depend on blocks further on, so they are collected and settled
// after the loop.
void blocks(Inputs& in) {
    const Value pages = prelude::f_pg_get(in.document, "pages");
    const std::size_t noteCount = prelude::f_pg_size(prelude::f_pg_get(in.document, "notes"));
    const std::size_t bibliographyCount = prelude::f_pg_size(prelude::f_pg_get(in.document, "bibliography"));
    struct Continuation {
        std::string named;
        Value path;
        // An index into `listsSeen`, not into `in.blocks`.
        std::size_t position;
        std::string numbering;
    };
    std::vector<std::pair<std::string, std::string>> listsSeen;  // identifier, numbering reference
    std::unordered_map<std::string, std::size_t> firstList;
    std::vector<Continuation> continuations;
    std::vector<std::pair<std::string, Value>> contentsOf;
    std::vector<Value> contentsOverFigures;
    Headers headers(in.blocks);

    for (std::size_t position = 0; position < in.blocks.size(); ++position) {
        const BlockNode& node = in.blocks[position];
        if (!node.kernel) continue;
        const Value& map = blockMap(node);
        const Value& path = blockPath(node);
        const std::string_view kind = blockKind(node);
        if (kind == "section") {
            const std::string master = referenceAt(map, "master");
            if (!master.empty()) {
                std::string name;
                // For `pages.cover` the lookup uses `cover`. A reference without the prefix
                // becomes an absent node and so is reported as not declared.
                const Value declared =
                    stripPrefix(master, "pages.", name) ? prelude::f_pg_get(pages, name) : prelude::absentNode();
                if (!isKind(declared, "map")) {
                    in.add("master", path, ":master names a page master that is not declared");
                } else if (symbolAt(declared, "applies-to") != "named") {
                    in.add("master", path, "a :master naming a page master whose :applies-to is not :named");
                }
            }
            needNumbering(in, referenceAt(map, "numbering"), path);
        } else if (kind == "contents") {
            if (has(map, "entries")) in.add("contents-entries", path, "an authored :entries on a :contents");
            const std::string over = symbolAt(map, "over");
            if (over == "notes" && noteCount == 0) {
                in.add("contents-empty", path, "a :contents over :notes in a document with no :notes");
            } else if (over == "bibliography" && bibliographyCount == 0) {
                in.add("contents-empty", path, "a :contents over :bibliography in a document with none");
            } else if (over == "figures") {
                contentsOverFigures.push_back(path);
            }
            std::string of = referenceAt(map, "of");
            if (!of.empty()) contentsOf.emplace_back(std::move(of), path);
            needNumbering(in, referenceAt(map, "from"), path);
            needNumbering(in, referenceAt(map, "numbering"), path);
        } else if (kind == "list") {
            const std::string numbering = referenceAt(map, "numbering");
            // The size is read before the append below, so it is this list's own index.
            // `try_emplace` keeps the first list when an identifier is repeated.
            firstList.try_emplace(std::string(blockIdentifier(node)), listsSeen.size());
            listsSeen.emplace_back(blockIdentifier(node), numbering);
            std::string continues = referenceAt(map, "continues");
            if (!continues.empty()) continuations.push_back({std::move(continues), path, listsSeen.size() - 1, numbering});
            needNumbering(in, numbering, path);
        } else if (kind == "table") {
            table(in, node);
        } else if (kind == "table-cell") {
            headers.check(in, position);
        }
    }

    for (const Continuation& c : continuations) {
        const auto found = firstList.find(c.named);
        if (found == firstList.end()) {
            // At most one finding per continuation. A list that continues itself finds its own
            // index, equal to `position`, and is reported as not earlier.
            in.add("continues", c.path, "a :continues naming a list that is not in this document");
        } else if (found->second >= c.position) {
            in.add("continues", c.path, "a :continues naming a list that is not earlier in document order");
        } else if (listsSeen[found->second].second != c.numbering) {
            // Numbering is compared as reference text, so two lists that both lack one agree.
            in.add("continues", c.path, "a :continues naming a list under a different numbering scheme");
        }
    }
    for (const auto& [name, path] : contentsOf) {
        const IdentifierEntry* entry = in.identifier(name);
        // A name no block holds passes without a finding here.
        if (entry && entry->held && entry->kind != "section") {
            in.add("contents-of", path, "a :contents whose :of names a block that is not a :section");
        }
    }
    // Leaves before the figure search, which may have to read the content block records of the
    // whole document.
    if (contentsOverFigures.empty()) return;
    // The identifier table is tried first as it is already built; a figure without an identifier
    // is found only by the record scan below.
    bool figure = std::any_of(in.identifiers.begin(), in.identifiers.end(),
                              [](const IdentifierEntry& e) { return e.held && e.kind == "figure"; });
    if (!figure) {
        const Value records = f_rd_content_blocks(in.document);
        for (const Value& record : records.items()) {
            if (record.items()[block_record::kKind].asText() == "figure") {
                figure = true;
                break;
            }
        }
    }
    if (figure) return;
    for (const Value& path : contentsOverFigures) {
        in.add("contents-empty", path, "a :contents over :figures in a document with no figure");
    }
}

}  // namespace programs::rich_document::layout
