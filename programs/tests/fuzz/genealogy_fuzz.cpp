// Genealogy fuzz target: decoder bytes give [block, context]. The run either stops with a known
// runtime message or answers findings [code, path, message] whose codes are among the 37, whose
// paths are lists of key and index steps, and whose checks come in their run order.
// The same request answers the same findings twice.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/genealogy/genealogy.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using namespace programs;

// Does not return, so code after a failed check may rely on what was checked.
void fail(const char* what) {
    std::fprintf(stderr, "genealogy fuzz: %s\n", what);
    std::abort();
}

// The check (1 to 22, in run order) that appends each code.
const std::map<std::string, int>& checkOf() {
    // Rows are listed by check because several codes share one, then inverted once for lookup by
    // code. A code listed twice would keep its first check and leave the map smaller, which the
    // count comparison in the target notices.
    static const std::map<std::string, int> table = [] {
        const std::pair<int, const char*> rows[] = {
            {1, "undeclared-value"},  {2, "declared-extends"},     {3, "reference-kind"},    {4, "row-identity"},
            {5, "because-absent"},    {5, "proved-unargued"},      {5, "superseded-unpointed"}, {6, "search-absent"},
            {6, "terms-absent"},      {6, "calendar-phrase-absent"}, {7, "authority-absent"}, {8, "accessed-absent"},
            {8, "repository-absent"}, {9, "within-absent"},        {10, "scheme-absent"},    {11, "basis-absent"},
            {11, "formality-absent"}, {12, "sibling-authored"},    {13, "ancestry-loop"},    {14, "manner-misplaced"},
            {15, "of-record-absent"}, {16, "match-figure-absent"}, {17, "question-unsettled"}, {18, "collection-absent"},
            {19, "unresolved-count"}, {20, "media-unlocated"},     {20, "digest-absent"},    {20, "digest-mismatch"},
            {20, "media-type-form"},  {20, "rendition-linked"},    {20, "rendition-chain"},  {21, "framing-unlinked"},
            {21, "crop-region"},      {21, "primary-placement"},   {22, "clipping-seed"},    {22, "clipping-edge"},
            {22, "clipping-media"}};
        std::map<std::string, int> t;
        for (const auto& [check, code] : rows) t.emplace(code, check);
        return t;
    }();
    return table;
}

// The item count is tested before either item is read. An index step holds a plain integer, while
// a key step holds a whole text node, whose second item is the raw text. Any other step kind is
// refused.
bool wellFormedStep(const Value& step) {
    if (!step.isList() || step.items().size() != 2 || !step.items()[0].isText()) return false;
    const std::string_view kind = step.items()[0].asText();
    const Value& what = step.items()[1];
    if (kind == "index") return what.isInt();
    return kind == "key" && node::kindOf(what) == "text" && what.items().size() == 2 && what.items()[1].isText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<std::array<Value, 2>> request = fuzzing::decodedRequest(data, size);
    // Input that is not a decoded seq of two items is passed over without counting as a failure.
    if (!request) return 0;
    const Value& block = (*request)[0];
    const Value& context = (*request)[1];
    Value findings;
    try {
        findings = genealogy::f_pg_genealogy(block, context);
        // Both calls share the same block and context, so state kept from the first call that
        // changes the second answer shows up here.
        if (!deepEqual(findings, genealogy::f_pg_genealogy(block, context))) fail("a second answer differs");
    } catch (const ArgumentError& e) {
        // The one accepted message ends the run quietly, since there are no findings to examine.
        // Other argument errors print their message and abort.
        if (e.message() != "invalid Unicode scalar") fail(e.message().c_str());
        return 0;
    }
    const Value decided = genealogy::f_pg_genealogy_decided();
    std::set<std::string> codes;
    for (const Value& code : decided.items()) codes.emplace(code.asText());
    // The set counts distinct codes. Sizes alone are compared here, so a changed code list needs
    // both kDecidedCount and the checkOf table brought along.
    if (codes.size() != genealogy::kDecidedCount || checkOf().size() != genealogy::kDecidedCount) fail("decided codes");
    // Starts below the lowest check number, 1, so the first finding passes whatever its check.
    int last = 0;
    for (const Value& f : findings.items()) {
        // Shape comes first, because the lines below read all the parts without testing them
        // again.
        if (!f.isList() || f.items().size() != 3 || !f.items()[0].isText() || !f.items()[1].isList() || !f.items()[2].isText()) {
            fail("finding shape");
        }
        const std::string code(f.items()[0].asText());
        if (!codes.count(code)) fail("finding code outside the 37");
        for (const Value& step : f.items()[1].items()) {
            if (!wellFormedStep(step)) fail("path step");
        }
        // Throws if the program decides a code that the table lacks, which also stops the target,
        // as nothing here catches it.
        const int check = checkOf().at(code);
        // Equal numbers are allowed, since one check can append several findings. Checks 5, 5, 8
        // pass, but 8 followed by 5 fails. The order among codes of the same check is left open.
        if (check < last) fail("findings out of check order");
        last = check;
    }
    return 0;
}
