/*
 * Turns one CBOR item into a value and accepts only the bytes the encoder itself would write for
 * that value. The decode function runs a recursive reader over the span, with one shared position
 * that moves forward as heads and contents are taken. Tag contents are read first, then checked
 * and turned into the matching kind. The reader tolerates longer heads, wide floats and unsorted
 * map keys; decode catches these afterwards by encoding the value again and comparing byte for
 * byte. Faults are raised with a byte offset into the input.
 */
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "cbor/float_width.hpp"
#include "cbor/tags.hpp"
#include "model/big_int.hpp"
#include "model/unicode.hpp"
#include "velto/cbor.hpp"
#include "velto/limits.hpp"

namespace velto {
namespace {

// The largest signed 64-bit number, used both to split small integers from GMP ones and as the
// upper bound for lengths and counts.
constexpr std::uint64_t kMaxLength = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

[[noreturn]] void fail(std::string_view message, std::size_t offset) {
    throw VeltoException::binary(message, offset);
}

// Up to 2^63 − 1 the number fits VInt's 64-bit form; from 2^63 to 2^64 − 1 it goes through GMP,
// since the cast to a signed type would change it.
VValuePtr unsignedValue(std::uint64_t n) {
    if (n <= kMaxLength) return std::make_shared<VInt>(static_cast<std::int64_t>(n));
    return std::make_shared<VInt>(detail::fromUint64(n));
}

// CBOR stores a negative integer as n, meaning −1 − n: 0 is −1 and 499 is −500. The largest n on
// the first branch, 2^63 − 1, gives exactly the lowest signed 64-bit value, so the subtraction
// cannot overflow.
VValuePtr negativeValue(std::uint64_t n) {
    if (n <= kMaxLength) return std::make_shared<VInt>(-1 - static_cast<std::int64_t>(n));
    return std::make_shared<VInt>(mpz_class(-1 - detail::fromUint64(n)));
}

// Keys of one map, for the duplicate check. While keys arrive in the deterministic order only the
// last one is needed; after the first key out of order a hash set of every key so far takes over.
class SeenKeys {
public:
    // False when the key was seen before; `earlier` holds the entries read so far.
    bool insert(std::string_view key, const std::vector<MapEntry>& earlier) {
        // Without a set, the earlier keys are strictly ascending, so a key above the last one is
        // above all of them. This holds only if each key is checked before its entry is appended.
        if (!_set) {
            if (earlier.empty() || less(earlier.back().key(), key)) return true;
            _set.emplace();
            // Example: "b", "aa", "a". The first two ascend, then "a" sorts before "aa", so the
            // set is filled with "b" and "aa" and "a" is added as new. A repeat of the last key
            // also lands here, as it is not less than itself, and the insertion reports it.
            for (const auto& entry : earlier) _set->insert(entry.key());
        }
        return _set->insert(std::string(key)).second;
    }

private:
    // Shorter first, then bytewise: the order of deterministic keys.
    static bool less(std::string_view a, std::string_view b) {
        // Comparing text lengths gives the same order as comparing encoded lengths, because a
        // shortest-form head never shrinks as the text grows.
        if (a.size() != b.size()) return a.size() < b.size();
        return a < b;
    }
    // Empty until the first key out of order; from then on it must receive every key, as the last
    // entry alone no longer proves anything.
    std::optional<std::unordered_set<std::string>> _set;
};

class Decoder {
public:
    // Borrows the bytes, which must outlive the decoder. The values it makes hold their own copies
    // of strings.
    Decoder(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}

    std::size_t offset() const { return _pos; }

    // depth counts the arrays, maps and tags around the item.
    VValuePtr item(std::size_t depth) {
        // Kept so that faults in the item's content can point at its first byte, not at wherever
        // reading had got to.
        const std::size_t start = _pos;
        if (_pos >= _size) fail("unexpected end of input", _pos);
        const std::uint8_t initial = _data[_pos++];
        // The top three bits pick the major type and the low five hold a small argument or its
        // width: 0x82 is major 4 with argument 2, an array of two items.
        const int major = initial >> 5;
        const int info = initial & 0x1F;
        // Major 7 leaves before the argument is read, because its low bits select a constant or a
        // float width, not a length or number.
        if (major == 7) return simple(start, info);
        const std::uint64_t argument = readArgument(start, info);
        switch (major) {
            case 0: return unsignedValue(argument);
            case 1: return negativeValue(argument);
            case 2: {
                const std::size_t length = checkedLength(argument);
                const auto* begin = take(length);
                return std::make_shared<VBytes>(Bytes(begin, begin + length));
            }
            case 3: {
                const std::size_t length = checkedLength(argument);
                const auto* begin = take(length);
                if (!detail::isWellFormedUtf8(begin, length)) fail("text string is not UTF-8", start);
                return std::make_shared<VText>(std::string(reinterpret_cast<const char*>(begin), length));
            }
            case 4: {
                const std::size_t count = checkedLength(argument);
                checkLevel(depth, start);
                std::vector<VValuePtr> items;
                // The count comes from the input and may be huge. Each item takes at least one
                // byte, so reserving no more than the bytes left keeps a short input from asking
                // for a vast allocation.
                items.reserve(std::min<std::size_t>(count, _size - _pos));
                for (std::size_t i = 0; i < count; ++i) items.push_back(item(depth + 1));
                return std::make_shared<VSeq>(std::move(items));
            }
            case 5: return map(checkedLength(argument), start, depth);
            default: {
                // The level is checked before descending, so the recursion depth stays bounded by
                // the nesting limit whatever the input holds.
                checkLevel(depth, start);
                auto content = item(depth + 1);
                return interpretTag(argument, std::move(content), start);
            }
        }
    }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _pos = 0;

    // The new level is depth + 1, so with a limit of 512 an array at depth 511 is accepted and one
    // at depth 512 is refused.
    static void checkLevel(std::size_t depth, std::size_t start) {
        if (depth + 1 > kMaxNestingDepth) fail(kNestingMessage, start);
    }

    const std::uint8_t* take(std::size_t length) {
        // The position never passes the size, so the subtraction cannot wrap, whereas adding a
        // large length to the position could. On failure the position stays put and the offset
        // names where the missing bytes should begin.
        if (length > _size - _pos) fail("unexpected end of input", _pos);
        const auto* begin = _data + _pos;
        _pos += length;
        return begin;
    }

    // Most significant byte first: the bytes 01 F4 give 1 × 256 + 244 = 500.
    std::uint64_t bigEndian(int width) {
        const auto* bytes = take(static_cast<std::size_t>(width));
        std::uint64_t n = 0;
        for (int i = 0; i < width; ++i) n = (n << 8) | bytes[i];
        return n;
    }

    // Arguments below 24 sit in the initial byte; 24 to 27 announce 1, 2, 4 or 8 bytes to follow.
    // An argument written wider than needed passes here and fails the comparison in decode.
    std::uint64_t readArgument(std::size_t start, int info) {
        if (info < 24) return static_cast<std::uint64_t>(info);
        switch (info) {
            case 24: return bigEndian(1);
            case 25: return bigEndian(2);
            case 26: return bigEndian(4);
            case 27: return bigEndian(8);
            case 31: fail("indefinite lengths are forbidden", start);
            default: fail("reserved CBOR additional information", start);
        }
    }

    std::size_t checkedLength(std::uint64_t n) const {
        // Checked while still 64 bits wide, since the cast to a narrower size type would drop the
        // high bits and turn a huge length into a small wrong one.
        if (n > kMaxLength || n > std::numeric_limits<std::size_t>::max()) fail("length does not fit this platform", _pos);
        return static_cast<std::size_t>(n);
    }

    // Each float width is widened to double. The width is not kept, so 1.5 sent as a 4-byte float
    // becomes the same value as its 2-byte form and is then refused by decode's comparison.
    VValuePtr simple(std::size_t start, int info) {
        switch (info) {
            case 20: return VBool::of(false);
            case 21: return VBool::of(true);
            case 22: return VNull::instance();
            case 25: return std::make_shared<VFloat>(detail::halfToDouble(static_cast<std::uint16_t>(bigEndian(2))));
            case 26:
                return std::make_shared<VFloat>(
                    static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(4)))));
            case 27: return std::make_shared<VFloat>(std::bit_cast<double>(bigEndian(8)));
            case 31: fail("indefinite lengths are forbidden", start);
            default: fail("unsupported CBOR simple value " + std::to_string(info), start);
        }
    }

    VValuePtr map(std::size_t count, std::size_t start, std::size_t depth) {
        checkLevel(depth, start);
        std::vector<MapEntry> entries;
        // An entry needs at least one byte for its key and one for its value, hence half of the
        // bytes left.
        entries.reserve(std::min<std::size_t>(count, (_size - _pos) / 2));
        SeenKeys seen;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t keyStart = _pos;
            auto key = item(depth + 1);
            const auto* text = key->as<VText>();
            // Only a text key can repeat an earlier (text) key. Keys are compared by their text, so a
            // key repeated with a longer head counts as repeated too.
            if (!text) fail("velto v0 map keys must be text strings", keyStart);
            // Checked before the value is read, so a repeated key is reported at its own offset.
            // Keys merely out of order pass here; encoding again sorts them, which makes the
            // comparison in decode fail.
            if (!seen.insert(text->value(), entries)) fail("duplicate map key", keyStart);
            auto value = item(depth + 1);
            entries.emplace_back(text->value(), std::move(value));
        }
        return std::make_shared<VMap>(std::move(entries));
    }

    static VValuePtr interpretTag(std::uint64_t number, VValuePtr content, std::size_t start) {
        switch (number) {
            case cbor::kPositiveBignum:
            case cbor::kNegativeBignum: {
                const auto* bytes = content->as<VBytes>();
                if (!bytes) fail("bignum tag must contain a byte string", start);
                const auto& magnitude = bytes->value();
                if (magnitude.empty() || magnitude[0] == 0) {
                    fail("bignum magnitude must be non-empty with no leading zero", start);
                }
                // Eight bytes or fewer fit the argument of major type 0 or 1, so a bignum needs at
                // least nine, such as 01 followed by eight zero bytes for 2^64.
                if (magnitude.size() <= 8) fail("bignum tag used for a value representable by a major type", start);
                mpz_class m;
                // Reads the magnitude as single bytes, most significant first. The negative tag
                // uses the same −1 − m rule as major type 1, so a magnitude of 2^64 gives −2^64 −
                // 1.
                mpz_import(m.get_mpz_t(), magnitude.size(), 1, 1, 1, 0, magnitude.data());
                if (number == cbor::kNegativeBignum) m = -1 - m;
                return std::make_shared<VInt>(m);
            }
            case cbor::kDecimal: {
                const auto* seq = content->as<VSeq>();
                // Bignums have already become VInt by now, so an exponent or mantissa of any size
                // passes. The pair [-2, 150] stands for 1.50.
                if (!seq || seq->items().size() != 2 || !seq->items()[0]->as<VInt>() || !seq->items()[1]->as<VInt>()) {
                    fail("decimal tag must contain [exponent, mantissa] integers", start);
                }
                return std::make_shared<VDecimal>(seq->items()[0]->as<VInt>()->value(),
                                                  seq->items()[1]->as<VInt>()->value());
            }
            case cbor::kSymbol: return named<VSymbol>(content, "symbol", start);
            case cbor::kIdentifier: return named<VIdentifier>(content, "identifier", start);
            case cbor::kReference: return named<VReference>(content, "reference", start);
            case cbor::kTimestamp: return named<VTimestamp>(content, "timestamp", start);
            case cbor::kAnnotated: return annotated(*content, start);
            case cbor::kHash: {
                const auto* seq = content->as<VSeq>();
                if (!seq || seq->items().size() != 2 || !seq->items()[0]->as<VText>() || !seq->items()[1]->as<VBytes>()) {
                    fail("hash must contain algorithm text and digest bytes", start);
                }
                return std::make_shared<VHash>(seq->items()[0]->as<VText>()->value(),
                                               seq->items()[1]->as<VBytes>()->value());
            }
            case cbor::kExtension: {
                const auto* seq = content->as<VSeq>();
                if (!seq || seq->items().size() != 2 || !seq->items()[0]->as<VText>()) {
                    fail("extension must contain name text and a value", start);
                }
                return std::make_shared<VExtension>(seq->items()[0]->as<VText>()->value(), seq->items()[1]);
            }
            // Other tag numbers are kept with their content, so that encoding again can reproduce
            // them.
            default: return std::make_shared<VTagged>(detail::fromUint64(number), std::move(content));
        }
    }

    // Shared by the kinds built from a single text; only the content's kind is checked here, not
    // the characters of the name.
    template <class T>
    static VValuePtr named(const VValuePtr& content, const char* word, std::size_t start) {
        const auto* text = content->as<VText>();
        if (!text) fail(std::string(word) + " tag must contain text", start);
        return std::make_shared<T>(text->value());
    }

    static VValuePtr annotated(const VValue& content, std::size_t start) {
        const auto* seq = content.as<VSeq>();
        if (!seq || seq->items().size() != 2 || !seq->items()[0]->as<VSeq>()) {
            fail("annotated tag must contain [annotations, value]", start);
        }
        const auto& items = seq->items()[0]->as<VSeq>()->items();
        if (items.empty()) fail("annotation list must not be empty", start);
        std::vector<Annotation> annotations;
        annotations.reserve(items.size());
        // The items were decoded first, so their own tags have already made them symbols or
        // identifiers. Storing them as plain Annotation loses nothing, as the kind and name live
        // in that base.
        for (const auto& item : items) {
            if (const auto* symbol = item->as<VSymbol>()) {
                annotations.push_back(SymbolAnnotation(symbol->name()));
            } else if (const auto* identifier = item->as<VIdentifier>()) {
                annotations.push_back(IdentifierAnnotation(identifier->name()));
            } else {
                fail("annotations must be symbols or identifiers", start);
            }
        }
        return std::make_shared<VAnnotated>(std::move(annotations), seq->items()[1]);
    }
};

}  // namespace

VValuePtr decode(std::span<const std::uint8_t> bytes) {
    Decoder decoder(bytes.data(), bytes.size());
    auto value = decoder.item(0);
    // One item must use up the whole input; the offset reported is that of the first byte left
    // over.
    if (decoder.offset() != bytes.size()) fail("trailing data after the first value", decoder.offset());
    Bytes again;
    again.reserve(bytes.size());
    try {
        detail::encodeInto(*value, again);
    } catch (const VeltoException&) {
        // The encoder's own error carries no byte offset, so it is replaced by a binary error at
        // offset 0.
        fail("encoding is valid CBOR but is not the required deterministic encoding", 0);
    }
    // Only the shared length can be compared safely. For 18 05 the value 5 encodes as 05, which
    // differs at offset 0; if one side is a prefix of the other, the offset is the shorter length.
    const std::size_t common = std::min(again.size(), bytes.size());
    const auto mismatch = std::mismatch(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(common), bytes.begin());
    const auto at = static_cast<std::size_t>(mismatch.first - again.begin());
    if (at < common || again.size() != bytes.size()) {
        fail("encoding is valid CBOR but is not the required deterministic encoding", at);
    }
    return value;
}

}  // namespace velto
