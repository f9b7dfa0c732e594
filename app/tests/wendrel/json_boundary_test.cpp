/*
 * Pins down how JSON text becomes velto values and how velto maps are written as JSON, down to
 * exact messages, byte offsets and the bits of floats. Two tables state single results by hand.
 * Many of the later tests instead compare the decoder with ReaderOracle, which runs RapidJSON's
 * event reader over the same text and builds the expected description or message itself. outcome()
 * brings the decoder's result into the same string form, so one comparison covers values and
 * failures alike. Random inputs come from fixed seeds, so a reply that fails comes up again on the
 * next run.
 */
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>
#include <hollet_store/cbor/canonical_cbor.hpp>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "support/describe.hpp"
#include "model/errors.hpp"
#include "wendrel/json_boundary.hpp"
#include "support/velto_values.hpp"

namespace oskel {
namespace {

using velto::testing::describe;
using namespace oskel::testing;

// Comparing the bits keeps 0.0 and -0.0 apart and avoids questions of decimal spelling;
// floatBits(1.0) is f3ff0000000000000.
std::string floatBits(double value) { return describe(velto::VFloat(value)); }

// Writes all openings first and then as many closings, with nothing between them. An opening such
// as {"a":[ adds two levels at once, so nested(2, "{\"a\":[", "]}") is four levels deep.
std::string nested(std::size_t depth, const char* open, const char* close) {
    std::string out;
    for (std::size_t i = 0; i < depth; ++i) out += open;
    for (std::size_t i = 0; i < depth; ++i) out += close;
    return out;
}

struct DecodeCase {
    const char* name;
    std::string json;
    // Faults that the reader finds come with a byte offset, while the boundary's own refusals have
    // none. That is why a lone high surrogate is reported at byte 1 and a lone low one without a
    // place: the reader lets the low half through, and the check of the decoded text catches it.
    std::string expected;  // the decoded value's description, or the failure's message
    bool fails = false;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesTheValueOrTheFailure) {
    const DecodeCase& c = GetParam();
    if (c.fails) {
        // FormatError alone counts as a refusal. Any other exception leaves the test body and is
        // reported by GoogleTest as a failure.
        try {
            const velto::VValuePtr value = decodeWendrelJson(c.json);
            FAIL() << "decoded to " << describe(*value);
        } catch (const FormatError& error) {
            EXPECT_EQ(error.what(), c.expected);
        }
    } else {
        EXPECT_EQ(describe(*decodeWendrelJson(c.json)), c.expected);
    }
}

// A number is an integer when it has no point or exponent and fits 64 signed bits:
// 9223372036854775807 stays an integer, and one more becomes a float. Underflow gives a zero that
// keeps its sign, while overflow is refused. A repeated member keeps its first place and takes its
// last value, so {"a":1,"b":2,"a":3} is {a=3,b=2}. A text with a NUL inside needs its explicit
// length, or the std::string would end there.
const DecodeCase kDecodeCases[] = {
    {"kinds", R"([null,true,false,"x",[],{}])", R"([null,true,false,"x",[],{}])"},
    {"member_order_kept", R"({"b":1,"a":2,"c":{"z":0,"y":1}})", R"({b=1,a=2,c={z=0,y=1}})"},
    {"repeated_member_last_value_first_place", R"({"a":1,"b":2,"a":3})", R"({a=3,b=2})"},
    {"repeated_member_in_a_large_object",
     R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":"again","k9":"last"})",
     R"({k0=0,k1="again",k2=2,k3=3,k4=4,k5=5,k6=6,k7=7,k8=8,k9="last"})"},
    {"integer", "1", "1"},
    {"integer_with_fraction_is_float", "1.0", floatBits(1.0)},
    {"integer_with_exponent_is_float", "1e0", floatBits(1.0)},
    {"negative_zero_integer", "-0", "0"},
    {"negative_zero_float", "-0.0", floatBits(-0.0)},
    {"beyond_safe_range_still_integer", "9007199254740993", "9007199254740993"},
    {"int64_max", "9223372036854775807", "9223372036854775807"},
    {"int64_min", "-9223372036854775808", "-9223372036854775808"},
    {"past_int64_is_float", "9223372036854775808", floatBits(9223372036854775808.0)},
    {"below_int64_is_float", "-9223372036854775809", floatBits(-9223372036854775808.0)},
    {"fraction", "0.1", floatBits(0.1)},
    {"smallest_subnormal", "5e-324", floatBits(std::numeric_limits<double>::denorm_min())},
    {"underflow_to_zero", "1e-400", floatBits(0.0)},
    {"underflow_to_negative_zero", "-0.00001e-399", floatBits(-0.0)},
    {"overflow_refused", "1e400", kWendrelUnsupportedJson, true},
    {"negative_overflow_refused", "-1.5e309", kWendrelUnsupportedJson, true},
    {"long_integer_overflow_refused", "1" + std::string(400, '0'), kWendrelUnsupportedJson, true},
    {"surrogate_pair_escape", R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
    {"nul_escape", R"("a\u0000b")", std::string("\"a\0b\"", 5)},
    {"lone_low_surrogate_escape", R"(["\udc00"])", "The surrogate pair in string is invalid.", true},
    {"lone_low_surrogate_in_key", R"({"\udfff":1})", "The surrogate pair in string is invalid.", true},
    {"lone_high_surrogate_escape", R"("\ud800")", "The surrogate pair in string is invalid. (at byte 1)", true},
    {"invalid_utf8_byte", "\"\xFF\"", "Invalid encoding in string. (at byte 1)", true},
    {"overlong_utf8", "\"\xC0\xAF\"", "Invalid encoding in string. (at byte 1)", true},
    {"utf8_encoded_surrogate", "\"\xED\xA0\x80\"", "Invalid encoding in string. (at byte 1)", true},
    {"invalid_utf8_in_key", "{\"\xF8\":1}", "Invalid encoding in string. (at byte 2)", true},
    {"missing_value", R"({"a":})", "Invalid value. (at byte 5)", true},
    {"trailing_comma", "[1,]", "Invalid value. (at byte 3)", true},
    {"trailing_value", "{} x", "The document root must not be followed by other values. (at byte 3)", true},
    {"trailing_after_nul", std::string("{}\0x", 4), "The document root must not be followed by other values. (at byte 2)", true},
    {"bare_word", "nan", "Invalid value. (at byte 1)", true},
    {"raw_control_character", "\"a\x01\"", "Invalid escape character in string. (at byte 2)", true},
    {"arrays_at_the_depth_limit", nested(kWendrelJsonMaxDepth, "[", "]"), nested(kWendrelJsonMaxDepth, "[", "]")},
    {"arrays_past_the_depth_limit", nested(kWendrelJsonMaxDepth + 1, "[", "]"), kWendrelJsonTooDeep, true},
    {"objects_past_the_depth_limit", nested(kWendrelJsonMaxDepth, "{\"a\":[", "]}"), kWendrelJsonTooDeep, true},
    {"hostile_depth", std::string(1'000'000, '['), kWendrelJsonTooDeep, true},
};

INSTANTIATE_TEST_SUITE_P(JsonBoundary, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EncodeCase {
    const char* name;
    velto::VValuePtr value;  // encoded as the value of "v"
    std::string expected;    // the JSON text of the whole map, or the failure's message
    bool fails = false;
};

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesCompactJsonOrRefuses) {
    const EncodeCase& c = GetParam();
    // The encoder is given a map, so the value under test is wrapped as the member "v". This
    // wrapper counts as one level of nesting.
    const auto wrapped = map({{"v", c.value}});
    if (c.fails) {
        try {
            const std::string json = encodeWendrelJson(*wrapped);
            FAIL() << "encoded to " << json;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.what(), c.expected);
        }
    } else {
        EXPECT_EQ(encodeWendrelJson(*wrapped), c.expected);
    }
}

// Depth 1 is the empty sequence and every further step wraps it once, so nestedSeq(3) is [[[]]].
// Because the loop starts at 1, a depth of 0 also gives [].
velto::VValuePtr nestedSeq(std::size_t depth) {
    velto::VValuePtr value = seq({});
    for (std::size_t i = 1; i < depth; ++i) value = seq({value});
    return value;
}

// Writing is stricter than reading: integers beyond 2^53 - 1 in either direction are refused here,
// although the decoder accepts 9007199254740993. A float keeps its point, so that 1.0 does not
// come back as the integer 1. Symbols and timestamps are written as text, while kinds such as
// bytes, decimals and tagged values are refused at whatever depth they lie. The escapes cover
// quotes, backslashes and control characters; é is written as its UTF-8 bytes.
const EncodeCase kEncodeCases[] = {
    {"null", null(), R"({"v":null})"},
    {"bool", boolean(false), R"({"v":false})"},
    {"order_kept", map({{"b", integer(1)}, {"a", integer(2)}}), R"({"v":{"b":1,"a":2}})"},
    {"repeated_key_last_value_first_place", map({{"a", integer(1)}, {"b", integer(2)}, {"a", integer(3)}}),
     R"({"v":{"a":3,"b":2}})"},
    {"repeated_key_in_a_large_map",
     map({{"k0", integer(0)}, {"k1", integer(1)}, {"k2", integer(2)}, {"k3", integer(3)}, {"k4", integer(4)},
          {"k5", integer(5)}, {"k6", integer(6)}, {"k7", integer(7)}, {"k8", integer(8)}, {"k0", text("last")}}),
     R"({"v":{"k0":"last","k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8}})"},
    {"largest_safe_integer", integer(9007199254740991), R"({"v":9007199254740991})"},
    {"past_safe_integer", integer(9007199254740992), kWendrelUnsafeInteger, true},
    {"smallest_safe_integer", integer(-9007199254740991), R"({"v":-9007199254740991})"},
    {"below_safe_integer", integer(-9007199254740992), kWendrelUnsafeInteger, true},
    {"big_integer", std::make_shared<velto::VInt>(mpz_class("100000000000000000000000")), kWendrelUnsafeInteger, true},
    {"float_one_keeps_its_point", floating(1.0), R"({"v":1.0})"},
    {"float_fraction", floating(0.1), R"({"v":0.1})"},
    {"float_negative_zero", floating(-0.0), R"({"v":-0.0})"},
    {"float_nan_refused", floating(std::nan("")), kWendrelNoJsonForm, true},
    {"float_infinity_refused", floating(-INFINITY), kWendrelNoJsonForm, true},
    {"nan_deep_inside_refused", seq({integer(1), map({{"x", floating(NAN)}})}), kWendrelNoJsonForm, true},
    {"text_escapes", text("a\"b\\c\n\x01\xC3\xA9"), R"({"v":"a\"b\\c\n\u0001)" "\xC3\xA9\"}"},
    {"text_not_utf8_refused", text("\xED\xA0\x80"), kWendrelNoJsonForm, true},
    {"symbol_as_text", std::make_shared<velto::VSymbol>("edit"), R"({"v":"edit"})"},
    {"timestamp_as_text", std::make_shared<velto::VTimestamp>("2026-01-01T00:00:00Z"), R"({"v":"2026-01-01T00:00:00Z"})"},
    {"bytes_refused", std::make_shared<velto::VBytes>(velto::Bytes{1}), kWendrelNoJsonForm, true},
    {"decimal_refused", std::make_shared<velto::VDecimal>(mpz_class(-1), mpz_class(15)), kWendrelNoJsonForm, true},
    {"identifier_refused", std::make_shared<velto::VIdentifier>("a"), kWendrelNoJsonForm, true},
    {"reference_refused", std::make_shared<velto::VReference>("a"), kWendrelNoJsonForm, true},
    {"hash_refused", std::make_shared<velto::VHash>("sha256", velto::Bytes{1}), kWendrelNoJsonForm, true},
    {"extension_refused", std::make_shared<velto::VExtension>("x", null()), kWendrelNoJsonForm, true},
    {"annotated_refused",
     std::make_shared<velto::VAnnotated>(std::vector<velto::Annotation>{velto::SymbolAnnotation("a")}, null()),
     kWendrelNoJsonForm, true},
    {"tagged_refused", std::make_shared<velto::VTagged>(mpz_class(99), null()), kWendrelNoJsonForm, true},
    // The map itself is level 1.
    {"nesting_at_the_limit", nestedSeq(kWendrelJsonMaxDepth - 1),
     "{\"v\":" + nested(kWendrelJsonMaxDepth - 1, "[", "]") + "}"},
    {"nesting_past_the_limit", nestedSeq(kWendrelJsonMaxDepth), kWendrelJsonTooDeep, true},
};

INSTANTIATE_TEST_SUITE_P(JsonBoundary, EncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonBoundary, ALargeObjectKeepsTheFirstPlaceAndTheLastValueOfEveryRepeatedMember) {
    // Many members, a share of them repeated at random later places, and small objects nested
    // among them that have repeats of their own; the oracle is a plain search.
    std::mt19937 random(7);
    // A vector rather than a map, because the order of first appearance is part of what is
    // compared.
    std::vector<std::pair<std::string, std::string>> expected;  // name, the value's description
    std::string json = "{";
    for (int i = 0; i < 40'000; ++i) {
        // The first member cannot be a repeat; after it about one in five takes a name that is
        // already listed.
        const bool repeat = !expected.empty() && random() % 5 == 0;
        const std::string name = repeat ? expected[random() % expected.size()].first : "m" + std::to_string(i);
        std::string value = std::to_string(i);
        std::string described = value;
        // Every thousandth value is an object with a repeat of its own. Its x must end up as 3 in
        // the first place, and must not be mixed up with the members of the object around it.
        if (i % 1000 == 0) {
            value = R"({"x":1,"y":2,"x":3})";
            described = "{x=3,y=2}";
        }
        if (i > 0) json += ',';
        json += '"' + name + "\":" + value;
        // A linear search for each member makes the test's time grow with the square of the member
        // count, which matters if the 40,000 is raised.
        const auto at = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == name; });
        if (at == expected.end()) {
            expected.emplace_back(name, described);
        } else {
            // The value is replaced where the name first stood; appending it would demand the
            // wrong order from the decoder.
            at->second = described;
        }
    }
    json += '}';
    const velto::VValuePtr value = decodeWendrelJson(json);
    const auto& entries = value->as<velto::VMap>()->entries();
    // The counts must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(entries[i].key(), expected[i].first) << i;
        ASSERT_EQ(describe(*entries[i].value()), expected[i].second) << i;
    }
}

TEST(JsonBoundary, FloatsReadBackToTheSameBits) {
    std::mt19937_64 random(7);
    std::vector<double> values = {0.1, 1e300, 5e-324, -2.2250738585072014e-308, 123456789.125, 1e21, 1e-7};
    for (int i = 0; i < 2000; ++i) {
        // Random bit patterns reach the whole range of exponents, which random values from an
        // interval would hardly do.
        const double value = std::bit_cast<double>(random());
        // Patterns with all exponent bits set are infinities or NaNs, about one in 2048, and the
        // encoder refuses them.
        if (std::isfinite(value)) values.push_back(value);
    }
    for (const double value : values) {
        const std::string json = encodeWendrelJson(*map({{"v", floating(value)}}));
        const velto::VValuePtr back = decodeWendrelJson(json);
        // The pointer is null if the number came back as another kind, for instance a whole float
        // such as 1e300 read as an integer.
        const auto* number = back->as<velto::VMap>()->find("v")->as<velto::VFloat>();
        ASSERT_NE(number, nullptr) << json;
        // Compared as bits because == would accept 0.0 for -0.0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(number->value()), std::bit_cast<std::uint64_t>(value)) << json;
    }
}

TEST(JsonBoundary, ASymbolComesBackAsText) {
    // The kind is lost on the way out: a symbol is written as an ordinary JSON string, so reading
    // it back can only give a text.
    const std::string json = encodeWendrelJson(*map({{"role", std::make_shared<velto::VSymbol>("owner")}}));
    // The decoded value is held: the member lives no longer than it.
    const velto::VValuePtr decoded = decodeWendrelJson(json);
    const velto::VValue* role = decoded->as<velto::VMap>()->find("role");
    ASSERT_NE(role->as<velto::VText>(), nullptr);
    EXPECT_EQ(role->as<velto::VText>()->value(), "owner");
}

TEST(JsonBoundary, MembersOutliveTheReplyTheyCameIn) {
    velto::VValuePtr title, count;
    {
        const velto::VValuePtr reply = decodeWendrelJson(R"({"boards":[{"title":"Plan for the long summer","count":4096}]})");
        const auto* board = reply->as<velto::VMap>()->find("boards")->as<velto::VSeq>()->items().at(0)->as<velto::VMap>();
        // Copies of the two pointers are all that remains after the block, when reply and the
        // containers in it have been released. Both values must still be readable then.
        title = board->entries().at(0).value();
        count = board->entries().at(1).value();
    }
    // The count is moved into the thread, so its last reference is dropped there and not on the
    // thread that decoded it. The join comes before title is read, which therefore has to survive
    // that release.
    std::thread([moved = std::move(count)]() mutable {
        EXPECT_EQ(describe(*moved), "4096");
        moved.reset();
    }).join();
    EXPECT_EQ(describe(*title), "\"Plan for the long summer\"");
}

// What a reply is read into is kept for the thread's next reply or lies in the reply's own pool,
// by the reply's size. Replies read one after another keep their values as read while the later
// ones are read, and none of a reply's values stays once the caller lets them go.
TEST(JsonBoundary, RepliesReadOneAfterAnotherKeepTheirValuesAndLetThemGo) {
    // Roles repeat from board to board, titles differ by their number, and card counts repeat
    // after 700. A reply thus mixes values that could be shared with others that occur once.
    auto listing = [](int boards) {
        std::string json = R"({"boards":[)";
        for (int i = 0; i < boards; ++i) {
            json += (i ? "," : "") + std::string(R"({"id":"b)") + std::to_string(i) + R"(","role":")" +
                    (i % 3 ? "owner" : "view") + R"(","title":"A title long enough to be its own )" + std::to_string(i) +
                    R"(","cardCount":)" + std::to_string(i % 700) + "}";
        }
        return json + R"(],"next":"cur"})";
    };
    // Sizes below, within and above those whose scratch lies in the pool, then small ones again.
    const std::vector<std::string> replies = {listing(2), listing(1200), listing(50000), listing(3), R"("owner")", "{}"};
    std::vector<velto::VValuePtr> held;
    std::vector<std::string> described;
    std::vector<std::weak_ptr<const velto::VValue>> watched;
    for (const std::string& reply : replies) {
        held.push_back(decodeWendrelJson(reply));
        // The description is taken right after decoding, so the comparison after the loop shows
        // whether a later reply has overwritten anything in an earlier one.
        described.push_back(describe(*held.back()));
        // Weak pointers watch the values without keeping them alive, so that the final check
        // depends on held alone.
        watched.emplace_back(held.back());
        // The last two replies have no boards: "owner" is not a map, which leaves the pointer
        // null, and {} lacks the member.
        if (const auto* map = held.back()->as<velto::VMap>(); map && map->find("boards")) {
            const velto::VValuePtr& board = map->find("boards")->as<velto::VSeq>()->items().at(0);
            watched.emplace_back(board);
            for (const velto::MapEntry& entry : board->as<velto::VMap>()->entries()) watched.emplace_back(entry.value());
        }
    }
    // Makes sure that the listing of 50,000 boards exceeds 4 MiB, so the largest class of reply is
    // still covered if listing() is changed.
    EXPECT_GT(replies[2].size(), std::size_t{4} << 20);
    for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(describe(*held[i]), described[i]) << i;
    held.clear();
    // With held emptied, a value that is still alive is being kept by something inside the
    // decoder.
    for (std::size_t i = 0; i < watched.size(); ++i) EXPECT_TRUE(watched[i].expired()) << i;
}

// What the reader makes of the same bytes when read from memory with its own events, turned into
// the description or message the boundary must give: an independent reading of the rules.
class ReaderOracle {
public:
    std::string expect(const std::string& json) {
        // Numbers are requested as text so that RawNumber can decide on their kind itself. The
        // iterative mode keeps deeply nested input off the call stack, and the encoding check is
        // needed because RapidJSON otherwise passes malformed UTF-8 through.
        constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                                   rapidjson::kParseValidateEncodingFlag;
        // State left from the previous reply is cleared, including containers that a parse error
        // left open, so one oracle can serve a whole test.
        _refusal.clear();
        _open.clear();
        _done.clear();
        rapidjson::MemoryStream stream(json.data(), json.size());
        rapidjson::Reader reader;
        const rapidjson::ParseResult result = reader.Parse<flags>(stream, *this);
        // The boundary stops at its first refusal, before any later fault of the text.
        if (!_refusal.empty()) return _refusal;
        // Has to precede the general error case: the boundary reports such a number as an
        // unsupported value, without an offset.
        if (result.Code() == rapidjson::kParseErrorNumberTooBig) return kWendrelUnsupportedJson;
        if (result.IsError()) return failure(result.Code(), result.Offset());
        // The reader takes a NUL for the end of the text. For the four bytes {} NUL x it stops
        // without an error at offset 2, and this comparison turns the rest into the trailing-value
        // message at byte 2.
        if (stream.Tell() != json.size()) return failure(rapidjson::kParseErrorDocumentRootNotSingular, stream.Tell());
        return _done;
    }

    bool Null() { return put("null"); }
    bool Bool(bool b) { return put(b ? "true" : "false"); }
    // With numbers delivered as text, the typed number events are not used. Returning false would
    // end the parse with an error, so a number arriving this way would not go unnoticed.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }
    // Integers that do not fit fall through to the float branch: 9223372036854775808 has no point
    // or exponent, but strtoll reports a range error, so it is described as a float.
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        const std::string s(text, length);
        if (s.find_first_of(".eE") == std::string::npos) {
            // strtoll sets errno on overflow but does not reset it on success, so a leftover value
            // would turn a valid integer into a float.
            errno = 0;
            const long long integer = std::strtoll(s.c_str(), nullptr, 10);
            if (errno == 0) return put(describe(velto::VInt(static_cast<std::int64_t>(integer))));
        }
        const double d = std::strtod(s.c_str(), nullptr);
        // An overflow makes strtod return an infinity, which is refused. An underflow returns zero
        // or a subnormal number and is kept.
        if (!std::isfinite(d)) refuse(kWendrelUnsupportedJson);
        return put(describe(velto::VFloat(d)));
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        const std::string s(text, length);
        if (!hollet::isWellFormedUtf8(s)) refuse("The surrogate pair in string is invalid.");
        return put(describe(velto::VText(s)));
    }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        // The name waits here until its value is complete. The reader announces keys only inside
        // an object, so there is an open container at this point.
        _open.back().key.assign(text, length);
        if (!hollet::isWellFormedUtf8(_open.back().key)) refuse("The surrogate pair in string is invalid.");
        return true;
    }
    bool StartObject() { return start(true); }
    bool StartArray() { return start(false); }
    bool EndObject(rapidjson::SizeType) { return end(); }
    bool EndArray(rapidjson::SizeType) { return end(); }

private:
    // One container that has been started but not ended; _open holds them from the outermost to
    // the innermost. Objects fill members and places, arrays fill items.
    struct Open {
        bool object;
        // Kept per container, so that the name an object is waiting to fill survives while a
        // nested object, with names of its own, is read as its value.
        std::string key;
        std::vector<std::pair<std::string, std::string>> members;  // first place, last value
        std::unordered_map<std::string, std::size_t> places;  // of the members, by name
        std::vector<std::string> items;
    };

    static std::string failure(rapidjson::ParseErrorCode code, std::size_t offset) {
        return std::string(rapidjson::GetParseError_En(code)) + " (at byte " + std::to_string(offset) + ")";
    }

    // Records the first refusal and lets the parse go on. The events keep returning true, so the
    // stack stays balanced, and expect() gives the recorded message precedence over any later
    // error.
    void refuse(const char* message) {
        if (_refusal.empty()) _refusal = message;
    }

    bool start(bool object) {
        // Tested before the push: with kWendrelJsonMaxDepth containers open, the next one would
        // exceed the limit, whereas exactly that many are allowed.
        if (_open.size() == kWendrelJsonMaxDepth) refuse(kWendrelJsonTooDeep);
        _open.push_back({object, {}, {}, {}, {}});
        return true;
    }

    bool end() {
        // The container is taken off the stack before its description is put, because put() adds
        // to whatever is on top. At the end of the inner array in [[1]], the text [1] must go to
        // the outer one.
        Open done = std::move(_open.back());
        _open.pop_back();
        std::string out;
        if (done.object) {
            for (const auto& [key, item] : done.members) out += (out.empty() ? "" : ",") + key + "=" + item;
            return put("{" + out + "}");
        }
        for (const std::string& item : done.items) out += (out.empty() ? "" : ",") + item;
        return put("[" + out + "]");
    }

    bool put(std::string value) {
        // With no container open the value is the root, and its description is the result of the
        // whole reply.
        if (_open.empty()) {
            _done = std::move(value);
            return true;
        }
        Open& top = _open.back();
        if (!top.object) {
            top.items.push_back(std::move(value));
            return true;
        }
        // emplace leaves an existing entry alone and returns it, so places keeps the index of the
        // first occurrence. For {"a":1,"b":2,"a":3} the third member finds index 0, and its value
        // replaces the 1 there.
        const auto [at, added] = top.places.emplace(top.key, top.members.size());
        if (added) {
            top.members.emplace_back(top.key, std::move(value));
        } else {
            top.members[at->second].second = std::move(value);
        }
        return true;
    }

    std::string _refusal, _done;
    std::vector<Open> _open;
};

// Random replies, most of them well formed, some with one byte changed, inserted or cut off.
std::string randomJson(std::mt19937& random, int depth) {
    static const char* const numbers[] = {"0", "-0", "7", "-12", "1023", "1024", "9007199254740993", "9223372036854775807",
                                          "9223372036854775808", "-9223372036854775809", "1.5", "-0.0", "1e3", "2E-3",
                                          "5e-324", "1e-400", "1e400", "123456.789e2"};
    static const char* const strings[] = {"", "a", "id", "title", "\\u00e9t\\u00e9", "\\ud83d\\ude00", "tab\\there",
                                          "\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80", "quote\\\"d", "\\udc00",
                                          "a long title that needs its own memory"};
    auto pick = [&](auto& table) { return std::string(table[random() % std::size(table)]); };
    // One time in four this takes the first one to three characters of the list; otherwise it adds
    // nothing.
    auto space = [&] { return random() % 4 == 0 ? std::string(" \n\t", random() % 3 + 1) : std::string(); };
    // Beyond depth 4 the kinds stop at 3, which leaves scalars only and so ends the recursion.
    // Strings hold two of the numbers and come up twice as often as the other kinds.
    const unsigned kind = depth > 4 ? random() % 4 : random() % 6;
    switch (kind) {
        case 0: return random() % 2 ? "null" : (random() % 2 ? "true" : "false");
        case 1: return pick(numbers);
        case 2:
        case 3: return "\"" + pick(strings) + "\"";
        case 4: {
            std::string out = "[" + space();
            for (unsigned i = 0, n = random() % 5; i < n; ++i) out += (i ? "," : "") + space() + randomJson(random, depth + 1);
            return out + "]";
        }
        default: {
            std::string out = "{";
            // Up to eleven names are drawn from twelve strings, so repeated members are frequent.
            for (unsigned i = 0, n = random() % 12; i < n; ++i) {
                out += (i ? "," : "") + space() + "\"" + pick(strings) + "\"" + space() + ":" + randomJson(random, depth + 1);
            }
            return out + space() + "}";
        }
    }
}

TEST(JsonBoundary, DecodesAsThePlainReaderReadsOnRandomReplies) {
    std::mt19937 random(59);
    ReaderOracle oracle;
    const char damage[] = {',', ']', '}', ':', '"', '\\', 'x', '0', '\x80', '\xC3', '\xED', '\xFF', '\0'};
    int refused = 0, decoded = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string json = randomJson(random, 0);
        // Every fortieth reply is wrapped in arrays one below, at or one above the depth limit in
        // turn, as round % 3 runs through 0, 1 and 2. The nesting of the reply itself comes on top
        // of that.
        if (round % 40 == 0) json = std::string(kWendrelJsonMaxDepth - 1 + round % 3, '[') + json + std::string(kWendrelJsonMaxDepth - 1 + round % 3, ']');
        // Damage only what the boundary itself does not refuse, so that one fault decides.
        const std::string clean = oracle.expect(json);
        const bool boundaryRefuses = clean == kWendrelUnsupportedJson || clean == kWendrelJsonTooDeep ||
                                     clean == "The surrogate pair in string is invalid.";
        if (!boundaryRefuses && random() % 3 == 0 && !json.empty()) {
            const std::size_t at = random() % json.size();
            switch (random() % 3) {
                // A cut at position 0 leaves an empty text, which is a case of its own.
                case 0: json.resize(at); break;
                case 1: json.insert(json.begin() + static_cast<std::ptrdiff_t>(at), damage[random() % std::size(damage)]); break;
                default: json[at] = damage[random() % std::size(damage)];
            }
        }
        // Asked again after the damage, since a changed byte need not make the reply invalid: one
        // digit may replace another, or the same byte may be written back.
        const std::string expected = oracle.expect(json);
        std::string got;
        try {
            got = describe(*decodeWendrelJson(json));
            ++decoded;
        } catch (const FormatError& error) {
            got = error.what();
            ++refused;
        }
        ASSERT_EQ(got, expected) << "reply: " << json;
    }
    // Both outcomes are well represented.
    EXPECT_GT(decoded, 1000);
    // These floors keep the test from losing its meaning if a change to randomJson() lets nearly
    // all replies fall on one side.
    EXPECT_GT(refused, 500);
}

// The decoded value's description, or the failure's message.
std::string outcome(const std::string& json) {
    try {
        return describe(*decodeWendrelJson(json));
    } catch (const FormatError& error) {
        return error.what();
    }
}

// Replies at the edges of what is read straight from the bytes and what is left to the reader
// decode, or fail, as the plain reader reads them.
TEST(JsonBoundary, DecodesAsThePlainReaderReadsAtTheEdges) {
    // Inputs only: the oracle supplies the expected result, so a new edge case is added by adding
    // its text. Among the big numbers, 17976931348623157 with 292 zeros is the largest finite
    // double written as an integer, and 1 with 310 zeros and e-300 has a small value but an
    // integer part beyond the range of a double.
    std::vector<std::string> replies = {
        "", " ", " \t\r\n[ 1 , {\"a\" :\t\"b\" } ]\r\n ", "\f1", "1\v", std::string("[1]\0", 4), "tru", "nul", "falsey", "[true false]",
        "{\"a\" 1}", "{\"a\":1,}", "{,}", "[,1]", "{\"a\":1 \"b\":2}", "{1:2}", "01", "-", "-01", "+1", "1.", ".5", "1e",
        "1e+", "1E-", "-0e0", "0.5e-0", "2.", "[1.5.3]", "Infinity", "-NaN", "12a",
        // Integer parts the reader may find too big, and large positive exponents.
        "1" + std::string(299, '0'), "1" + std::string(300, '0'), "-1" + std::string(300, '0'),
        "17976931348623157" + std::string(292, '0'),
        "1" + std::string(310, '0') + "e-300", "1797693134862315" + std::string(293, '0'),
        "1e290", "1e291", "1e308", "1e309", "0.001e310", "10e308", "1.5e308", "1e0000000000000000000000290",
        "1e-4000000000000", "-0.0000e-99999",
        // Escapes: each kind, both cases of hex, pairs, lone halves, cut short.
        R"(["\"\\\/\b\f\n\r\t"])", R"("\u00E9\u00e9\u20AC\uFFFF")", R"("\uD83D\uDE00\ud83d\ude00")", R"("\uDBFF\uDFFF")",
        R"("\uD83D")", R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\uD83D\uD83D")", R"("\uDE00\uD83D")", R"(["\uDFFFx"])", R"("\u12")",
        R"("\u12G4")", R"("\x")", R"("\)", R"("\u)", R"("a\u0000b")", R"("tail\")", "\"\\\n\"", "\"ab\\t\x01\"",
        R"({"a":1,"\u0061":2,"b\n":3,"b\u000a":4})", R"({"\u00e9t\u00e9":1,"été":2})", R"({"x\n":"\"1","y\t":"\"2","x\n":3})",
        // UTF-8 at the limits of each lead byte, cut short at the end and before the quote.
        "\"\xC1\xBF\"", "\"\xC2\x80\"", "\"\xDF\xBF\"", "\"\xE0\x9F\xBF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"",
        "\"\xED\xA0\x80\"", "\"\xEE\x80\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"",
        "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\x80\"", "\"\xE2\x82\"", "\"\xE2\x82",
        "\"\xF0\x9F\x98\"", "\"\xC3", "\"abc",
        // Cut short by the end of a reply too long for a short string's own storage.
        "\"" + std::string(20, 'a') + "\xF0", "[\"" + std::string(30, 'a') + "\xF4\x8F", "{\"" + std::string(40, 'a') + "\xE2",
        "\"\xE2\x82\xAC\\n\xE2\x82\"", "{\"\xC3\xA9\":\"\xC3\"}",
    };
    // A quote, an escape, a control, DEL, a space or UTF-8 at every place of an eight-byte step.
    const char* const marks[] = {"\"", "\\n", "\x1F", "\x7F", " ", "\xC3\xA9", "\xFF", "\xE2\x82\xAC", "\\u00e9"};
    // Eighteen consecutive positions bring the mark to each place of an eight-byte step at least
    // twice, wherever the steps begin. A bare quote ends the string early, so the letters after it
    // must be reported as a fault at the right byte.
    for (std::size_t at = 0; at < 18; ++at) {
        for (const char* mark : marks) replies.push_back("[\"" + std::string(at, 'a') + mark + "bcdefghijklm\"]");
    }
    ReaderOracle oracle;
    for (const std::string& json : replies) EXPECT_EQ(outcome(json), oracle.expect(json)) << "reply: " << json;
}

// Decimals about the limits of the short conversion (digits of 53 bits, powers of ten to 10^22)
// read as the nearest double, as the plain reader reads them.
TEST(JsonBoundary, DecimalsReadAsThePlainReaderReadsThem) {
    // 9007199254740993.0 lies exactly halfway between two doubles, ending in 992 and 994, so the
    // rounding shows. 10^22 is the largest power of ten that a double holds exactly, which makes
    // 1e22 and 1e23 fall on different sides of the limit.
    std::vector<std::string> numbers = {"9007199254740992.0", "9007199254740993.0", "900719925474099.3", "1e22", "1e23",
                                        "9007199254740991e22", "1e-22", "1e-23", "0.0000000000000000000001",
                                        "1234567890123456789.0", "12345678901234567890.0", "0.1e23", "123.456e-25",
                                        "4.9e-324", "-0.0e5", "2.2250738585072011e-308", "1.7976931348623157e308"};
    std::mt19937_64 random(22);
    auto digits = [&](std::size_t count, bool leading) {
        std::string out;
        // JSON allows no leading zero in a number of several digits, so the first digit of a whole
        // part is drawn from 1 to 9. Fractions may begin with a zero.
        for (std::size_t i = 0; i < count; ++i) out += static_cast<char>('0' + (i == 0 && leading ? 1 + random() % 9 : random() % 10));
        return out;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string number = random() % 4 == 0 ? "-" : "";
        const std::size_t whole = random() % 20;
        number += whole == 0 ? "0" : digits(whole, true);
        // The count is raised by one so that a point is always followed by a digit. When fraction
        // is 0, half the numbers get a single digit and the others no point at all, which leaves
        // some of them as integers.
        if (const std::size_t fraction = random() % 24; fraction > 0 || random() % 2) number += "." + digits(fraction + 1, false);
        if (random() % 2) {
            static const char* const marks[] = {"e", "E", "e+", "e-", "E-"};
            number += marks[random() % std::size(marks)] + std::to_string(random() % 40);
        }
        numbers.push_back(number);
    }
    ReaderOracle oracle;
    for (const std::string& number : numbers) {
        const std::string json = "[" + number + "]";
        ASSERT_EQ(outcome(json), oracle.expect(json)) << "number: " << number;
    }
}

// A listing of the size the server sends, with long texts, escapes and numbers of every class.
TEST(JsonBoundary, DecodesAListingAsThePlainReaderReadsIt) {
    std::mt19937 random(5);
    std::string json = R"({"boards":[)";
    for (int i = 0; i < 3000; ++i) {
        // The member big is a 32-bit random number followed by twelve zeros. It fits 64 signed
        // bits up to 9223372 and becomes a float above that, so almost all of them test integers
        // read as floats.
        json += (i ? "," : "") + std::string(R"({"id":"b)") + std::to_string(i) + R"(","title":"Plan )" +
                std::string(random() % 40, 'x') + (i % 7 ? "\xC3\xA9t\xC3\xA9" : "\\u00e9t\\u00e9 \\\"q\\\"") +
                R"(","cardCount":)" + std::to_string(random() % 5000) + R"(,"score":)" + std::to_string(random() % 100000 / 7.0) +
                R"(,"big":)" + std::to_string(random()) + "000000000000" + R"(,"parentId":)" + (i % 3 ? "null" : "\"p\"") + "}";
    }
    json += R"(],"next":"cur"})";
    ReaderOracle oracle;
    const std::string expected = oracle.expect(json);
    // Makes sure that the listing is valid. Otherwise the comparison below could pass on two equal
    // error messages without a single board being read.
    ASSERT_EQ(expected.front(), '{');
    EXPECT_EQ(outcome(json), expected);
}

// Short texts that a reply repeats are read once and shared; each still reads as the plain reader
// reads it, whatever texts meet in the slots of the shared ones, and longer texts are each their own.
TEST(JsonBoundary, RepeatedShortTextsAreSharedAndReadAsThePlainReaderReadsThem) {
    std::mt19937 random(76);
    std::vector<std::string> texts;
    // Lengths 0 to 34 with 60 variants give 2100 texts, a number of them equal; the lengths run
    // past the point where texts stop being shared.
    for (std::size_t length = 0; length <= 34; ++length) {
        for (int variant = 0; variant < 60; ++variant) {
            std::string text(length, 'a');
            // Texts that differ only in the middle, only at an end, or only in length.
            if (length > 0) text[random() % length] = static_cast<char>('a' + variant % 26);
            if (length > 1 && variant % 3 == 0) text.back() = static_cast<char>('A' + variant % 26);
            texts.push_back(text);
        }
    }
    texts.push_back("\\u00e9t\\u00e9");
    texts.push_back("\xC3\xA9t\xC3\xA9");
    std::string json = "[";
    // Some 20,000 draws from about 2100 texts let most of them occur several times, with others in
    // between.
    for (int i = 0; i < 20000; ++i) json += (i ? ",\"" : "\"") + texts[random() % texts.size()] + "\"";
    json += "]";
    ReaderOracle oracle;
    EXPECT_EQ(outcome(json), oracle.expect(json));

    const velto::VValuePtr value = decodeWendrelJson(R"(["owner","edit","owner",")" + std::string(33, 'x') + R"(",")" +
                                                     std::string(33, 'x') + R"(","edit"])");
    const auto& items = value->as<velto::VSeq>()->items();
    // The elements are pointers, so this compares identity: equal short texts must be the same
    // object. The two texts of 33 characters below are equal in content but must be separate
    // objects.
    EXPECT_EQ(items[0], items[2]);
    EXPECT_EQ(items[1], items[5]);
    EXPECT_NE(items[3], items[4]);
    EXPECT_EQ(describe(*items[4]), "\"" + std::string(33, 'x') + "\"");
}

// The seeds kept for the fuzz targets that read replies decode, or fail, as the plain reader
// reads them, as they are and inside a large object among many other members.
TEST(JsonBoundary, DecodesTheFuzzSeedsAsThePlainReaderReadsThem) {
    const std::filesystem::path corpus = std::filesystem::path(OSKEL_TEST_DATA).parent_path() / "fuzz" / "corpus";
    ReaderOracle oracle;
    int seeds = 0;
    for (const char* target : {"wendrel_json_fuzz", "auth_reply_fuzz", "sync_answer_fuzz"}) {
        // A target without a seed directory is passed over; the count at the end catches the case
        // where too few seeds are found.
        if (!std::filesystem::is_directory(corpus / target)) continue;
        for (const auto& file : std::filesystem::directory_iterator(corpus / target)) {
            // Opened in binary mode so that line ends and other bytes reach the decoder exactly as
            // stored.
            std::ifstream in(file.path(), std::ios::binary);
            const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ++seeds;
            EXPECT_EQ(outcome(json), oracle.expect(json)) << file.path();
            std::string large = "{";
            // The names run from m0 to m16999 and then start again, so the last 3000 of the 20,000
            // members repeat earlier ones.
            for (int i = 0; i < 20'000; ++i) large += "\"m" + std::to_string(i % 17'000) + "\":" + std::to_string(i) + ",";
            // The seed is inserted as raw text, so a malformed one breaks the large object as well
            // and both sides must agree on the shifted offset. The m3 after it is one more repeat,
            // which must update a member from before the seed.
            large += "\"seed\":" + json + ",\"m3\":0}";
            EXPECT_EQ(outcome(large), oracle.expect(large)) << file.path();
        }
    }
    // Without this the test would pass with no seeds at all, for instance when the path does not
    // lead to the corpus.
    EXPECT_GT(seeds, 10);
}

// Objects of many members, about the size where repeated names are joined when the object ends,
// with names repeated at random later places (some many times, some spelled with escapes), and
// large and small objects nested among them: read as the plain reader reads them.
TEST(JsonBoundary, VeryLargeObjectsJoinRepeatedNamesAsThePlainReaderReadsThem) {
    std::mt19937 random(98);
    ReaderOracle oracle;
    // The lambda receives itself as self because it cannot refer to its own name while it is being
    // defined. Large nested objects are made at depth 0 only, which bounds the recursion to one
    // level.
    auto object = [&](std::size_t members, auto& self, int depth) -> std::string {
        std::vector<std::string> names;
        std::string out = "{";
        for (std::size_t i = 0; i < members; ++i) {
            std::string name;
            const unsigned roll = random() % 100;
            if (!names.empty() && roll < 15) {
                name = names[random() % names.size()];
            } else if (!names.empty() && roll < 18) {
                // Three in a hundred names come from the first eight, so in a large object those
                // few are repeated hundreds of times.
                name = names[random() % std::min<std::size_t>(names.size(), 8)];  // one of the first, again and again
            } else {
                // Drawing from four times as many numbers as there are members still gives some
                // accidental repeats besides the chosen ones.
                name = "n" + std::to_string(random() % (members * 4));
                names.push_back(name);
            }
            // "\u006e" is "n": the same name spelled otherwise.
            if (random() % 50 == 0) name = "\\u006e" + name.substr(1);
            std::string value = std::to_string(i);
            // About one member in 4000 becomes an object of 20,000 or more members, so an inner
            // object can be large enough to join names while the outer one is unfinished.
            if (depth == 0 && random() % 4000 == 0) value = self(20'000 + random() % 3000, self, depth + 1);
            if (random() % 500 == 0) value = R"({"a":1,"b":[2,{"a":3,"a":4}],"a":5})";
            out += (i ? "," : "") + std::string("\"") + name + "\":" + value;
        }
        return out + "}";
    };
    // The sizes lie close around 16,384 and well above it. They count the members as written; the
    // distinct names are fewer.
    for (const std::size_t members : {16'383, 16'384, 16'385, 16'386, 16'500, 33'000, 70'000}) {
        const std::string json = object(members, object, 0);
        ASSERT_EQ(outcome(json), oracle.expect(json)) << members << " members";
    }
    // A number of more digits than the direct reading takes leaves the whole reply to the reader's
    // events, names with escapes included.
    std::string left = object(20'000, object, 1);
    // Position 1 is right after the opening brace, so the 302-digit number is met before the other
    // members. Both spellings of n1 must then be joined with each other and with any n1 that
    // follows.
    left.insert(1, "\"n1\":1" + std::string(301, '0') + ",\"\\u006e1\":2,");
    EXPECT_EQ(outcome(left), oracle.expect(left));
    // An array of large objects: each joins its own repeats only.
    std::string many = "[";
    for (int i = 0; i < 3; ++i) many += (i ? "," : "") + object(17'000, object, 1);
    many += "]";
    EXPECT_EQ(outcome(many), oracle.expect(many));
}

}  // namespace
}  // namespace oskel
