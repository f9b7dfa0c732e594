// Contract fuzz target: the input's CBOR item, when a seq of a contract and a value, is prepared
// and validated. Any fault must be an argument error; nothing may crash or hang. Every node equals
// itself and a copy of itself re-encoded, validating twice gives the same findings, and the
// validation walk answers (findings or fault) as the reference walk does.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "fuzz_input.hpp"
#include "../contract/reference_walk.hpp"

#include "contract/engine_internal.hpp"
#include "programs/codec/codec.hpp"
#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    const std::optional<Value> decoded = fuzzing::decodedInput(data, size);
    if (!decoded) return 0;
    Value tree = *decoded;
    if (!prelude::hasKind(tree, "seq")) return 0;
    const List& items = prelude::seqItems(tree);
    if (items.size() < 2) return 0;
    for (const Value& item : {items[0], items[1]}) {
        if (!prelude::f_vv_equal(item, item)) std::abort();
        if (!prelude::f_vv_equal(item, decoder::f_decode(encoder::f_encode(item)))) std::abort();
    }
    try {
        List request{items[0], items[1]};
        if (items.size() > 2) request.push_back(items[2]);
        const Value once = contract::f_vocabulary_validate(Value::list(request));
        const Value twice = contract::f_vocabulary_validate(Value::list(std::move(request)));
        if (!deepEqual(once, twice)) std::abort();
    } catch (const ArgumentError&) {
    }
    {
        // The same contract prepared once, both walks over the value: their findings, or their
        // faults' messages.
        struct Answer {
            Value errors;
            std::string fault;
        };
        const auto answer = [&](auto validate) {
            try {
                const Value prepared = contract::f_vv_prepare(items[0]);
                const Value scope = items.size() > 2 ? r_get(items[2], Value::integer(1)) : Value::text("");
                return Answer{validate(prepared, items[1], r_text(scope)), {}};
            } catch (const ArgumentError& e) {
                return Answer{Value(), std::string("argument ") + e.what()};
            } catch (const ProgramError& e) {
                return Answer{Value(), std::string("program ") + e.what()};
            }
        };
        const Answer walked = answer([](const Value& p, const Value& v, const Value& s) {
            return contract::f_vocabulary_validate_within(p, v, Value::list(), s);
        });
        const Answer reference = answer([](const Value& p, const Value& v, const Value& s) {
            return contract::reference::validateWithin(p, v, Value::list(), s);
        });
        if (walked.fault != reference.fault || !deepEqual(walked.errors, reference.errors)) std::abort();
        // Rules compiled afresh for the one validation, and a second validation over the form
        // kept from the first.
        const Answer fresh = answer([](const Value& p, const Value& v, const Value& s) {
            return contract::detail::validateWithin(p, v, Value::list(), s, true, false);
        });
        if (fresh.fault != reference.fault || !deepEqual(fresh.errors, reference.errors)) std::abort();
        const Answer again = answer([](const Value& p, const Value& v, const Value& s) {
            contract::f_vocabulary_validate_within(p, v, Value::list(), s);
            return contract::f_vocabulary_validate_within(p, v, Value::list(), s);
        });
        if (again.fault != reference.fault || !deepEqual(again.errors, reference.errors)) std::abort();
        // The compiled form's walk taking again the walks its rules keep of scalar values and of
        // small maps, and the same walk frame by frame, with the budget the walk needs and one
        // step less: the same answer and the same steps spent.
        try {
            const Value prepared = contract::f_vv_prepare(items[0]);
            const Value copy = decoder::f_recode_shared(items[1]);
            if (const std::shared_ptr<const void> form = contract::detail::compiledFormOf(prepared)) {
                const auto walk = [&](std::int64_t budget, std::int64_t& counter, bool replay, bool maps = false) {
                    try {
                        return Answer{contract::detail::visitCompiledWith(form, copy, budget, counter, replay, maps), {}};
                    } catch (const ArgumentError& e) {
                        return Answer{Value(), e.what()};
                    }
                };
                std::int64_t needed = 0;
                walk(std::int64_t{1} << 40, needed, false);
                for (const std::int64_t budget : {needed, needed - 1}) {
                    std::int64_t framed = 0, replayed = 0, mapped = 0;
                    const Answer plain = walk(budget, framed, false);
                    const Answer kept = walk(budget, replayed, true);
                    if (plain.fault != kept.fault || !deepEqual(plain.errors, kept.errors) || framed != replayed)
                        std::abort();
                    const Answer maps = walk(budget, mapped, true, true);
                    if (plain.fault != maps.fault || !deepEqual(plain.errors, maps.errors) || framed != mapped)
                        std::abort();
                }
            }
        } catch (const ArgumentError&) {
        } catch (const ProgramError&) {
        }
    }
    try {
        prelude::f_vv_equal(items[0], items[1]);
        prelude::f_pg_members(items[0]);
    } catch (const ArgumentError&) {
    }
    return 0;
}
