/*
 * Turns fuzz input into node trees that look enough like scenes to get deep into a program, yet
 * are often malformed. Choices come from one shared Input, so each pick shifts what later picks
 * see. The value and map builders call each other until the depth or node budget stops them, and
 * context wraps a finished graphic in the surroundings a program expects. The check at the end is
 * separate from generation and judges the findings that come back.
 */
#pragma once

// The generator and the findings check of the graphic and animation fuzz targets: scenes with
// nested groups and annotation layers everywhere, typed arrays of every tag with bad lengths,
// decimals with huge exponents, and contexts with tables and bound or unbound graphic documents.

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::fuzzing {

inline const char* const kKeys[] = {"role", "name", "children", "style", "styled", "fill", "stroke", "clip", "paths",
                                    "font", "width", "height", "rx", "ry", "size", "radius", "extent", "transform",
                                    "ops", "coords", "opacity", "at", "colour", "paint", "x", "y", "points", "kind",
                                    "units", "drives", "property", "values", "of", "coordinate"};
// Some words are near misses on purpose: "#ff000" has five hex digits where "#12abEF" has six.
inline const char* const kWords[] = {"group", "rect", "path", "text", "image", "ellipse", "radial", "bounding-box",
                                     "opacity", "visible", "geometry", "transform", "a", "b", "Hz", "external",
                                     "sans", "#12abEF", "#ff000"};
// The order matters, because other methods pick by position: the first ten are put on byte strings
// by typed, and the last five serve as marks in annotate. A new tag in the middle shifts both
// ranges.
inline const char* const kTags[] = {"64", "65", "66", "67", "72", "73", "74", "75", "69", "81", "4", "70100",
                                    "70101", "70102", "70103", "70106"};

struct Gen {
    Input& in;
    // Shared by all values made from one Gen, so a block and a context built in turn draw on the
    // same allowance.
    int budget = 4000;

    Value text(std::string_view s) { return node::text(s); }
    Value word() { return text(kWords[in.pick(std::size(kWords))]); }
    Value integer() {
        switch (in.pick(4)) {
            case 0: return node::integer(std::to_string(in.pick(4)));
            case 1: return node::integer(std::to_string(in.pick(200) - 100));
            // This is 2 to the power 63, one more than a signed 64-bit integer can hold.
            case 2: return node::integer("9223372036854775808");
            default: return node::integer("-1000000000000");
        }
    }
    // Both parts come from the same pool, so the exponent can be as large as the mantissa.
    Value decimal() { return node::tagged("4", node::seq({integer(), integer()})); }
    Value typed() {
        // Gives 0 to 11 whole bytes. The count ignores the tag's element width, so 5 bytes may
        // stand under tag 65, whose elements take two.
        std::string hex(static_cast<std::size_t>(in.pick(12)) * 2, '0');
        for (auto& c : hex) c = "0123456789abcdef"[in.pick(16)];
        return node::tagged(kTags[in.pick(10)], node::bytesHex(hex));
    }
    Value annotate(Value v) {
        // Each pass wraps the result of the last, so layers nest. A layer has zero to two marks,
        // and an empty mark list is possible.
        while (in.pick(6) == 0) {
            List marks;
            for (int i = in.pick(3); i > 0; --i) marks.push_back(node::tagged(kTags[11 + in.pick(5)], word()));
            v = node::tagged("70101", node::seq({node::seq(std::move(marks)), v}));
        }
        return v;
    }
    Value value(int depth) {
        // Cuts off both deep nesting and wide fan-out. With a budget of 4000 the 4000th call and
        // those after it give plain integers, as does a depth of 7.
        if (--budget <= 0 || depth > 6) return integer();
        switch (in.pick(11)) {
            case 0: return annotate(integer());
            case 1: return annotate(decimal());
            case 2: return annotate(typed());
            case 3: return annotate(word());
            case 4: return annotate(node::tagged("70100", word()));
            case 5: return annotate(node::tagged("70103", word()));
            case 6: {
                List items;
                for (int i = in.pick(7); i > 0; --i) items.push_back(value(depth + 1));
                return annotate(node::seq(std::move(items)));
            }
            case 7: return annotate(map(depth + 1));
            case 8: return node::floating("f64", "3ff0000000000000");
            // Puts any tag over any value, which yields contents that do not fit, such as an array
            // tag around a map.
            case 9: return node::tagged(kTags[in.pick(std::size(kTags))], value(depth + 1));
            default: return node::null();
        }
    }
    Value map(int depth) {
        List pairs;
        for (int i = in.pick(6); i > 0; --i) {
            // Keys are picked independently, so the same key can occur twice in one map.
            pairs.push_back(node::pair(text(kKeys[in.pick(std::size(kKeys))]), value(depth + 1)));
        }
        return node::map(std::move(pairs));
    }
    Value entries(std::vector<std::pair<std::string, Value>> e) {
        List pairs;
        for (auto& [k, v] : e) pairs.push_back(node::pair(text(k), v));
        return node::map(std::move(pairs));
    }
    Value context(Value graphic) {
        // The same identified graphic is always listed under "documents", but "document" holds it
        // only when the pick is not zero; otherwise an unrelated value stands there.
        Value identified = node::tagged("70101", node::seq({node::seq({node::tagged("70102", text("pic"))}), graphic}));
        return entries({{"tables", entries({{"path-opcodes", value(1)}, {"coordinate-keys", value(1)},
                                            {"drivable-properties", value(1)}})},
                        {"document", entries({{"g", in.pick(3) ? identified : value(1)}})},
                        {"documents", node::seq({entries({{"h", identified}})})}});
    }
};

// Aborts unless the decided list holds the fourteen codes and every finding is [code text, path
// list, message text] with a decided code.
inline void checkDecidedFindings(const Value& findings, const Value& decidedCodes) {
    std::set<std::string> decided;
    for (const Value& code : decidedCodes.items()) decided.emplace(code.asText());
    // Counted after going through a set, so a repeated code does not help to reach fourteen.
    if (decided.size() != 14) std::abort();
    for (const Value& f : findings.items()) {
        // The size is tested before the items are indexed, and the text test protects the asText
        // call below. The steps inside the path are not examined.
        if (!f.isList() || f.items().size() != 3 || !f.items()[0].isText() || !f.items()[1].isList() || !f.items()[2].isText()) std::abort();
        if (!decided.count(std::string(f.items()[0].asText()))) std::abort();
    }
}

}  // namespace programs::fuzzing
