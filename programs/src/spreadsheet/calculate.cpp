// The calculate entry: calculation nodes, the problems a calculation depends on, the order of
// evaluation, and the evaluation of every formula row by row.

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>

#include "book.hpp"
#include "calculation.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"

namespace programs::spreadsheet {

namespace {

std::string_view kindOf(const Value& node) { return node::kindOf(node); }
const Value& item(const Value& node, std::size_t i) { return prelude::nodeItem(node, i); }

// Gives exactly -1, 0 or 1, whatever magnitude GMP's cmp returns. Two small integers are compared
// directly; as soon as one is big, both are widened.
int compareInts(const Value& a, const Value& b) {
    if (a.isSmall() && b.isSmall()) return (a.asSmall() > b.asSmall()) - (a.asSmall() < b.asSmall());
    const int c = cmp(a.toMpz(), b.toMpz());
    return (c > 0) - (c < 0);
}

// The decimal text of an integer, used in hash keys so that equality is by value.
std::string intKey(const Value& v) { return std::string(r_integer_text(v).asText()); }

// The "sheet.name" text that names a node in problems, in the order and in the results.
Value label(const CalcNode& n) { return Value::text(joined({n.sheet.asText(), ".", n.name.asText()})); }

// An int member of the stripped map; annotations on the int itself are stripped as well, so
// a position the reader accepts is one the calculator reads.
Value intMember(const Value& node) { return f_ss_int(f_ss_strip(node)); }

// Reads every column and cell of the stripped workbook into one vector and sorts it. With a book
// given, a node borrows the record's already parsed values through a pointer, so the book must
// outlive the nodes; a node without a record parses its own.
std::vector<CalcNode> buildNodes(const Value& block, const Book* book) {
    std::unordered_map<std::string, const CalcValues*> known;
    if (book) {
        for (const NodeRecord& r : book->nodes) {
            // The suffix keeps a column and a cell of the same name apart, so neither can borrow
            // the other's values. When a key repeats, try_emplace keeps the first record.
            known.try_emplace(pairKey(r.sheet, r.name).append(r.isColumn ? "c" : "l"), &r.values);
        }
    }
    std::vector<CalcNode> nodes;
    const Value sheets = f_ss_pairs(f_ss_get(block, "sheets"));
    for (const Value& entry : sheets.items()) {
        // An entry pairs a key node with a value node; item 1 of the key node is the name itself.
        const Value sheetName = r_text(item(item(entry, 0), 1));
        const Value sheet = f_ss_strip(item(entry, 1));
        const Value rows = f_ss_int(f_ss_get(sheet, "rows"));
        const Value ordinal = f_ss_int(f_ss_get(sheet, "ordinal"));
        for (int part = 0; part < 2; ++part) {
            const bool isColumn = part == 0;
            const Value members = f_ss_pairs(f_ss_get(sheet, isColumn ? "columns" : "cells"));
            for (const Value& member : members.items()) {
                const Value map = f_ss_strip(item(member, 1));
                CalcNode n;
                n.sheet = sheetName;
                n.name = r_text(item(item(member, 0), 1));
                n.isColumn = isColumn;
                n.rows = rows;
                n.ordinal = ordinal;
                if (book) {
                    const auto it = known.find(pairKey(n.sheet, n.name).append(isColumn ? "c" : "l"));
                    if (it != known.end()) n.shared = it->second;
                }
                if (isColumn) {
                    n.column = f_ss_int(f_ss_get(map, "at"));
                    // A column has no row of its own; 0 keeps the row comparison of the sort
                    // defined for it.
                    n.row = Value::integer(0);
                    if (!n.shared) n.own = readVector(f_ss_get(map, "values"));
                } else {
                    const Value at = f_ss_get(map, "at");
                    const Value items = item(at, 1);
                    n.column = intMember(r_get(items, Value::integer(0)));
                    n.row = intMember(r_get(items, Value::integer(1)));
                    if (!n.shared) n.own.push_back(storedValue(f_ss_get(map, "value")));
                }
                n.type = f_ss_word(f_ss_get(map, "type"));
                Value formula = f_ss_get(map, "formula");
                // A null formula is no formula, as the reader has it.
                n.formula = kindOf(formula) == "null" ? prelude::absentNode() : std::move(formula);
                nodes.push_back(std::move(n));
            }
        }
    }
    // Node order is sheet ordinal, then columns before cells, then column, then row, and ties keep
    // the order in which they were read. A node's index in this sorted vector is its identity from
    // here on: the name index, the dependencies, the computed values and the finals all use it, so
    // nothing may reorder the vector afterwards.
    std::stable_sort(nodes.begin(), nodes.end(), [](const CalcNode& x, const CalcNode& y) {
        if (const int c = compareInts(x.ordinal, y.ordinal)) return c < 0;
        if (x.isColumn != y.isColumn) return x.isColumn;
        if (const int c = compareInts(x.column, y.column)) return c < 0;
        return compareInts(x.row, y.row) < 0;
    });
    return nodes;
}

// Collects problems into the caller's list. In mode All everything is gathered; in any other mode
// stop() turns true with the first problem. add() itself does not check, so the checks must ask
// stop() between steps, and more than one entry can arrive before they do.
struct Problems {
    ProblemMode mode;
    std::vector<std::pair<Value, Value>>& list;
    bool stop() const { return mode != ProblemMode::All && !list.empty(); }
    void add(std::string_view code, Value subject) { list.emplace_back(Value::text(code), std::move(subject)); }
};

// Requires the ordinals of n sheets to be 0 to n-1, each used once, which follows from their being
// distinct and in range. A repeat is reported under the sheet's name, an ordinal out of range
// under "sheets". With ordinals 0, 1, 3 the count is 3, so 3 is out of range; with 0, 2, 2 only
// the repeat is reported.
void ordinalProblems(const Value& block, Problems& problems) {
    const Value entries = f_ss_pairs(f_ss_get(block, "sheets"));
    std::vector<Value> ordinals;
    std::unordered_set<std::string> seen;
    for (const Value& entry : entries.items()) {
        const Value ordinal = f_ss_int(f_ss_get(f_ss_strip(item(entry, 1)), "ordinal"));
        if (!seen.insert(intKey(ordinal)).second) problems.add("sheet-ordinal", r_text(item(item(entry, 0), 1)));
        if (problems.stop()) return;
        ordinals.push_back(ordinal);
    }
    const Value count = Value::integer(static_cast<std::int64_t>(ordinals.size()));
    for (const Value& ordinal : ordinals) {
        if (_negative(ordinal) || compareInts(ordinal, count) >= 0) problems.add("sheet-ordinal", Value::text("sheets"));
        if (problems.stop()) return;
    }
}

// Checks each node by itself and then against earlier nodes only, so a clash is reported once, on
// the later node. Grouping by name and by position first avoids comparing every pair.
void nodeProblems(const std::vector<CalcNode>& nodes, Problems& problems) {
    std::unordered_map<std::string, std::vector<std::size_t>> byName, columnsAt, cellsAt;
    auto at = [](const CalcNode& n, bool withRow) {
        std::string key = pairKey(n.sheet, Value::text(intKey(n.column)));
        if (withRow) key.append(",").append(intKey(n.row));
        return key;
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // Indices are appended in ascending order, which lets gather stop at the first one that is
        // not earlier.
        byName[pairKey(nodes[i].sheet, nodes[i].name)].push_back(i);
        (nodes[i].isColumn ? columnsAt[at(nodes[i], false)] : cellsAt[at(nodes[i], true)]).push_back(i);
    }
    std::vector<std::size_t> earlier;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const CalcNode& n = nodes[i];
        if (n.isColumn && compareInts(Value::integer(static_cast<std::int64_t>(n.stored().size())), n.rows) != 0) {
            problems.add("column-length", label(n));
        }
        for (const CalcValue& v : n.stored()) {
            // Blanks and errors fit a column or cell of any type. Every other value must be of the
            // declared kind, and each one that is not adds its own entry, so one label can appear
            // several times.
            if (v.kind != CalcKind::Blank && v.kind != CalcKind::Error && kindName(v.kind) != n.type.asText()) {
                problems.add("column-type", label(n));
            }
        }
        if (problems.stop()) return;
        // Earlier nodes of the sheet that share the name or the position, in node order.
        earlier.clear();
        auto gather = [&](const std::vector<std::size_t>& group) {
            for (std::size_t j : group) {
                if (j >= i) break;
                earlier.push_back(j);
            }
        };
        gather(byName[pairKey(n.sheet, n.name)]);
        // Looked up for cells too, since a cell may lie inside a column's rows. Columns sort
        // before the cells of their sheet, so such a clash is always found from the cell's side.
        gather(columnsAt[at(n, false)]);
        if (!n.isColumn) gather(cellsAt[at(n, true)]);
        // A node that shares both name and position arrives from two groups. Sorting and removing
        // repeats visits it once and keeps the reports in node order.
        std::sort(earlier.begin(), earlier.end());
        earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
        for (std::size_t j : earlier) {
            const CalcNode& m = nodes[j];
            if (m.sheet.asText() != n.sheet.asText()) continue;
            if (m.name.asText() == n.name.asText()) problems.add("name-collision", label(n));
            if (compareInts(m.column, n.column) == 0) {
                if (m.isColumn && n.isColumn) {
                    problems.add("column-position", label(n));
                } else if (!m.isColumn && !n.isColumn && compareInts(m.row, n.row) == 0) {
                    // Two cells clash only on the same column and row.
                    problems.add("cell-occupied", label(n));
                } else if (m.isColumn && !n.isColumn && compareInts(n.row, n.rows) < 0) {
                    // A column fills the rows below the sheet's row count. With 10 rows, a cell at
                    // row 9 of a column's position is occupied, while one at row 10 lies beneath
                    // the column and is free.
                    problems.add("cell-occupied", label(n));
                }
            }
            if (problems.stop()) return;
        }
    }
}

// One reference found in a formula. The key is the member it stood under, empty for a row
// operation, and the operation is the stripped map around it, kept so that the partner of a
// "where" or "take" can be looked up later.
struct Reference {
    Operation op;
    std::string_view key;
    Value reference;
    Value operation;
};

// Walks the formula with an explicit stack, so nesting depth does not use up the call stack. An
// operation's own references come before those of its children, and this order decides the order
// of the problems and of the dependencies.
std::vector<Reference> references(const Value& formula) {
    static constexpr std::array<std::string_view, 5> kKeys = {"of", "over", "where", "in", "take"};
    std::vector<Reference> out;
    if (prelude::isAbsent(formula)) return out;
    std::vector<Value> stack{formula};
    std::vector<Value> children;
    while (!stack.empty()) {
        const Value op = f_ss_strip(stack.back());
        stack.pop_back();
        const Operation operation = operationOf(f_ss_word(f_ss_get(op, "op")).asText());
        // A row operation refers to no node, but is recorded because it needs a current row, which
        // the row-context check looks for.
        if (operation == Operation::Row) out.push_back({operation, "", prelude::absentNode(), op});
        for (std::string_view key : kKeys) {
            Value reference = f_ss_get(op, key);
            if (!prelude::isAbsent(reference)) out.push_back({operation, key, std::move(reference), op});
        }
        children.clear();
        for (std::string_view key : childKeys()) {
            Value child = f_ss_get(op, key);
            if (!prelude::isAbsent(child)) children.push_back(std::move(child));
        }
        const Value terms = f_ss_get(op, "terms");
        if (kindOf(terms) == "seq") {
            for (const Value& t : prelude::seqItems(terms)) children.push_back(t);
        }
        // Pushed in reverse so that the first child is popped first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

// Finds the node a reference means; without a sheet it means the sheet of the node that holds the
// formula. Gives -1 for an empty or unknown name.
std::int64_t resolve(const std::vector<CalcNode>& nodes, const NodeIndex& index, std::size_t self, const Value& reference) {
    Value sheet = f_ss_word(f_ss_get(reference, "sheet"));
    if (sheet.asText().empty()) sheet = nodes[self].sheet;
    const Value name = f_ss_word(f_ss_get(reference, "name"));
    if (name.asText().empty()) return -1;
    return index.find(sheet, name);
}

// Checks every reference and lists, for each node, the distinct nodes its formula reads. Once a
// problem stops the walk the lists are incomplete, so they may be used only when no problem was
// found.
std::vector<std::vector<std::size_t>> dependencies(const std::vector<CalcNode>& nodes, const NodeIndex& index,
                                                   Problems& problems) {
    std::vector<std::vector<std::size_t>> out(nodes.size());
    for (std::size_t i = 0; i < nodes.size() && !problems.stop(); ++i) {
        const CalcNode& n = nodes[i];
        for (const Reference& r : references(n.formula)) {
            // These three operations work on the current row, and only a column is evaluated row
            // by row.
            const bool current = r.op == Operation::Field || r.op == Operation::Prior || r.op == Operation::Row;
            if (current && !n.isColumn) problems.add("row-context", label(n));
            if (r.op == Operation::Row) continue;
            std::int64_t f = resolve(nodes, index, i, r.reference);
            // A prior without a name means the node's own column. resolve() gave -1 for it, so the
            // index is set here, before the unknown-name test.
            if (r.op == Operation::Prior && f_ss_word(f_ss_get(r.reference, "name")).asText().empty()) {
                const Value sheet = f_ss_word(f_ss_get(r.reference, "sheet"));
                if (!sheet.asText().empty() && sheet.asText() != n.sheet.asText()) problems.add("not-a-column", label(n));
                f = static_cast<std::int64_t>(i);
            }
            if (f < 0) {
                problems.add("name-unknown", label(n));
                if (problems.stop()) break;
                // The checks below need a target, so a reference without one ends here.
                continue;
            }
            const CalcNode& target = nodes[static_cast<std::size_t>(f)];
            if (r.op != Operation::Cell && !target.isColumn) problems.add("not-a-column", label(n));
            // A current row counts within one sheet, so field and prior may not reach into
            // another.
            if ((r.op == Operation::Field || r.op == Operation::Prior) && target.sheet.asText() != n.sheet.asText()) {
                problems.add("not-a-column", label(n));
            }
            // A "where" column is paired with the one under "over", a "take" column with the one
            // under "in", and both of a pair must be on the same sheet. A partner that does not
            // resolve is skipped, as it has its own entry among the references.
            if (r.key == "where" || r.key == "take") {
                const std::int64_t partner = resolve(nodes, index, i, f_ss_get(r.operation, r.key == "where" ? "over" : "in"));
                if (partner >= 0 && nodes[static_cast<std::size_t>(partner)].sheet.asText() != target.sheet.asText()) {
                    problems.add("not-a-column", label(n));
                }
                if (r.key == "where" && target.type.asText() != "boolean") problems.add("not-a-column", label(n));
            }
            // A prior on the node itself, named or not, is no dependency: the node would wait for
            // itself and be taken for a cycle. Any other reference to itself is recorded and does
            // end as one.
            if (!(r.op == Operation::Prior && f == static_cast<std::int64_t>(i))) {
                auto& deps = out[i];
                if (std::find(deps.begin(), deps.end(), static_cast<std::size_t>(f)) == deps.end()) {
                    deps.push_back(static_cast<std::size_t>(f));
                }
            }
            if (problems.stop()) break;
        }
    }
    return out;
}

// The first ready node in node order, each time: a smallest-index queue over ready nodes.
bool schedule(const std::vector<std::vector<std::size_t>>& deps, std::vector<std::size_t>& order) {
    const std::size_t n = deps.size();
    // The number of dependencies of each node not yet placed in the order; a node enters the queue
    // when this reaches zero. If node 0 reads node 2 and node 1 reads nothing, the queue starts
    // with 1 and 2, and the order becomes 1, 2, 0.
    std::vector<std::size_t> waiting(n, 0);
    std::vector<std::vector<std::size_t>> readers(n);
    for (std::size_t i = 0; i < n; ++i) {
        waiting[i] = deps[i].size();
        for (std::size_t d : deps[i]) readers[d].push_back(i);
    }
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> queue;
    for (std::size_t i = 0; i < n; ++i) {
        if (waiting[i] == 0) queue.push(i);
    }
    while (!queue.empty()) {
        const std::size_t next = queue.top();
        queue.pop();
        order.push_back(next);
        for (std::size_t r : readers[next]) {
            if (--waiting[r] == 0) queue.push(r);
        }
    }
    // Nodes on a cycle, and those that read from one, never reach zero, so a short order means a
    // cycle.
    return order.size() == n;
}

// Brings an integer into 64 bits. One too big for the small form becomes -1 or one above the
// limit, so it stays out of range on the side it came from; a small one passes unchanged, even
// beyond the limit.
std::int64_t clampedScale(const Value& v) {
    if (v.isSmall()) return v.asSmall();
    return sgn(v.asBig()) < 0 ? -1 : kScaleLimit + 1;
}

// The grid position as "sheet.column,row". For a column p is the row, so p 3 of column 2 on sheet
// S gives "S.2,3"; a cell uses its own row and ignores p.
Value positionText(const CalcNode& n, std::size_t p) {
    const Value row = n.isColumn ? Value::integer(static_cast<std::int64_t>(p)) : n.row;
    return Value::text(joined({n.sheet.asText(), ".", r_integer_text(n.column).asText(), ",", r_integer_text(row).asText()}));
}

}  // namespace

bool CalcNode::hasFormula() const { return !prelude::isAbsent(formula); }

// Maps sheet and name to the place in the sorted vector. Columns and cells share one set of names
// here, and emplace keeps the first of a repeated name.
NodeIndex::NodeIndex(const std::vector<CalcNode>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) _nodes.emplace(pairKey(nodes[i].sheet, nodes[i].name), static_cast<std::int64_t>(i));
}

std::int64_t NodeIndex::find(const Value& sheet, const Value& name) const {
    const auto it = _nodes.find(pairKey(sheet, name));
    return it == _nodes.end() ? -1 : it->second;
}

// Runs the checks, then the ordering, then the evaluation, each relying on the one before. Any
// problem found before evaluation refuses the workbook and leaves order and results empty. Stale
// values are found during evaluation and do not refuse it.
Calculation calculate(const Value& block, ProblemMode mode, const Book* book) {
    Calculation out;
    const Value workbook = f_ss_strip(block);
    out.nodes = buildNodes(workbook, book);
    const std::vector<CalcNode>& nodes = out.nodes;
    Problems problems{mode, out.problems};
    ordinalProblems(workbook, problems);
    if (!problems.stop()) nodeProblems(nodes, problems);
    const NodeIndex index(nodes);
    std::vector<std::vector<std::size_t>> deps;
    if (!problems.stop()) deps = dependencies(nodes, index, problems);
    if (!out.problems.empty()) {
        out.refused = true;
        return out;
    }
    if (!schedule(deps, out.order)) {
        out.problems = {{Value::text("cycle"), Value::text("workbook")}};
        // schedule() has already placed the nodes outside the cycle; a refused calculation shows
        // no partial order.
        out.order.clear();
        out.refused = true;
        return out;
    }
    if (mode == ProblemMode::RefusalOnly) return out;

    const Value arithmetic = f_ss_get(workbook, "arithmetic");
    const std::int64_t scale = clampedScale(f_ss_int(f_ss_get(arithmetic, "scale")));
    const Rounding rounding = roundingOf(f_ss_word(f_ss_get(arithmetic, "rounding")).asText());

    // Sized once, before any pointer to an element is taken, because computed and results both
    // point into it.
    out.finals.resize(nodes.size());
    // Where each node's values are: the stored ones without a formula, the finals with one. An
    // entry is null until its node's turn, and the dependency order fills those a formula reads
    // beforehand.
    std::vector<const CalcValues*> computed(nodes.size(), nullptr);
    // Both caches are keyed by the address of an expression and serve all rows of one formula.
    // They must be cleared for each node, since a later formula's expressions could get the same
    // addresses and pick up old entries.
    std::unordered_map<const Expr*, CalcValue> aggregates;
    std::unordered_map<const Expr*, std::optional<LookupIndex>> lookups;
    for (std::size_t i : out.order) {
        const CalcNode& n = nodes[i];
        if (!n.hasFormula()) {
            computed[i] = &n.stored();
            continue;
        }
        const Compiled formula = compileFormula(nodes, index, i);
        CalcValues values;
        // The column-length check has passed by now, so a column's row count equals its number of
        // stored values.
        const std::int64_t count = n.isColumn ? clampedScale(n.rows) : 1;
        values.reserve(static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        aggregates.clear();
        lookups.clear();
        for (std::int64_t r = 0; r < count; ++r) {
            // A cell is evaluated once, with -1 for no current row. The values handed over hold
            // just the rows before r, which is why rows must be evaluated in ascending order.
            EvalContext context{nodes, computed, i, n.isColumn ? r : -1, values, scale, rounding, aggregates, lookups};
            values.push_back(evaluate(context, formula.root));
        }
        // The comparison is exact, so a stored 1.5 is stale against a computed 1.50: 15 at scale 1
        // is not 150 at scale 2. Each differing position adds an entry under the same label.
        for (std::size_t p = 0; p < values.size() && p < n.stored().size(); ++p) {
            if (!equalValues(values[p], n.stored()[p], true)) out.problems.emplace_back(Value::text("stale-value"), label(n));
        }
        out.finals[i] = std::move(values);
        computed[i] = &out.finals[i];
        // Points into finals rather than copying, so a result is valid only as long as the finals
        // it came from.
        out.results.push_back({i, &out.finals[i]});
    }
    return out;
}

// Returns [problems, order, results, grid], with numbers as decimal text. A refused workbook gives
// problems and three empty lists, while stale values alone leave the others filled. Results cover
// only nodes with a formula; the grid covers every value of every node, in evaluation order.
Value f_spreadsheet_calculate(const Value& block) {
    const Calculation c = calculate(block, ProblemMode::All);
    Value problems = Value::list(), order = Value::list(), results = Value::list(), grid = Value::list();
    for (const auto& [code, subject] : c.problems) problems.mutableItems().push_back(Value::list({code, subject}));
    if (!c.refused) {
        for (std::size_t i : c.order) {
            const CalcNode& n = c.nodes[i];
            order.mutableItems().push_back(label(n));
            // A node without a formula has an empty entry in finals, so its stored values are
            // shown instead.
            const CalcValues& values = n.hasFormula() ? c.finals[i] : n.stored();
            for (std::size_t p = 0; p < values.size(); ++p) {
                grid.mutableItems().push_back(Value::list({positionText(n, p), calcValue(values[p], true)}));
            }
        }
        for (const CalculatedNode& r : c.results) {
            Value values = Value::list();
            for (const CalcValue& v : *r.values) values.mutableItems().push_back(calcValue(v, true));
            results.mutableItems().push_back(Value::list({label(c.nodes[r.node]), std::move(values)}));
        }
    }
    return Value::list({std::move(problems), std::move(order), std::move(results), std::move(grid)});
}

}  // namespace programs::spreadsheet
