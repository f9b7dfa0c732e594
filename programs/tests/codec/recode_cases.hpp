/*
 * Builds a table of small node trees, well-formed and malformed, that tests run through two
 * implementations to compare the outcomes. The constructor makes the few trees that need steps of
 * their own (a shared one, a very deep one and one that holds itself) and then lists the rest in
 * place. The tree that holds itself is also kept as a member, because the destructor has to open
 * its cycle.
 */
#pragma once

// Trees that f_recode mends, refuses or hands to the codec, each with a label.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/runtime/node.hpp"

namespace programs::testing {

struct RecodeCases {
    RecodeCases() {
        const Value shared = node::seq({node::text("x")});
        Value deep = node::null();
        // The bound is inclusive, so the null ends up under kCodecDepthLimit + 1 sequences.
        for (std::size_t i = 0; i <= kCodecDepthLimit; ++i) deep = node::seq({deep});
        cyclic = Value::list({node::word("seq"), Value::list()});
        // The inner list receives the outer one, which makes a sequence whose only item is itself.
        cyclic.items()[1].mutableItems().push_back(cyclic);
        auto tag = [](std::string_view number, Value content) { return node::tagged(number, std::move(content)); };
        // Several rows sit on an edge. A head's argument has 64 bits and a negative integer is
        // stored as -1 - n, so -18446744073709551617 needs n = 2^64, one too many, while
        // 18446744073709551615 is 2^64 - 1 and just fits. The f64 3ff0000000000000 is 1.0, which a
        // half holds as 3c00.
        cases = {
            {"keys out of order", node::map({node::pair(node::text("bb"), node::null()), node::pair(node::text("a"), node::null()),
                                             node::pair(node::integer("3"), node::null())})},
            {"a repeated key", node::map({node::pair(node::text("a"), node::null()), node::pair(node::text("a"), node::null())})},
            {"a map key that is a map", node::map({node::pair(node::map({node::pair(node::text("z"), node::null())}), node::null()),
                                                   node::pair(node::text("k"), node::null())})},
            {"upper-case hex", node::bytesHex("ABcd")},
            {"odd hex", node::bytesHex("abc")},
            {"a stray hex digit", node::bytesHex("zz")},
            {"an integer past a head", node::integer("-18446744073709551617")},
            {"the largest head", node::integer("18446744073709551615")},
            {"a long decimal", node::integer("123456789012345678901234567890")},
            {"a non-canonical decimal", node::integer("007")},
            {"a wide float", node::floating("f64", "3ff0000000000000")},
            {"an upper-case float", node::floating("f16", "3C00")},
            {"a float of no width", Value::list({node::word("float"), Value::text("f8"), Value::text("00")})},
            {"a bignum tag", tag("2", node::bytesHex("0102"))},
            {"a large tag", tag("18446744073709551615", node::null())},
            {"a typed array", tag("64", node::bytesHex("0102"))},
            {"a typed array of the wrong kind", tag("65", node::text("x"))},
            {"a symbol", tag("70100", node::text("draft"))},
            {"a symbol of the wrong kind", tag("70100", node::null())},
            {"an annotation", tag("70101", node::seq({node::seq({tag("70102", node::text("id"))}), node::null()}))},
            {"an annotation of a stray tag", tag("70101", node::seq({node::seq({tag("1", node::null())}), node::null()}))},
            {"a decimal fraction", tag("4", node::seq({node::integer("-1"), node::integer("25")}))},
            {"a decimal fraction of a text", tag("4", node::seq({node::integer("-1"), node::text("25")}))},
            {"a resource", tag("70104", node::seq({node::text("image/png"), node::bytesHex("89")}))},
            {"a resource without bytes", tag("70104", node::seq({node::text("image/png"), node::null()}))},
            {"an extension", tag("70105", node::seq({node::text("x"), node::null()}))},
            {"an extension of one item", tag("70105", node::seq({node::text("x")}))},
            {"a lone surrogate", node::text(Value::textFromUtf16(u"a\xd800"))},
            {"a wrong arity", Value::list({node::word("text"), Value::text("a"), Value::text("b")})},
            {"a kind unknown", Value::list({Value::text("set"), Value::list()})},
            {"a node that is no list", Value::text("bare")},
            {"a shared sub-tree", node::seq({shared, shared})},
            {"past the depth limit", deep},
            {"a cycle", cyclic},
        };
    }
    // The table's own entry refers to the same lists, so a cyclic tree taken from it becomes an
    // empty sequence once the table is gone.
    ~RecodeCases() { cyclic.items()[1].mutableItems().clear(); }  // frees the cycle

    Value cyclic;
    // Tests pick rows out by label ("a cycle", "past the depth limit", "a node that is no list"),
    // so renaming one of these changes what they run.
    std::vector<std::pair<std::string, Value>> cases;
};

}  // namespace programs::testing
