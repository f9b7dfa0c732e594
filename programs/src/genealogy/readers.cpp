// Readers shared by the genealogy builders and rules.

#include "programs/genealogy/index.hpp"

#include "genealogy/text.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace programs::genealogy {

using prelude::hasKind;
using prelude::kAnnotationTag;
using prelude::kReferenceTag;

namespace {

// Reads annotated nodes into the plain values, sorted rows and strings that the genealogy rules
// work on. f_gn_once and f_gn_annotations take the two halves of an annotation pair, f_gn_block
// narrows the bare half to a map, and f_gn_members lists that map's text keys in order. A node of
// an unexpected shape is answered with itself, an absent node or an empty result, while a lone
// surrogate or a misspelled integer throws ArgumentError.
constexpr std::array<Collection, kCollectionCount> kCollections{{
    {"sources", "source"},
    {"records", "record"},
    {"places", "place"},
    {"personas", "persona"},
    {"persons", "person"},
    {"events", "event"},
    {"groups", "group"},
    {"searches", "search"},
    {"arguments", "argument"},
    {"dna-tests", "dna-test"},
    {"dna-matches", "dna-match"},
    {"media", "media"},
}};

// A true answer also promises at least three items, which is why callers read items()[2] without a
// test of their own.
bool isTagged(const Value& node, std::string_view tag) {
    if (!hasKind(node, "tagged")) return false;
    const List& items = node.items();
    return items.size() >= 3 && items[1].isText() && items[1].asText() == tag;
}

}  // namespace

void detail::requireScalars(std::string_view text) {
    // WTF-8 writes a lone surrogate as ED A0..BF xx.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        // U+D7FF, the last point before the surrogates, is ED 9F BF, so a second byte of A0 or
        // more marks a surrogate. The casts matter where char is signed: a negative value would
        // never equal 0xED.
        if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
            throw ArgumentError("invalid Unicode scalar");
        }
    }
}

const std::array<Collection, kCollectionCount>& f_gn_collections() { return kCollections; }

bool f_gn_local(std::string_view kind) {
    for (const Collection& c : kCollections) {
        if (c.kind == kind) return true;
    }
    return false;
}

// Answering absent for anything but a map lets callers chain lookups without testing each step.
Value f_gn_get(const Value& node, std::string_view key) {
    if (!hasKind(node, "map")) return prelude::absentNode();
    return prelude::f_vv_get(node, key);
}

// The pair is annotations first, value second. Only one layer comes off, and a node without that
// exact shape is returned unchanged.
Value f_gn_once(const Value& node) {
    if (!isTagged(node, kAnnotationTag)) return node;
    const Value& inner = node.items()[2];
    if (!hasKind(inner, "seq")) return node;
    const List& items = prelude::seqItems(inner);
    if (items.size() != 2) return node;
    return items[1];
}

Value f_gn_annotations(const Value& node) {
    if (!isTagged(node, kAnnotationTag)) return prelude::absentNode();
    const Value& inner = node.items()[2];
    if (!hasKind(inner, "seq")) return prelude::absentNode();
    const List& items = prelude::seqItems(inner);
    if (items.size() != 2) return prelude::absentNode();
    return items[0];
}

Value f_gn_block(const Value& node) {
    Value once = f_gn_once(node);
    if (hasKind(once, "map")) return once;
    return prelude::absentNode();
}

std::vector<Row> f_gn_sorted(const Value& node) {
    std::vector<Row> rows;
    if (!hasKind(node, "map")) return rows;
    for (const Value& entry : prelude::mapEntries(node)) {
        const Value& key = prelude::nodeItem(entry, 0);
        // Entries whose key is not text are dropped, so the rows can be fewer than the map's
        // entries.
        if (!hasKind(key, "text")) continue;
        std::string_view text = prelude::textOf(key);
        detail::requireScalars(text);
        rows.push_back(Row{std::string(text), prelude::nodeItem(entry, 1)});
    }
    f_gn_sorted_rows(rows);
    return rows;
}

std::vector<Row> f_gn_members(const Value& node) { return f_gn_sorted(f_gn_block(node)); }

Split f_gn_cut(std::string_view text, char32_t point) {
    detail::requireScalars(text);
    std::string needle;
    if (point < 0x80) {
        needle.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
        // For example U+00E9 gives C3 from its top bits (0xC0 | 3) and A9 from its low six (0x80 |
        // 0x29).
        needle.push_back(static_cast<char>(0xC0 | (point >> 6)));
        needle.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        needle.push_back(static_cast<char>(0xE0 | (point >> 12)));
        needle.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        needle.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        needle.push_back(static_cast<char>(0xF0 | (point >> 18)));
        needle.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        needle.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        needle.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
    // UTF-8 is self-synchronising: a whole encoded point never matches inside another.
    const std::size_t at = text.find(needle);
    // Without a match the whole text lands in before, so callers must look at found first. With a
    // slash, "person/p1" splits into "person" and "p1".
    if (at == std::string_view::npos) return Split{false, std::string(text), {}};
    return Split{true, std::string(text.substr(0, at)), std::string(text.substr(at + needle.size()))};
}

// One leading '@' is optional: "@person/p1" and "person/p1" read alike. An empty string stands for
// no usable reference.
std::string f_gn_ref(const Value& node) {
    if (!isTagged(node, kReferenceTag)) return {};
    const Value& inner = node.items()[2];
    if (!hasKind(inner, "text")) return {};
    std::string_view text = prelude::textOf(inner);
    detail::requireScalars(text);
    if (!text.empty() && text.front() == '@') text.remove_prefix(1);
    return std::string(text);
}

bool f_gn_int64(std::string_view decimal) {
    std::string_view digits = decimal;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    // One spelling per number: "", "-", "-0" and "007" all throw, while "0" and "-7" pass.
    bool canonical = !digits.empty() && (digits == "0" || digits.front() != '0') && decimal != "-0";
    for (char c : digits) canonical = canonical && c >= '0' && c <= '9';
    if (!canonical) throw ArgumentError("invalid integer spelling");
    // front() needs a non-empty text, which the throw above guarantees. The negative range reaches
    // one further than the positive.
    const std::string_view limit = decimal.front() == '-' ? "9223372036854775808" : "9223372036854775807";
    // With no leading zeros, fewer digits means a smaller number, and at equal length text order
    // is numeric order. So "9223372036854775808" gives false, but the same digits after a minus
    // give true.
    if (digits.size() != limit.size()) return digits.size() < limit.size();
    return digits <= limit;
}

Value f_gn_at(const Value& path, std::size_t n) {
    static const Value word = Value::text("index").pinned();
    List steps = path.items();
    steps.push_back(Value::list({word, Value::integer(static_cast<std::int64_t>(n))}));
    return Value::list(std::move(steps));
}

}  // namespace programs::genealogy
