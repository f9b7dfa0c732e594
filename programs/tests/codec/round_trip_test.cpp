#include <functional>
#include <random>
#include <set>
#include <thread>

#include "corpus.hpp"
#include "programs/codec/codec.hpp"
#include "support/cases.hpp"

namespace programs {
namespace {

using namespace testing;

TEST(RoundTrip, NodeToBytesToNodeOverAVariedCorpus) {
    Corpus corpus(20261215);
    for (int i = 0; i < 400; ++i) {
        Value tree = corpus.tree(5);
        Value bytes = encoder::f_encode(tree);
        Value back = decoder::f_decode(bytes);
        ASSERT_EQ(show(back), show(tree)) << i;
        ASSERT_EQ(hexOf(encoder::f_encode(back)), hexOf(bytes)) << i;
    }
}

// Whatever the decoder accepts is the one encoding of what it gives back: bytes of a corpus
// with one byte changed either fail or re-encode to themselves.
TEST(RoundTrip, AcceptedInputsAreTheirOwnEncoding) {
    Corpus corpus(20261217);
    std::mt19937 random(5);
    int accepted = 0;
    for (int i = 0; i < 300; ++i) {
        const Bytes bytes = encoder::f_encode(corpus.tree(4)).asBytes();
        for (int change = 0; change < 20; ++change) {
            Bytes changed = bytes;
            changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
            Value decoded;
            try {
                decoded = decoder::f_decode(Value::bytes(changed));
            } catch (const ProgramError&) {
                continue;
            } catch (const ArgumentError&) {
                continue;
            }
            ++accepted;
            ASSERT_EQ(hexOf(encoder::f_encode(decoded)), hexOf(Value::bytes(changed))) << i << " " << change;
        }
    }
    EXPECT_GT(accepted, 0);
}

TEST(RoundTrip, DecodedMapsListTheEncoderOrder) {
    Value tree = node::map({node::pair(node::text("b"), node::integer("1")), node::pair(node::integer("7"), node::null()),
                            node::pair(node::text("a"), node::seq({}))});
    Value back = decoder::f_decode(encoder::f_encode(tree));
    EXPECT_EQ(show(back), "[\"map\",[[[\"int\",\"7\"],[\"null\"]],[[\"text\",\"a\"],[\"seq\",[]]],[[\"text\",\"b\"],[\"int\",\"1\"]]]]");
}

TEST(RoundTrip, CallsOnTwoThreadsAgree) {
    Corpus corpus(7);
    Value tree = corpus.tree(6);
    Value bytes = encoder::f_encode(tree);
    std::string expected = show(tree);
    std::string results[2];
    std::thread a([&] { for (int i = 0; i < 50; ++i) results[0] = show(decoder::f_decode(bytes)); });
    std::thread b([&] { for (int i = 0; i < 50; ++i) results[1] = show(decoder::f_decode(bytes)); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

TEST(Recode, GivesWhatDecodingTheEncodingGivesInFreshLists) {
    Corpus corpus(20261216);
    for (int i = 0; i < 400; ++i) {
        Value tree = corpus.tree(5);
        Value copy = decoder::f_recode(tree);
        ASSERT_EQ(show(copy), show(decoder::f_decode(encoder::f_encode(tree)))) << i;
        const std::set<const void*> source = listsOf(tree);
        for (const void* list : listsOf(copy)) ASSERT_EQ(source.count(list), 0u) << i;
    }
}

TEST(Recode, MendsAndRefusesAsTheCodecDoes) {
    const Value shared = node::seq({node::text("x")});
    Value deep = node::null();
    for (std::size_t i = 0; i <= kCodecDepthLimit; ++i) deep = node::seq({deep});
    Value cyclic = Value::list({node::word("seq"), Value::list()});
    cyclic.items()[1].mutableItems().push_back(cyclic);
    auto tag = [](std::string_view number, Value content) { return node::tagged(number, std::move(content)); };
    const std::vector<std::pair<std::string, Value>> cases = {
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
    auto outcome = [](const std::function<Value()>& call) -> std::string {
        try {
            return show(call());
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    for (const auto& [label, bound] : cases) {
        const Value& tree = bound;
        EXPECT_EQ(outcome([&] { return decoder::f_recode(tree); }),
                  outcome([&] { return decoder::f_decode(encoder::f_encode(tree)); }))
            << label;
    }
    cyclic.items()[1].mutableItems().clear();  // frees the cycle
}

}  // namespace
}  // namespace programs
