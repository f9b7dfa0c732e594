#pragma once

// The checking programs of user-interface, presentation, vocabulary-definition and design
// documents. Each entry takes a block (a map node, annotations stripped) and a context (a map
// node) and returns its findings [code, path, message] in a fixed order.

#include <cstdint>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::ui {

/// Most elements one call walks, expansions, `instead` replacements and children included.
/// Past it the run stops with an ArgumentError carrying `kUiElementLimitMessage`, so a chain of
/// derived elements that multiplies its work never runs for hours nor passes half-checked.
inline constexpr std::int64_t kUiElementLimit = 1'000'000;
inline constexpr std::string_view kUiElementLimitMessage =
    "a user interface that walks more than 1000000 elements";

/// Findings of a user-interface block; every path is empty.
Value f_pg_ui(const Value& block, const Value& context);
/// The 22 decided codes.
Value f_pg_ui_decided();
/// A derived body with its parameter references replaced; `arguments` is a map node.
Value f_pgu_subst(const Value& node, const Value& arguments);

}  // namespace programs::ui

namespace programs::presentation {

/// Findings of a presentation block; every path is empty.
Value f_pg_presentation(const Value& block, const Value& context);
/// The 14 decided codes.
Value f_pg_presentation_decided();

}  // namespace programs::presentation

namespace programs::vocabulary_definition {

/// Findings of a vocabulary-definition block. "contract expected map" for a context that is
/// not a map node.
Value f_pg_vocabulary(const Value& block, const Value& context);
/// The 11 decided codes.
Value f_pg_vocabulary_decided();

}  // namespace programs::vocabulary_definition

namespace programs::design {

/// Findings "built-while-open" of a design block.
Value f_pg_design(const Value& block);

}  // namespace programs::design
