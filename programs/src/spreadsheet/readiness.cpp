// Whether a workbook can be recalculated: the only gate in front of the calculator.

#include <utility>

#include "book.hpp"
#include "operations.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/spreadsheet/readers.hpp"
#include "programs/spreadsheet/spreadsheet.hpp"

namespace programs::spreadsheet {

namespace {

using prelude::f_pg_get;
using prelude::f_pg_unwrap;

std::string_view kindOf(const Value& node) { return node::kindOf(node); }

bool containerReady(const Value& member) {
    if (prelude::isAbsent(member)) return true;
    const Value bare = f_pg_unwrap(member);
    if (kindOf(bare) != "map") return false;
    for (const Value& entry : prelude::mapEntries(bare)) {
        if (kindOf(prelude::nodeItem(entry, 0)) != "text") return false;
        if (kindOf(f_pg_unwrap(prelude::nodeItem(entry, 1))) != "map") return false;
    }
    return true;
}

// A present scale must be an int within 0..kScaleLimit.
bool scaleReady(const Value& member) {
    if (!f_su_is_int(member)) return false;
    const Value v = f_su_int(member);
    return v.isSmall() && v.asSmall() >= 0 && v.asSmall() <= kScaleLimit;
}

// Any word will do: the calculator refuses a workbook whose rounding it needs and cannot name.
bool modeReady(const Value& member) { return !prelude::f_pg_symbol(member).asText().empty(); }

bool namedMode(const Value& member) { return roundingOf(prelude::f_pg_symbol(member).asText()) != Rounding::Unknown; }

}  // namespace

bool formulaReady(const Value& formula, bool* unnamedMode) {
    if (prelude::isAbsent(formula)) return true;
    std::vector<std::pair<Value, std::int64_t>> stack{{formula, 1}};
    while (!stack.empty()) {
        auto [raw, depth] = std::move(stack.back());
        stack.pop_back();
        if (depth > kFormulaDepthLimit) return false;
        const Value op = f_pg_unwrap(raw);
        if (kindOf(op) != "map") return false;
        const Operation operation = operationOf(prelude::f_pg_symbol(prelude::f_vv_get(op, "op")).asText());
        if (operation == Operation::Unknown) return false;
        if (operation == Operation::Literal && !admissibleValue(prelude::f_vv_get(op, "value"))) return false;
        if (operation == Operation::Round || operation == Operation::TextOf) {
            // A bounded scale cannot fail later.
            if (prelude::f_pg_has(op, "scale") && !scaleReady(prelude::f_vv_get(op, "scale"))) return false;
            if (unnamedMode && prelude::f_pg_has(op, "rounding") && !namedMode(prelude::f_vv_get(op, "rounding"))) *unnamedMode = true;
        }
        for (std::string_view name : requiredOperands(operation)) stack.emplace_back(prelude::f_vv_get(op, name), depth + 1);
        if (takesTerms(operation)) {
            const Value terms = f_pg_get(op, "terms");
            if (kindOf(terms) != "seq") return false;
            for (const Value& term : prelude::seqItems(terms)) stack.emplace_back(term, depth + 1);
        }
    }
    return true;
}

bool ready(const Value& block, const Book& book) {
    if (!containerReady(prelude::f_vv_get(block, "sheets"))) return false;
    // A cell dropped for its name is seen by no check, yet the calculator reads it (and then
    // refuses the workbook for the collision): such a workbook is not calculated at all.
    if (book.collisions) return false;
    const Value arithmetic = f_pg_get(block, "arithmetic");
    if (kindOf(arithmetic) != "map") return false;
    if (!scaleReady(prelude::f_vv_get(arithmetic, "scale"))) return false;
    if (!modeReady(prelude::f_vv_get(arithmetic, "rounding"))) return false;
    for (const SheetRecord& sheet : book.sheets) {
        if (!f_su_is_int(prelude::f_vv_get(sheet.map, "ordinal")) || !f_su_is_int(prelude::f_vv_get(sheet.map, "rows"))) {
            return false;
        }
        if (!containerReady(prelude::f_vv_get(sheet.map, "columns")) || !containerReady(prelude::f_vv_get(sheet.map, "cells"))) {
            return false;
        }
    }
    for (const NodeRecord& node : book.nodes) {
        if (!node.ready || !formulaReady(node.formula)) return false;
    }
    return true;
}

bool roundsByNamedModes(const Value& block, const Book& book) {
    if (!namedMode(prelude::f_vv_get(f_pg_get(block, "arithmetic"), "rounding"))) return false;
    bool unnamed = false;
    for (const NodeRecord& node : book.nodes) {
        if (!formulaReady(node.formula, &unnamed) || unnamed) return false;
    }
    return true;
}

}  // namespace programs::spreadsheet
