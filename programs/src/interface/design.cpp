// The design program: a design marked as built must not still carry open review remarks.

#include "interface/reading.hpp"
#include "programs/interface/interface.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"

namespace programs::design {

Value f_pg_design(const Value& block) {
    using namespace interface_reading;
    List findings;
    if (prelude::f_pg_symbol(prelude::f_pg_get(block, "status")).asText() != "built") return Value::list();
    const Value review = prelude::f_pg_get(block, "review");
    const List* items = seqOf(review);
    if (!items) return Value::list();
    const Value reviewPath = rich_document::f_rd_key(Value::list(), "review");
    for (std::size_t i = 0; i < items->size(); ++i) {
        const Value remark = prelude::f_pg_unwrap((*items)[i]);
        if (!isKind(remark, "map")) continue;
        // The symbol reader strips annotations, so an annotated :open still counts.
        if (prelude::f_pg_symbol(prelude::f_pg_get(remark, "state")).asText() != "open") continue;
        findings.push_back(finding("built-while-open", rich_document::f_rd_index(reviewPath, static_cast<std::int64_t>(i)),
                                   "the design is :built and this remark is still :open"));
    }
    return Value::list(std::move(findings));
}

}  // namespace programs::design
