// The formula walk, the name check, the dependency cycle search and the stale-value check.

#include <optional>
#include <unordered_map>

#include "book.hpp"
#include "calculation.hpp"
#include "operations.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::spreadsheet {

namespace {

using prelude::f_pg_unwrap;
using prelude::f_vv_get;

std::string_view kindOf(const Value& node) { return node::kindOf(node); }

// Paths inside a formula, kept as steps with a parent link until a finding needs one.
struct PathArena {
    struct Step {
        std::int64_t parent;
        Value step;
    };
    std::vector<Step> steps;
    std::int64_t add(std::int64_t parent, Value step) {
        steps.push_back({parent, std::move(step)});
        return static_cast<std::int64_t>(steps.size()) - 1;
    }
    // Follows parents from the step at `at` up to -1, which collects them leaf first, then appends
    // them reversed after the prefix. With steps 0 = {-1, terms} and 1 = {0, index 2}, asking for
    // 1 gives the prefix, terms, index 2. Asking for -1 gives the prefix alone.
    Value materialise(const Value& prefix, std::int64_t at) const {
        List tail;
        for (; at >= 0; at = steps[static_cast<std::size_t>(at)].parent) tail.push_back(steps[static_cast<std::size_t>(at)].step);
        List out = prefix.items();
        out.insert(out.end(), tail.rbegin(), tail.rend());
        return Value::list(std::move(out));
    }
};

// One reference, or one row operation, met in a formula. For a reference, `path` leads to the
// reference key; for a row visit it leads to the operation itself. `operation` keeps the whole
// enclosing map so that judge can look at a sibling operand.
struct Visit {
    Operation op;
    std::string_view key;  // "" for a row visit
    Value name, sheet;
    std::int64_t path;
    Value operation;
};

// Walks the formula depth first with an explicit stack, so nesting depth costs heap and not call
// stack. An operation's own references come out before those of its children, and the children
// follow in childKeys order and then terms order. That order is also the order of the findings.
std::vector<Visit> visits(const Value& formula, PathArena& arena) {
    std::vector<Visit> out;
    if (prelude::isAbsent(formula)) return out;
    std::vector<std::pair<Value, std::int64_t>> stack{{formula, -1}};
    std::vector<std::pair<Value, std::int64_t>> children;
    while (!stack.empty()) {
        // The pair is moved out before pop_back destroys its slot.
        auto [raw, path] = std::move(stack.back());
        stack.pop_back();
        const Value op = f_pg_unwrap(raw);
        if (kindOf(op) != "map") continue;
        // A word that is not in the table becomes Unknown, which has no reference keys, yet its
        // children are still walked below.
        const Operation operation = operationOf(f_su_sym(f_vv_get(op, "op")).asText());
        for (std::string_view key : referenceKeys(operation)) {
            const Value reference = f_pg_unwrap(f_vv_get(op, key));
            if (kindOf(reference) != "map") continue;
            // An empty name or sheet is kept as it is; judge and edges decide what the gap means.
            out.push_back({operation, key, f_su_sym(f_vv_get(reference, "name")), f_su_sym(f_vv_get(reference, "sheet")),
                           arena.add(path, keyStep(key)), op});
        }
        if (operation == Operation::Row) out.push_back({operation, "", Value::text(""), Value::text(""), path, op});
        children.clear();
        for (std::string_view key : childKeys()) {
            Value child = f_vv_get(op, key);
            if (!prelude::isAbsent(child)) children.emplace_back(std::move(child), arena.add(path, keyStep(key)));
        }
        const Value terms = prelude::f_pg_get(op, "terms");
        if (kindOf(terms) == "seq") {
            const List& items = prelude::seqItems(terms);
            for (std::size_t i = 0; i < items.size(); ++i) {
                // A term sits two steps below its operation: the second term gets `terms` and then
                // index 1.
                children.emplace_back(items[i],
                                      arena.add(arena.add(path, keyStep("terms")), indexStep(static_cast<std::int64_t>(i))));
            }
        }
        // Pushed in reverse because the stack pops from the back: for children x, y the pushes are
        // y, x, so x is visited first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
}

// Node lookups by sheet and name, and the sheets by name.
struct Names {
    std::unordered_map<std::string, std::int64_t> nodes;
    std::unordered_map<std::string, bool> sheets;
    explicit Names(const Book& book) {
        for (std::size_t i = 0; i < book.nodes.size(); ++i) {
            // emplace keeps the first entry, so of two nodes with the same sheet and name the
            // lookup gives the one earlier in book.nodes.
            nodes.emplace(pairKey(book.nodes[i].sheet, book.nodes[i].name), static_cast<std::int64_t>(i));
        }
        for (const SheetRecord& s : book.sheets) sheets.emplace(std::string(s.name.asText()), true);
    }
    std::int64_t find(const Value& sheet, const Value& name) const {
        const auto it = nodes.find(pairKey(sheet, name));
        return it == nodes.end() ? -1 : it->second;
    }
    bool hasSheet(const Value& sheet) const { return sheets.count(std::string(sheet.asText())) != 0; }
};

bool empty(const Value& text) { return text.asText().empty(); }
bool same(const Value& a, const Value& b) { return a.asText() == b.asText(); }

using Judgement = std::vector<std::pair<std::string_view, std::string_view>>;

// Judges a single visit and returns code and message pairs, empty when nothing is wrong. Both
// halves are views of string literals, so they outlive the call. The tests go from context to
// sheet to name to kind, and most failures return at once because the later tests need what the
// earlier ones established.
Judgement judge(const Book& book, const Names& names, const NodeRecord& node, const Visit& visit) {
    Judgement out;
    const Operation op = visit.op;
    if ((op == Operation::Field || op == Operation::Prior || op == Operation::Row) && !node.isColumn) {
        out.emplace_back("row-context", "reads the current row, and a cell's formula has none");
        return out;
    }
    if (op == Operation::Row) return out;
    // A :prior without a name means the formula's own column, so there is nothing to look up; only
    // a sheet other than the node's own is a finding.
    if (op == Operation::Prior && empty(visit.name)) {
        if (!empty(visit.sheet) && !same(visit.sheet, node.sheet)) {
            out.emplace_back("not-a-column", "a :prior with no name reads this column, and cannot name another sheet");
        }
        return out;
    }
    if (empty(visit.name)) return out;
    // An empty sheet means the sheet of the node that holds the formula.
    const Value& sheet = empty(visit.sheet) ? node.sheet : visit.sheet;
    if (!names.hasSheet(sheet)) {
        out.emplace_back("name-unknown", "names a sheet the workbook does not hold");
        return out;
    }
    const std::int64_t found = names.find(sheet, visit.name);
    if (found < 0) {
        out.emplace_back("name-unknown", "names something the sheet does not hold");
        return out;
    }
    const NodeRecord& target = book.nodes[static_cast<std::size_t>(found)];
    // Both read by row index, so the target has to be a column of the same sheet. Every path
    // through this block returns.
    if (op == Operation::Field || op == Operation::Prior) {
        if (!target.isColumn) {
            out.emplace_back("not-a-column", "reads a column at the current row, and this is a cell");
        } else if (!same(target.sheet, node.sheet)) {
            out.emplace_back("not-a-column", "names a column of another sheet, and a row index means something only within one sheet");
        }
        return out;
    }
    if (isAggregate(op) || op == Operation::Lookup) {
        if (!target.isColumn) {
            out.emplace_back("not-a-column", "is a cell, and this operand names a column");
            return out;
        }
        // `where` is read against `over`, and `take` against `in`, so each pair must lie on one
        // sheet. A companion that does not resolve is passed over here, since it has a visit of
        // its own.
        if (visit.key == "where" || visit.key == "take") {
            const Value companion = f_pg_unwrap(f_vv_get(visit.operation, visit.key == "where" ? "over" : "in"));
            if (kindOf(companion) == "map") {
                const Value companionSheet = f_su_sym(f_vv_get(companion, "sheet"));
                const Value& s = empty(companionSheet) ? node.sheet : companionSheet;
                if (names.hasSheet(s)) {
                    const std::int64_t c = names.find(s, f_su_sym(f_vv_get(companion, "name")));
                    if (c >= 0 && !same(book.nodes[static_cast<std::size_t>(c)].sheet, target.sheet)) {
                        out.emplace_back("not-a-column", "is a column of another sheet than the column it is read against");
                    }
                }
            }
        }
        // Tested apart from the sheet comparison, so one `where` can give two findings: wrong
        // sheet and wrong type.
        if (visit.key == "where" && target.type.asText() != "boolean") {
            out.emplace_back("not-a-column", "selects rows, and is not of type :boolean");
        }
    }
    return out;
}

// Gives the indexes of the nodes this formula reads, each once, in order of first mention.
// checkCycles uses them as graph edges.
std::vector<std::int64_t> edges(const Book& book, const Names& names, std::size_t index) {
    const NodeRecord& node = book.nodes[index];
    PathArena arena;
    std::vector<std::int64_t> out;
    for (const Visit& v : visits(node.formula, arena)) {
        if (v.op == Operation::Row || empty(v.name)) continue;
        // A :prior that names its own column is no edge; counted as one it would be a self-loop
        // and be reported as a cycle. A :field on its own column does stay an edge, and so does a
        // :prior on another column.
        if (v.op == Operation::Prior && same(v.name, node.name) && (empty(v.sheet) || same(v.sheet, node.sheet))) continue;
        const std::int64_t target = names.find(empty(v.sheet) ? node.sheet : v.sheet, v.name);
        if (target < 0) continue;
        bool seen = false;
        for (std::int64_t e : out) seen = seen || e == target;
        if (!seen) out.push_back(target);
    }
    return out;
}

}  // namespace

// Goes through every formula without stopping at the first problem, and returns true only if no
// finding was added. Callers use the result to decide whether the cycle search may run.
bool checkNames(const Book& book, Value& findings) {
    const Names names(book);
    bool clean = true;
    for (const NodeRecord& node : book.nodes) {
        if (!node.hasFormula()) continue;
        // A fresh arena for each node, since the stored steps are relative to that node's formula
        // prefix.
        PathArena arena;
        const Value prefix = pathWith(node.path, keyStep("formula"));
        for (const Visit& v : visits(node.formula, arena)) {
            for (const auto& [code, message] : judge(book, names, node, v)) {
                found(findings, code, arena.materialise(prefix, v.path), message);
                clean = false;
            }
        }
    }
    return clean;
}

// Depth-first search with three colours: White is not reached yet, Grey is on the current stack,
// Black is finished. An edge to a Grey node closes a cycle. If A reads B and B reads A, the search
// starts at A, pushes B, then finds A Grey and reports A's formula. There is one finding for each
// closing edge, so if A reads B and C and both read A, A is reported twice.
bool checkCycles(const Book& book, Value& findings) {
    const Names names(book);
    enum class Colour : std::uint8_t { White, Grey, Black };
    std::vector<Colour> colours(book.nodes.size(), Colour::White);
    struct Frame {
        std::size_t node;
        std::vector<std::int64_t> edges;
        std::size_t next = 0;
    };
    bool acyclic = true;
    std::vector<Frame> stack;
    for (std::size_t start = 0; start < book.nodes.size(); ++start) {
        if (colours[start] != Colour::White) continue;
        colours[start] = Colour::Grey;
        stack.push_back({start, edges(book, names, start)});
        while (!stack.empty()) {
            Frame& top = stack.back();
            // With all edges followed, the node turns Black; later edges into it are ignored,
            // which keeps shared inputs from being taken for cycles.
            if (top.next >= top.edges.size()) {
                colours[top.node] = Colour::Black;
                stack.pop_back();
                continue;
            }
            // `next` is advanced before any push, because push_back below may move the frames and
            // leave `top` dangling.
            const auto target = static_cast<std::size_t>(top.edges[top.next++]);
            if (colours[target] == Colour::Grey) {
                found(findings, "cycle", pathWith(book.nodes[target].path, keyStep("formula")), "is in a cycle");
                acyclic = false;
            } else if (colours[target] == Colour::White) {
                colours[target] = Colour::Grey;
                stack.push_back({target, edges(book, names, target)});
            }
        }
    }
    return acyclic;
}

namespace {

// A rounding word that names no mode stops the calculation at the first digit it has to drop;
// the workbook then gets no verdict, as a refused one.
std::optional<Calculation> calculated(const Value& block, const Book& book) {
    try {
        Calculation calculation = calculate(block, ProblemMode::FirstOnly, &book);
        if (calculation.refused) return std::nullopt;
        return calculation;
    } catch (const ArgumentError& e) {
        // The match is on the message text, so it has to stay equal to what the rounding code
        // throws. Any other argument error is passed on.
        if (e.message() != "unknown rounding mode") throw;
        return std::nullopt;
    }
}

}  // namespace

// Recalculates the workbook and compares each result with the value the node carries. A workbook
// that is not ready, or that the calculation refuses, gets no findings here. In f_pg_spreadsheet
// it runs only after names and cycles have passed.
void checkStale(const Value& block, const Book& book, Value& findings) {
    if (!ready(block, book)) return;
    const std::optional<Calculation> done = calculated(block, book);
    if (!done) return;
    const Calculation& calculation = *done;
    // Results are matched to nodes by sheet and name held apart, never by the joined label.
    std::unordered_map<std::string, std::vector<std::size_t>> byName;
    // Holds a list for each key, so nodes that share a sheet and name are all compared, unlike in
    // Names, which keeps only the first.
    for (std::size_t i = 0; i < book.nodes.size(); ++i) byName[pairKey(book.nodes[i].sheet, book.nodes[i].name)].push_back(i);
    for (const CalculatedNode& result : calculation.results) {
        const CalcNode& source = calculation.nodes[result.node];
        const auto it = byName.find(pairKey(source.sheet, source.name));
        if (it == byName.end()) continue;
        for (std::size_t index : it->second) {
            const NodeRecord& node = book.nodes[index];
            // With different lengths the rows cannot be paired, so the node is skipped whole.
            if (node.values.size() != result.values->size()) continue;
            for (std::size_t row = 0; row < node.values.size(); ++row) {
                if (equalValues(node.values[row], (*result.values)[row], true)) continue;
                // A column's finding points at the single row: a stale third value gives `values`
                // and then index 2. A cell's finding points at `value`.
                found(findings, "stale-value",
                      node.isColumn ? pathWith(node.path, keyStep("values"), indexStep(static_cast<std::int64_t>(row)))
                                    : pathWith(node.path, keyStep("value")),
                      "carries a value that differs from the one its formula resolves to");
            }
        }
    }
}

// The refusal-only run comes first. The full calculation follows only when that run accepts and
// roundsByNamedModes returns false, and it then shows whether an unknown rounding mode stops it.
bool calculatorRefuses(const Value& block, const Book& book) {
    if (calculate(block, ProblemMode::RefusalOnly, &book).refused) return true;
    return !roundsByNamedModes(block, book) && !calculated(block, book);
}

}  // namespace programs::spreadsheet
