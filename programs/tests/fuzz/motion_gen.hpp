/*
 * Builds random value trees out of fuzz input, with each choice taken by a pick from one shared
 * Input, so the order of calls decides which bytes shape which node. Small makers for integers,
 * words and hex strings feed the decimals, typed arrays and segments, and value() and map() call
 * each other to nest them freely. scene() puts groups of primitives on top, and annotate() wraps
 * finished nodes in extra layers. Depth limits and a budget shared by all calls keep the trees
 * finite. The two free functions at the end read check results, not input.
 */
#pragma once

// The generator of the choreography, diagram and sound fuzz targets: nested scenes and groups,
// decimals with 64-bit and bound-straddling exponents, typed arrays of wrong tags and lengths,
// extension forms, annotation layers everywhere, and contexts holding bound or unbound
// graphic documents, films and verbs tables.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "graphics_gen.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"

namespace programs::fuzzing {

inline const char* const kMotionKeys[] = {
    "role", "name", "children", "stroke", "fill", "paint", "width", "height", "x", "y", "rx", "ry", "cx", "cy",
    "x1", "y1", "x2", "y2", "c1x", "c1y", "c2x", "c2y", "radius", "size", "extent", "above", "anchor", "points",
    "commands", "op", "decoration", "drawn-by", "from", "to", "contains", "check", "tolerance", "of", "on", "outer",
    "inner", "edge", "gap", "verb", "at", "for", "along", "make", "parts", "text", "content", "component", "method",
    "file", "film", "spans", "direction"};
inline const char* const kMotionWords[] = {
    "rect", "image", "ellipse", "text", "line", "polyline", "polygon", "path", "group", "move", "arc", "line",
    "middle", "end", "rtl", "x", "within", "connects", "no-overlap", "aligned", "ordered", "spacing", "contains",
    "follow", "morph", "fade", "scale", "pulse", "parts", "cells", "outline", "converted", "Hz", "kHz", "external",
    "none", "ink", "#12abEF", "#12abE", "a", "b", "a-1", "nodes.a", "edges.e", "scene[0]", "p0", "p1", "title"};
// Spelled as text because some entries do not fit a signed 64-bit integer: 9223372036854775807 is
// the largest that does, and the next entry is one more. Other neighbours, such as 4096 and 4097,
// sit on both sides of a limit in the same way.
inline const char* const kMotionInts[] = {
    "0", "1", "2", "-1", "10", "48000", "4096", "4097", "-4096", "-4097", "1000000", "1000001", "-1000001",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "1000000000000000000", "4000000000000000000", "99999999999999999999", "1000000000", "9999999999"};
// The order matters: typed() draws from the first seven entries and annotate() from the last
// three, by position. Inserting or moving an entry changes what both produce unless their offsets
// change too.
inline const char* const kMotionTags[] = {"40", "73", "81", "74", "65", "64", "80", "4", "70105", "70100", "70102", "70103"};

// Keeps a reference to the input, so the Input must outlive the generator.
struct MotionGen {
    Input& in;
    // Counts down once per value() call and is never refilled, so all trees made by one generator
    // share it.
    int budget = 3000;

    Value text(std::string_view s) { return node::text(s); }
    Value word() { return text(kMotionWords[in.pick(std::size(kMotionWords))]); }
    // One time in three a small number from 0 to 63, otherwise an entry of the boundary table.
    Value integer() {
        if (in.pick(3) == 0) return node::integer(std::to_string(in.pick(64)));
        return node::integer(kMotionInts[in.pick(std::size(kMotionInts))]);
    }
    Value decimal() { return node::tagged("4", node::seq({integer(), integer()})); }
    Value hex(std::size_t bytes) {
        static const char* digits = "0123456789abcdef";
        static const char* special[] = {"7f800000", "ff800000", "7fc00000", "7f7fffff"};
        std::string out;
        // A special pattern adds eight digits at once and can overshoot, so the result is cut
        // afterwards. For 3 bytes, "7f800000" passes the six digits wanted and becomes "7f8000".
        // For 0 bytes the loop does not run and the string stays empty.
        while (out.size() < bytes * 2) {
            if (in.pick(4) == 0) {
                out += special[in.pick(4)];
            } else {
                out += digits[in.pick(16)];
                out += digits[in.pick(16)];
            }
        }
        out.resize(bytes * 2);
        return node::bytesHex(out);
    }
    // Tag and byte count are picked independently, so the length need not be a multiple of the
    // element width.
    Value typed() { return node::tagged(kMotionTags[in.pick(7)], hex(static_cast<std::size_t>(in.pick(24)))); }
    Value extension(const char* tag, Value content) {
        std::string name = "unknown/";
        name += tag;
        return node::tagged("70105", node::seq({text(name), std::move(content)}));
    }
    Value segment() {
        Value elements = typed();
        if (in.pick(3) == 0) elements = extension(in.pick(2) ? "81" : "73", hex(static_cast<std::size_t>(in.pick(16))));
        List dims;
        // Two dimensions in three cases out of four, otherwise 0 to 3. Their values are not
        // derived from the elements, so shape and data rarely agree.
        for (int i = in.pick(4) == 0 ? in.pick(4) : 2; i > 0; --i) dims.push_back(annotate(in.pick(2) ? integer() : decimal()));
        Value seg = node::tagged("40", node::seq({node::seq(std::move(dims)), elements}));
        // The extension form carries the bare content of the tagged node, without its tag, which
        // moves into the name as "unknown/40".
        if (in.pick(4) == 0) seg = extension("40", tagged(seg));
        return annotate(seg);
    }
    // A tagged node is a list of kind, tag and content, hence index 2.
    static Value tagged(const Value& node) { return node.items()[2]; }
    Value annotate(Value v) {
        // Each further pass wraps the previous result again, so layers nest. A layer may hold no
        // marks at all.
        while (in.pick(6) == 0) {
            List marks;
            for (int i = in.pick(3); i > 0; --i) {
                marks.push_back(in.pick(4) == 0 ? word() : node::tagged(kMotionTags[9 + in.pick(3)], word()));
            }
            v = node::tagged("70101", node::seq({node::seq(std::move(marks)), v}));
        }
        return v;
    }
    Value value(int depth) {
        // Both limits fall back to a plain integer, which ends the recursion. A map costs two
        // depth steps, one here and one in map(): starting at depth 0, maps open at value depths
        // 0, 2, 4, 6 and 8, and the values inside the fifth are integers.
        if (--budget <= 0 || depth > 8) return integer();
        switch (in.pick(13)) {
            case 0: return annotate(integer());
            case 1: case 2: return annotate(decimal());
            case 3: return annotate(typed());
            case 4: return annotate(word());
            case 5: return annotate(node::tagged("70100", word()));
            case 6: return annotate(node::tagged("70103", word()));
            case 7: {
                List items;
                for (int i = in.pick(6); i > 0; --i) items.push_back(value(depth + 1));
                return annotate(node::seq(std::move(items)));
            }
            case 8: case 9: return annotate(map(depth + 1));
            case 10: return node::floating("f32", "7f800000");
            case 11: return segment();
            default: return in.pick(2) ? node::boolean(in.pick(2) == 0) : node::null();
        }
    }
    Value map(int depth) {
        List pairs;
        for (int i = in.pick(7); i > 0; --i) {
            pairs.push_back(node::pair(text(kMotionKeys[in.pick(std::size(kMotionKeys))]), value(depth + 1)));
        }
        // Added whether or not a "role" was already picked above, so the pairs handed on can
        // repeat a key.
        if (in.pick(3) == 0) pairs.push_back(node::pair(text("role"), node::tagged("70100", word())));
        return node::map(std::move(pairs));
    }
    // A seq of primitives whose groups nest up to `depth` levels.
    Value scene(int depth) {
        List items;
        for (int i = in.pick(6); i > 0 && budget > 0; --i) {
            Value primitive = map(3);
            if (depth > 0 && in.pick(3) == 0) {
                // Reads the pairs straight from the map node, so the annotation layers have to go
                // on after this step; on an annotated node index 1 would be the tag.
                List pairs = primitive.items()[1].items();
                pairs.push_back(node::pair(text("role"), node::tagged("70100", text("group"))));
                pairs.push_back(node::pair(text("children"), scene(depth - 1)));
                primitive = node::map(std::move(pairs));
            }
            items.push_back(annotate(primitive));
        }
        return node::seq(std::move(items));
    }
    Value entries(std::vector<std::pair<std::string, Value>> e) {
        List pairs;
        // Keeps the order given, and does not filter repeated keys.
        for (auto& [k, v] : e) pairs.push_back(node::pair(text(k), v));
        return node::map(std::move(pairs));
    }
    Value seqOf(int count, int depth) {
        List items;
        // Mostly maps, but one item in five is any value, so readers also meet items of the wrong
        // kind. The count is met even when the budget is spent.
        for (int i = count; i > 0; --i) items.push_back(in.pick(5) ? map(depth) : value(depth));
        return node::seq(std::move(items));
    }
};

// Whether a finding is [code text, path of key and index steps, message text].
inline bool wellFormed(const Value& f) {
    // Sizes are tested before any item is read, so a short list is refused instead of indexed out
    // of range. An empty path passes.
    if (!f.isList() || f.items().size() != 3 || !f.items()[0].isText() || !f.items()[1].isList() || !f.items()[2].isText()) {
        return false;
    }
    for (const Value& step : f.items()[1].items()) {
        if (!step.isList() || step.items().size() != 2 || !step.items()[0].isText()) return false;
        const std::string_view kind = step.items()[0].asText();
        if (kind == "index") {
            // An index is a bare number while a key is a text node, so the two are tested
            // differently: an index of 0 passes and -1 fails.
            if (!step.items()[1].isSmall() || step.items()[1].asSmall() < 0) return false;
        } else if (kind != "key" || node::kindOf(step.items()[1]) != "text") {
            return false;
        }
    }
    return true;
}

// Keeps order and duplicates, so results can be compared as sequences.
inline std::vector<std::string> codesOf(const Value& list) {
    std::vector<std::string> out;
    for (const Value& code : list.items()) out.emplace_back(code.asText());
    return out;
}

}  // namespace programs::fuzzing
