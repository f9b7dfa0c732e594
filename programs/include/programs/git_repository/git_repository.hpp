#pragma once

// The git repository program of the vocabulary "vocab/git-repository/v0": checks a repository
// described as data (objects, names, the chain of documents it continues, refs, index,
// worktree, local files). Nothing opens a file, a repository or a process.

#include "programs/runtime/value.hpp"

namespace programs::git_repository {

// Readers of the block model.
/// A map member as stored, or the absent node.
Value f_gi_raw(const Value& value, const Value& key);
/// The items of a seq node (annotations stripped), else an empty list.
Value f_gi_list(const Value& value);
/// [key text, value as stored] of a map's text-keyed members (annotations stripped).
Value f_gi_members(const Value& value);
/// The map rows of a seq; empty when any item is not a map.
Value f_gi_rows(const Value& value);
/// [true, lower-case hex] of a bare hash, else [false, ""].
Value f_gi_digest(const Value& value);
/// [annotations, inner] of one annotation layer, else [[], value].
Value f_gi_annotated(const Value& value);
/// ["sha256", 32] or ["sha1", 20].
Value f_gi_format(const Value& block);
/// [right, bytes] of a text-or-bytes field.
Value f_gi_bytes(const Value& value);
/// Whether bytes must be spelled as text.
Value f_gi_safe(const Value& bytes);
/// Whether bytes are well-formed UTF-8.
Value f_gi_utf8_valid(const Value& bytes);

// Objects.
/// [ok, content bytes] of an object map (annotations stripped) of the given kind name.
Value f_gi_serialise(const Value& kind, const Value& object);
/// The bytes with a space after every line feed.
Value f_gi_fold(const Value& bytes);
/// The hex name of content bytes under "sha256" or (any other text) SHA-1.
Value f_gi_object_name(const Value& algorithm, const Value& kind, const Value& bytes);
/// Whether the bytes read as tree entries with n-byte digests.
Value f_gi_tree_parses(const Value& bytes, const Value& n);

// Checks over one block; each returns its findings in order.
Value f_gi_object_names(const Value& block, const Value& n);
Value f_gi_object_form(const Value& block);
Value f_gi_name_mismatch(const Value& block, const Value& algorithm, const Value& n);
Value f_gi_raw_parses(const Value& block, const Value& n);
Value f_gi_spellings(const Value& block);
Value f_gi_header_reserved(const Value& block);

/// [predecessor blocks nearest first, broken, chain findings].
Value f_gi_chain(const Value& block, const Value& context);
Value f_gi_completeness(const Value& block, const Value& chain);
/// Rank 0 to 5 of an absence reason.
Value f_gi_rank(const Value& reason);

Value f_gi_name_algorithm(const Value& block, const Value& algorithm, const Value& n);
Value f_gi_absent_and_held(const Value& block, const Value& chain);
Value f_gi_unresolved_names(const Value& block, const Value& chain);
Value f_gi_absent_unneeded(const Value& block, const Value& chain);
Value f_gi_restated(const Value& block, const Value& chain);

Value f_gi_symbolic_cycles(const Value& block);
Value f_gi_ref_names(const Value& block);
/// Whether a full ref name breaks a ref-name rule.
Value f_gi_ref_refused(const Value& name);
Value f_gi_stage_conflicts(const Value& block);
Value f_gi_worktree(const Value& block, const Value& algorithm);
Value f_gi_local_files(const Value& block);
Value f_gi_fetch_head(const Value& block);

// Entry.
Value f_pg_git_repository(const Value& block, const Value& context);
/// The nineteen codes in check order.
Value f_pg_git_repository_decided();
Value f_pg_git_repository_decided_for(const Value& block, const Value& context);

}  // namespace programs::git_repository
