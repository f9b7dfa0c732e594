// The git repository program: object serialisation and names, the predecessor chain, and the
// checks of one repository block, in their fixed order.

#include "programs/git_repository/git_repository.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/readers.hpp"


#include "git_repository/parts.hpp"

namespace programs::git_repository {

using namespace detail;

namespace {

// Exposes the repository checks to callers as plain values. The f_gi_ entries each wrap one
// helper: they convert the arguments, call it, and pack the result into a Value.
// f_pg_git_repository runs the checks over a single block; it works out the format and the
// predecessor chain once, passes them to the checks that need them, and appends the findings in
// the order of this code list. The two decided entries report which of these codes a run can
// settle, leaving some out when the chain is broken without findings.
const std::array<std::string_view, 19> kCodes = {
    "object-name-form", "object-form",           "name-mismatch",   "raw-parses",          "spelling-not-forced",
    "name-algorithm",   "absent-and-held",       "name-unresolved", "absent-unneeded",     "restated-object",
    "predecessor-digest", "completeness-mismatch", "symbolic-cycle", "ref-name",           "stage-conflict",
    "worktree-agrees",  "local-file-restated",   "fetch-head",      "header-reserved"};

// Packs a flag and a value as a two-item list. The value is filled in even when the flag is false,
// so a reader has to look at the flag first.
Value pairOf(bool ok, Value v) { return Value::list({Value::boolean(ok), std::move(v)}); }

}  // namespace

// The value is not unwrapped here, so a map inside an annotation layer has no members to this
// lookup and yields the absent node.
Value f_gi_raw(const Value& value, const Value& key) { return raw(value, r_text(key).asText()); }

// A value that is not a seq once unwrapped gives an empty list, the same answer as an empty seq.
Value f_gi_list(const Value& value) {
    const List* items = seqOf(stripped(value));
    return Value::list(items ? *items : List{});
}

// Yields one [key, value] pair per entry in stored order. Duplicate keys stay, and entries whose
// key is not a text node are dropped by members.
Value f_gi_members(const Value& value) {
    List out;
    for (Member& m : members(value)) out.push_back(Value::list({m.key, m.value}));
    return Value::list(std::move(out));
}

// This is all or nothing: one item that is not a map makes rows return nothing, so the result is
// empty rather than partial.
Value f_gi_rows(const Value& value) {
    std::vector<Value> r = rows(value);
    return Value::list(List(r.begin(), r.end()));
}

// When the value is not a hash node the answer is [false, ""].
Value f_gi_digest(const Value& value) {
    Digest d = digestOf(value);
    return pairOf(d.ok, Value::text(d.hex));
}

// Gives [annotations, inner]. A value without a layer comes back as an empty list and the value
// itself.
Value f_gi_annotated(const Value& value) {
    Annotated a = annotatedOf(value);
    return Value::list({Value::list(List(a.annotations.begin(), a.annotations.end())), a.inner});
}

Value f_gi_format(const Value& block) {
    Format f = formatOf(block);
    return Value::list({Value::text(f.algorithm), Value::integer(static_cast<std::int64_t>(f.n))});
}

// The bytes are returned even when the spelling is wrong: a bytes node holding "ab" gives false
// together with those two bytes.
Value f_gi_bytes(const Value& value) {
    Spelled s = spelled(value);
    return pairOf(s.right, Value::bytes(std::move(s.bytes)));
}

Value f_gi_safe(const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::boolean(safe(bytes.asBytes()));
}

Value f_gi_utf8_valid(const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::boolean(utf8Valid(bytes.asBytes().data(), bytes.asBytes().size()));
}

Value f_gi_serialise(const Value& kind, const Value& object) {
    Bytes out;
    // serialise may have written some lines before it failed, so a fresh empty value is returned
    // instead of the partial buffer.
    if (!serialise(r_text(kind).asText(), object, out)) return pairOf(false, Value::bytes(Bytes{}));
    return pairOf(true, Value::bytes(std::move(out)));
}

Value f_gi_fold(const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::bytes(fold(bytes.asBytes()));
}

Value f_gi_object_name(const Value& algorithm, const Value& kind, const Value& bytes) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::text(objectName(r_text(algorithm).asText(), r_text(kind).asText(), bytes.asBytes()));
}

// n counts digest bytes, not hex digits: 20 for sha1 and 32 for sha256.
Value f_gi_tree_parses(const Value& bytes, const Value& n) {
    if (!bytes.isBytes()) throw ArgumentError("expected bytes");
    return Value::boolean(treeParses(bytes.asBytes(), sizeArg(n)));
}

Value f_gi_object_names(const Value& block, const Value& n) { return Value::list(objectNamesList(block, sizeArg(n))); }
Value f_gi_object_form(const Value& block) { return Value::list(objectFormList(block)); }
Value f_gi_name_mismatch(const Value& block, const Value& algorithm, const Value& n) {
    // The format is built from the arguments, not read from the block, so the names can be tested
    // under an algorithm the block does not declare.
    return Value::list(nameMismatchList(block, {std::string(r_text(algorithm).asText()), sizeArg(n)}));
}
Value f_gi_raw_parses(const Value& block, const Value& n) { return Value::list(rawParsesList(block, sizeArg(n))); }
Value f_gi_spellings(const Value& block) { return Value::list(spellingsList(block)); }
Value f_gi_header_reserved(const Value& block) { return Value::list(headerReservedList(block)); }

Value f_gi_chain(const Value& block, const Value& context) { return chainValue(chainOf(block, context)); }
// This and the other entries with a chain argument rebuild the Chain from that value through
// chainFrom, and so need no context to walk.
Value f_gi_completeness(const Value& block, const Value& chain) {
    return Value::list(completenessList(block, chainFrom(chain)));
}
Value f_gi_rank(const Value& reason) { return Value::integer(rank(r_text(reason).asText())); }

Value f_gi_name_algorithm(const Value& block, const Value& algorithm, const Value& n) {
    return Value::list(nameAlgorithmList(block, {std::string(r_text(algorithm).asText()), sizeArg(n)}));
}
Value f_gi_absent_and_held(const Value& block, const Value& chain) {
    return Value::list(absentAndHeldList(block, chainFrom(chain)));
}
Value f_gi_unresolved_names(const Value& block, const Value& chain) {
    return Value::list(unresolvedList(block, chainFrom(chain)));
}
Value f_gi_absent_unneeded(const Value& block, const Value& chain) {
    return Value::list(absentUnneededList(block, chainFrom(chain)));
}
Value f_gi_restated(const Value& block, const Value& chain) { return Value::list(restatedList(block, chainFrom(chain))); }

Value f_gi_symbolic_cycles(const Value& block) { return Value::list(symbolicCyclesList(block)); }
Value f_gi_ref_names(const Value& block) { return Value::list(refNamesList(block)); }
Value f_gi_ref_refused(const Value& name) { return Value::boolean(refRefused(r_text(name))); }
Value f_gi_stage_conflicts(const Value& block) { return Value::list(stageConflictsList(block)); }
Value f_gi_worktree(const Value& block, const Value& algorithm) {
    return Value::list(worktreeList(block, std::string(r_text(algorithm).asText())));
}
Value f_gi_local_files(const Value& block) { return Value::list(localFilesList(block)); }
Value f_gi_fetch_head(const Value& block) { return Value::list(fetchHeadList(block)); }

Value f_pg_git_repository(const Value& block, const Value& context) {
    const Format format = formatOf(block);
    const Chain chain = chainOf(block, context);
    List out;
    // Appends at the end without sorting or removing duplicates, so the order of the calls below
    // is the order of the findings.
    auto add = [&out](List part) { out.insert(out.end(), part.begin(), part.end()); };
    add(objectNamesList(block, format.n));
    add(objectFormList(block));
    add(nameMismatchList(block, format));
    add(rawParsesList(block, format.n));
    add(spellingsList(block));
    add(nameAlgorithmList(block, format));
    add(absentAndHeldList(block, chain));
    add(unresolvedList(block, chain));
    add(absentUnneededList(block, chain));
    add(restatedList(block, chain));
    // These findings were produced while the chain was built above. They are inserted here to keep
    // the place of predecessor-digest in the code list, between restated-object and
    // completeness-mismatch.
    add(chain.findings);
    add(completenessList(block, chain));
    add(symbolicCyclesList(block));
    add(refNamesList(block));
    add(stageConflictsList(block));
    add(worktreeList(block, format.algorithm));
    add(localFilesList(block));
    add(fetchHeadList(block));
    add(headerReservedList(block));
    return Value::list(std::move(out));
}

Value f_pg_git_repository_decided() {
    List out;
    // The array has a fixed size of 19. If a code is removed without lowering that size, the last
    // slot becomes an empty view and is listed here as an empty code.
    for (std::string_view code : kCodes) out.push_back(Value::text(code));
    return Value::list(std::move(out));
}

Value f_pg_git_repository_decided_for(const Value& block, const Value& context) {
    const Chain chain = chainOf(block, context);
    // A shorter list is given only when the chain is broken and yet has no findings. With
    // findings, or with an unbroken chain, the full list applies.
    if (!chain.findings.empty() || !chain.broken) return f_pg_git_repository_decided();
    // Counts the entries members can read, so a missing or empty absent map, or one without text
    // keys, is treated as having none.
    const bool hasAbsent = !members(raw(block, "absent")).empty();
    List out;
    for (std::string_view code : kCodes) {
        // These two codes drop out for a chain that broke silently. That leaves 17 codes when the
        // block lists no absent objects, and 16 when it does, because absent-unneeded then goes
        // too.
        if (code == "name-unresolved" || code == "completeness-mismatch") continue;
        if (code == "absent-unneeded" && hasAbsent) continue;
        out.push_back(Value::text(code));
    }
    return Value::list(std::move(out));
}


}  // namespace programs::git_repository
