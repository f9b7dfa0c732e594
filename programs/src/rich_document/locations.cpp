// Finding locations: a path on the long spelling walked back onto the document as written.

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

bool isStep(const Value& step, std::string_view kind) {
    // A step is a list with its kind at 0 and its key or number at 1. The shape is tested before
    // each access, so a malformed step simply fails to match.
    return step.isList() && !step.items().empty() && step.items()[0].isText() && step.items()[0].asText() == kind;
}

bool isKeyStep(const Value& step, std::string_view key) {
    return isStep(step, "key") && step.items().size() > 1 && isTextKey(step.items()[1], key);
}

// The index of an index step, or -1.
std::int64_t indexOf(const Value& step) {
    if (!isStep(step, "index") || step.items().size() < 2 || !step.items()[1].isSmall()) return -1;
    return step.items()[1].asSmall();
}

}  // namespace

// Two positions move together: s along the steps of the long path and c through the document as
// written. Where the long spelling added a block, its steps are consumed without being copied. A
// document that is not a map gives the path back unchanged.
Value f_rst_located(const Value& document, const Value& path) {
    if (!isKind(document, "map")) return path;
    const List& steps = r_list(path).items();
    const std::size_t n = steps.size();
    List result;
    Value c = document;
    std::size_t s = 0;
    bool stopped = false;
    while (s < n && !stopped) {
        const Value& step = steps[s];
        Value w = f_pg_unwrap(c);
        // From here w is a map or absent, so sequences are reached through c when an index step is
        // followed.
        if (!isKind(w, "map")) w = prelude::absentNode();
        const bool map = isKind(w, "map");
        const std::string kind = map ? memberSymbol(w, "block") : std::string();
        const bool childrenStep = isKeyStep(step, "children");
        if (map && childrenStep && f_rst_holds_kind(kind) && prelude::vvFind(w, "content") &&
            !prelude::vvFind(w, "children")) {
            // A path that ends at the added :children is about the written :content.
            if (s + 1 == n) {
                result.push_back(prelude::f_pg_k("content"));
                stopped = true;
            } else if (s + 2 >= n) {
                stopped = true;
            } else if (indexOf(steps[s + 1]) == 0 && isKeyStep(steps[s + 2], "content")) {
                // The added paragraph is always item 0, so the steps children, 0, content, 3
                // become content, 3.
                result.push_back(prelude::f_pg_k("content"));
                c = f_pg_get(w, "content");
                s += 3;
            } else {
                // Other steps lie on the added paragraph itself, which has no written place, so
                // the path ends at the holder.
                stopped = true;
            }
            continue;
        }
        // An entry of a list or table row may be written as bare text or a sequence, although the
        // long spelling shows a block there.
        if (map && childrenStep && !f_rst_plain_kind(kind).empty() && s + 1 < n && indexOf(steps[s + 1]) >= 0) {
            const auto i = static_cast<std::size_t>(indexOf(steps[s + 1]));
            const Value children = f_pg_get(w, "children");
            if (isKind(children, "seq") && payload(children).size() > i) {
                const Value& item = payload(children)[i];
                if (isKind(item, "text") || isKind(item, "seq")) {
                    result.push_back(step);
                    result.push_back(steps[s + 1]);
                    if (isKind(item, "seq") && s + 4 < n && isKeyStep(steps[s + 2], "children") &&
                        indexOf(steps[s + 3]) == 0 && isKeyStep(steps[s + 4], "content")) {
                        // For a sequence entry, children, 2, children, 0, content, 1 becomes
                        // children, 2, 1: five steps are read and two are kept.
                        c = item;
                        s += 5;
                    } else {
                        stopped = true;
                    }
                    continue;
                }
            }
        }
        result.push_back(step);
        ++s;
        if (isStep(step, "key") && step.items().size() > 1 && isKind(step.items()[1], "text")) {
            c = f_pg_get(w, textOf(step.items()[1]));
        } else if (const std::int64_t i = indexOf(step); i >= 0) {
            const Value bare = f_pg_unwrap(c);
            c = isKind(bare, "seq") && payload(bare).size() > static_cast<std::size_t>(i)
                    ? payload(bare)[static_cast<std::size_t>(i)]
                    : prelude::absentNode();
        } else {
            // Once nothing matches, c stays absent and the remaining steps are copied as they are.
            c = prelude::absentNode();
        }
    }
    return Value::list(std::move(result));
}

// Callers pass the path on the long spelling, and it is translated here against the document held
// in ctx. The constant true says nothing about the outcome of a check.
bool f_rst_found(const Value& ctx, std::string_view code, const Value& path, std::string_view message) {
    const List& slots = r_list(ctx).items();
    slots.at(structure_slot::kFindings).mutableItems().push_back(
        prelude::f_pg_found(Value::text(code), f_rst_located(slots.at(structure_slot::kDocument), path), Value::text(message)));
    return true;
}

}  // namespace programs::rich_document
