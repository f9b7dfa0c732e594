/*
 * Writes a value as canonical CBOR: shortest heads, narrowest lossless floats, and map entries
 * sorted by encoded key. encode recurses over the value and appends to one shared buffer.
 * EncodedParts holds bytes made earlier for subtrees, and encode copies them in when it meets the
 * same value at the same level, so parts have to be added before the enclosing value is encoded.
 * The decoder uses the same bignum and half-float helpers, which keeps both directions in
 * agreement.
 */
#include "hollet_store/cbor/canonical_cbor.hpp"

#include "hollet_store/errors/errors.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace hollet {

namespace {

// The decoder's tag switch repeats these numbers as literals, so both sides have to change
// together.
constexpr std::uint64_t kTagDecimal = 4;
constexpr std::uint64_t kTagSymbol = 70100;
constexpr std::uint64_t kTagAnnotated = 70101;
constexpr std::uint64_t kTagIdentifier = 70102;
constexpr std::uint64_t kTagReference = 70103;
constexpr std::uint64_t kTagHash = 70104;
constexpr std::uint64_t kTagExtension = 70105;
constexpr std::uint64_t kTagTimestamp = 70106;

// Picks the smallest width that holds n, which canonical form needs: 500 in major type 0 becomes
// 19 01 f4.
void head(Bytes& out, unsigned major, std::uint64_t n) {
    const auto m = static_cast<std::uint8_t>(major << 5);
    if (n < 24) {
        out.push_back(static_cast<std::uint8_t>(m | n));
        return;
    }
    int width;
    std::uint8_t ai;
    if (n <= 0xff) {
        width = 1, ai = 24;
    } else if (n <= 0xffff) {
        width = 2, ai = 25;
    } else if (n <= 0xffffffffULL) {
        width = 4, ai = 26;
    } else {
        width = 8, ai = 27;
    }
    out.push_back(static_cast<std::uint8_t>(m | ai));
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

void rawBytes(Bytes& out, unsigned major, const void* data, std::size_t size) {
    head(out, major, size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

void encodeText(Bytes& out, std::string_view text) { rawBytes(out, 3, text.data(), text.size()); }

void encodeInteger(Bytes& out, const mpz_class& n) {
    if (n.fits_slong_p()) {
        const long v = n.get_si();
        if (v >= 0) {
            head(out, 0, static_cast<std::uint64_t>(v));
        } else {
            // Adding 1 before negating keeps the lowest long from overflowing; -100 gives 99.
            head(out, 1, static_cast<std::uint64_t>(-(v + 1)));
        }
        return;
    }
    const bool negative = sgn(n) < 0;
    // For a negative number -1 - n is what gets stored, so the plain form reaches down to -2^64.
    // Where long has 32 bits, many 64-bit numbers also take this path.
    mpz_class m = negative ? mpz_class(-1 - n) : n;
    if (mpz_sizeinbase(m.get_mpz_t(), 2) <= 64) {
        std::uint64_t v = 0;
        const Bytes b = detail::bigIntBytes(m);
        for (std::uint8_t byte : b) v = (v << 8) | byte;
        head(out, negative ? 1 : 0, v);
        return;
    }
    // Past 64 bits the number becomes tag 2 or 3 around its big-endian bytes; 2^64 gives c2 49,
    // then 01 and eight zero bytes.
    head(out, 6, negative ? 3 : 2);
    const Bytes b = detail::bigIntBytes(m);
    rawBytes(out, 2, b.data(), b.size());
}

void encodeFloat(Bytes& out, double x) {
    // Every NaN is written as one pattern, since differing payloads would otherwise give several
    // encodings.
    if (std::isnan(x)) {
        out.insert(out.end(), {0xf9, 0x7e, 0x00});
        return;
    }
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    const std::uint16_t half = detail::doubleToHalf(x);
    // Comparing bits rather than values keeps -0.0 apart from 0.0. 1.5 survives the trip through
    // half as 3e00 and takes three bytes; 0.1 survives neither half nor single and takes nine.
    if (std::bit_cast<std::uint64_t>(detail::halfToDouble(half)) == bits) {
        out.insert(out.end(), {0xf9, static_cast<std::uint8_t>(half >> 8), static_cast<std::uint8_t>(half)});
        return;
    }
    const float single = static_cast<float>(x);
    if (std::bit_cast<std::uint64_t>(static_cast<double>(single)) == bits) {
        const auto s = std::bit_cast<std::uint32_t>(single);
        out.push_back(0xfa);
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(s >> (8 * i)));
        return;
    }
    out.push_back(0xfb);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

struct EntrySpan {
    std::size_t keyStart, keyEnd, end;
};

// level counts nested values only, not the tags and arrays that wrap them. The decoder counts
// those too, so a value can pass this limit and still be too deep to read back; ensureDecodable
// tests for that.
void encode(const VValue& value, Bytes& out, int level, const EncodedParts* parts);

// Entries are first written in the order the map holds them, and their spans recorded. If the
// encoded keys turn out unsorted, whole entries are rearranged in the buffer, so no value is
// encoded twice.
void encodeMap(const VMap& map, Bytes& out, int level, const EncodedParts* parts) {
    head(out, 5, map.size());
    const std::size_t base = out.size();
    std::vector<EntrySpan> spans;
    spans.reserve(map.size());
    for (const VEntry& e : map.entries()) {
        const std::size_t keyStart = out.size();
        encodeText(out, e.key);
        const std::size_t keyEnd = out.size();
        encode(e.value, out, level + 1, parts);
        spans.push_back({keyStart, keyEnd, out.size()});
    }
    auto keyLess = [&out](const EntrySpan& a, const EntrySpan& b) {
        return compareBytes(ByteView(out.data() + a.keyStart, a.keyEnd - a.keyStart),
                            ByteView(out.data() + b.keyStart, b.keyEnd - b.keyStart)) < 0;
    };
    if (std::is_sorted(spans.begin(), spans.end(), keyLess)) return;
    std::sort(spans.begin(), spans.end(), keyLess);
    // The copy has to be taken before the moves below, which overwrite entries not yet placed. It
    // starts after the map head, so span offsets are shifted by base.
    const Bytes region(out.begin() + static_cast<std::ptrdiff_t>(base), out.end());
    std::size_t at = base;
    for (const EntrySpan& s : spans) {
        const std::size_t n = s.end - s.keyStart;
        std::memcpy(out.data() + at, region.data() + (s.keyStart - base), n);
        at += n;
    }
}

void encode(const VValue& value, Bytes& out, int level, const EncodedParts* parts) {
    if (level > kMaxNesting) throw UnsupportedValueException("value nesting exceeds 512 levels");
    if (parts) {
        // A part matches only at the level it was checked for, since the nesting limit depends on
        // where the value sits.
        if (const Bytes* bytes = parts->find(value, level)) {
            out.insert(out.end(), bytes->begin(), bytes->end());
            return;
        }
    }
    switch (value.kind()) {
    case ValueKind::Null: out.push_back(0xf6); return;
    case ValueKind::Bool: out.push_back(value.as<VBool>()->value() ? 0xf5 : 0xf4); return;
    case ValueKind::Int: encodeInteger(out, value.as<VInt>()->value()); return;
    case ValueKind::Float: encodeFloat(out, value.as<VFloat>()->value()); return;
    case ValueKind::Decimal: {
        const VDecimal& d = *value.as<VDecimal>();
        head(out, 6, kTagDecimal);
        out.push_back(0x82);
        encodeInteger(out, d.exponent());
        encodeInteger(out, d.mantissa());
        return;
    }
    case ValueKind::Text: encodeText(out, value.as<VText>()->value()); return;
    case ValueKind::Bytes: {
        const Bytes& b = value.as<VBytes>()->value();
        rawBytes(out, 2, b.data(), b.size());
        return;
    }
    case ValueKind::Seq: {
        const VSeq& s = *value.as<VSeq>();
        head(out, 4, s.size());
        for (const VValue& item : s.items()) encode(item, out, level + 1, parts);
        return;
    }
    case ValueKind::Map: encodeMap(*value.as<VMap>(), out, level, parts); return;
    case ValueKind::Symbol:
        head(out, 6, kTagSymbol);
        encodeText(out, value.as<VSymbol>()->name());
        return;
    case ValueKind::Identifier:
        head(out, 6, kTagIdentifier);
        encodeText(out, value.as<VIdentifier>()->name());
        return;
    case ValueKind::Reference:
        head(out, 6, kTagReference);
        encodeText(out, value.as<VReference>()->name());
        return;
    case ValueKind::Timestamp:
        head(out, 6, kTagTimestamp);
        encodeText(out, value.as<VTimestamp>()->text());
        return;
    case ValueKind::Hash: {
        const VHash& h = *value.as<VHash>();
        head(out, 6, kTagHash);
        out.push_back(0x82);
        encodeText(out, h.algorithm());
        rawBytes(out, 2, h.digest().data(), h.digest().size());
        return;
    }
    case ValueKind::Extension: {
        const VExtension& x = *value.as<VExtension>();
        head(out, 6, kTagExtension);
        out.push_back(0x82);
        encodeText(out, x.tag());
        encode(x.value(), out, level + 1, parts);
        return;
    }
    case ValueKind::Annotated: {
        const VAnnotated& a = *value.as<VAnnotated>();
        head(out, 6, kTagAnnotated);
        out.push_back(0x82);
        head(out, 4, a.annotations().size());
        for (const VAnnotation& an : a.annotations()) {
            head(out, 6, an.kind() == VAnnotation::Kind::Symbol ? kTagSymbol : kTagIdentifier);
            encodeText(out, an.name());
        }
        encode(a.value(), out, level + 1, parts);
        return;
    }
    }
}

} // namespace

Bytes encodeCanonicalCbor(const VValue& value) {
    Bytes out;
    encode(value, out, 0, nullptr);
    return out;
}

Bytes encodeCanonicalCbor(const VValue& value, const EncodedParts& parts) {
    Bytes out;
    // Most of a value given in parts is its parts: the buffer is made about that large at once.
    out.reserve(parts.byteCount() + (std::size_t{1} << 16));
    encode(value, out, 0, &parts);
    return out;
}

void encodeCanonicalCborTo(const VValue& value, Bytes& out) { encode(value, out, 0, nullptr); }

// level is the encoder's count and depth the decoder's for the place where the part will sit. Both
// limits are tested here, because neither is tested again inside the part when its bytes are
// copied in.
std::shared_ptr<const Bytes> EncodedParts::encodePart(const VValue& value, int level, int depth) {
    detail::ensureDecodableAt(value, depth, nullptr);
    auto bytes = std::make_shared<Bytes>();
    encode(value, *bytes, level, nullptr);
    return bytes;
}

namespace {

// The encoder's nesting limit, checked at every node as encode() checks it, without encoding.
void checkLevels(const VValue& value, int level) {
    if (level > kMaxNesting) throw UnsupportedValueException("value nesting exceeds 512 levels");
    switch (value.kind()) {
    case ValueKind::Seq:
        for (const VValue& item : value.as<VSeq>()->items()) checkLevels(item, level + 1);
        return;
    case ValueKind::Map:
        for (const VEntry& e : value.as<VMap>()->entries()) checkLevels(e.value, level + 1);
        return;
    case ValueKind::Extension: checkLevels(value.as<VExtension>()->value(), level + 1); return;
    case ValueKind::Annotated: checkLevels(value.as<VAnnotated>()->value(), level + 1); return;
    default: return;
    }
}

} // namespace

// The bytes are taken as given and not compared with the value, so the caller must pass that
// value's own encoding. The two walks still test both nesting limits and the UTF-8, as encodePart
// does.
std::shared_ptr<const Bytes> EncodedParts::reusePart(const VValue& value, int level, int depth, Bytes encoded) {
    detail::ensureDecodableAt(value, depth, nullptr);
    checkLevels(value, level);
    return std::make_shared<const Bytes>(std::move(encoded));
}

// Adding the same value again replaces its entry, so one placement is kept per identity. An
// occurrence at another level is encoded the ordinary way.
void EncodedParts::add(const VValue& value, int level, int depth, std::shared_ptr<const Bytes> bytes) {
    // The value is held with its bytes: its identity is not reused while they are.
    _parts.insert_or_assign(value.identity(), Part{value, level, depth, std::move(bytes)});
}

std::size_t EncodedParts::byteCount() const noexcept {
    std::size_t n = 0;
    for (const auto& [key, part] : _parts) n += part.bytes->size();
    return n;
}

const Bytes* EncodedParts::find(const VValue& value, int level) const noexcept {
    const auto found = _parts.find(value.identity());
    if (found == _parts.end() || found->second.level != level) return nullptr;
    return found->second.bytes.get();
}

bool EncodedParts::checked(const VValue& value, int depth) const noexcept {
    const auto found = _parts.find(value.identity());
    return found != _parts.end() && found->second.depth == depth;
}

// Orders by unsigned byte, with a prefix before anything longer. The n > 0 test keeps memcmp away
// from the null data pointer an empty view may have.
int compareBytes(ByteView a, ByteView b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        const int c = std::memcmp(a.data(), b.data(), n);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

namespace detail {

void writeHead(Bytes& out, unsigned major, std::uint64_t n) { head(out, major, n); }

Bytes bigIntBytes(const mpz_class& n) {
    // mpz_sizeinbase reports one bit for zero, so zero is handled apart and gives no bytes.
    // Otherwise bits are rounded up to bytes: 256 has 9 bits and gives 01 00. mpz_export ignores
    // the sign, so callers pass a magnitude.
    if (sgn(n) == 0) return {};
    Bytes out((mpz_sizeinbase(n.get_mpz_t(), 2) + 7) / 8);
    std::size_t written = 0;
    mpz_export(out.data(), &written, 1, 1, 1, 0, n.get_mpz_t());
    out.resize(written);
    return out;
}

mpz_class bytesBigInt(ByteView bytes) {
    mpz_class n;
    if (!bytes.empty()) mpz_import(n.get_mpz_t(), bytes.size(), 1, 1, 1, 0, bytes.data());
    return n;
}

double halfToDouble(std::uint16_t half) noexcept {
    const int sign = half >> 15;
    const int exponent = (half >> 10) & 0x1f;
    const int fraction = half & 0x3ff;
    double magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(fraction, -24);
    } else if (exponent == 31) {
        magnitude = fraction == 0 ? INFINITY : NAN;
    } else {
        // The 1024 restores the implicit bit, and 25 is the bias 15 plus the 10 fraction bits:
        // 3c00 gives 1024 * 2^-10 = 1.
        magnitude = std::ldexp(fraction + 1024, exponent - 25);
    }
    return sign ? -magnitude : magnitude;
}

// The result may be rounded; encodeFloat keeps it only if it converts back to the same bits.
std::uint16_t doubleToHalf(double x) noexcept {
    // Through single precision, then to half with round to nearest, ties to even.
    const auto f = std::bit_cast<std::uint32_t>(static_cast<float>(x));
    const std::uint16_t sign = static_cast<std::uint16_t>((f >> 16) & 0x8000);
    const int exponent = static_cast<int>((f >> 23) & 0xff);
    std::uint32_t mantissa = f & 0x7fffff;
    if (exponent == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00 | (mantissa ? 0x200 : 0));
    // Moves the exponent from bias 127 to bias 15. 65536 has exponent 143, so e is 31 and the
    // result is infinity.
    const int e = exponent - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00);
    if (e <= 0) {
        if (e < -10) return sign;
        mantissa |= 0x800000;
        // The implicit bit, now explicit, is shifted with the rest to units of 2^-24. 2^-15 has e
        // 0 and shift 14, so 0x800000 becomes 0x200, meaning 512 * 2^-24. Rounding up from 0x3ff
        // gives 0x400, which is the smallest normal number.
        const int shift = 14 - e;
        std::uint32_t h = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (h & 1))) ++h;
        return static_cast<std::uint16_t>(sign | h);
    }
    std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fff;
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h; // may carry into infinity, which is right
    return static_cast<std::uint16_t>(sign | h);
}

} // namespace detail

} // namespace hollet
