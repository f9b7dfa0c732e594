// Clipping rules: seeds name persons here, only persons lie outside the cut, media travel stated.

#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"

namespace programs::genealogy {

using prelude::f_pg_has;
using prelude::f_pg_under;

namespace {

// Checks a block's clipping against the finished index and appends a finding for each broken rule
// to the caller's list. Nothing is returned, and the rules run independently, so one block can
// break several.
void found(Value& findings, std::string_view code, const Value& path, std::string message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

}  // namespace

void f_gn_clipping_rules(Value& findings, const Index& index, const Value& block) {
    const Value clipping = f_gn_block(f_gn_get(block, "clipping"));
    const Value at = f_pg_under(Value::list(), "clipping");
    const List seeds = rich_document::f_rd_seq(f_gn_get(clipping, "seeds")).items();
    for (std::size_t n = 0; n < seeds.size(); ++n) {
        const std::string t = f_gn_ref(seeds[n]);
        // Seeds that are not references are skipped; a negative result means the target has no
        // row.
        if (t.empty() || f_gn_first(index.rowIds, t) >= 0) continue;
        found(findings, "clipping-seed", f_gn_at(f_pg_under(at, "seeds"), n),
              "@" + t + " is not a person in this document");
    }
    if (f_pg_has(block, "clipping")) {
        for (const Keyed<Value>& ref : f_gn_unresolved(index)) {
            // The part before the slash is the kind, so an unresolved "person/x" is accepted and
            // "place/x" is reported.
            if (f_gn_cut(ref.key, U'/').before == "person") continue;
            found(findings, "clipping-edge", ref.payload,
                  "@" + ref.key + " resolves to nothing, and only a person may be left outside a clipping's cut");
        }
    }
    // Needs a clipping that is a map, whereas the edge rule above asks only that the member
    // exists.
    if (prelude::hasKind(clipping, "map") && f_pg_has(block, "media") && !f_pg_has(clipping, "media")) {
        found(findings, "clipping-media", at, "carries media and does not say how pictures travelled");
    }
}

}  // namespace programs::genealogy
