/*
 * Checks the bridge between two value trees: the text library's nodes held by shared pointers,
 * written with v:: here, and the store's VValue, whose kinds have the same names without a prefix.
 * toStoreValue and toTextValue convert between them, encodeTextForm goes from a store value
 * straight to Velto bytes, and the document functions add and check a labelled header line. Most
 * tests compare a round trip with its start, or a short path with the long one, and the rest pin
 * down which error a refusal gives.
 */
#include "model/velto_bridge.hpp"

#include <gtest/gtest.h>
#include <hollet_store/errors/errors.hpp>
#include <velto/cbor.hpp>
#include <velto/velto.hpp>

#include "model/board.hpp"
#include "model/errors.hpp"
#include "support/builders.hpp"
#include "support/hollet_values.hpp"

namespace oskel {
namespace {

namespace v = velto;
using namespace hollet;

// Returns the common pointer type and not a pointer to T, so that nodes of different kinds can go
// into the same list. T has to be named by the caller, as the arguments do not determine it.
template <typename T, typename... A>
v::VValuePtr make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

// Accepts FormatError alone. An exception of any other type leaves this function and fails the
// calling test.
void expectFormatError(const std::function<void()>& run, const std::string& message) {
    try {
        run();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const FormatError& e) {
        EXPECT_EQ(e.what(), message);
    }
}

// The keys are given as b then a, so a conversion that sorted them would be noticed. Comments are
// gone after the first conversion, and the way back yields empty lists.
TEST(VeltoBridge, MapsKeepOrderAndLoseComments) {
    const v::VValuePtr map = make<v::VMap>(std::vector<v::MapEntry>{
        v::MapEntry("b", make<v::VInt>(std::int64_t{1}), {"first"}),
        v::MapEntry("a", make<v::VText>("x"), {"second", "third"}),
    });
    const VValue store = toStoreValue(map);
    const VMap& m = *store.as<VMap>();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.entries()[0].key, "b");
    EXPECT_EQ(m.entries()[1].key, "a");
    const v::VValuePtr back = toTextValue(store);
    const auto& entries = back->as<v::VMap>()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key(), "b");
    EXPECT_TRUE(entries[0].comments().empty());
    EXPECT_TRUE(entries[1].comments().empty());
}

// Gives each kind an entry of its own, with nested values inside the sequence, extension and
// annotation. The big integer has 30 digits, so it cannot pass through a 64-bit number on the way.
TEST(VeltoBridge, EveryKindRoundTrips) {
    const VValue value = VMap({
        {"null", VNull()},
        {"bool", VBool(true)},
        {"small", VInt(-5)},
        {"big", VInt(mpz_class("-123456789012345678901234567890"))},
        {"float", VFloat(-0.0)},
        {"decimal", VDecimal(-2, 150)},
        {"text", VText("h\xC3\xA9")},
        {"bytes", VBytes({1, 2, 255})},
        {"seq", VSeq({VInt(1), VSeq({})})},
        {"symbol", VSymbol("s")},
        {"identifier", VIdentifier("i")},
        {"reference", VReference("r")},
        {"hash", VHash("sha256", Bytes(32, 7))},
        {"extension", VExtension("ext", VText("in"))},
        {"timestamp", VTimestamp("2026-10-04T10:00:00Z")},
        {"annotated", VAnnotated({SymbolAnnotation("pt"), IdentifierAnnotation("id")}, VInt(12))},
    });
    EXPECT_EQ(toStoreValue(toTextValue(value)), value);
    // Floats keep their bits: -0.0 does not come back as 0.0.
    EXPECT_NE(toStoreValue(toTextValue(VFloat(-0.0))), VValue(VFloat(0.0)));
}

// The node is made from an lvalue and the source is changed afterwards. The store value must still
// begin with 1 and not with 9.
TEST(VeltoBridge, BytesAreCopied) {
    v::Bytes source{1, 2, 3};
    const v::VValuePtr bytes = make<v::VBytes>(source);
    source[0] = 9;
    EXPECT_EQ(toStoreValue(bytes), VValue(VBytes({1, 2, 3})));
}

TEST(VeltoBridge, RefusalsProduceNoValue) {
    // The tag sits inside an inner sequence after a valid integer, so part of the tree can already
    // be converted when the refusal comes. The exception must still end the whole call.
    const v::VValuePtr tagged = make<v::VSeq>(std::vector<v::VValuePtr>{
        make<v::VInt>(std::int64_t{1}),
        make<v::VSeq>(std::vector<v::VValuePtr>{make<v::VTagged>(mpz_class(99), make<v::VNull>())}),
    });
    expectFormatError([&] { toStoreValue(tagged); }, "unknown CBOR tags are not part of a Oskel document");
    // The text library lets a map with a repeated key be built, and the conversion refuses it.
    // This error and the one for empty annotations are InvalidArgumentError and not FormatError,
    // so a caller has two types to reckon with.
    const v::VValuePtr duplicate = make<v::VMap>(std::vector<v::MapEntry>{
        v::MapEntry("k", make<v::VNull>()), v::MapEntry("k", make<v::VNull>())});
    try {
        toStoreValue(duplicate);
        FAIL();
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "duplicate key k");
    }
    const v::VValuePtr bare = make<v::VAnnotated>(std::vector<v::Annotation>{}, make<v::VNull>());
    try {
        toStoreValue(bare);
        FAIL();
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "annotations cannot be empty");
    }
}

TEST(VeltoBridge, NestingLimit) {
    // Wraps a null in the given number of sequences. The null itself does not count as a level:
    // exactly the limit passes, and one more sequence is refused.
    auto nested = [](std::size_t depth) {
        v::VValuePtr value = make<v::VNull>();
        for (std::size_t i = 0; i < depth; ++i) value = make<v::VSeq>(std::vector<v::VValuePtr>{value});
        return value;
    };
    EXPECT_NO_THROW(toStoreValue(nested(kBridgeNestingLimit)));
    expectFormatError([&] { toStoreValue(nested(kBridgeNestingLimit + 1)); }, "nesting deeper than 512 levels");
    VValue deep = VNull();
    // The loop runs one time more than the limit because of the <=, giving the first depth that is
    // refused in the other direction.
    for (std::size_t i = 0; i <= kBridgeNestingLimit; ++i) deep = VSeq({deep});
    expectFormatError([&] { toTextValue(deep); }, "nesting deeper than 512 levels");
}

// The Velto bytes of a value made from the value itself are those of its text form, and a value
// either way refuses gives the same error: random values of every kind and of board kinds only,
// nested at and past where direct encoding stops and where the bridge refuses, under annotations
// and extensions, and boards.
TEST(VeltoBridge, TextFormBytesAreThoseOfTheTextForm) {
    // Turns bytes or an error message into one string, so that success and refusal can be compared
    // with the same check.
    const auto outcome = [](const std::function<velto::Bytes()>& encode) {
        try {
            const velto::Bytes bytes = encode();
            return std::string(bytes.begin(), bytes.end());
        } catch (const std::exception& e) {
            return std::string("error: ") + e.what();
        }
    };
    // The fixed seed makes the same values come up in every run, so a failure can be repeated.
    testing::RandomValues random(7);
    std::vector<VValue> values;
    for (int i = 0; i < 300; ++i) values.push_back(random.value(1 + i % 5, i % 2 == 0));
    for (const std::size_t depth : {std::size_t{255}, std::size_t{256}, std::size_t{257}, kBridgeNestingLimit,
                                    kBridgeNestingLimit + 1}) {
        VValue deep = VMap({{"b", VInt(1)}, {"a", VFloat(0.5)}});
        // Alternates maps and sequences, with zz put in ahead of k, so both paths must agree on
        // the order of entries at every map level as well as on the depth.
        for (std::size_t i = 0; i < depth; ++i) deep = i % 2 ? VValue(VSeq({deep, VSymbol("s")})) : VValue(VMap({{"zz", deep}, {"k", VNull()}}));
        values.push_back(deep);
    }
    CardData contact = *testing::card("c_10", CardKind::contact);
    contact.fields.set("zeta", "1");
    contact.fields.set("a", "2");
    CardData noted = *testing::card("c_3");
    noted.body = NoteBody::fromText("one\ntwo");
    values.push_back(testing::board("l_b", testing::cards({OskelCard(contact), testing::card("b"), OskelCard(noted),
                                                            testing::card("c_1", CardKind::task)}))
                         .toVelto());
    // Annotations and extensions around deep values, and deeper than the Velto encoder writes
    // annotations (it counts two levels for each).
    VValue wrapped = VMap({{"b", VInt(1)}});
    for (std::size_t i = 0; i < 200; ++i) {
        wrapped = i % 2 ? VValue(VAnnotated({IdentifierAnnotation("i")}, VSeq({wrapped}))) : VValue(VExtension("e", wrapped));
        // Each intermediate depth is kept, not just the deepest, so the two paths are compared at
        // every step from 1 to 200 wrappers.
        values.push_back(wrapped);
    }
    VValue annotated = VInt(1);
    for (std::size_t i = 1; i <= 300; ++i) {
        annotated = VAnnotated({SymbolAnnotation("s")}, annotated);
        // Samples every fiftieth depth and each one from 254 to 258. With two levels counted for
        // an annotation, 256 of them make 512.
        if (i % 50 == 0 || (i >= 254 && i <= 258)) values.push_back(annotated);
    }
    for (const VValue& value : values) {
        // The conversion to text form runs inside outcome too, so a refusal by the bridge and one
        // by the encoder are both compared with what the direct path reports.
        const std::string direct = outcome([&] { return encodeTextForm(value); });
        EXPECT_EQ(direct, outcome([&] { return velto::encode(*toTextValue(value)); })) << testing::orderedShape(value);
    }
}

TEST(VeltoBridge, OskelDocuments) {
    // An empty map is a document made of the header line alone.
    EXPECT_EQ(formatOskelDocument(VMap()), "%velto 0 app/oskel/backup/v1\n");
    const VMap map({{"title", VText("Home")}, {"n", VInt(3)}});
    const std::string text = formatOskelDocument(map);
    EXPECT_EQ(text.rfind("%velto 0 app/oskel/backup/v1\n", 0), 0u);
    EXPECT_EQ(parseOskelDocument(text), VValue(map));
    // The number after %velto may differ from the 0 that is written; it is the label that decides.
    // A wrong label, a missing header and a header without a label all give the same error below.
    EXPECT_EQ(parseOskelDocument("%velto 1 app/oskel/backup/v1\nx 1\n"), VValue(VMap({{"x", VInt(1)}})));
    for (const char* wrong : {"%velto 0 app/oskel/backup/v2\nx 1\n", "x 1\n", "%velto 0\n"}) {
        expectFormatError([&] { parseOskelDocument(wrong); }, "Expected velto document label app/oskel/backup/v1.");
    }
    // With the right label, a malformed body raises the reader's own exception and not
    // FormatError.
    EXPECT_THROW(parseOskelDocument("%velto 0 app/oskel/backup/v1\nx =\n"), v::VeltoException);
}

TEST(VeltoBridge, ATextOfAnotherKindIsRefusedByItsFirstLine) {
    // Texts whose rest the reader would refuse: the label is what tells, before the rest is read.
    const std::string rest = "\nx 1\ny \"never closed";
    for (const std::string& first : {std::string("lorem ipsum"), std::string("{\"boards\": []}"),
                                     std::string("%velto 0 app/oskel/backup/v2"), std::string("-- x 1")}) {
        expectFormatError([&] { parseOskelDocument(first + rest); }, "Expected velto document label app/oskel/backup/v1.");
    }
    // The header as the reader takes it: after a byte order mark or blanks, malformed or not.
    EXPECT_EQ(parseOskelDocument("\xEF\xBB\xBF \t%velto 0 app/oskel/backup/v1\nx 1\n"), VValue(VMap({{"x", VInt(1)}})));
    // The header needs no line break after it, and with nothing following the result is an empty
    // map.
    EXPECT_EQ(parseOskelDocument("%velto 0 app/oskel/backup/v1"), VValue(VMap()));
    // The label fits here, so the malformed number is left to the reader to refuse. The line after
    // it puts the same broken rest behind a good header, which shows that the reader does refuse
    // it.
    EXPECT_THROW(parseOskelDocument("%velto zero app/oskel/backup/v1\nx 1\n"), v::VeltoException);
    EXPECT_THROW(parseOskelDocument("%velto 0 app/oskel/backup/v1" + rest), v::VeltoException);
}

}  // namespace
}  // namespace oskel
