/*
 * Runs the ruleset checks over one block and gathers their findings in a single list. f_pg_ruleset
 * first unwraps the block, and anything but a map yields an empty list, so the checks are given
 * only maps. The checks in the loop run in their listed order, then f_rs_evidence, which also
 * takes perftLimit.
 */
#include "programs/prelude/prelude.hpp"
#include "programs/ruleset/declarations.hpp"
#include "programs/ruleset/evidence.hpp"
#include "programs/ruleset/ruleset.hpp"
#include "programs/runtime/node.hpp"

namespace programs::ruleset {

namespace {

void append(List& out, const Value& findings) {
    for (const Value& f : findings.items()) out.push_back(f);
}

}  // namespace

Value f_pg_ruleset(const Value& block, std::uint64_t perftLimit) {
    const Value map = prelude::f_pg_block(block);
    if (node::kindOf(map) != "map") return Value::list();
    List out;
    for (Value (*check)(const Value&) : {f_rs_declarations, f_rs_names, f_rs_ranks, f_rs_castling, f_rs_notation,
                                          f_rs_positions_named}) {
        append(out, check(map));
    }
    append(out, f_rs_evidence(map, perftLimit));
    return Value::list(std::move(out));
}

// The codes are built once, on the first call. Each call returns a new list of them, so a caller
// that changes its list leaves the stored one as it was.
Value f_pg_ruleset_decided() {
    static const Value codes = [] {
        List out;
        for (const char* code :
             {"evidence-absent", "names-length", "sides-not-two", "symbol-repeated", "letter-too-long",
              "royal-undeclared", "rank-unknown", "rank-column-not-integer", "back-rank-absent",
              "castling-file-unknown", "fen-letter-absent", "uppercase-mismatch", "unlettered-absent",
              "position-unknown", "position-unreadable", "vector-fails", "mutation-unaccounted",
              "unfalsifiable-stale"}) {
            out.push_back(Value::text(code));
        }
        return Value::list(std::move(out));
    }();
    return Value::list(List(codes.items()));
}

}  // namespace programs::ruleset
