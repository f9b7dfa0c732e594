/*
 * Checks the codec by properties that must hold for any tree, over seeded corpora and the
 * RecodeCases table. Encoding and decoding must give the tree back, bytes that decode must encode
 * to themselves, and f_recode must answer, or refuse, as encoding followed by decoding does. Trees
 * are compared through show and bytes through hexOf.
 */
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "corpus.hpp"
#include "recode_cases.hpp"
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
            // The cast keeps the low eight bits of the draw. About one draw in 256 repeats the old
            // byte and leaves the input unchanged, which then counts as accepted as well.
            changed[random() % changed.size()] = static_cast<std::uint8_t>(random());
            Value decoded;
            // Only these two exception types count as a refusal; any other one escapes and fails
            // the test.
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
    // The keys encode as 61 62, 07 and 61 61, so b, 7, a must come back as 7, a, b.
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
    // Each thread writes only its own slot, and the slots are read after both joins, so no lock is
    // needed. Both threads decode the same `bytes` value.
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
        // Not one list may be shared with the source, even where nothing had to change. This is
        // where f_recode differs from f_recode_shared.
        for (const void* list : listsOf(copy)) ASSERT_EQ(source.count(list), 0u) << i;
    }
}

TEST(Recode, MendsAndRefusesAsTheCodecDoes) {
    const RecodeCases cases;
    // Returns the bare message of a refusal, so f_recode must refuse in the same words as the
    // encoder or decoder would.
    auto outcome = [](const std::function<Value()>& call) -> std::string {
        try {
            return show(call());
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    for (const auto& [label, bound] : cases.cases) {
        const Value& tree = bound;
        EXPECT_EQ(outcome([&] { return decoder::f_recode(tree); }),
                  outcome([&] { return decoder::f_decode(encoder::f_encode(tree)); }))
            << label;
    }
}

}  // namespace
}  // namespace programs
