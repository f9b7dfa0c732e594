/*
 * Writes a value as CBOR with one fixed byte form: shortest heads, shortest exact floats, bignums
 * only beyond 64 bits, and map keys sorted by encoded length and then bytes. A recursive walk
 * appends to a single output buffer, passing the depth down so that arrays, maps and tags are
 * checked against the nesting limit before their heads are written. Maps are written in the given
 * order first and rearranged inside the buffer only when needed. The decoder relies on this fixed
 * form, as it accepts just the bytes produced here.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cbor/float_width.hpp"
#include "cbor/tags.hpp"
#include "model/big_int.hpp"
#include "velto/cbor.hpp"
#include "velto/limits.hpp"

namespace velto {
namespace {

// Values carry no text position, so 1, 1 is passed as a placeholder.
[[noreturn]] void fail(const char* message) { throw VeltoException(message, 1, 1); }

// Appends to a buffer owned by the caller and leaves what it already holds in place. If an error
// is thrown, the bytes written so far stay in the buffer.
class Encoder {
public:
    explicit Encoder(Bytes& out) : _out(out) {}

    // depth counts the arrays, maps and tags around v.
    void value(const VValue& v, std::size_t depth) {
        switch (v.kind()) {
            case VKind::null: _out.push_back(0xF6); return;
            case VKind::boolean: _out.push_back(v.as<VBool>()->value() ? 0xF5 : 0xF4); return;
            case VKind::integer: integer(*v.as<VInt>(), depth); return;
            case VKind::floating: floating(v.as<VFloat>()->value()); return;
            case VKind::decimal: {
                const auto* decimal = v.as<VDecimal>();
                tag(cbor::kDecimal, depth);
                // A decimal is a tag around an array around two integers, hence depths of 0, 1 and
                // 2 from its own. The integers need the depth because a bignum adds a tag. For
                // 1.50 the array is 82 21 18 96: exponent −2, mantissa 150.
                array(2, depth + 1);
                bigInteger(decimal->exponent(), depth + 2);
                bigInteger(decimal->mantissa(), depth + 2);
                return;
            }
            case VKind::text: text(v.as<VText>()->value()); return;
            case VKind::bytes: bytes(v.as<VBytes>()->value()); return;
            case VKind::seq: {
                const auto& items = v.as<VSeq>()->items();
                array(items.size(), depth);
                for (const auto& item : items) value(*item, depth + 1);
                return;
            }
            case VKind::map: map(*v.as<VMap>(), depth); return;
            case VKind::symbol: tagged(cbor::kSymbol, v.as<VSymbol>()->name(), depth); return;
            case VKind::identifier: tagged(cbor::kIdentifier, v.as<VIdentifier>()->name(), depth); return;
            case VKind::reference: tagged(cbor::kReference, v.as<VReference>()->name(), depth); return;
            case VKind::timestamp: tagged(cbor::kTimestamp, v.as<VTimestamp>()->text(), depth); return;
            case VKind::hash: {
                const auto* hash = v.as<VHash>();
                tag(cbor::kHash, depth);
                array(2, depth + 1);
                text(hash->algorithm());
                bytes(hash->digest());
                return;
            }
            case VKind::extension: {
                const auto* ext = v.as<VExtension>();
                tag(cbor::kExtension, depth);
                array(2, depth + 1);
                text(ext->name());
                value(*ext->value(), depth + 2);
                return;
            }
            case VKind::annotated: {
                const auto* annotated = v.as<VAnnotated>();
                const auto& annotations = annotated->annotations();
                // The decoder refuses an empty annotation list, so writing one would give bytes
                // that cannot be read back.
                if (annotations.empty()) fail("annotated value has no annotations");
                tag(cbor::kAnnotated, depth);
                array(2, depth + 1);
                array(annotations.size(), depth + 2);
                for (const auto& annotation : annotations) {
                    // Three levels already surround each annotation: the tag, the pair and the
                    // annotation list. The annotated value sits beside the list, so it is only two
                    // levels down.
                    tagged(annotation.isSymbol() ? cbor::kSymbol : cbor::kIdentifier, annotation.name(), depth + 3);
                }
                value(*annotated->value(), depth + 2);
                return;
            }
            case VKind::tagged: {
                const auto* t = v.as<VTagged>();
                const auto number = detail::toUint64(t->tag());
                // A head holds at most a 64-bit argument, while the tag number is a GMP integer
                // that could be larger.
                if (!number) fail("CBOR argument exceeds 64 bits");
                tag(*number, depth);
                value(*t->value(), depth + 1);
                return;
            }
        }
    }

private:
    struct KeySpan {
        // Offsets into the output, not pointers, so they survive the buffer growing. The key's
        // head is part of the key, and the value runs from keyEnd to end.
        std::size_t keyStart, keyEnd, end;
    };

    Bytes& _out;
    std::vector<KeySpan> _spans;  // a stack shared by nested maps
    Bytes _scratch;

    static void checkLevel(std::size_t depth) {
        if (depth + 1 > kMaxNestingDepth) fail(kNestingMessage);
    }

    // The shortest form for any argument: below 24 it goes into the first byte, otherwise 1, 2, 4
    // or 8 bytes follow, high byte first. A text of 500 bytes (major 3) starts with 79 01 F4.
    void head(std::uint8_t major, std::uint64_t n) {
        const auto first = static_cast<std::uint8_t>(major << 5);
        if (n < 24) {
            _out.push_back(static_cast<std::uint8_t>(first | n));
            return;
        }
        int width;
        std::uint8_t info;
        if (n <= 0xFF) {
            width = 1, info = 24;
        } else if (n <= 0xFFFF) {
            width = 2, info = 25;
        } else if (n <= 0xFFFFFFFF) {
            width = 4, info = 26;
        } else {
            width = 8, info = 27;
        }
        _out.push_back(static_cast<std::uint8_t>(first | info));
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
            _out.push_back(static_cast<std::uint8_t>(n >> shift));
        }
    }

    void tag(std::uint64_t number, std::size_t depth) {
        checkLevel(depth);
        head(6, number);
    }
    void array(std::size_t count, std::size_t depth) {
        checkLevel(depth);
        head(4, count);
    }
    void text(const std::string& s) {
        head(3, s.size());
        _out.insert(_out.end(), s.begin(), s.end());
    }
    void bytes(const Bytes& b) {
        head(2, b.size());
        _out.insert(_out.end(), b.begin(), b.end());
    }
    void tagged(std::uint64_t number, const std::string& s, std::size_t depth) {
        tag(number, depth);
        text(s);
    }

    void integer(const VInt& v, std::size_t depth) {
        if (v.isSmall()) {
            const std::int64_t n = v.small();
            if (n >= 0) head(0, static_cast<std::uint64_t>(n));
            else head(1, ~static_cast<std::uint64_t>(n));  // −1 − n
            return;
        }
        // The GMP value is present exactly when isSmall is false, so the pointer is not null here.
        bigInteger(*v.big(), depth);
    }

    void bigInteger(const mpz_class& n, std::size_t depth) {
        const bool negative = sgn(n) < 0;
        const mpz_class m = negative ? mpz_class(-1 - n) : n;
        // Numbers outside the signed 64-bit range can still fit an unsigned argument: 2^63 and
        // even −2^64 (argument 2^64 − 1) are written without a tag. The decoder refuses a bignum
        // for these.
        if (const auto small = detail::toUint64(m)) {
            head(negative ? 1 : 0, *small);
            return;
        }
        tag(negative ? cbor::kNegativeBignum : cbor::kPositiveBignum, depth);
        // Bits rounded up to whole bytes: 2^64 has 65 bits, so (65 + 7) / 8 = 9 bytes. The count
        // is exact in base 2, so the export fills the space with no leading zero byte.
        const std::size_t length = (mpz_sizeinbase(m.get_mpz_t(), 2) + 7) / 8;
        head(2, length);
        const std::size_t at = _out.size();
        _out.resize(at + length);
        std::size_t written = 0;
        mpz_export(_out.data() + at, &written, 1, 1, 1, 0, m.get_mpz_t());
    }

    void floating(double d) {
        // Every NaN is written as the same three bytes, whatever its sign or payload, so that
        // equal input gives equal output.
        if (std::isnan(d)) {
            _out.insert(_out.end(), {0xF9, 0x7E, 0x00});
            return;
        }
        // Tries 2, then 4, then 8 bytes and takes the first that holds the number exactly: 1.5
        // becomes F9 3E 00, 100000.0 needs four bytes and 0.1 needs eight.
        if (const auto half = detail::exactHalf(d)) {
            _out.insert(_out.end(), {0xF9, static_cast<std::uint8_t>(*half >> 8), static_cast<std::uint8_t>(*half)});
            return;
        }
        std::uint64_t bits;
        int width;
        if (const auto single = detail::exactSingle(d)) {
            _out.push_back(0xFA);
            bits = *single;
            width = 4;
        } else {
            _out.push_back(0xFB);
            bits = std::bit_cast<std::uint64_t>(d);
            width = 8;
        }
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) _out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }

    // Shorter encoded key first, then bytewise.
    bool keyLess(const KeySpan& a, const KeySpan& b) const {
        const std::size_t la = a.keyEnd - a.keyStart, lb = b.keyEnd - b.keyStart;
        if (la != lb) return la < lb;
        // Keys of equal length have equal heads, so the text bytes decide. They are compared as
        // unsigned bytes, so non-ASCII text sorts after ASCII.
        return std::memcmp(_out.data() + a.keyStart, _out.data() + b.keyStart, la) < 0;
    }
    bool keyEqual(const KeySpan& a, const KeySpan& b) const {
        const std::size_t la = a.keyEnd - a.keyStart, lb = b.keyEnd - b.keyStart;
        return la == lb && std::memcmp(_out.data() + a.keyStart, _out.data() + b.keyStart, la) == 0;
    }

    // Entries are written in the given order, then put in key order if they are not already.
    void map(const VMap& m, std::size_t depth) {
        const auto& entries = m.entries();
        checkLevel(depth);
        head(5, entries.size());
        // Spans from here up belong to this map; those below belong to the maps around it and must
        // be left alone.
        const std::size_t base = _spans.size();
        const std::size_t start = _out.size();
        for (const auto& entry : entries) {
            KeySpan span{_out.size(), 0, 0};
            text(entry.key());
            span.keyEnd = _out.size();
            value(*entry.value(), depth + 1);
            span.end = _out.size();
            // Pushed after the value is written, when its end is known. A map nested in the value
            // has dropped its own spans by then, so this map's spans lie side by side.
            _spans.push_back(span);
        }
        bool sorted = true;
        // Strictly ascending neighbours prove both order and uniqueness. Once the order is broken,
        // equal keys may lie apart, as in "a", "b", "a", so reorder checks again after sorting.
        for (std::size_t i = base + 1; i < _spans.size(); ++i) {
            if (!keyLess(_spans[i - 1], _spans[i])) {
                if (keyEqual(_spans[i - 1], _spans[i])) fail("map contains duplicate keys");
                sorted = false;
            }
        }
        if (!sorted) reorder(base, start);
        _spans.resize(base);
    }

    void reorder(std::size_t base, std::size_t start) {
        std::vector<KeySpan> order(_spans.begin() + static_cast<std::ptrdiff_t>(base), _spans.end());
        // Must run before the buffer is cut, as the comparison reads the keys from it.
        std::sort(order.begin(), order.end(), [&](const KeySpan& a, const KeySpan& b) { return keyLess(a, b); });
        for (std::size_t i = 1; i < order.size(); ++i) {
            if (keyEqual(order[i - 1], order[i])) fail("map contains duplicate keys");
        }
        // Entries move as whole byte runs, nested maps included, and the total length stays the
        // same. Spans are offsets in the full buffer, so start is subtracted to index the copy:
        // with start 10, a key at 14 is found at 4.
        Bytes moved(_out.begin() + static_cast<std::ptrdiff_t>(start), _out.end());
        _out.resize(start);
        for (const auto& span : order) {
            const auto* from = moved.data() + (span.keyStart - start);
            _out.insert(_out.end(), from, from + (span.end - span.keyStart));
        }
    }
};

}  // namespace

// The outermost value has nothing around it, so its depth is 0.
Bytes encode(const VValue& value) {
    Bytes out;
    Encoder(out).value(value, 0);
    return out;
}

namespace detail {

// The same encoding appended to a buffer the caller supplies, which lets decode reserve the
// input's size beforehand.
void encodeInto(const VValue& value, Bytes& out) { Encoder(out).value(value, 0); }

}  // namespace detail

}  // namespace velto
