/*
 * Draws random node trees for codec tests and collects the identities of the lists in a tree. One
 * generator, seeded at construction, feeds every choice, so the same seed and the same sequence of
 * calls give the same trees. Adding a case or an extra draw therefore shifts all that follows.
 * Sequences and maps recurse with a smaller depth until only leaves remain.
 */
#pragma once

// Varied node trees for the codec tests, drawn from a seeded generator.

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::testing {

// Builds varied, well-formed node trees whose maps already stand in the encoder's key order.
class Corpus {
public:
    explicit Corpus(unsigned seed) : _random(seed) {}

    Value tree(int depth) {
        // At depth 0 only the first eight cases can come up, none of which recurses; this ends the
        // recursion.
        int pick = static_cast<int>(_random() % (depth > 0 ? 12 : 8));
        switch (pick) {
        case 0: return node::null();
        case 1: return node::boolean(_random() % 2 == 0);
        case 2: return node::integer(integerText());
        case 3: {
            const auto& f = _floats[_random() % 8];
            return node::floating(f.first, f.second);
        }
        case 4: return node::text(_texts[_random() % 6]);
        case 5: {
            Bytes b(_random() % 40);
            for (auto& x : b) x = static_cast<std::uint8_t>(_random());
            return node::bytes(b);
        }
        case 6: return node::tagged(std::to_string(_tags[_random() % 4]), node::integer("1"));
        case 7: return node::integer(std::to_string(_random()));
        case 8:
        case 9: {
            List items;
            for (int i = static_cast<int>(_random() % 5); i > 0; --i) items.push_back(tree(depth - 1));
            return node::seq(std::move(items));
        }
        case 10: return map(depth);
        default: return node::tagged("70100", node::text("symbol"));
        }
    }

private:
    // Integers are decimal text because some, such as 18446744073709551616 (2^64), do not fit in
    // 64 bits.
    std::string integerText() {
        static const char* values[] = {"0", "-1", "23", "24", "-25", "65535", "4294967296", "-18446744073709551616",
                                       "18446744073709551616", "-123456789012345678901234567890", "9007199254740993"};
        return values[_random() % 11];
    }

    Value map(int depth) {
        // Distinct keys, sorted by their encodings.
        std::vector<std::pair<Bytes, Value>> entries;
        for (int i = static_cast<int>(_random() % 5); i > 0; --i) {
            Value key = tree(depth - 1);
            Bytes encoded = encoder::f_encode(key).asBytes();
            bool duplicate = false;
            // Keys count as equal when their encodings are equal. A repeat is dropped, not
            // redrawn, so a map may hold fewer pairs than the number drawn.
            for (auto& e : entries) duplicate = duplicate || e.first == encoded;
            if (!duplicate) entries.emplace_back(encoded, key);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return text_order::compareBytes(a.first, b.first) < 0; });
        List pairs;
        // Values are drawn only now, after sorting, so a dropped key uses up no draws for a value.
        for (auto& e : entries) pairs.push_back(node::pair(e.second, tree(depth - 1)));
        return node::map(std::move(pairs));
    }

    std::mt19937 _random;
    // The sizes of these three tables are repeated as the moduli in tree(), so a new entry is
    // drawn only once its modulus is raised too.
    std::pair<const char*, const char*> _floats[8] = {
        {"f16", "3c00"}, {"f16", "7e00"}, {"f16", "8000"}, {"f32", "3dcccccd"}, {"f64", "3fb999999999999a"},
        {"f16", "fc00"}, {"f32", "00000001"}, {"f64", "c00921fb54442d18"}};
    // The literal before "bom" is split because b is a hex digit and would be read as part of the
    // escape.
    const char* _texts[6] = {"", "a", "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbb\xbf" "bom", "long text with spaces"};
    std::uint64_t _tags[4] = {0, 1, 70108, 18446744073709551615ULL};
};

// The lists of a tree, by identity; without `withEmpty` empty lists are left out (the runtime may share one).
inline std::set<const void*> listsOf(const Value& tree, bool withEmpty = true) {
    // Bare addresses that keep no list alive: compare them only while the tree still exists.
    std::set<const void*> seen;
    std::vector<Value> work{tree};
    while (!work.empty()) {
        Value v = std::move(work.back());
        work.pop_back();
        // The insert comes last, so skipped values are not recorded, and a list reached twice is
        // walked once.
        if (!v.isList() || (!withEmpty && v.items().empty()) || !seen.insert(v.identity()).second) continue;
        for (const Value& item : v.items()) work.push_back(item);
    }
    return seen;
}

}  // namespace programs::testing
