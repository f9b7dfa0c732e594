#pragma once

// One recalculation of a workbook: calculation nodes, problems, order and calculated values.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "calc.hpp"
#include "operations.hpp"
#include "programs/runtime/value.hpp"

namespace programs::spreadsheet {

struct CalcNode {
    Value sheet, name;
    bool isColumn = false;
    Value column, row, rows, ordinal;  // program integers
    Value type;                        // text
    CalcValues own;                    // the stored values as read here, unless shared
    const CalcValues* shared = nullptr;  // the same values of the checks' reading of the workbook
    Value formula;  // stripped member, or the absent node
    bool hasFormula() const;
    const CalcValues& stored() const { return shared ? *shared : own; }
};

/// A formula compiled once per node: operands resolved to children, references to node
/// indexes, and every fault kept until the evaluation reaches it.
struct Expr {
    Operation op = Operation::Unknown;
    std::array<const Expr*, 11> child{};  // a, b, test, then, else, key, start, count, find, days, initial
    bool termsSeq = false;
    std::vector<const Expr*> terms;
    std::optional<CalcValue> literal;
    const char* literalFault = nullptr;
    bool hasScale = false;
    const char* scaleFault = nullptr;
    std::int64_t scale = 0;
    bool hasRounding = false;
    Rounding rounding = Rounding::Unknown;
    std::int64_t of = -1, over = -1, where = -1, in = -1, take = -1;
    bool wherePresent = false;
    bool ofNameless = false;
    bool tooDeep = false;
};

enum Child : std::uint8_t { kA, kB, kTest, kThen, kElse, kKey, kStart, kCount, kFind, kDays, kInitial };

struct Compiled {
    std::vector<std::unique_ptr<Expr>> arena;
    const Expr* root = nullptr;
};

/// Resolves references by sheet and name; the first node in node order wins.
class NodeIndex {
public:
    explicit NodeIndex(const std::vector<CalcNode>& nodes);
    std::int64_t find(const Value& sheet, const Value& name) const;

private:
    std::unordered_map<std::string, std::int64_t> _nodes;
};

Compiled compileFormula(const std::vector<CalcNode>& nodes, const NodeIndex& index, std::size_t self);

/// The first position of each value of a lookup's `in` column, by value, and of its first error.
struct LookupIndex {
    std::unordered_map<std::string, std::size_t> first;
    std::size_t firstError = static_cast<std::size_t>(-1);
};

struct EvalContext {
    const std::vector<CalcNode>& nodes;
    const std::vector<const CalcValues*>& computed;
    std::size_t self;
    std::int64_t row;  // -1 for a cell's formula
    const CalcValues& own;
    std::int64_t scale;
    Rounding rounding;
    std::unordered_map<const Expr*, CalcValue>& aggregates;  // memo of one node's pass
    std::unordered_map<const Expr*, std::optional<LookupIndex>>& lookups;  // likewise; none when unindexable
};

CalcValue evaluate(EvalContext& context, const Expr* expr);

enum class ProblemMode : std::uint8_t {
    All,          // every problem, as the calculate entry lists them
    FirstOnly,    // stop at the first problem; calculate when there is none
    RefusalOnly,  // stop at the first problem; never evaluate
};

struct CalculatedNode {
    std::size_t node;
    const CalcValues* values;  // into the calculation's finals
};

struct Calculation {
    std::vector<CalcNode> nodes;
    std::vector<std::pair<Value, Value>> problems;
    bool refused = false;
    std::vector<std::size_t> order;
    std::vector<CalculatedNode> results;
    std::vector<CalcValues> finals;  // per node with a formula, in node order, once calculated
};

struct Book;

/// One recalculation. With the checks' book of a ready workbook, the stored values are shared
/// with it instead of read again (a ready workbook's values read alike either way).
Calculation calculate(const Value& block, ProblemMode mode, const Book* book = nullptr);

}  // namespace programs::spreadsheet
