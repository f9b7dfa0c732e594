/*
 * Reads one CBOR item into a value, accepting only its canonical encoding, and checks whether a
 * given value could be read back. Decoder walks the input recursively with one shared offset and a
 * depth counter; it rejects malformed input but lets some non-canonical forms through.
 * decodeCanonicalCbor closes that gap by encoding the result again and comparing bytes.
 * DecodableCheck walks a value instead of bytes and must count depth just as Decoder does, or
 * values could be written that cannot be read. The UTF-8 check serves both.
 */
#include "hollet_store/cbor/canonical_cbor.hpp"

#include "hollet_store/errors/errors.hpp"

#include <bit>
#include <cstring>
#include <algorithm>
#include <limits>
#include <unordered_set>

namespace hollet {

namespace {

[[noreturn]] void fail(const std::string& message) { throw UnsupportedValueException(message); }

// Containers grow as items arrive past this many, so a forged count cannot reserve much memory.
constexpr std::uint64_t kReserveLimit = 1024;

constexpr std::uint64_t kMaxTag = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

class Decoder {
public:
    explicit Decoder(ByteView bytes) : _bytes(bytes) {}

    // Nested items come through here too, including map keys and the content of a tag, so a tag
    // costs one level of its own. The outermost item runs at depth 0, and an item at depth
    // kMaxNesting is still accepted.
    VValue value() {
        if (_depth > kMaxNesting) fail("value nesting exceeds 512 levels");
        ++_depth;
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{_depth};
        return readItem();
    }

    bool atEnd() const noexcept { return _offset == _bytes.size(); }

private:
    std::uint8_t byte() {
        if (_offset >= _bytes.size()) fail("unexpected end of CBOR");
        return _bytes[_offset++];
    }

    ByteView take(std::uint64_t n) {
        // Subtracting from the size cannot wrap because _offset never passes it; adding n to
        // _offset could, as n may be close to 2^64.
        if (n > _bytes.size() - _offset) fail("unexpected end of CBOR");
        const ByteView out = _bytes.subspan(_offset, static_cast<std::size_t>(n));
        _offset += static_cast<std::size_t>(n);
        return out;
    }

    // Returns the number carried by the head: values under 24 sit in the initial byte, others
    // follow in 1, 2, 4 or 8 big-endian bytes. With ai 25 and bytes 01 f4 the result is 500. An
    // argument wider than needed is accepted here and caught later by the re-encoding.
    std::uint64_t argument(unsigned ai) {
        if (ai < 24) return ai;
        int width;
        switch (ai) {
        case 24: width = 1; break;
        case 25: width = 2; break;
        case 26: width = 4; break;
        case 27: width = 8; break;
        default: fail("indefinite or reserved CBOR argument");
        }
        std::uint64_t n = 0;
        for (int i = 0; i < width; ++i) n = (n << 8) | byte();
        return n;
    }

    // Serves byte counts and item counts alike. An item takes at least one byte, so a count above
    // the bytes left cannot be met and is refused before any loop starts.
    std::uint64_t length(unsigned ai) {
        const std::uint64_t n = argument(ai);
        if (n > _bytes.size() - _offset) fail("length exceeds remaining input");
        return n;
    }

    static mpz_class fromUint64(std::uint64_t n) {
        mpz_class z;
        mpz_import(z.get_mpz_t(), 1, 1, sizeof(n), 0, 0, &n);
        return z;
    }

    VValue readItem() {
        const std::uint8_t b = byte();
        const unsigned major = b >> 5;
        const unsigned ai = b & 0x1f;
        switch (major) {
        case 0: return VInt(fromUint64(argument(ai)));
        // Major type 1 stores -1 - value, so an argument of 99 means -100. The subtraction is done
        // in mpz because the lowest value, -2^64, fits no 64-bit integer.
        case 1: return VInt(mpz_class(-1 - fromUint64(argument(ai))));
        case 2: {
            const ByteView data = take(length(ai));
            return VBytes(Bytes(data.begin(), data.end()));
        }
        case 3: {
            const ByteView data = take(length(ai));
            std::string text(reinterpret_cast<const char*>(data.data()), data.size());
            if (!isWellFormedUtf8(text)) fail("invalid UTF-8");
            return VText(std::move(text));
        }
        case 4: {
            const std::uint64_t count = length(ai);
            std::vector<VValue> items;
            items.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kReserveLimit)));
            for (std::uint64_t i = 0; i < count; ++i) items.push_back(value());
            return VSeq(std::move(items));
        }
        case 5: return readMap(length(ai));
        case 6: {
            const std::uint64_t raw = argument(ai);
            const std::uint64_t number = raw > kMaxTag ? kMaxTag : raw;
            VValue content = value();
            return tag(number, std::move(content));
        }
        default: break;
        }
        // Major type 7 remains, and ai now selects a simple value or a float width. All three
        // float widths are accepted; the re-encoding refuses one that fits a narrower form.
        switch (ai) {
        case 20: return VBool(false);
        case 21: return VBool(true);
        case 22: return VNull{};
        case 25: {
            const ByteView h = take(2);
            return VFloat(detail::halfToDouble(static_cast<std::uint16_t>((h[0] << 8) | h[1])));
        }
        case 26: {
            std::uint32_t bits = 0;
            for (std::uint8_t x : take(4)) bits = (bits << 8) | x;
            return VFloat(static_cast<double>(std::bit_cast<float>(bits)));
        }
        case 27: {
            std::uint64_t bits = 0;
            for (std::uint8_t x : take(8)) bits = (bits << 8) | x;
            return VFloat(std::bit_cast<double>(bits));
        }
        default: fail("unsupported CBOR simple value");
        }
    }

    VValue readMap(std::uint64_t count) {
        std::vector<VEntry> entries;
        entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kReserveLimit)));
        // While keys ascend in canonical order none can repeat; past the first step back, a set is kept.
        bool ascending = true;
        std::unordered_set<std::string> seen;
        for (std::uint64_t i = 0; i < count; ++i) {
            VValue key = value();
            const VText* text = key.as<VText>();
            if (text == nullptr) fail("velto map keys must be text");
            const std::string& k = text->value();
            // An equal key is not after its predecessor, so a repeat also ends the ascending mode,
            // and the insert below then fails on it. The earlier keys must be in the set before
            // that test. Unordered but distinct keys pass here and are refused by the re-encoding,
            // which sorts.
            if (ascending && !entries.empty() && !keyAfter(k, entries.back().key)) {
                ascending = false;
                for (const VEntry& e : entries) seen.insert(e.key);
            }
            if (!ascending && !seen.insert(k).second) fail("duplicate key " + k);
            VValue v = value();
            entries.push_back(VEntry{text->value(), std::move(v)});
        }
        return VMap(std::move(entries));
    }

    // Gives the order of the encoded keys without encoding them: the head carries the length, so a
    // shorter key comes first. "b" precedes "aa", since 61 62 sorts below 62 61 61.
    static bool keyAfter(const std::string& k, const std::string& previous) {
        return k.size() != previous.size() ? k.size() > previous.size() : k.compare(previous) > 0;
    }

    static const std::vector<VValue>& pair(const VValue& content, std::string_view word) {
        const VSeq* seq = content.as<VSeq>();
        if (seq == nullptr || seq->size() != 2) fail(std::string(word) + " content must be an array of length 2");
        return seq->items();
    }

    static const std::string& text(const VValue& content, std::string_view word) {
        const VText* t = content.as<VText>();
        if (t == nullptr) fail(std::string(word) + " content must be text");
        return t->value();
    }

    // Checks the shape of the tag's content and builds the matching value. Bignums that would fit
    // a plain integer, or that have leading zero bytes, are built here too and fail only at the
    // byte comparison.
    static VValue tag(std::uint64_t number, VValue content) {
        switch (number) {
        case 2:
        case 3: {
            const VBytes* b = content.as<VBytes>();
            if (b == nullptr) fail("bignum content must be bytes");
            mpz_class n = detail::bytesBigInt(b->value());
            return number == 2 ? VInt(std::move(n)) : VInt(mpz_class(-1 - n));
        }
        case 4: {
            const auto& parts = pair(content, "decimal");
            const VInt* e = parts[0].as<VInt>();
            const VInt* m = parts[1].as<VInt>();
            if (e == nullptr || m == nullptr) fail("decimal parts must be integers");
            return VDecimal(e->value(), m->value());
        }
        case 70100: return VSymbol(text(content, "symbol"));
        case 70101: {
            const auto& parts = pair(content, "annotation");
            const VSeq* list = parts[0].as<VSeq>();
            if (list == nullptr) fail("annotations must be an array");
            std::vector<VAnnotation> annotations;
            for (const VValue& a : list->items()) {
                if (const VSymbol* s = a.as<VSymbol>()) {
                    annotations.push_back(SymbolAnnotation(s->name()));
                } else if (const VIdentifier* i = a.as<VIdentifier>()) {
                    annotations.push_back(IdentifierAnnotation(i->name()));
                } else {
                    fail("invalid annotation");
                }
            }
            return VAnnotated(std::move(annotations), parts[1]);
        }
        case 70102: return VIdentifier(text(content, "identifier"));
        case 70103: return VReference(text(content, "reference"));
        case 70104: {
            const auto& parts = pair(content, "hash");
            const VText* algorithm = parts[0].as<VText>();
            const VBytes* digest = parts[1].as<VBytes>();
            if (algorithm == nullptr || digest == nullptr) fail("invalid hash");
            return VHash(algorithm->value(), digest->value());
        }
        case 70105: {
            const auto& parts = pair(content, "extension");
            const VText* name = parts[0].as<VText>();
            if (name == nullptr) fail("extension name must be text");
            return VExtension(name->value(), parts[1]);
        }
        case 70106: return VTimestamp(text(content, "timestamp"));
        default: fail("unsupported CBOR tag " + std::to_string(number));
        }
    }

    ByteView _bytes;
    std::size_t _offset = 0;
    int _depth = 0;
};

// Walks a value counting data items the way the decoder does.
class DecodableCheck {
public:
    const EncodedParts* parts = nullptr;

    void value(const VValue& v, int depth) {
        need(depth);
        // A part was checked where it sits when its bytes were made.
        if (parts && parts->checked(v, depth)) return;
        switch (v.kind()) {
        case ValueKind::Int: integer(v.as<VInt>()->value(), depth); return;
        case ValueKind::Decimal:
            need(depth + 1);
            integer(v.as<VDecimal>()->exponent(), depth + 2);
            integer(v.as<VDecimal>()->mantissa(), depth + 2);
            return;
        case ValueKind::Text: text(v.as<VText>()->value(), depth); return;
        case ValueKind::Symbol: text(v.as<VSymbol>()->name(), depth + 1); return;
        case ValueKind::Identifier: text(v.as<VIdentifier>()->name(), depth + 1); return;
        case ValueKind::Reference: text(v.as<VReference>()->name(), depth + 1); return;
        case ValueKind::Timestamp: text(v.as<VTimestamp>()->text(), depth + 1); return;
        case ValueKind::Hash:
            // The digest sits beside the algorithm at the same depth, so checking the text covers
            // both.
            text(v.as<VHash>()->algorithm(), depth + 2);
            return;
        case ValueKind::Seq:
            for (const VValue& item : v.as<VSeq>()->items()) value(item, depth + 1);
            return;
        case ValueKind::Map:
            for (const VEntry& e : v.as<VMap>()->entries()) {
                text(e.key, depth + 1);
                value(e.value, depth + 1);
            }
            return;
        case ValueKind::Extension:
            text(v.as<VExtension>()->tag(), depth + 2);
            value(v.as<VExtension>()->value(), depth + 2);
            return;
        case ValueKind::Annotated: {
            const VAnnotated& a = *v.as<VAnnotated>();
            // Below the tag are the outer array, then the annotation list and the annotated value
            // at depth + 2. The explicit check covers an empty list; an annotation adds its own
            // tag and text, hence depth + 4.
            need(depth + 2);
            for (const VAnnotation& an : a.annotations()) text(an.name(), depth + 4);
            value(a.value(), depth + 2);
            return;
        }
        default: return;
        }
    }

private:
    static void need(int depth) {
        if (depth > kMaxNesting) fail("value nesting exceeds 512 levels");
    }
    static void text(const std::string& t, int depth) {
        need(depth);
        if (!isWellFormedUtf8(t)) fail("invalid UTF-8");
    }
    static void integer(const mpz_class& n, int depth) {
        need(depth);
        if (n.fits_slong_p()) return;
        // -2^64 has magnitude 2^64 - 1, which is 64 bits, and stays a plain integer; one less
        // needs 65 bits and becomes a tag around bytes, one level deeper.
        const mpz_class magnitude = sgn(n) < 0 ? mpz_class(-1 - n) : n;
        if (mpz_sizeinbase(magnitude.get_mpz_t(), 2) > 64) need(depth + 1); // written as a bignum tag
    }
};

} // namespace

VValue decodeCanonicalCbor(ByteView bytes) {
    Decoder decoder{bytes};
    VValue value = decoder.value();
    if (!decoder.atEnd()) fail("trailing CBOR data");
    // Non-minimal heads, unsorted map keys and needlessly wide floats show up as a difference
    // here. The bytes 18 05 decode to 5, which encodes as 05, so they are refused.
    const Bytes again = encodeCanonicalCbor(value);
    if (!bytesEqual(again, bytes)) fail("non-deterministic CBOR encoding");
    return value;
}

void ensureDecodable(const VValue& value) { DecodableCheck{}.value(value, 0); }

void ensureDecodable(const VValue& value, const EncodedParts& parts) { DecodableCheck{&parts}.value(value, 0); }

// Starts the count at level instead of 0, for a value that will sit inside a larger one.
void detail::ensureDecodableAt(const VValue& value, int level, const EncodedParts* parts) {
    DecodableCheck{parts}.value(value, level);
}

bool isWellFormedUtf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        // Only the second byte has a range that depends on the lead byte. The narrowed bounds shut
        // out overlong forms after e0 and f0, surrogates after ed, and code points past U+10FFFF
        // after f4: ed a0 80 fails because a0 is above 9f.
        unsigned lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        // Must come before the reads of the following bytes, which could otherwise run past the
        // end. Text ending in e2 82 has one byte left where two are needed.
        if (n - i - 1 < static_cast<std::size_t>(extra)) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k <= extra; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xbf) return false;
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

} // namespace hollet
