/*
 * Builds the value for a completed tag and throws when its payload breaks that tag's rules.
 * f_make_tag turns bignum tags into plain integers; for other tags it writes a three-item node
 * (the word, the number as decimal text, the payload) and then checks the content in place.
 * Typed-array tags go on to f_typed_array, which takes the finished node because it peels off
 * wrappers by reading tag numbers back from their text. A failed check ends in refuse, so no node
 * is returned after one.
 */
#include "codec/tags.hpp"

#include <charconv>
#include <string>

#include "codec/cbor_float.hpp"
#include "codec/node_words.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "runtime/spelling.hpp"

namespace programs::codec {

// Does not return, and callers lean on that: f_typed_array dereferences element right after
// refusing a null one.
void refuse(const char* message, std::size_t offset) {
    throw ProgramError(message, mpz_class(static_cast<unsigned long>(offset)));
}

namespace {

Value freshDecimal(std::uint64_t v) {
    std::string text = std::to_string(v);
    return Value::textTrusted(text, text.size());
}

constexpr std::uint64_t kNamedTags[] = {1040, 70100, 70101, 70102, 70103, 70104, 70105, 70106, 70107};

// named[i] holds the text of kNamedTags[i]; decimalText relies on the two running in step.
struct SharedDecimals {
    Value small[256];
    Value named[std::size(kNamedTags)];
    SharedDecimals() {
        for (std::uint64_t v = 0; v < 256; ++v) small[v] = freshDecimal(v).pinned();
        for (std::size_t i = 0; i < std::size(kNamedTags); ++i) named[i] = freshDecimal(kNamedTags[i]).pinned();
    }
};

}  // namespace

Value decimalText(std::uint64_t v) {
    static const SharedDecimals table;  // built once, thread-safe
    if (v < 256) return table.small[v];
    for (std::size_t i = 0; i < std::size(kNamedTags); ++i) {
        if (kNamedTags[i] == v) return table.named[i];
    }
    return freshDecimal(v);
}

namespace {

// The kind a literal, so that the compiler compares it in place.
template <std::size_t N>
const Value& f_payload(const Value& n, const char (&kind)[N], std::size_t offset) {
    // N counts the literal's terminating zero, so "seq" has N = 4 and three characters are
    // compared.
    if (node::kindOf(n) != std::string_view(kind, N - 1)) refuse("wrong tag payload kind", offset);
    return n.items()[1];
}

const List& f_two_items(const Value& n, std::size_t offset) {
    const List& items = f_payload(n, "seq", offset).items();
    if (items.size() != 2) refuse("tag requires two items", offset);
    return items;
}

// Expects a tagged node. Text without leading digits, or a number past 64 bits, leaves v at 0,
// which matches no element row and so is refused.
std::uint64_t tagNumber(const Value& tagged) {
    std::string_view t = tagged.items()[1].asText();
    std::uint64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

// Gives back the whole node, not its payload, since the caller needs both the number and the
// content.
const Value& taggedItem(const Value& n, std::size_t offset) {
    if (node::kindOf(n) != "tagged") refuse("wrong tag payload kind", offset);
    return n;
}

Bytes unhex(std::string_view s) {
    Bytes out(s.size() / 2);
    spelling::readHex(s, out.data());  // the decoder wrote it
    return out;
}

struct Element {
    std::uint64_t tag;
    std::size_t width;
    bool isFloat;
};

constexpr Element kElements[] = {
    {64, 1, false}, {65, 2, false}, {66, 4, false}, {67, 8, false}, {72, 1, false}, {73, 2, false},
    {74, 4, false}, {75, 8, false}, {80, 2, true},  {81, 4, true},  {82, 8, true},
};

// Wider than kElements on purpose of refusal: tag 68 has no row there, so it is sent to
// f_typed_array and refused instead of passing as an ordinary tag.
bool isTypedArrayTag(std::uint64_t t) { return (t >= 64 && t <= 87) || t == 40 || t == 1040 || t == 70107; }

}  // namespace

// Wrappers come off in one order, mask (70107), then shape (40), then the element tag. Each is
// tried once, so a shape around a mask, or a wrapper inside its own kind, reaches the element
// lookup with an unlisted number and is refused.
void f_typed_array(const Value& tagged, std::size_t offset) {
    const Value* n = &tagged;
    std::uint64_t t = tagNumber(*n);
    const Value* mask = nullptr;
    const List* shape = nullptr;
    if (t == 70107) {
        const List& items = f_two_items(n->items()[2], offset);
        mask = &f_payload(items[0], "bytes", offset);
        n = &taggedItem(items[1], offset);
        t = tagNumber(*n);
    }
    if (t == 40) {
        const List& items = f_two_items(n->items()[2], offset);
        shape = &f_payload(items[0], "seq", offset).items();
        if (shape->size() < 2) refuse("shape requires at least two extents", offset);
        n = &taggedItem(items[1], offset);
        t = tagNumber(*n);
    }
    const Element* element = nullptr;
    for (const Element& e : kElements) {
        if (e.tag == t) element = &e;
    }
    if (!element) refuse("unsupported typed-array tag or wrapper order", offset);
    Bytes data = unhex(f_payload(n->items()[2], "bytes", offset).asText());
    if (data.size() % element->width != 0) refuse("partial typed-array element", offset);
    std::size_t count = data.size() / element->width;
    if (element->isFloat) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!f_float_valid(data.data() + i * element->width, element->width, false))
                refuse("noncanonical typed-array NaN", offset);
        }
    }
    if (shape) {
        // A big integer, so large extents cannot wrap round to a matching count. Extents 2 and 3
        // need six elements; a zero extent needs empty data.
        mpz_class product = 1;
        for (const Value& extent : *shape) {
            std::string_view d = f_payload(extent, "int", offset).asText();
            if (!d.empty() && d[0] == '-') refuse("negative extent", offset);
            product *= mpz_class(std::string(d), 10);
        }
        if (product != static_cast<unsigned long>(count)) refuse("shape does not match element count", offset);
    }
    if (mask) {
        Bytes bits = unhex(mask->asText());
        // One bit for each element, lowest bit of each byte first. Ten elements need (10 + 7) / 8
        // = 2 bytes, and element 9 is bit 1 of byte 1.
        if (bits.size() != (count + 7) / 8) refuse("mask length mismatch", offset);
        std::size_t present = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (bits[i / 8] >> (i % 8) & 1) {
                ++present;
                continue;
            }
            for (std::size_t k = 0; k < element->width; ++k) {
                if (data[i * element->width + k] != 0) refuse("missing element has nonzero bits", offset);
            }
        }
        // With ten elements the last byte uses two bits, so shifting it right by 2 must leave
        // zero. The count % 8 test also keeps back() from being called on an empty mask.
        if (count % 8 != 0 && (bits.back() >> (count % 8)) != 0) refuse("nonzero mask padding", offset);
        // A mask must mark at least one element missing; over an empty array 0 >= 0 holds, so any
        // mask is refused there.
        if (present >= count) refuse("redundant validity mask", offset);
    }
}

Value f_make_tag(std::uint64_t tag, Value payload, std::size_t offset, Value room) {
    if (tag == 2 || tag == 3) {
        std::string_view hex = f_payload(payload, "bytes", offset).asText();
        // Sixteen hex digits are eight bytes, which fit a 64-bit integer. Passing this test also
        // means hex[0] and hex[1] exist below.
        if (hex.size() <= 16) refuse("bignum fits a basic integer", offset);
        if (hex[0] == '0' && hex[1] == '0') refuse("leading zero in bignum", offset);
        mpz_class v(std::string(hex), 16);
        // Tag 3 carries n for the value -1 - n, so a payload of 2^64 gives -2^64 - 1.
        if (tag == 3) v = -1 - v;
        return node::integer(v);
    }
    Value result = room.isList() ? std::move(room) : Value::listWithRoom(3);
    List& items = result.mutableItems();
    items.push_back(nodeWords().tagged);  // the word made once, not looked up again
    items.push_back(decimalText(tag));
    items.push_back(std::move(payload));
    // payload has been moved from, so the checks read the stored item. The reference is taken
    // after the last push_back, which could otherwise move the items.
    const Value& content = items[2];
    if (isTypedArrayTag(tag)) {
        f_typed_array(result, offset);
    } else if (tag == 70100 || tag == 70102 || tag == 70103 || tag == 70106) {
        f_payload(content, "text", offset);
    } else if (tag == 4) {
        const List& pair = f_two_items(content, offset);
        f_payload(pair[0], "int", offset);
        f_payload(pair[1], "int", offset);
    } else if (tag == 70104 || tag == 70105) {
        const List& pair = f_two_items(content, offset);
        f_payload(pair[0], "text", offset);
        if (tag == 70104) f_payload(pair[1], "bytes", offset);
    } else if (tag == 70101) {
        const List& pair = f_two_items(content, offset);
        for (const Value& annotation : f_payload(pair[0], "seq", offset).items()) {
            if (node::kindOf(annotation) != "tagged") refuse("wrong tag payload kind", offset);
            // A decoded tag spells its number as decimalText does.
            const std::string_view t = annotation.items()[1].asText();
            if (t != "70100" && t != "70102") refuse("annotation must be a symbol or identifier", offset);
        }
    }
    return result;
}

}  // namespace programs::codec
