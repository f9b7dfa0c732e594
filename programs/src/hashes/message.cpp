/*
 * Turns program values into the bytes and words the digests work on, and refuses bad input with a
 * particular error. A list message is checked in the item order its reader names, because that
 * order decides which of several faults is reported; byte arrays skip the item checks. Nested
 * messages are flattened into spans without joining them. The word helpers convert between
 * integers and fixed-width words, with toWord32 building on toWord64 and that on low64.
 */
#include "hashes/message.hpp"

#include <unordered_set>

#include "programs/hashes/hashes.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::hashes::detail {

namespace {

[[noreturn]] void fail(const char* message) { throw ArgumentError(message); }

enum class ItemClass { octet, notInteger, negative, large };

ItemClass classify(const Value& v) {
    if (v.isSmall()) {
        const std::int64_t s = v.asSmall();
        return s < 0 ? ItemClass::negative : s > 255 ? ItemClass::large : ItemClass::octet;
    }
    if (!v.isBig()) return ItemClass::notInteger;
    const mpz_class& big = v.asBig();
    // A big integer is judged by its value, so one holding 0 to 255 still counts as an octet.
    return sgn(big) < 0 ? ItemClass::negative : cmp(big, 255) > 0 ? ItemClass::large : ItemClass::octet;
}

// Values above 255 pass here. readMessage refuses them after all the kinds are checked, so [300,
// -1] in bigEndian order reports "bitwise domain", not "octet out of range".
void checkItem(const Value& item, const char* negative) {
    switch (classify(item)) {
    case ItemClass::notInteger: fail("expected integer");
    case ItemClass::negative: fail(negative);
    default: break;
    }
}

void checkLittleEndianWord(const List& items, std::size_t start, std::size_t end) {
    // Runs from the last item down, so if item 0 is text and item 1 is negative, the negative one
    // is reported. Testing before the decrement lets the unsigned index stop at start without
    // wrapping below 0.
    for (std::size_t i = end; i-- > start;) checkItem(items[i], "bitwise domain");
}

// 12-item blocks as three little-endian words; the tail from its last item down. Tail items 0 and 4
// are added unshifted: a negative one there is refused once the whole tail has been looked at.
void checkBlockHashItems(const List& items) {
    const std::size_t n = items.size();
    std::size_t r = 0;
    for (; n - r >= 12; r += 12) {
        for (std::size_t w = r; w < r + 12; w += 4) checkLittleEndianWord(items, w, w + 4);
    }
    bool deferred = false;
    // For 14 items, one block of 12 is checked first, then item 13, then item 12. A length
    // divisible by 12 leaves no tail.
    for (std::size_t j = n - r; j-- > 0;) {
        const Value& item = items[r + j];
        if (j == 0 || j == 4) {
            const ItemClass c = classify(item);
            if (c == ItemClass::notInteger) fail("expected integer");
            // Noted but not thrown yet: if tail items 4 and 2 are both negative, item 2 still wins
            // with "shift domain".
            deferred = deferred || c == ItemClass::negative;
        } else {
            checkItem(item, "shift domain");
        }
    }
    if (deferred) fail("bitwise domain");
}

bool allOctets(const List& items) {
    for (const Value& item : items) {
        if (!item.isSmall() || item.asSmall() < 0 || item.asSmall() > 255) return false;
    }
    return true;
}

// Callers must have established that the value is an octet, as the cast would silently drop higher
// bits.
std::uint8_t octetOf(const Value& v) {
    return static_cast<std::uint8_t>(v.isSmall() ? v.asSmall() : v.asBig().get_si());
}

}  // namespace

void requireMessage(const Value& message) {
    if (!message.isList() && !message.isBytes()) fail("length requires list or bytes");
}

void checkItemKinds(const Value& message, ItemOrder order) {
    requireMessage(message);
    if (message.isBytes()) return;
    const List& items = message.items();
    switch (order) {
    case ItemOrder::bigEndian:
        for (const Value& item : items) checkItem(item, "bitwise domain");
        break;
    case ItemOrder::shifted:
        for (const Value& item : items) checkItem(item, "shift domain");
        break;
    case ItemOrder::littleEndianWords:
        // The min shortens the last group: six items are checked in the order 3, 2, 1, 0, 5, 4.
        for (std::size_t w = 0; w < items.size(); w += 4) checkLittleEndianWord(items, w, std::min(w + 4, items.size()));
        break;
    case ItemOrder::blockHash:
        checkBlockHashItems(items);
        break;
    }
}

Message readMessage(const Value& message, ItemOrder order) {
    requireMessage(message);
    Message out;
    if (message.isBytes()) {
        out._kept = message;
        out._view = message.asBytes();
        return out;
    }
    const List& items = message.items();
    // A list of small octets needs one pass only. Otherwise the ordered checks run to pick the
    // right error, and a list that passes them is still converted below.
    if (!allOctets(items)) {
        checkItemKinds(message, order);
        for (const Value& item : items) {
            if (classify(item) == ItemClass::large) fail("octet out of range");
        }
    }
    out._owned.reserve(items.size());
    for (const Value& item : items) out._owned.push_back(octetOf(item));
    // The view is set after the last push_back, so no growth of the vector can leave it pointing
    // at old storage.
    out._view = out._owned;
    return out;
}

// Walks the tree depth first with an explicit stack, so [a, [b, c], d] yields a, b, c, d. The
// spans refer to bytes held by the tree, which must therefore outlive them.
std::vector<std::span<const std::uint8_t>> flattenMessage(const Value& tree) {
    std::vector<std::span<const std::uint8_t>> parts;
    if (tree.isBytes()) {
        parts.emplace_back(tree.asBytes());
        return parts;
    }
    if (!tree.isList()) fail("expected list");
    struct Frame {
        const Value* list;
        std::size_t next;
    };
    std::vector<Frame> path{{&tree, 0}};
    // Holds only the lists now open, so a list that appears twice side by side is accepted, while
    // one nested inside itself is refused.
    std::unordered_set<const void*> onPath{tree.identity()};
    while (!path.empty()) {
        Frame& top = path.back();
        const List& items = top.list->items();
        if (top.next == items.size()) {
            onPath.erase(top.list->identity());
            path.pop_back();
            continue;
        }
        // The position advances before any push, so the parent resumes after the child. The push
        // may also move the frames, after which top must not be used.
        const Value& item = items[top.next++];
        if (item.isBytes()) {
            parts.emplace_back(item.asBytes());
        } else if (item.isList()) {
            if (onPath.count(item.identity())) fail("cyclic message");
            // The root counts towards the limit, since it is already on the path.
            if (path.size() >= kMessageDepthLimit) fail("message depth limit");
            onPath.insert(item.identity());
            path.push_back({&item, 0});
        } else {
            fail("expected list");
        }
    }
    return parts;
}

std::uint32_t toWord32(const Value& v) {
    const std::uint64_t word = toWord64(v);
    if (word > 0xFFFFFFFFu) fail("word out of range");
    return static_cast<std::uint32_t>(word);
}

std::uint64_t toWord64(const Value& v) {
    if (!v.isInt()) fail("expected integer");
    if (v.isSmall()) {
        if (v.asSmall() < 0) fail("bitwise domain");
        return static_cast<std::uint64_t>(v.asSmall());
    }
    const mpz_class& big = v.asBig();
    if (sgn(big) < 0) fail("bitwise domain");
    // In base 2 this is the exact bit length: 2^64 - 1 has 64 bits and passes, 2^64 has 65 and
    // fails.
    if (mpz_sizeinbase(big.get_mpz_t(), 2) > 64) fail("word out of range");
    return low64(v);
}

std::uint64_t low64(const Value& v) {
    if (v.isSmall()) return static_cast<std::uint64_t>(v.asSmall());
    const mpz_class& big = v.asBig();
    static const mpz_class mask("18446744073709551615");
    // GMP treats a negative number as two's complement here, so a big negative reduces modulo 2^64
    // just as the cast above does for a small one.
    const mpz_class low = big & mask;
    // The zero matters: mpz_export writes nothing for a zero value, as when the input is 2^64.
    std::uint64_t out = 0;
    mpz_export(&out, nullptr, -1, sizeof out, 0, 0, low.get_mpz_t());
    return out;
}

Value fromUint64(std::uint64_t v) {
    // Values above the small limit go through GMP, so a word with its top bit set stays positive.
    if (v <= static_cast<std::uint64_t>(kSmallLimit)) return Value::integer(static_cast<std::int64_t>(v));
    mpz_class big;
    mpz_import(big.get_mpz_t(), 1, -1, sizeof v, 0, 0, &v);
    return Value::integer(big);
}

// Reads exactly the first count items and ignores any beyond them.
std::vector<std::uint32_t> wordList32(const Value& list, std::size_t count) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(toWord32(r_get(list, Value::integer(std::int64_t(i)))));
    return out;
}

std::vector<std::uint64_t> wordList64(const Value& list, std::size_t count) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(toWord64(r_get(list, Value::integer(std::int64_t(i)))));
    return out;
}

}  // namespace programs::hashes::detail
