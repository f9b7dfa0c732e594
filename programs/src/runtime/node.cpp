/*
 * Builds program values as lists headed by a kind word, so the integer 42 becomes the list of the
 * texts "int" and "42". The words are created once in a shared table and found by a linear search
 * in word(); most builders keep the reference they get in a function-local static, so they search
 * only once. Overloads feed one another: an mpz_class is first written as decimal text, and raw
 * bytes turn into hexadecimal through r_hex.
 */
#include "programs/runtime/node.hpp"

#include <array>

#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::node {

namespace {

struct Words {
    std::array<std::string_view, 12> names{"null", "bool", "int",    "float", "bytes", "text",
                                           "seq",  "map",  "tagged", "f16",   "f32",   "f64"};
    std::array<Value, 12> values;
    Words() {
        for (std::size_t i = 0; i < names.size(); ++i) {
            values[i] = Value::text(names[i]);
            values[i].pinned();
        }
    }
};

const Words& words() {
    static const Words table;  // built once, thread-safe
    return table;
}

}  // namespace

// The reference points into the static table and not at a temporary, which is what lets the
// builders hold it in their own statics.
const Value& word(std::string_view w) {
    const Words& t = words();
    for (std::size_t i = 0; i < t.names.size(); ++i) {
        if (t.names[i] == w) return t.values[i];
    }
    throw ArgumentError("unsupported value kind");
}

Value null() {
    static const Value& kNull = word("null");
    return listOf(kNull);
}
Value boolean(bool b) {
    static const Value& kBool = word("bool");
    return listOf(kBool, Value::boolean(b));
}
Value integer(std::string_view decimal) {
    static const Value& kInt = word("int");
    return listOf(kInt, Value::text(decimal));
}
Value integer(const mpz_class& v) { return integer(v.get_str()); }
Value floating(std::string_view width, std::string_view hex) {
    static const Value& kFloat = word("float");
    // The width must be one of the listed words, or word() throws ArgumentError; hex is stored as
    // given.
    return listOf(kFloat, word(width), Value::text(hex));
}
Value bytesHex(std::string_view hex) {
    static const Value& kBytes = word("bytes");
    return listOf(kBytes, Value::text(hex));
}
Value bytes(std::span<const std::uint8_t> b) { return listOf(word("bytes"), r_hex(Value::bytes(b))); }
Value text(std::string_view wtf8) { return text(Value::text(wtf8)); }
Value text(Value t) {
    static const Value& kText = word("text");
    return listOf(kText, std::move(t));
}
Value seq(List items) {
    static const Value& kSeq = word("seq");
    return listOf(kSeq, Value::list(std::move(items)));
}
Value map(List pairs) {
    static const Value& kMap = word("map");
    return listOf(kMap, Value::list(std::move(pairs)));
}
// Unlike the other builders, a pair carries no kind word and is a bare two-item list.
Value pair(Value key, Value value) { return listOf(std::move(key), std::move(value)); }
Value tagged(std::string_view tag, Value content) { return tagged(Value::text(tag), std::move(content)); }
Value tagged(Value tag, Value content) {
    static const Value& kTagged = word("tagged");
    return listOf(kTagged, std::move(tag), std::move(content));
}

}  // namespace programs::node
