/*
 * Pins how a type descriptor, itself an extension value, is parsed and then steers the sort keys
 * of values of its type. The small builders do not check what they are given, so the tables can
 * hold malformed descriptors. Control runs from TypeDescriptor::fromValue through a DescriptorMap
 * keyed by type name to deriveSortKey; for a numeric descriptor the formula's exact Rational
 * becomes a double and then eight bytes that sort in numeric order. Refusals surface as
 * InvalidDescriptorException, and their messages are compared word for word.
 */
#include "support/values.hpp"
#include "cbor/hex.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"
#include "hollet_store/descriptor/type_descriptor.hpp"
#include "hollet_store/errors/errors.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace hollet;
using hollet::test::map;
using hollet::test::toHex;

namespace {

VValue descriptor(std::vector<std::pair<std::string, VValue>> fields) {
    return VExtension(std::string(kTypeDescriptorTag), map(std::move(fields)));
}

VValue pathOf(const std::string& path) { return map({{"op", VSymbol("path")}, {"path", VText(path)}}); }
// neg is not built with this: it takes a single arg field instead of the args sequence.
VValue op(const std::string& name, std::vector<VValue> args) {
    return map({{"op", VSymbol(name)}, {"args", VSeq(std::move(args))}});
}

// Catches just InvalidDescriptorException, so another exception type fails the test instead of
// passing as a message.
std::string descriptorError(const VValue& value) {
    try {
        TypeDescriptor::fromValue(value);
    } catch (const InvalidDescriptorException& e) {
        return e.message();
    }
    return "accepted";
}

std::string hexKey(const Bytes& key) { return toHex(key); }

// 250 cents divided by 100 is 5/2, and 2.5 as a double is 40 04 followed by zeros; flipping the
// sign bit gives the expected c0 04.
TEST(TypeDescriptor, MoneyDescriptorKeysNumerically) {
    const VValue money = descriptor({{"type", VText("x/money")},
                                     {"ordering", VSymbol("numeric")},
                                     {"normalise", op("div", {pathOf("cents"), VInt(100)})}});
    const TypeDescriptor parsed = TypeDescriptor::fromValue(money);
    EXPECT_EQ(parsed.type(), "x/money");
    EXPECT_EQ(parsed.ordering(), OrderingKind::numeric);
    const DescriptorMap descriptors{{"x/money", parsed}};
    const VValue value = VExtension("x/money", map({{"cents", VInt(250)}}));
    EXPECT_EQ(hexKey(deriveSortKey(value, descriptors)), "c0 04 00 00 00 00 00 00");
    // Without a descriptor the key is the canonical encoding.
    EXPECT_EQ(deriveSortKey(value, {}), encodeCanonicalCbor(value));
}

// A non-negative double has its sign bit flipped and a negative one has all its bits flipped, so
// byte order matches numeric order: 1.0 goes from 3f f0 to bf f0, and -1.0 from bf f0 to 40 0f,
// with ff after it. The comparison is strict, so -0.0 keeps a key of its own just below that of
// 0.0.
TEST(TypeDescriptor, OrderPreservingDouble) {
    auto hex = [](double x) {
        const auto b = orderPreservingDouble(x);
        return toHex(b);
    };
    EXPECT_EQ(hex(-1.0), "40 0f ff ff ff ff ff ff");
    EXPECT_EQ(hex(0.0), "80 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(1.0), "bf f0 00 00 00 00 00 00");
    const std::vector<double> ascending = {-INFINITY, -1e300, -1.0, -0.0, 0.0, 1e-300, 1.0, 2.5, INFINITY};
    for (std::size_t i = 1; i < ascending.size(); ++i) {
        const auto a = orderPreservingDouble(ascending[i - 1]), b = orderPreservingDouble(ascending[i]);
        EXPECT_LT(compareBytes(a, b), 0) << ascending[i];
    }
    try {
        orderPreservingDouble(NAN);
        FAIL();
    } catch (const InvalidDescriptorException& e) {
        EXPECT_EQ(e.message(), "numeric normalisation produced NaN");
    }
}

// Conversion is exact and reduced: 314 with exponent -2 is 314/100, hence 157/50, and 0.1 gives
// the fraction the double really holds, over 2^55, not 1/10. The two-argument constructor only
// moves the sign to the numerator: 3 and -6 become -3 and 6, without reducing to -1 and 2.
TEST(Rational, FromValues) {
    const Rational decimal = Rational::fromValue(VDecimal(-2, 314));
    EXPECT_EQ(decimal.numerator(), 157);
    EXPECT_EQ(decimal.denominator(), 50);
    const Rational tenth = Rational::fromValue(VFloat(0.1));
    EXPECT_EQ(tenth.numerator(), mpz_class("3602879701896397"));
    EXPECT_EQ(tenth.denominator(), mpz_class("36028797018963968"));
    const Rational tiny = Rational::fromValue(VFloat(-5e-324));
    EXPECT_EQ(tiny.numerator(), -1);
    EXPECT_EQ(tiny.denominator(), mpz_class(1) << 1074);
    EXPECT_EQ(Rational::fromValue(VDecimal(2, 3)).numerator(), 300);
    EXPECT_EQ(Rational(3, -6).numerator(), -3);
    EXPECT_EQ(Rational(3, -6).denominator(), 6);
    const std::vector<std::pair<VValue, std::string>> refused = {
        {VDecimal(100001, 1), "decimal exponent exceeds safe normalisation limit"},
        {VDecimal(-100001, 1), "decimal exponent exceeds safe normalisation limit"},
        {VFloat(INFINITY), "non-finite value cannot be an exact rational"},
        {VFloat(NAN), "non-finite value cannot be an exact rational"},
        {VText("1"), "numeric formula received text"},
    };
    for (const auto& [value, message] : refused) {
        try {
            Rational::fromValue(value);
            ADD_FAILURE() << message;
        } catch (const InvalidDescriptorException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
    // The limit is inclusive: exponent -100000 is still converted, one further is refused.
    EXPECT_NO_THROW(Rational::fromValue(VDecimal(-100000, 1)));
}

// From 2^53 doubles are 2 apart, so 2^53 + 1 and 2^53 + 3 lie halfway between neighbours and go to
// the one with the even last bit, 2^53 and 2^53 + 4. From 2^54 the step is 4, and 3 is past the
// halfway point. 2^1024 is beyond the largest double and becomes infinity.
TEST(Rational, NearestDoubleTiesToEven) {
    const mpz_class two53 = mpz_class(1) << 53;
    const std::vector<std::pair<mpz_class, double>> cases = {
        {two53 + 1, 9007199254740992.0},           // tie, to even (down)
        {two53 + 3, 9007199254740996.0},           // tie, to even (up)
        {mpz_class(two53 * 2 + 3), 18014398509481988.0}, // above half, up
        {mpz_class(-(two53 + 3)), -9007199254740996.0},
        {mpz_class(mpz_class(1) << 1024), INFINITY},
    };
    for (const auto& [n, expected] : cases) EXPECT_EQ(nearestDouble(n), expected) << n.get_str();
    // Both parts beyond the binary64 range give NaN, which a numeric key refuses.
    const Rational huge = Rational::normalized(mpz_class(mpz_class(1) << 1100) + 1, mpz_class(1) << 1100);
    EXPECT_TRUE(std::isnan(huge.toDouble()));
}

TEST(TypeDescriptor, FormulaEvaluation) {
    const VValue input = VExtension("t", map({{"a", map({{"b", VInt(7)}})}, {"n", VText("x")}}));
    // x refers into input, so input has to outlive it. Formula paths start at the extension's
    // content, which makes a.b the 7 inside map a.
    const VExtension& x = *input.as<VExtension>();
    const std::vector<std::pair<VValue, std::string>> results = {
        {op("add", {pathOf("a.b"), VInt(1), VDecimal(-1, 5)}), "17/2"},
        {op("sub", {VInt(1), VInt(3)}), "-2/1"},
        {op("mul", {VFloat(0.5), VInt(3)}), "3/2"},
        {map({{"op", VSymbol("neg")}, {"arg", pathOf("a.b")}}), "-7/1"},
        {op("div", {VInt(0), VInt(5)}), "0/1"},
    };
    for (const auto& [formula, expected] : results) {
        const Rational r = NormaliseFormula::parse(formula)->evaluate(x);
        EXPECT_EQ(r.numerator().get_str() + "/" + r.denominator().get_str(), expected);
    }
    // The value symbol stands for the extension's whole content, a map here, so it is refused as a
    // number. The doubled space in the empty path's message is the path itself, printed as
    // nothing.
    const std::vector<std::pair<VValue, std::string>> errors = {
        {op("div", {VInt(0), VInt(0)}), "division by zero"},
        {op("div", {VInt(1), VInt(0)}), "division by zero"},
        {pathOf("n.c"), "formula path n.c crosses a non-map"},
        {pathOf("a.c"), "formula path a.c does not exist"},
        {pathOf(""), "formula path  does not exist"},
        {VSymbol("value"), "numeric formula received map"},
        {pathOf("n"), "numeric formula received text"},
    };
    for (const auto& [formula, message] : errors) {
        try {
            NormaliseFormula::parse(formula)->evaluate(x);
            ADD_FAILURE() << message;
        } catch (const InvalidDescriptorException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

// Rows with more than one fault show which check comes first: a symbol type without an ordering is
// reported for its type. A normalise field is parsed even under lexical ordering, which does not
// require one, so a bad formula is refused there too. An unknown field such as extra is ignored.
TEST(TypeDescriptor, ParseErrorsInOrder) {
    const VValue typeX = VText("x");
    const std::vector<std::pair<VValue, std::string>> cases = {
        {VExtension("other", map({})), "not a hollet type descriptor"},
        {VExtension(std::string(kTypeDescriptorTag), VSeq({})), "not a hollet type descriptor"},
        {VText("x"), "not a hollet type descriptor"},
        {descriptor({{"ordering", VSymbol("lexical")}}), "descriptor needs a non-empty text type"},
        {descriptor({{"type", VText("")}, {"ordering", VSymbol("lexical")}}), "descriptor needs a non-empty text type"},
        {descriptor({{"type", VSymbol("x")}}), "descriptor needs a non-empty text type"},
        {descriptor({{"type", typeX}, {"ordering", VText("lexical")}}), "descriptor needs a symbol ordering"},
        {descriptor({{"type", typeX}}), "descriptor needs a symbol ordering"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("random")}}), "unknown ordering random"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}}), "numeric descriptor needs a normalise formula"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("lexical")}, {"normalise", VNull{}}}),
         "formula must be a number, :value, or map"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("lexical")}, {"normalise", VSymbol("other")}}),
         "formula must be a number, :value, or map"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", map({{"op", VText("add")}})}}),
         "formula map needs a symbol op"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", map({{"op", VSymbol("path")}})}}),
         "path formula needs text path"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", map({{"op", VSymbol("neg")}})}}),
         "neg formula needs arg"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", op("add", {VInt(1)})}}),
         "arithmetic formula needs at least two args"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", op("pow", {VInt(1), VInt(2)})}}),
         "unknown formula op pow"},
        // An error inside an argument comes before the unknown op.
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", op("pow", {VInt(1), VNull{}})}}),
         "formula must be a number, :value, or map"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("canonical")}, {"extra", VNull{}}}), "accepted"},
        {descriptor({{"type", typeX}, {"ordering", VSymbol("numeric")}, {"normalise", VSymbol("value")}}), "accepted"},
    };
    for (const auto& [value, message] : cases) EXPECT_EQ(descriptorError(value), message);
}

// Lexical keys are the bare text bytes, with neither kind nor length, so symbol abc and text abc
// share a key. By-sequence keys put a four-byte big-endian length before each item's key: 1 and 2
// have the one-byte keys 01 and 02, giving 00 00 00 01 01 and 00 00 00 01 02.
TEST(TypeDescriptor, OrderingKeys) {
    auto parsed = [](const std::string& type, const std::string& ordering) {
        return TypeDescriptor::fromValue(descriptor({{"type", VText(type)}, {"ordering", VSymbol(ordering)}}));
    };
    const DescriptorMap descriptors{{"lex", parsed("lex", "lexical")},
                                    {"seq", parsed("seq", "by-sequence")},
                                    {"can", parsed("can", "canonical")}};
    EXPECT_EQ(deriveSortKey(VExtension("lex", VSymbol("abc")), descriptors),
              deriveSortKey(VExtension("lex", VText("abc")), descriptors));
    EXPECT_EQ(hexKey(deriveSortKey(VExtension("lex", VTimestamp("ab")), descriptors)), "61 62");
    EXPECT_EQ(hexKey(deriveSortKey(VExtension("seq", VSeq({VInt(1), VInt(2)})), descriptors)),
              "00 00 00 01 01 00 00 00 01 02");
    // Described items inside a sequence use their own descriptor's key.
    EXPECT_EQ(hexKey(deriveSortKey(VExtension("seq", VSeq({VExtension("lex", VText("a"))})), descriptors)),
              "00 00 00 01 61");
    // The key covers the extension wrapper as well as the 5 inside, and so equals the key the
    // value would have with no descriptor.
    const VValue canonical = VExtension("can", VInt(5));
    EXPECT_EQ(deriveSortKey(canonical, descriptors), encodeCanonicalCbor(canonical));
    const std::vector<std::pair<VValue, std::string>> errors = {
        {VExtension("lex", VInt(1)), "lexical ordering needs a text-like value"},
        {VExtension("seq", VText("a")), "by-sequence ordering needs a sequence"},
    };
    for (const auto& [value, message] : errors) {
        try {
            deriveSortKey(value, descriptors);
            ADD_FAILURE() << message;
        } catch (const InvalidDescriptorException& e) {
            EXPECT_EQ(e.message(), message);
        }
    }
}

} // namespace
