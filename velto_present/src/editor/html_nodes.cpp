// What the HTML reader reads of styles and attributes, and the nodes and open boxes it builds
// its blocks from.

#include <algorithm>

#include "html_parts.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"

namespace present::html_parts {

// ---------------------------------------------------------------------------------------------
// Styles and attributes.

namespace {

// Turns style and attribute text into small typed answers, and shapes runs and blocks into list
// entries and table cells. The style readers match lower-case words, so they expect text such as
// styleOf returns, and they give none when the style settles nothing. On the building side, boxOf
// starts a box, take files entries into it according to its kind, and _cell turns a cell box into
// one value. Simple content is kept in a short form, a lone text or a sequence of runs, which
// _plainEntry makes and _simpleRuns and _runsOfEntry read back when a fuller block is needed.
bool startsWithHundreds(std::string_view v, char low, char high) {
    return v.size() >= 3 && v[0] >= low && v[0] <= high && v[1] == '0' && v[2] == '0';
}

// "mso-list\s*:\s*" followed by its value in a lower-cased style; none when absent.
std::optional<std::string_view> msoList(std::string_view style) {
    constexpr std::string_view key = "mso-list";
    // A hit that is not followed by a colon, such as a longer property name, is skipped and the
    // search goes on. The result is a view into the style, so the caller must keep that string
    // alive.
    for (std::size_t at = style.find(key); at != std::string_view::npos; at = style.find(key, at + 1)) {
        std::size_t k = skipSpace(style, at + key.size());
        if (k >= style.size() || style[k] != ':') continue;
        k = skipSpace(style, k + 1);
        return style.substr(k, std::min(style.find(';', k), style.size()) - k);
    }
    return std::nullopt;
}

}  // namespace

std::string styleOf(std::string_view attributes) { return lowered(_attribute(attributes, "style").value_or("")); }

// Three answers: bold, explicitly not bold, or none. Keywords match by prefix, so "bolder" counts
// as bold, and "600" is the lowest number that does; "450" is no round hundred and gives none.
std::optional<bool> _weight(std::string_view style) {
    const auto v = _property(style, "font-weight");
    if (!v) return std::nullopt;
    if (v->starts_with("bold") || startsWithHundreds(*v, '6', '9')) return true;
    if (v->starts_with("normal") || v->starts_with("lighter") || startsWithHundreds(*v, '1', '5')) return false;
    return std::nullopt;
}

std::optional<bool> _slant(std::string_view style) {
    const auto v = _property(style, "font-style");
    if (!v) return std::nullopt;
    if (v->starts_with("italic") || v->starts_with("oblique")) return true;
    if (v->starts_with("normal")) return false;
    return std::nullopt;
}

// Searches for the words anywhere in the family list, so one fallback such as "monospace" is
// enough. The answer is true or none, never false.
std::optional<bool> _mono(std::string_view family) {
    const std::string lower = lowered(family);
    for (const std::string_view word : {"mono", "courier", "consolas", "menlo", "monaco", "code"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return std::nullopt;
}

// Whether a lower-cased style matches "mso-list\s*:\s*ignore" anywhere.
bool ignoresList(std::string_view style) {
    constexpr std::string_view key = "mso-list";
    // Checks every declaration, where msoList stops at the first one with a colon.
    for (std::size_t at = style.find(key); at != std::string_view::npos; at = style.find(key, at + 1)) {
        std::size_t k = skipSpace(style, at + key.size());
        if (k >= style.size() || style[k] != ':') continue;
        if (style.substr(skipSpace(style, k + 1)).starts_with("ignore")) return true;
    }
    return false;
}

// For "mso-list: l0 level2 lfo1" this gives list "l0" and level 2. A value that is empty, "none"
// or starts with "ignore" gives none; a missing level or list name leaves that field at its
// default.
std::optional<WordParagraph> _wordListLevel(std::string_view attributes) {
    // Must stay a named local: raw and value below are views into it.
    const std::string style = styleOf(attributes);
    const auto raw = msoList(style);
    if (!raw) return std::nullopt;
    const std::string_view value = trimmed(*raw);
    if (value.empty() || value.starts_with("ignore") || value == "none") return std::nullopt;
    WordParagraph out;
    for (std::size_t at = value.find("level"); at != std::string_view::npos; at = value.find("level", at + 1)) {
        std::size_t k = at + 5;
        if (k >= value.size() || !isDigit(value[k])) continue;
        std::size_t level = 0;
        for (; k < value.size() && isDigit(value[k]); ++k) {
            // Capping after each digit keeps a long run of digits from overflowing.
            level = std::min<std::size_t>(level * 10 + static_cast<std::size_t>(value[k] - '0'), kHtmlBoxDepthLimit);
        }
        // Levels count from 1, so "level0" becomes 1.
        out.level = std::max<std::size_t>(level, 1);
        break;
    }
    // The digit test keeps a value that begins with "level1" from being taken for a list name.
    if (value.size() >= 2 && value[0] == 'l' && isDigit(value[1])) {
        std::size_t k = 1;
        while (k < value.size() && isDigit(value[k])) ++k;
        out.list = std::string(value.substr(0, k));
    }
    return out;
}

// A column span: 1 when absent, not an integer or below 1, at most the limit.
std::int64_t spanOf(std::string_view attributes) {
    const auto raw = _attribute(attributes, "colspan");
    if (!raw) return 1;
    std::string_view v = trimmed(*raw);
    bool negative = false;
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    // The empty test is needed because all_of is true for an empty range, as left by "" or a lone
    // sign.
    if (v.empty() || !std::all_of(v.begin(), v.end(), isDigit)) return 1;
    std::int64_t n = 0;
    // Saturates at the limit digit by digit, so the sum cannot overflow however long the number
    // is.
    for (const char c : v) n = std::min<std::int64_t>(n * 10 + (c - '0'), kHtmlColumnSpanLimit);
    return negative || n < 1 ? 1 : n;
}

// The marker of a numbered word item: "^\s*\(?([0-9]+|[a-zA-Z]|[ivxlcdmIVXLCDM]+)[.)]".
bool numberedMarker(std::string_view marker) {
    std::size_t i = skipSpace(marker, 0);
    if (i < marker.size() && marker[i] == '(') ++i;
    const auto closes = [&](std::size_t k) { return k < marker.size() && (marker[k] == '.' || marker[k] == ')'); };
    // Each attempt starts again from i, the first character after the optional bracket, and
    // returns where its run ends; a result equal to i means nothing matched.
    const auto runOf = [&](auto&& accepts) {
        std::size_t k = i;
        while (k < marker.size() && accepts(marker[k])) ++k;
        return k;
    };
    const std::size_t digits = runOf(isDigit);
    if (digits > i && closes(digits)) return true;
    if (i < marker.size() && isAlpha(marker[i]) && closes(i + 1)) return true;
    // Reached by longer letter runs such as "iv."; only the letters are checked, not whether they
    // form a valid numeral, while "ab." is refused.
    const std::size_t roman = runOf([](char c) { return std::string_view("ivxlcdmIVXLCDM").find(c) != std::string_view::npos; });
    return roman > i && closes(roman);
}

// ---------------------------------------------------------------------------------------------
// Nodes.

namespace {

std::vector<Value> _runsOfEntry(const Value& entry) {
    if (Node::kind(entry) == "seq") return Node::items(entry);
    return {entry};
}

}  // namespace

// Built on the first call and shared from then on; the reference stays valid until program exit.
const Words& words() {
    static const Words w;
    return w;
}

Value _blockOf(std::string_view kind, std::vector<std::pair<std::string, Value>> pairs) {
    // The kind goes first because _simpleRuns looks for "block" as the first entry.
    pairs.insert(pairs.begin(), {"block", symbol(kind)});
    return Node::map(std::move(pairs));
}

Value _paragraph(std::vector<Value> runs) {
    return Node::map({{"block", words().paragraph}, {"content", Node::seq(std::move(runs))}});
}

// The content runs of a plain paragraph (exactly `block` and `content`), else none.
std::optional<std::vector<Value>> _simpleRuns(const Value& block) {
    if (Node::kind(block) != "map") return std::nullopt;
    const auto entries = Node::entries(block);
    // The entry count is tested before the second entry is indexed. That entry must hold just its
    // key and value, or the block is not plain.
    if (entries.size() != 2 || block.items()[1].items().size() != 2) return std::nullopt;
    if (entries[0].first != "block" || Node::symbol(entries[0].second) != "paragraph") return std::nullopt;
    if (entries[1].first != "content" || Node::kind(entries[1].second) != "seq") return std::nullopt;
    return Node::items(entries[1].second);
}

Value _plainEntry(std::vector<Value> runs) {
    if (runs.size() == 1 && Node::kind(runs[0]) == "text") return runs[0];
    return Node::seq(std::move(runs));
}

bool isPlainText(const Value& run) { return Node::kind(run) == "text"; }

bool isBreak(const Value& run) { return Node::kind(run) == "map" && runKind(run) == "break"; }

// ---------------------------------------------------------------------------------------------
// Boxes.

namespace {

// Rebuilds a list entry as a list-item whose last child is the nested block. Existing children are
// kept; otherwise the entry's content or runs become a leading paragraph, so text "a" plus a list
// gives a paragraph "a" followed by that list.
Value _withChild(const Value& entry, const Value& nested) {
    std::vector<Value> children;
    if (Node::kind(entry) == "map") {
        if (const auto own = Node::member(entry, "children")) {
            children = Node::items(*own);
        } else {
            const auto content = Node::member(entry, "content");
            children.push_back(_paragraph(content ? Node::items(*content) : std::vector<Value>{words().empty}));
        }
    } else {
        children.push_back(_paragraph(_runsOfEntry(entry)));
    }
    children.push_back(nested);
    return _blockOf("list-item", {{"children", Node::seq(std::move(children))}});
}

void listTake(Box& list, Value entry) {
    if (Node::kind(entry) != "map") {
        list.blocks.push_back(std::move(entry));
        return;
    }
    const std::string kind = blockKind(entry);
    if (kind == "list-item") {
        list.blocks.push_back(std::move(entry));
    } else if (kind == "list") {
        // A nested list belongs to the item before it, which is replaced by a fuller one; with no
        // item yet, the list gets an item of its own.
        if (!list.blocks.empty()) {
            list.blocks.back() = _withChild(list.blocks.back(), entry);
        } else {
            list.blocks.push_back(_blockOf("list-item", {{"children", Node::seq({std::move(entry)})}}));
        }
    } else if (auto runs = _simpleRuns(entry)) {
        // A plain paragraph is reduced to its runs, so a simple item stays in the short form.
        list.blocks.push_back(_plainEntry(std::move(*runs)));
    } else {
        list.blocks.push_back(_blockOf("list-item", {{"children", Node::seq({std::move(entry)})}}));
    }
}

}  // namespace

Box boxOf(BoxKind kind, bool word) {
    Box box;
    box.kind = kind;
    box.word = word;
    return box;
}

void take(Box& box, Value entry) {
    switch (box.kind) {
        case BoxKind::List: listTake(box, std::move(entry)); break;
        // Content handed to a table box directly is kept apart from its blocks.
        case BoxKind::Table: box.after.push_back(std::move(entry)); break;
        default: box.blocks.push_back(std::move(entry)); break;
    }
}

// An empty cell or a single plain paragraph yields runs; anything else, such as two paragraphs, is
// stored as children.
Value _cell(const Box& cell) {
    std::optional<std::vector<Value>> runs;
    if (cell.blocks.empty()) {
        runs = std::vector<Value>{words().empty};
    } else if (cell.blocks.size() == 1) {
        runs = _simpleRuns(cell.blocks[0]);
    }
    // Copies the runs, since the short form below may move them away.
    const std::pair<std::string, Value> body =
        runs ? std::pair<std::string, Value>{"content", Node::seq(*runs)} : std::pair<std::string, Value>{"children", Node::seq(cell.blocks)};
    std::vector<std::pair<std::string, Value>> pairs;
    if (cell.header) pairs.emplace_back("scope", symbol(cell.scope));
    const bool spans = cell.span >= 2;
    if (spans) pairs.emplace_back("span", Node::map({{"columns", integer(cell.span)}}));
    // The short form has no room for a scope or span, so it is used when the cell has neither; a
    // span of 1 counts as none.
    if (!cell.header && !spans && runs) return _plainEntry(std::move(*runs));
    pairs.push_back(body);
    return _blockOf(cell.header ? "table-header" : "table-cell", std::move(pairs));
}

}  // namespace present::html_parts
