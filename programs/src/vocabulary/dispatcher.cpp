// The collection's one entry: strip the identifier's "@", require a block map, read the context in
// codec order (copying only what is out of it), then run the first vocabulary whose identifier
// matches exactly.

#include "programs/codec/recode.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace programs::vocabulary {

namespace {

Value answer(Value findings, Value decided) { return Value::list({std::move(findings), std::move(decided)}); }

}  // namespace

Value f_vocabulary_programs(const Value& request) {
    const Value identifier = prelude::f_dk_bare(r_get(request, Value::integer(0)));
    const Value block = prelude::f_pg_block(r_get(request, Value::integer(1)));
    if (!prelude::hasKind(block, "map")) throw ArgumentError("a block is a map");
    const Value context = r_length(request).asSmall() > 2
                              ? decoder::f_recode_shared(r_get(request, Value::integer(2)))
                              : node::map({});

    const std::string_view name = identifier.asText();
    for (const VocabularyRow& row : vocabularyTable()) {
        if (row.identifier != name) continue;
        if (row.identifier == "vocab/design/v0" && row.entry) {
            return answer(row.entry(block, context), Value::list({Value::text("built-while-open")}));
        }
        if (!row.entry) break;
        Value findings = row.entry(block, context);
        return answer(std::move(findings), row.decided(block, context));
    }
    return answer(Value::list(), Value::list());
}

Value run(const Value& request) { return programs::run(f_vocabulary_programs, request); }

}  // namespace programs::vocabulary
