/*
 * Supports tests that build a value in two ways and compare the results. One half walks a value
 * recursively and writes it as text that keeps entry order and float bits, which an ordinary
 * comparison might ignore. The other half draws values from a seeded generator, nesting sequences
 * and maps down to a given depth, with a narrower choice for values like those in board documents.
 * A test can feed the drawn values to both ways and compare the two texts.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <hollet_store/value/value.hpp>

// Hollet values for tests that compare two ways of making the same value: a strict description that
// sees entry order and float bits, and random values of every kind.
namespace oskel::testing {

/// Every kind, key, entry order and float bit pattern of the value, as text.
inline std::string orderedShape(const hollet::VValue& value) {
    using namespace hollet;
    switch (value.kind()) {
        case ValueKind::Null: return "null";
        case ValueKind::Bool: return value.as<VBool>()->value() ? "true" : "false";
        case ValueKind::Int: return "int:" + value.as<VInt>()->value().get_str();
        case ValueKind::Float: {
            char bits[32];
            // Printing the bits keeps apart floats that compare equal and matches NaNs that
            // compare unequal to themselves: 0.0 gives sixteen zeros, while -0.0 gives 8 and
            // fifteen zeros. Sixteen digits and the final null fit well within the 32 characters.
            std::snprintf(bits, sizeof bits, "%016llx",
                          static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value.as<VFloat>()->value())));
            return std::string("float:") + bits;
        }
        case ValueKind::Decimal:
            return "dec:" + value.as<VDecimal>()->exponent().get_str() + "/" + value.as<VDecimal>()->mantissa().get_str();
        // The length goes ahead so that commas or brackets inside the text cannot pass for
        // structure: "hi" becomes text:2:hi.
        case ValueKind::Text: return "text:" + std::to_string(value.as<VText>()->value().size()) + ":" + value.as<VText>()->value();
        case ValueKind::Bytes: return "bytes:" + std::to_string(value.as<VBytes>()->value().size());
        case ValueKind::Seq: {
            std::string out = "[";
            for (const VValue& item : value.as<VSeq>()->items()) out += orderedShape(item) + ",";
            return out + "]";
        }
        case ValueKind::Map: {
            std::string out = "{";
            // Entries are written as they stand, without sorting, so the same entries in another
            // order give another text. A key ab holding null is written as 2:ab=null followed by a
            // comma.
            for (const VEntry& entry : value.as<VMap>()->entries()) {
                out += std::to_string(entry.key.size()) + ":" + entry.key + "=" + orderedShape(entry.value) + ",";
            }
            return out + "}";
        }
        case ValueKind::Symbol: return "sym:" + value.as<VSymbol>()->name();
        case ValueKind::Identifier: return "id:" + value.as<VIdentifier>()->name();
        case ValueKind::Reference: return "ref:" + value.as<VReference>()->name();
        case ValueKind::Timestamp: return "time:" + value.as<VTimestamp>()->text();
        case ValueKind::Hash: return "hash:" + value.as<VHash>()->algorithm();
        case ValueKind::Extension:
            return "ext:" + value.as<VExtension>()->tag() + "(" + orderedShape(value.as<VExtension>()->value()) + ")";
        case ValueKind::Annotated: {
            std::string out = "ann:";
            for (const VAnnotation& a : value.as<VAnnotated>()->annotations()) {
                out += (a.kind() == VAnnotation::Kind::Symbol ? "s" : "i") + a.name() + ",";
            }
            return out + "(" + orderedShape(value.as<VAnnotated>()->value()) + ")";
        }
    }
    return "?";
}

/// Random values of every kind, each map's keys in random order: keys of different lengths, keys
/// one byte apart, bytes past ASCII; floats among NaNs of other payloads and signs, signed zeros,
/// infinities and subnormals.
class RandomValues {
public:
    // All draws come from this one generator, so the values depend on the seed and on the order of
    // calls; an added draw shifts everything after it.
    explicit RandomValues(std::uint32_t seed) : _random(seed) {}

    /// `plain`: only the kinds a board document holds (no decimals, identifiers, references,
    /// hashes, timestamps, extensions or annotations, no integers past 64 bits).
    hollet::VValue value(int depth, bool plain = false) {
        using namespace hollet;
        // Plain draws 0 to 7, from null through map; otherwise 0 to 15, where 15 falls to the
        // default and gives bytes. A new case must keep the plain kinds within the first eight.
        const int kinds = plain ? 8 : 16;
        // At depth 0 only the six kinds without children are left, which ends the recursion. From
        // depth 2, a sequence holds items of depth 1, and a sequence among those holds only simple
        // values.
        const int pick = depth <= 0 ? below(6) : below(kinds);
        switch (pick) {
            case 0: return VNull();
            case 1: return VBool(below(2) == 1);
            case 2: return integer(plain);
            case 3: return VFloat(floating());
            case 4: return VText(key());
            case 5: return VSymbol(key());
            case 6: {
                std::vector<VValue> items;
                for (int i = below(4); i > 0; --i) items.push_back(value(depth - 1, plain));
                return VSeq(std::move(items));
            }
            case 7: return map(depth, plain);
            case 8: return VDecimal(mpz_class(below(7)) - 3, mpz_class(below(1000)));
            // The first number runs from -3 to 3 and the second from 0 to 999.
            case 9: return VIdentifier(key());
            case 10: return VReference(key());
            case 11: return VTimestamp("2026-01-01T00:00:00Z");
            case 12: return VHash("sha256", Bytes(32, 7));
            case 13: return VExtension(key(), value(depth - 1, plain));
            case 14: return VAnnotated({SymbolAnnotation(key()), IdentifierAnnotation(key())}, value(depth - 1, plain));
            default: return VBytes(Bytes(static_cast<std::size_t>(below(5)), 0xAB));
        }
    }

    hollet::VValue map(int depth, bool plain = false) {
        std::vector<hollet::VEntry> entries;
        std::vector<std::string> keys;
        // Up to five keys are drawn, and a repeated one is skipped without a replacement, so the
        // map may be smaller than the number drawn but holds no key twice. Keys stay in the order
        // drawn, so code that needs sorted entries must sort them itself.
        for (int i = below(6); i > 0; --i) {
            std::string k = key();
            bool taken = false;
            for (const std::string& other : keys) taken = taken || other == k;
            if (taken) continue;
            keys.push_back(k);
            entries.push_back({k, value(depth - 1, plain)});
        }
        return hollet::VMap(std::move(entries));
    }

    double floating() {
        static const std::uint64_t kBits[] = {
            0x7ff8000000000000ULL, 0xfff8000000000000ULL, 0x7ff0000000000001ULL, 0x7ff4000000000abcULL,
            0x0000000000000000ULL, 0x8000000000000000ULL, 0x7ff0000000000000ULL, 0xfff0000000000000ULL,
            0x0000000000000001ULL, 0x3e70000000000000ULL, 0x3f1ffc0000000000ULL, 0x40effc0000000000ULL,
            0x40effe0000000000ULL, 0x3ff0000000000001ULL, 0x3fb999999999999aULL, 0x47efffffe0000000ULL,
            0x47f0000000000000ULL, 0x3ef0000000000000ULL, 0xc059000000000000ULL, 0x3f50624dd2f1a9fcULL,
        };
        // The double is made from its bits, since a NaN's payload and sign cannot be written as an
        // ordinary number.
        return std::bit_cast<double>(kBits[below(sizeof kBits / sizeof kBits[0])]);
    }

    hollet::VValue integer(bool plain) {
        using hollet::VInt;
        // Plain stops at case 3, so its integers fit a signed 64-bit type, both limits included.
        // The last two cases lie outside that range and are therefore parsed from text.
        switch (below(plain ? 4 : 6)) {
            case 0: return VInt(static_cast<std::int64_t>(below(50)) - 25);
            case 1: return VInt(std::numeric_limits<std::int64_t>::max());
            case 2: return VInt(std::numeric_limits<std::int64_t>::min());
            case 3: return VInt(std::int64_t{1} << 40);
            case 4: return VInt(mpz_class("18446744073709551615"));
            default: return VInt(mpz_class("-123456789012345678901234567890"));
        }
    }

    std::string key() {
        // The keys are chosen so that different sort rules disagree: by bytes "aa" comes before
        // "b" and "10" before "9", while by length the shorter one comes first. Bytes past ASCII
        // also sort differently when char is compared as signed. The same list serves for texts,
        // symbols and names.
        static const char* const kKeys[] = {"a", "b", "z", "aa", "ab", "ba", "id", "m", "x", "y",
                                            "zz", "abc", "\xC3\xA9", "\xE2\x82\xAC", "a\xC3\xA9", "body", "by",
                                            "", "A", "Z", "nodes", "0", "10", "9"};
        return kKeys[below(sizeof kKeys / sizeof kKeys[0])];
    }

    // Gives 0 to n - 1, so n must not be 0.
    int below(std::size_t n) { return static_cast<int>(_random() % n); }

private:
    std::mt19937 _random;
};

}  // namespace oskel::testing
