#include "plain_entries.hpp"

#include <string>

#include "programs/runtime/node.hpp"

namespace present::detail {
namespace {

namespace pn = programs::node;
using programs::List;
using programs::Value;

// False when the node is not a bare text, so callers can pass a node of another shape.
bool textIs(const Value& node, std::string_view text) {
    const Value* t = pn::bareText(node);
    return t && t->asText() == text;
}

// The symbol node `:name`.
bool symbolIs(const Value& node, std::string_view name) {
    if (!node.isList()) return false;
    const List& items = node.items();
    // The first two items are raw texts and are compared directly, while the third is itself a
    // text node and goes through textIs.
    return items.size() == 3 && items[0].isText() && items[0].asText() == "tagged" && items[1].isText() &&
           items[1].asText() == "70100" && textIs(items[2], name);
}

// The entries' constant parts, made once and shared by every entry made.
struct Parts {
    Value kind = pn::pair(pn::text("node"), pn::text("paragraph"));
    Value tag = pn::pair(pn::text("tag"), pn::text("P"));
    Value run = pn::pair(pn::text("run"), pn::text("text"));
    Value at = pn::text("at");
    Value content = pn::text("content");
    Value text = pn::text("text");
    Value standIn = Value::text(kStandIn);
    Parts() {
        for (const Value* v : {&kind, &tag, &run, &at, &content, &text, &standIn}) v->pinned();
    }
};

const Parts& parts() {
    // Built at the first call; C++ initialises a local static once even when several threads
    // arrive together.
    static const Parts p;
    return p;
}

// The bare texts of a paragraph whose members are `block :paragraph` and `content`, else null.
const List* bareTexts(const Value& block) {
    // The result points into `block`, so it is usable only while the block lives.
    const List* pairs = pn::bareItems(block, "map");
    if (!pairs || pairs->size() != 2) return nullptr;
    const List* texts = nullptr;
    bool kind = false;
    for (const Value& pair : *pairs) {
        if (!pair.isList() || pair.items().size() != 2) return nullptr;
        const Value& key = pair.items()[0];
        const Value& value = pair.items()[1];
        // The two members may come in either order. A repeated key fails its `!kind` or `!texts`
        // test and falls through to the final return, as does a `content` that is not a bare
        // sequence.
        if (textIs(key, "block") && !kind && symbolIs(value, "paragraph")) {
            kind = true;
        } else if (textIs(key, "content") && !texts && (texts = pn::bareItems(value, "seq"))) {
            for (const Value& run : *texts) {
                if (!pn::bareText(run)) return nullptr;
            }
        } else {
            return nullptr;
        }
    }
    if (!kind || !texts) return nullptr;
    // Texts whose join would pair a lone lead surrogate with a lone trail one are left to the resolution.
    for (std::size_t k = 1; k < texts->size(); ++k) {
        const std::string_view a = pn::bareText((*texts)[k - 1])->asText();
        const std::string_view b = pn::bareText((*texts)[k])->asText();
        const auto byte = [](std::string_view t, std::size_t at) { return static_cast<unsigned char>(t[at]); };
        // In three-byte form a lead surrogate is ED A0..AF xx and a trail one ED B0..BF xx. For
        // example, a text ending in ED A0 BD followed by one starting with ED B8 80 is refused,
        // because joined they would stand for a single character.
        const bool lead = a.size() >= 3 && byte(a, a.size() - 3) == 0xED && (byte(a, a.size() - 2) & 0xF0) == 0xA0;
        const bool trail = b.size() >= 3 && byte(b, 0) == 0xED && (byte(b, 1) & 0xF0) == 0xB0;
        if (lead && trail) return nullptr;
    }
    return texts;
}

// "content[i]" read back: i, else none.
std::optional<std::size_t> topIndex(std::string_view at) {
    static constexpr std::string_view prefix = "content[";
    // At least one digit is required: "content[]" has 9 characters, one more than the prefix, and
    // yields none.
    if (at.size() <= prefix.size() + 1 || at.substr(0, prefix.size()) != prefix || at.back() != ']') return std::nullopt;
    std::size_t index = 0;
    for (std::size_t k = prefix.size(); k + 1 < at.size(); ++k) {
        // A leading zero passes only as the sole digit, so "content[0]" gives 0 and "content[07]"
        // gives none. A nested address such as "content[2].content[0]" stops at its first ']',
        // which is not a digit.
        if (at[k] < '0' || at[k] > '9' || (k == prefix.size() && at[k] == '0' && k + 2 < at.size())) return std::nullopt;
        index = index * 10 + static_cast<std::size_t>(at[k] - '0');
    }
    return index;
}

// The `at` text of an entry map, else null.
const Value* entryAddress(const Value& entry) {
    const List* pairs = pn::bareItems(entry, "map");
    if (!pairs) return nullptr;
    for (const Value& pair : *pairs) {
        // The first `at` member decides; if its value is not a bare text the result is null and
        // later members are not tried.
        if (pair.isList() && pair.items().size() == 2 && textIs(pair.items()[0], "at")) return pn::bareText(pair.items()[1]);
    }
    return nullptr;
}

}  // namespace

// Returns none for a block that bareTexts refuses, leaving the caller to get the entry another
// way.
std::optional<Value> plainEntry(const Value& block, std::string_view address) {
    const List* texts = bareTexts(block);
    if (!texts) return std::nullopt;
    const Parts& p = parts();
    Value at = pn::text(address);
    // No texts, no content; texts side by side are one run, at the first one's address.
    if (texts->empty()) return pn::map(List{p.kind, pn::pair(p.at, std::move(at)), p.tag});
    // A single text node is reused as it stands; only two or more are joined into a new one.
    Value text = (*texts)[0];
    if (texts->size() > 1) {
        std::string joined;
        std::size_t points = 0;
        for (const Value& run : *texts) {
            joined += pn::bareText(run)->asText();
            // The joined text's count is the sum of its parts' counts, which holds because
            // bareTexts refuses neighbours whose surrogates would merge into one character.
            points += pn::bareText(run)->textPoints();
        }
        text = pn::text(Value::textTrusted(joined, points));
    }
    std::string runAt(address);
    runAt += ".content[0]";
    Value run = pn::map(List{p.run, pn::pair(p.at, pn::text(runAt)), pn::pair(p.text, std::move(text))});
    // The order node, at, tag, content is what isPlainEntry checks by position.
    return pn::map(List{p.kind, pn::pair(p.at, std::move(at)), p.tag, pn::pair(p.content, pn::seq(List{std::move(run)}))});
}

// A list of three: the marker, the address and the whole block, which is all plainEntry needs to
// make the entry again.
Value standIn(const Value& block, std::string_view address) {
    return pn::listOf(parts().standIn, Value::text(address), block);
}

bool isStandIn(const Value& item) {
    if (!item.isList()) return false;
    const List& items = item.items();
    return items.size() == 3 && items[0].isText() && items[0].asText() == kStandIn && items[1].isText();
}

// Call only after isStandIn has accepted the item, since the index is not checked here.
std::string_view standInAddress(const Value& item) { return item.items()[1].asText(); }

// The same precondition holds, and the reference is into `item`, so it must not outlive it.
const Value& standInBlock(const Value& item) { return item.items()[2]; }

Value entryOf(const Value& item) {
    if (!isStandIn(item)) return item;
    std::optional<Value> entry = plainEntry(standInBlock(item), standInAddress(item));
    return entry ? std::move(*entry) : item;
}

namespace {

// The pair's key is the text node `key` and its value the text node of `text`.
bool pairIs(const Value& pair, std::string_view key, std::string_view text) {
    if (!pair.isList() || pair.items().size() != 2) return false;
    return textIs(pair.items()[0], key) && textIs(pair.items()[1], text);
}

// The run of the texts' one run at `at`: `{ run "text", at "…", text "…" }`.
bool runIs(const Value& run, const List& texts, std::string_view at) {
    const List* pairs = pn::bareItems(run, "map");
    if (!pairs || pairs->size() != 3 || !pairIs((*pairs)[0], "run", "text") || !pairIs((*pairs)[1], "at", at)) return false;
    const Value& text = (*pairs)[2];
    if (!text.isList() || text.items().size() != 2 || !textIs(text.items()[0], "text")) return false;
    const Value* read = pn::bareText(text.items()[1]);
    if (!read) return false;
    // The texts one after another, read in place.
    std::string_view rest = read->asText();
    for (const Value& t : texts) {
        const std::string_view part = pn::bareText(t)->asText();
        // substr stops at the end of `rest`, so a part longer than what remains compares unequal
        // and remove_prefix stays in range. With texts "ab" and "c", reading "abd" leaves "d",
        // which fails against "c".
        if (rest.substr(0, part.size()) != part) return false;
        rest.remove_prefix(part.size());
    }
    // Leftover characters mean the entry says more than the block does.
    return rest.empty();
}

}  // namespace

// Compares the entry with what plainEntry would make, without building that entry.
bool isPlainEntry(const Value& entry, const Value& block, std::string_view address) {
    const List* texts = bareTexts(block);
    const List* pairs = texts ? pn::bareItems(entry, "map") : nullptr;
    // Null texts make `pairs` null as well, so the size test is not reached with them. Three
    // members are expected for an empty paragraph, four when there is content.
    if (!pairs || pairs->size() != (texts->empty() ? 3u : 4u)) return false;
    if (!pairIs((*pairs)[0], "node", "paragraph") || !pairIs((*pairs)[1], "at", address) || !pairIs((*pairs)[2], "tag", "P")) {
        return false;
    }
    if (texts->empty()) return true;
    const Value& content = (*pairs)[3];
    if (!content.isList() || content.items().size() != 2 || !textIs(content.items()[0], "content")) return false;
    const List* runs = pn::bareItems(content.items()[1], "seq");
    if (!runs || runs->size() != 1) return false;
    std::string at(address);
    at += ".content[0]";
    return runIs((*runs)[0], *texts, at);
}

// An entry that differs from its block's plain form is kept as it is, so nothing that could not be
// rebuilt is dropped.
Value held(const Value& entry, const Value& block, std::string_view address) {
    return isPlainEntry(entry, block, address) ? standIn(block, address) : entry;
}

Value heldTree(const Value& tree, const Value& document) {
    const List* entries = pn::bareItems(tree, "seq");
    const List* members = pn::bareItems(document, "map");
    if (!entries || !members) return tree;
    const List* blocks = nullptr;
    for (const Value& pair : *members) {
        if (pair.isList() && pair.items().size() == 2 && textIs(pair.items()[0], "content")) {
            blocks = pn::bareItems(pair.items()[1], "seq");
            break;
        }
    }
    if (!blocks) return tree;
    List out;
    out.reserve(entries->size());
    bool changed = false;
    for (const Value& entry : *entries) {
        const Value* at = isStandIn(entry) ? nullptr : entryAddress(entry);
        const auto index = at ? topIndex(at->asText()) : std::nullopt;
        // An entry without a top-level address, or with an index past the last block, is kept.
        // With 3 blocks, "content[2]" is compared with the last one and "content[3]" stays.
        out.push_back(index && *index < blocks->size() ? held(entry, (*blocks)[*index], at->asText()) : entry);
        changed = changed || out.back().identity() != entry.identity();
    }
    // With no entry replaced, the given tree itself is returned rather than an equal copy.
    return changed ? pn::seq(std::move(out)) : tree;
}

Value fullTree(const Value& tree) {
    const List* entries = pn::bareItems(tree, "seq");
    if (!entries) return tree;
    List out;
    out.reserve(entries->size());
    bool changed = false;
    for (const Value& entry : *entries) {
        out.push_back(entryOf(entry));
        changed = changed || out.back().identity() != entry.identity();
    }
    return changed ? pn::seq(std::move(out)) : tree;
}

}  // namespace present::detail
