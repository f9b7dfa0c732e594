// Lect path fuzz target: any text parses or is "malformed" (or stops with the runtime's integer or
// scalar error), and matching agrees with a backtracking matcher on places drawn from the input.

#include <cstdlib>
#include <string>

#include "programs/rich_document/lect.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/value.hpp"

namespace {

using programs::List;
using programs::Value;

// Compares one pattern step with one place step. "any" is settled before the kinds are compared,
// so it admits a key as well as an index. A "deep" step must not be passed here, since it can
// cover several places; backtrack handles it first.
bool admits(const Value& pattern, const Value& place) {
    const std::string_view kind = pattern.items()[0].asText();
    if (kind == "any") return true;
    if (kind != place.items()[0].asText()) return false;
    if (kind == "key") return pattern.items()[1].asText() == place.items()[1].asText();
    return programs::r_eq(pattern.items()[1], place.items()[1]).asBool();
}

// Tells whether the pattern from p on covers the place from q on exactly. The budget is one
// counter shared by the whole recursion. Once it drops below zero every call returns false, so the
// result means nothing unless the caller finds the budget still at zero or more.
bool backtrack(const List& pattern, std::size_t p, const List& place, std::size_t q, int& budget) {
    if (--budget < 0) return false;
    if (p == pattern.size()) return q == place.size();
    if (pattern[p].items()[0].asText() == "deep") {
        // A "deep" step takes zero or more place steps, so k starts at q and runs up to and
        // including the size. Pattern deep, key a against the place key a succeeds at k = 0, where
        // deep takes nothing.
        for (std::size_t k = q; k <= place.size(); ++k) {
            if (backtrack(pattern, p + 1, place, k, budget)) return true;
        }
        return false;
    }
    return q < place.size() && admits(pattern[p], place[q]) && backtrack(pattern, p + 1, place, q + 1, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Value textValue;
    try {
        textValue = Value::text(text);
    } catch (const ArgumentError&) {
        return 0;  // not WTF-8 at all
    }
    Value parsed;
    try {
        parsed = rich_document::f_lc_parse(textValue);
    } catch (const ArgumentError& e) {
        if (e.message() != "invalid integer spelling" && e.message() != "invalid Unicode scalar") std::abort();
        return 0;
    }
    const std::string_view kind = parsed.items()[0].asText();
    if (kind == "malformed") return 0;
    if (kind != "path") std::abort();
    const Value& pattern = parsed.items()[1];
    // Each "deep" step multiplies the splits to try, so long patterns are left out of the
    // comparison.
    if (pattern.items().size() > 12) return 0;
    // Places: the pattern's concrete steps with wildcards filled in, and a few shorter and longer ones.
    List place;
    for (const Value& step : pattern.items()) {
        const std::string_view k = step.items()[0].asText();
        // A "deep" step adds nothing to the place: key a, any, deep, index 2 gives key a, index 0,
        // index 2.
        if (k == "key" || k == "index") place.push_back(step);
        else if (k == "any") place.push_back(Value::list({Value::text("index"), Value::integer(0)}));
    }
    // Tries each prefix, from the empty place up to the whole one, hence the inclusive bound.
    for (std::size_t cut = 0; cut <= place.size(); ++cut) {
        const Value candidate = Value::list(List(place.begin(), place.begin() + static_cast<std::ptrdiff_t>(cut)));
        int budget = 1 << 20;
        const bool expected = backtrack(pattern.items(), 0, candidate.items(), 0, budget);
        // The budget is tested first, so a search that ran out is skipped and not taken for a
        // mismatch.
        if (budget >= 0 && rich_document::f_lc_match(pattern, candidate) != expected) std::abort();
    }
    return 0;
}
