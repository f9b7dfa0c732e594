#pragma once

// Walking a rich document: flat block and run records in document order, with their paths,
// kinds and identifiers; sequence, path, table and declaration readers.

#include <cstdint>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// Positions of a block record [path, value, block map, parent position, kind, identifier].
namespace block_record {
inline constexpr std::size_t kPath = 0, kValue = 1, kMap = 2, kParent = 3, kKind = 4, kIdentifier = 5;
}
/// Positions of a run record [path, value, run map, owning record, kind, identifier, text node].
namespace run_record {
inline constexpr std::size_t kPath = 0, kValue = 1, kMap = 2, kOwner = 3, kKind = 4, kIdentifier = 5,
                             kTextNode = 6;
}

/// The item list of a seq node (annotation layers stripped), shared; else a new empty list.
Value f_rd_seq(const Value& node);
/// Whether the node, annotation layers stripped, is a seq node.
bool f_rd_is_seq(const Value& node);
/// A copy of the path with the key step for `name` appended.
Value f_rd_key(const Value& path, std::string_view name);
/// The same, the key step holding `name` unchanged (a text value or whatever a key node holds).
Value f_rd_key(const Value& path, const Value& name);
/// A copy of the path with the index step for `n` appended.
Value f_rd_index(const Value& path, std::int64_t n);
/// The rows of the contract table `name` in the argument map's `tables`, as written; [] when none.
Value f_rd_table(const Value& argumentMap, std::string_view name);
/// The member `key` of the document when it is a map (annotations stripped), else ["map", []].
Value f_rd_declared(const Value& document, std::string_view key);
/// The identifier of the outermost annotation layer of a node, else "".
Value f_rd_identifier(const Value& node);

/// Appends one block record per item and descendant, pre-order; returns true.
bool f_rd_walk_blocks(const Value& items, const Value& path, std::int64_t parent, const Value& records);
/// The block records of the document's :content, :notes and :pages.
Value f_rd_blocks(const Value& document);
/// The block records of the document's :content only.
Value f_rd_content_blocks(const Value& document);
/// Appends one run record per item and descendant, with the given owner; returns true.
bool f_rd_walk_runs(const Value& items, const Value& path, const Value& owner, const Value& runs);
/// The run records of one block (not of its child blocks).
Value f_rd_runs(const Value& blockRecord);

}  // namespace programs::rich_document
