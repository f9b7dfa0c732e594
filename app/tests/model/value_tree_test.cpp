#include "model/value_tree.hpp"

#include <gtest/gtest.h>
#include <hollet_store/cbor/canonical_cbor.hpp>

#include "model/board.hpp"
#include "support/builders.hpp"
#include "support/hollet_values.hpp"

namespace oskel::testing {
namespace {

using namespace hollet;

// The read-back form is what a decoding of the canonical bytes gives, entry order and float bits
// included: random values of every kind, and stored boards with cards in an order of their own.
TEST(ReadBackForm, IsTheDecodingOfTheCanonicalBytes) {
    RandomValues random(20261220);
    std::vector<VValue> values;
    for (int i = 0; i < 400; ++i) values.push_back(random.value(1 + i % 5));
    CardData contact = *card("c_10", CardKind::contact);
    contact.fields.set("zeta", "1");
    contact.fields.set("a", "2");
    CardData ink = *card("c_2", CardKind::ink);
    ink.strokes.push_back(InkStroke{{0.1, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e300}});
    values.push_back(board("l_b", cards({OskelCard(contact), OskelCard(ink), card("b"), card("c_1", CardKind::task)}),
                           {}, OrderedMap<std::int64_t>{})
                         .toVelto());
    for (const VValue& value : values) {
        const VValue decoded = decodeCanonicalCbor(encodeCanonicalCbor(value));
        EXPECT_EQ(orderedShape(readBackForm(value)), orderedShape(decoded)) << orderedShape(value);
    }
}

TEST(ReadBackForm, SharesWhatIsAlreadyInReadOrder) {
    const VValue inner = VMap({{"a", VInt(1)}, {"bb", VText("x")}});
    const VValue outer = VMap({{"zz", VSeq({inner})}, {"b", VFloat(1.5)}});
    EXPECT_EQ(readBackForm(inner).identity(), inner.identity());
    const VValue read = readBackForm(outer);
    EXPECT_NE(read.identity(), outer.identity());
    // Only the map out of order is made again; its ordered parts are the very same.
    EXPECT_EQ(read.as<VMap>()->entries()[1].value.identity(), (*outer.as<VMap>())["zz"]->identity());
}

TEST(CanonicalKeyOrder, ShorterFirstThenBytewise) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {{"z", "aa", true}, {"aa", "z", false}, {"ab", "b\x01", true}, {"a", "a", false},
                          {"z", "\xC3\xA9", true}, {"\x7f", "\xC3", true}, {"", "a", true}};
    for (const Case& c : cases) EXPECT_EQ(canonicalKeyLess(c.a, c.b), c.less) << c.a << " " << c.b;
}

}  // namespace
}  // namespace oskel::testing
