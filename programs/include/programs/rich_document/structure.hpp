#pragma once

// The structure check of a rich document: its context, the contract table readers with their
// caches, finding locations, and the block, run, value, root, declaration and spelling checks.

#include <cstddef>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Slots of the structure context [argument map, findings, derived names, claimed identifiers,
/// document as written, table caches].
namespace structure_slot {
inline constexpr std::size_t kArguments = 0, kFindings = 1, kDerivedNames = 2, kClaimed = 3, kDocument = 4,
                             kCaches = 5;
}
/// The table caches: columns, property keys, universal block keys, block key applicability,
/// required block keys, of run keys (required, applicability, universal, known kinds), property
/// rows, contract rows, the keys a table requires and the enumerations of table rules.
namespace structure_cache {
inline constexpr std::size_t kColumn = 0, kHasKey = 1, kUniversalBlock = 2, kBlockApplies = 3, kBlockRequires = 4,
                             kRunRequires = 5, kRunApplies = 6, kRunUniversal = 7, kRunKnown = 8, kPropertyRow = 9,
                             kContractRow = 10, kRequired = 11, kRuleEnum = 12, kCount = 13;
}

/// The entry: the structure findings of a document under the argument map's contract tables.
Value f_pg_rich_document_structure(const Value& document, const Value& argumentMap);
/// A fresh structure context for the document.
Value f_rst_context(const Value& document, const Value& argumentMap);

// Table caches and readers.
Value f_rst_kept(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second);
Value f_rst_keep(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second,
                 const Value& value);
Value f_rst_rows(const Value& ctx, std::string_view table);
Value f_rst_row_with(const Value& ctx, std::string_view table, std::string_view key);
Value f_rst_property_row(const Value& ctx, std::string_view name);
Value f_rst_contract_row(const Value& ctx, std::string_view kind);
Value f_rst_enum(const Value& rule);
Value f_rst_rule_enum(const Value& ctx, std::string_view table, std::string_view key);
Value f_rst_column(const Value& ctx, std::string_view table, std::string_view column);
Value f_rst_column_read(const Value& ctx, std::string_view table, std::string_view column);
bool f_rst_has_key(const Value& ctx, std::string_view table, std::string_view key);
bool f_rst_has_key_read(const Value& ctx, std::string_view table, std::string_view key);
bool f_rst_universal_block(const Value& ctx, std::string_view key);
bool f_rst_universal_block_read(const Value& ctx, std::string_view key);
Value f_rst_block_applies_read(const Value& ctx, std::string_view key);
Value f_rst_block_requires(const Value& ctx, std::string_view kind);
Value f_rst_block_requires_read(const Value& ctx, std::string_view kind);
Value f_rst_run_requires(const Value& ctx, std::string_view kind);
Value f_rst_run_applies(const Value& ctx, std::string_view key);
bool f_rst_run_universal(const Value& ctx, std::string_view key);
bool f_rst_run_known(const Value& ctx, std::string_view kind);
Value f_rst_required(const Value& ctx, std::string_view table, std::string_view extra);

// Shared checks.
void f_rst_keyed(const Value& ctx, const Value& node, std::string_view table, std::string_view extra, const Value& path);
void f_rst_keyed_count(const Value& ctx, const Value& value, const Value& path, std::string_view table,
                       std::string_view countKey, std::string_view message);
void f_rst_one_of(const Value& ctx, const Value& node, std::string_view name, std::string_view table, const Value& path,
                  std::string_view rowKey);
void f_rst_claim(const Value& ctx, std::string_view name, const Value& path);

// Small helpers.
bool f_rst_in(const Value& texts, std::string_view text);
Value f_rst_symbols(const Value& node);
Value f_rst_kind_of(const Value& node);
Value f_rst_names(const Value& node);
Value f_rst_strip(std::string_view text, std::string_view prefix);

// Finding locations.
/// A path on the long spelling carried back to the document as written.
Value f_rst_located(const Value& document, const Value& path);
/// Appends [code, located path, message] to the context's findings; true.
bool f_rst_found(const Value& ctx, std::string_view code, const Value& path, std::string_view message);

// Blocks and runs (the document in long spelling).
bool f_rst_tree(const Value& ctx, const Value& document);
bool f_rst_block(const Value& ctx, const Value& record);
bool f_rst_children(const Value& ctx, const Value& blockMap, std::string_view kind, const Value& path);
bool f_rst_block_values(const Value& ctx, const Value& blockMap, std::string_view kind, const Value& path);
bool f_rst_run(const Value& ctx, const Value& record);
bool f_rst_format(const Value& ctx, const Value& nodeMap, const Value& path, const Value& nodeKinds);
bool f_rst_props(const Value& ctx, const Value& propertyMap, const Value& mapPath, const Value& nodeKinds);
bool f_rst_crop(const Value& ctx, const Value& nodeMap, const Value& path);

// Property values.
void f_rst_value(const Value& ctx, std::string_view name, const Value& row, const Value& value, const Value& path);
void f_rst_length(const Value& ctx, const Value& value, const Value& path);
void f_rst_decimal(const Value& ctx, const Value& value, const Value& path);
void f_rst_colour(const Value& ctx, const Value& value, const Value& path);
Value f_rst_quals(const Value& value);
/// [negative, digit code points, exponent] of an exact number, else ["absent"].
Value f_rst_number(const Value& value);
int f_rst_magnitude(const Value& a, const Value& b);
bool f_rst_greater(const Value& a, const Value& b);
Value f_rst_weights();
Value f_rst_baselines(const Value& ctx);
void f_rst_axes(const Value& ctx, const Value& value, const Value& path);
void f_rst_tags(const Value& ctx, const Value& value, const Value& path, std::string_view property);
void f_rst_decoration(const Value& ctx, const Value& value, const Value& path);
void f_rst_tabs(const Value& ctx, const Value& value, const Value& path);
void f_rst_borders(const Value& ctx, const Value& value, const Value& path);
void f_rst_edges_of(const Value& ctx, const Value& value, const Value& path);
void f_rst_columns(const Value& ctx, const Value& value, const Value& path);

// The document as written.
bool f_rst_document(const Value& ctx, const Value& document);
bool f_rst_source(const Value& ctx, const Value& document);
bool f_rst_checks(const Value& ctx, const Value& document);
bool f_rst_metadata(const Value& ctx, const Value& document);
bool f_rst_declarations(const Value& ctx, const Value& document);
bool f_rst_styles(const Value& ctx, const Value& document);
bool f_rst_numbering(const Value& ctx, const Value& document);
bool f_rst_fonts(const Value& ctx, const Value& document);
bool f_rst_resources(const Value& ctx, const Value& document);
bool f_rst_entries(const Value& ctx, const Value& document, std::string_view member, std::string_view table,
                   std::string_view enumeratedKey, std::string_view enumerationRow);
bool f_rst_extent(const Value& ctx, const Value& extent, const Value& path);
bool f_rst_signatures(const Value& ctx, const Value& document);
bool f_rst_bibliography(const Value& ctx, const Value& document);
bool f_rst_pages(const Value& ctx, const Value& document);
bool f_rst_spelling(const Value& ctx, const Value& document);
Value f_rst_plain_content(const Value& node, std::string_view kind);

}  // namespace programs::rich_document
