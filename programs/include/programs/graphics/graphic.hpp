#pragma once

// The graphic program: checks one block of "vocab/graphic/v0" against its context, and the
// exact tests the animation program shares with it.

#include <cstddef>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// The findings of a graphic block, in the order the checks run.
Value f_pg_graphic(const Value& block, const Value& context);
/// The 14 codes the graphic program decides.
Value f_pg_graphic_decided();

/// The primitive rows [path, primitive map, role text] of the block's scene, pre-order; only
/// `group` primitives are descended into.
Value f_pg_primitives(const Value& block);

/// Whether the exact number [m, e] is an integer multiple of the positive precision [pm, pe].
bool f_gr_on_grid(const Value& number, const Value& precision);
/// Whether the exact number is greater than 1.
bool f_gr_above_one(const Value& number);

/// Element width and signedness of the big-endian integer typed-array tags; width 0 otherwise.
struct TypedWidth {
    std::size_t width = 0;
    bool isSigned = false;
};
TypedWidth f_gr_width(std::string_view tag);

}  // namespace programs::graphics
