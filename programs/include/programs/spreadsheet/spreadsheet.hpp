#pragma once

// The spreadsheet program of the vocabulary "vocab/spreadsheet/v0": checks a workbook block
// and recalculates it with exact decimals.

#include <cstdint>

#include "programs/runtime/value.hpp"
#include "programs/spreadsheet/decimal.hpp"
#include "programs/spreadsheet/readers.hpp"
#include "programs/spreadsheet/values.hpp"

namespace programs::spreadsheet {

/// Largest scale a workbook or a round or text-of may ask for; a workbook beyond it is not
/// recalculated, and a calculation asked for more gives the error "num".
inline constexpr std::int64_t kScaleLimit = 4096;
/// Deepest nesting of formula operations; a deeper formula is not recalculated, and the
/// evaluator refuses it with "formula nesting too deep" instead of recursing further.
inline constexpr std::int64_t kFormulaDepthLimit = 512;
/// Most digits of a calculated number's mantissa, and its largest scale; a result beyond
/// either gives the error "num".
inline constexpr std::int64_t kNumberDigitLimit = 20000;

/// The findings of a workbook, in the checks' order.
Value f_pg_spreadsheet(const Value& block, const Value& context);
/// The program's fourteen codes in their fixed order.
Value f_pg_spreadsheet_decided();
/// The codes this run decides for the block and context, in the same order.
Value f_pg_spreadsheet_decided_for(const Value& block, const Value& context);

/// [problems, order, results, grid] of one recalculation of a workbook block.
Value f_spreadsheet_calculate(const Value& block);

}  // namespace programs::spreadsheet
