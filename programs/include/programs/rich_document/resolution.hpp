#pragma once

// Resolving a rich document: holders and plain children read in long spelling, the resolution
// context, the resolved block sequence (conditions, derived blocks, includes) and the refusal check.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Slots of the resolution context, a list built by `f_rr_context`.
namespace context_slot {
inline constexpr std::size_t kFindings = 0, kIncludeCycle = 1, kDocuments = 2, kPlainChildren = 3, kHolders = 4,
                             kDerivedDestinations = 5, kBibliography = 6, kSelected = 7, kDestinations = 8,
                             kReferences = 9, kDerivedDeclarations = 10;
/// Our own slot after the eleven: [blocks produced by derivations, bound reported (bool),
/// blocks spliced by includes]. Added on first use when a caller built the context itself.
inline constexpr std::size_t kBudget = 11;
}  // namespace context_slot

/// Deepest include pass: an include met there sets the include-cycle flag.
inline constexpr std::int64_t kIncludeDepthLimit = 32;
/// Derivation depth past which an item is "a cycle among derived blocks".
inline constexpr std::int64_t kDerivationDepthLimit = 64;
/// Most blocks all derivations of one resolution may produce; past it a use stays unexpanded
/// and one finding says so.
inline constexpr std::int64_t kDerivedBlockLimit = 20000;
/// Most blocks all includes of one resolution may splice; past it an include splices nothing
/// and the include-cycle flag is set.
inline constexpr std::int64_t kIncludeBlockLimit = 1024;

/// The message of the derivation bound's finding.
inline constexpr std::string_view kDerivedBlockLimitMessage = "derived blocks that expand to more than 20000 blocks";
/// The message of the finding for a :variants entry whose key carries no name.
inline constexpr std::string_view kVariantKeyMessage = "a :variants entry whose key is not a name";

// Holders, plain children and annotation helpers.
bool f_rr_holds(const Value& context, std::string_view kind);
bool f_rr_holder(const Value& context, const Value& blockMap, std::string_view kind, const Value& mode);
Value f_rr_plain_of(const Value& context, std::string_view kind);
Value f_rr_child_items(const Value& context, const Value& blockMap, std::string_view kind, const Value& mode);
bool f_rr_starts(const Value& text, const Value& prefix);
Value f_rr_after(const Value& text, const Value& prefix);
Value f_rr_quals(const Value& value);
Value f_rr_find(const Value& context, std::string_view identifier);

// The resolution context and the contract tables.
/// A new context for the document: slots as laid down, with `selected` as the selected variants.
Value f_rr_context(const Value& document, const Value& argumentMap, const Value& selected);
Value f_rr_documents(const Value& argumentMap);
Value f_rr_declaring(const Value& hostDocument);
bool f_rr_carried(const Value& node);
Value f_rr_table_plain(const Value& argumentMap);
Value f_rr_table_holders(const Value& argumentMap);
Value f_rr_table_names(const Value& argumentMap);
Value f_rr_derived_declared(const Value& document, const Value& context);

// The resolved block sequence.
/// The names of the document's :variants entries whose :default is true.
Value f_rr_selected(const Value& document);
bool f_rr_keep(const Value& item, const Value& context);
/// Sequence entries [block node, resolution mode, include depth] of the items.
Value f_rr_seq(const Value& items, const Value& mode, std::int64_t startDepth, const Value& context);
bool f_rr_splice(const Value& entry, std::int64_t depth, const Value& context, const Value& output);
/// The document mode [true, true, 0, true].
Value documentMode();

// Derived blocks.
void f_rr_derive(const Value& block, const Value& mode, const Value& context, const Value& output);
Value f_rr_declaration(const Value& context, std::string_view name);
Value f_rr_bind(std::string_view name, const Value& useMap, const Value& declarationMap, const Value& context);
Value f_rr_subst_items(const Value& items, const Value& bindings, std::string_view name, const Value& context,
                       std::int64_t depth);
Value f_rr_subst_value(const Value& node, const Value& bindings, std::string_view name, const Value& context,
                       std::int64_t depth);
Value f_rr_param(const Value& node);
Value f_rr_argument(const Value& bindings, std::string_view parameter);
Value f_rr_with_id(const Value& node, std::string_view identifier);
void f_rr_fail(const Value& context, std::string_view message);

// The refusal check.
Value f_rr_refusals(const Value& document, const Value& argumentMap);
bool f_rr_uses(const Value& document, const Value& context);
bool f_rr_push(const Value& stack, const Value& entries, const Value& path, std::string_view key,
               const Value& numbering, bool mainFlow, bool listNumbered);
bool f_rr_walk(const Value& stack, const Value& context);
bool f_rr_runs(const Value& runs, const Value& path, const Value& context);
Value f_rr_destination(const Value& runMap, const Value& context);
bool f_rr_references(const Value& context);

}  // namespace programs::rich_document
