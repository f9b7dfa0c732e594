#include "velto_present/editor/html.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "programs/runtime/node.hpp"
#include "programs/runtime/wtf8.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"
#include "velto_present/node/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// ---------------------------------------------------------------------------------------------
// UTF-8.


bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of a well-formed sequence at i (surrogates refused), or 0.
std::size_t validAt(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned char b = at(0);
    if (b < 0x80) return b == 0 || b == '\r' ? 0 : 1;
    if (b >= 0xC2 && b <= 0xDF) return continuation(at(1)) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char c = at(1);
        const bool second = b == 0xE0 ? (c >= 0xA0 && c <= 0xBF) : b == 0xED ? (c >= 0x80 && c <= 0x9F) : continuation(c);
        return second && continuation(at(2)) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char c = at(1);
        const bool second = b == 0xF0 ? (c >= 0x90 && c <= 0xBF) : b == 0xF4 ? (c >= 0x80 && c <= 0x8F) : continuation(c);
        return second && continuation(at(2)) && continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

// Well-formed UTF-8 without NUL: invalid bytes and encoded surrogates become U+FFFD, NUL goes,
// and line breaks are normalised to "\n" as HTML's own input stream does.
std::string cleaned(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = validAt(s, i);
        if (n == 0) break;
        i += n;
    }
    if (i == s.size()) return std::string(s);
    std::string out(s.substr(0, i));
    while (i < s.size()) {
        const std::size_t n = validAt(s, i);
        if (n > 0) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) {
            ++i;
            continue;
        }
        if (b == '\r') {
            out.push_back('\n');
            i += i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        // An encoded surrogate is one character; any other bad byte one replacement each.
        const bool surrogate = b == 0xED && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0xA0 &&
                               continuation(static_cast<unsigned char>(s[i + 1])) &&
                               continuation(static_cast<unsigned char>(s[i + 2]));
        programs::wtf8::append(out, 0xFFFD);
        i += surrogate ? 3 : 1;
    }
    return out;
}

// The code point at i of well-formed UTF-8, with its length.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    const auto c = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80 || i + 1 >= s.size()) {
        length = 1;
        return b;
    }
    if (b < 0xE0) {
        length = 2;
        return ((b & 0x1F) << 6) | c(1);
    }
    if (b < 0xF0 && i + 2 < s.size()) {
        length = 3;
        return ((b & 0x0F) << 12) | (c(1) << 6) | c(2);
    }
    if (i + 3 < s.size()) {
        length = 4;
        return ((b & 0x07) << 18) | (c(1) << 12) | (c(2) << 6) | c(3);
    }
    length = 1;
    return b;
}

bool spaceAt(std::string_view s, std::size_t i, std::size_t& length) { return isWhiteSpace(decodeAt(s, i, length)); }

bool precededBySpace(std::string_view s, std::size_t at) {
    std::size_t start = at - 1;
    while (start > 0 && at - start < 4 && continuation(static_cast<unsigned char>(s[start]))) --start;
    std::size_t length = 0;
    return spaceAt(s, start, length) && start + length == at;
}

std::size_t skipSpace(std::string_view s, std::size_t i) {
    std::size_t length = 0;
    while (i < s.size() && spaceAt(s, i, length)) i += length;
    return i;
}

std::string_view trimmed(std::string_view s) {
    const std::size_t from = skipSpace(s, 0);
    std::size_t to = s.size();
    while (to > from) {
        std::size_t start = to - 1;
        while (start > from && continuation(static_cast<unsigned char>(s[start]))) --start;
        std::size_t length = 0;
        if (!spaceAt(s, start, length)) break;
        to = start;
    }
    return s.substr(from, to - from);
}

std::string_view trimmedLeft(std::string_view s) { return s.substr(skipSpace(s, 0)); }

bool blank(std::string_view s) { return trimmed(s).empty(); }

// Every run of white space as one blank.
std::string collapsed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool inSpace = false;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t length = 1;
        const auto b = static_cast<unsigned char>(s[i]);
        const bool space = b < 0x80 ? isWhiteSpace(b) : spaceAt(s, i, length);
        if (space) {
            if (!inSpace) out.push_back(' ');
        } else {
            out.append(s.substr(i, length));
        }
        inSpace = space;
        i += length;
    }
    return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c) { return isDigit(c) ? c - '0' : lowerAscii(c) - 'a' + 10; }

// ---------------------------------------------------------------------------------------------
// Character references.

constexpr std::array<std::pair<std::string_view, std::string_view>, 33> kNamed{{
    {"amp", "&"},          {"lt", "<"},           {"gt", ">"},           {"quot", "\""},
    {"apos", "'"},         {"nbsp", " "},         {"mdash", "\u2014"},   {"ndash", "\u2013"},
    {"hellip", "\u2026"},  {"sect", "\u00A7"},    {"ensp", " "},         {"lsquo", "\u2018"},
    {"rsquo", "\u2019"},   {"ldquo", "\u201C"},   {"rdquo", "\u201D"},   {"laquo", "\u00AB"},
    {"raquo", "\u00BB"},   {"bull", "\u2022"},    {"middot", "\u00B7"},  {"yen", "\u00A5"},
    {"para", "\u00B6"},    {"emsp", " "},         {"copy", "\u00A9"},    {"reg", "\u00AE"},
    {"trade", "\u2122"},   {"deg", "\u00B0"},     {"times", "\u00D7"},   {"divide", "\u00F7"},
    {"euro", "\u20AC"},    {"pound", "\u00A3"},   {"cent", "\u00A2"},    {"shy", ""},
    {"thinsp", " "},
}};

constexpr char32_t kPastLast = 0x110000;

}  // namespace

namespace detail {

std::string_view _withoutClipboardHeader(std::string_view html) {
    if (!html.starts_with("Version:") || html.find("StartHTML:") == std::string_view::npos) return html;
    const std::size_t open = html.find('<');
    return open == std::string_view::npos ? std::string_view() : html.substr(open);
}

std::string _entities(std::string_view text) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    const std::size_t n = text.size();
    while (amp != std::string_view::npos) {
        out.append(text.substr(at, amp - at));
        at = amp;
        const std::size_t i = amp + 1;
        std::size_t end = 0;
        std::optional<char32_t> numeric;
        bool named = false;
        const auto numberOf = [&](std::size_t from, std::size_t to, int base) {
            char32_t value = 0;
            for (std::size_t k = from; k < to; ++k) {
                value = std::min<char32_t>(value * static_cast<char32_t>(base) + static_cast<char32_t>(hexValue(text[k])), kPastLast);
            }
            return value;
        };
        if (i + 1 < n && text[i] == '#' && text[i + 1] == 'x') {
            std::size_t j = i + 2;
            while (j < n && isHex(text[j])) ++j;
            if (j > i + 2 && j < n && text[j] == ';') {
                numeric = numberOf(i + 2, j, 16);
                end = j + 1;
            }
        }
        if (!end && i < n && text[i] == '#') {
            std::size_t j = i + 1;
            while (j < n && isDigit(text[j])) ++j;
            if (j > i + 1 && j < n && text[j] == ';') {
                numeric = numberOf(i + 1, j, 10);
                end = j + 1;
            }
        }
        if (!end && i < n && isAlpha(text[i])) {
            std::size_t j = i;
            while (j < n && isAlpha(text[j])) ++j;
            if (j < n && text[j] == ';') {
                const std::string_view name = text.substr(i, j - i);
                for (const auto& [known, replacement] : kNamed) {
                    if (known == name) {
                        out.append(replacement);
                        named = true;
                        break;
                    }
                }
                end = j + 1;
                if (!named) out.append(text.substr(amp, end - amp));
            }
        }
        if (numeric) {
            if (*numeric >= kPastLast) throw HtmlReferenceError(std::string(text.substr(amp, end - amp)));
            // NUL and surrogates would make the note unsavable: they are dropped.
            if (*numeric != 0 && (*numeric < 0xD800 || *numeric > 0xDFFF)) programs::wtf8::append(out, *numeric);
        }
        if (end) {
            at = end;
            amp = text.find('&', end);
        } else {
            amp = text.find('&', amp + 1);
        }
    }
    out.append(text.substr(at));
    return out;
}

std::optional<std::string> _attribute(std::string_view attributes, std::string_view name) {
    const std::string lower = lowered(attributes);
    const std::size_t n = attributes.size();
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        if (at > 0 && !precededBySpace(attributes, at)) continue;
        std::size_t k = skipSpace(attributes, at + name.size());
        if (k >= n || attributes[k] != '=') continue;
        k = skipSpace(attributes, k + 1);
        if (k >= n) continue;
        if (attributes[k] == '"' || attributes[k] == '\'') {
            const std::size_t close = attributes.find(attributes[k], k + 1);
            if (close != std::string_view::npos) return std::string(attributes.substr(k + 1, close - k - 1));
        }
        std::size_t e = k;
        std::size_t length = 0;
        while (e < n && attributes[e] != '>' && !spaceAt(attributes, e, length)) e += length;
        if (e > k) return std::string(attributes.substr(k, e - k));
    }
    return std::nullopt;
}

std::optional<std::string> _property(std::string_view style, std::string_view name) {
    for (std::size_t at = style.find(name); at != std::string_view::npos; at = style.find(name, at + 1)) {
        if (at > 0 && style[at - 1] != ';' && !precededBySpace(style, at)) continue;
        std::size_t k = skipSpace(style, at + name.size());
        if (k >= style.size() || style[k] != ':') continue;
        k = skipSpace(style, k + 1);
        const std::size_t end = std::min(style.find(';', k), style.size());
        return std::string(trimmed(style.substr(k, end - k)));
    }
    return std::nullopt;
}

}  // namespace detail

namespace {

using detail::_attribute;
using detail::_entities;
using detail::_property;

std::string styleOf(std::string_view attributes) { return lowered(_attribute(attributes, "style").value_or("")); }

bool startsWithHundreds(std::string_view v, char low, char high) {
    return v.size() >= 3 && v[0] >= low && v[0] <= high && v[1] == '0' && v[2] == '0';
}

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

std::optional<bool> _mono(std::string_view family) {
    const std::string lower = lowered(family);
    for (const std::string_view word : {"mono", "courier", "consolas", "menlo", "monaco", "code"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return std::nullopt;
}

// "mso-list\s*:\s*" followed by its value in a lower-cased style; none when absent.
std::optional<std::string_view> msoList(std::string_view style) {
    constexpr std::string_view key = "mso-list";
    for (std::size_t at = style.find(key); at != std::string_view::npos; at = style.find(key, at + 1)) {
        std::size_t k = skipSpace(style, at + key.size());
        if (k >= style.size() || style[k] != ':') continue;
        k = skipSpace(style, k + 1);
        return style.substr(k, std::min(style.find(';', k), style.size()) - k);
    }
    return std::nullopt;
}

// Whether a lower-cased style matches "mso-list\s*:\s*ignore" anywhere.
bool ignoresList(std::string_view style) {
    constexpr std::string_view key = "mso-list";
    for (std::size_t at = style.find(key); at != std::string_view::npos; at = style.find(key, at + 1)) {
        std::size_t k = skipSpace(style, at + key.size());
        if (k >= style.size() || style[k] != ':') continue;
        if (style.substr(skipSpace(style, k + 1)).starts_with("ignore")) return true;
    }
    return false;
}

struct WordParagraph {
    std::string list;
    std::size_t level = 1;
};

std::optional<WordParagraph> _wordListLevel(std::string_view attributes) {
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
            level = std::min<std::size_t>(level * 10 + static_cast<std::size_t>(value[k] - '0'), kHtmlBoxDepthLimit);
        }
        out.level = std::max<std::size_t>(level, 1);
        break;
    }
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
    if (v.empty() || !std::all_of(v.begin(), v.end(), isDigit)) return 1;
    std::int64_t n = 0;
    for (const char c : v) n = std::min<std::int64_t>(n * 10 + (c - '0'), kHtmlColumnSpanLimit);
    return negative || n < 1 ? 1 : n;
}

// The marker of a numbered word item: "^\s*\(?([0-9]+|[a-zA-Z]|[ivxlcdmIVXLCDM]+)[.)]".
bool numberedMarker(std::string_view marker) {
    std::size_t i = skipSpace(marker, 0);
    if (i < marker.size() && marker[i] == '(') ++i;
    const auto closes = [&](std::size_t k) { return k < marker.size() && (marker[k] == '.' || marker[k] == ')'); };
    const auto runOf = [&](auto&& accepts) {
        std::size_t k = i;
        while (k < marker.size() && accepts(marker[k])) ++k;
        return k;
    };
    const std::size_t digits = runOf(isDigit);
    if (digits > i && closes(digits)) return true;
    if (i < marker.size() && isAlpha(marker[i]) && closes(i + 1)) return true;
    const std::size_t roman = runOf([](char c) { return std::string_view("ivxlcdmIVXLCDM").find(c) != std::string_view::npos; });
    return roman > i && closes(roman);
}

// ---------------------------------------------------------------------------------------------
// Nodes.

struct Words {
    Value paragraph = symbol("paragraph");
    Value text = symbol("text");
    Value italic = symbol("italic");
    Value mono = symbol("mono");
    Value breakRun = Node::map({{"kind", symbol("break")}});
    Value numbered = pn::tagged("70103", pn::text("numbering.numbered"));
    Value empty = pn::text("");
    Value weight = integer(700);
};

const Words& words() {
    static const Words w;
    return w;
}

Value _blockOf(std::string_view kind, std::vector<std::pair<std::string, Value>> pairs) {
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
    if (entries.size() != 2 || block.items()[1].items().size() != 2) return std::nullopt;
    if (entries[0].first != "block" || Node::symbol(entries[0].second) != "paragraph") return std::nullopt;
    if (entries[1].first != "content" || Node::kind(entries[1].second) != "seq") return std::nullopt;
    return Node::items(entries[1].second);
}

Value _plainEntry(std::vector<Value> runs) {
    if (runs.size() == 1 && Node::kind(runs[0]) == "text") return runs[0];
    return Node::seq(std::move(runs));
}

std::vector<Value> _runsOfEntry(const Value& entry) {
    if (Node::kind(entry) == "seq") return Node::items(entry);
    return {entry};
}

bool isPlainText(const Value& run) { return Node::kind(run) == "text"; }

bool isBreak(const Value& run) { return Node::kind(run) == "map" && runKind(run) == "break"; }

// ---------------------------------------------------------------------------------------------
// Boxes.

enum class BoxKind : std::uint8_t { Quote, List, Item, Table, Cell };

using Row = std::vector<std::pair<Value, std::int64_t>>;

struct Box {
    BoxKind kind = BoxKind::Quote;
    bool word = false;
    /// Quotation, item and cell blocks; list entries.
    std::vector<Value> blocks;
    bool numbered = false;
    std::string marker;
    std::vector<Row> rows;
    std::optional<Row> row;
    bool headerRow = false;
    bool inHeader = false;
    std::optional<std::vector<Value>> caption;
    /// Blocks that ended inside the table but outside its cells, emitted after it.
    std::vector<Value> after;
    bool header = false;
    std::int64_t span = 1;
    std::string scope;
};

Box boxOf(BoxKind kind, bool word = false) {
    Box box;
    box.kind = kind;
    box.word = word;
    return box;
}

// The longest marker text kept: enough for any list number.
constexpr std::size_t kMarkerLimit = 64;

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
        if (!list.blocks.empty()) {
            list.blocks.back() = _withChild(list.blocks.back(), entry);
        } else {
            list.blocks.push_back(_blockOf("list-item", {{"children", Node::seq({std::move(entry)})}}));
        }
    } else if (auto runs = _simpleRuns(entry)) {
        list.blocks.push_back(_plainEntry(std::move(*runs)));
    } else {
        list.blocks.push_back(_blockOf("list-item", {{"children", Node::seq({std::move(entry)})}}));
    }
}

void take(Box& box, Value entry) {
    switch (box.kind) {
        case BoxKind::List: listTake(box, std::move(entry)); break;
        case BoxKind::Table: box.after.push_back(std::move(entry)); break;
        default: box.blocks.push_back(std::move(entry)); break;
    }
}

Value _cell(const Box& cell) {
    std::optional<std::vector<Value>> runs;
    if (cell.blocks.empty()) {
        runs = std::vector<Value>{words().empty};
    } else if (cell.blocks.size() == 1) {
        runs = _simpleRuns(cell.blocks[0]);
    }
    const std::pair<std::string, Value> body =
        runs ? std::pair<std::string, Value>{"content", Node::seq(*runs)} : std::pair<std::string, Value>{"children", Node::seq(cell.blocks)};
    std::vector<std::pair<std::string, Value>> pairs;
    if (cell.header) pairs.emplace_back("scope", symbol(cell.scope));
    const bool spans = cell.span >= 2;
    if (spans) pairs.emplace_back("span", Node::map({{"columns", integer(cell.span)}}));
    if (!cell.header && !spans && runs) return _plainEntry(std::move(*runs));
    pairs.push_back(body);
    return _blockOf(cell.header ? "table-header" : "table-cell", std::move(pairs));
}

// ---------------------------------------------------------------------------------------------
// The pass.

enum class Tag : std::uint8_t {
    Other, P, Div, Blockquote, Heading, Li, Ul, Ol, Pre, Br, Bold, Italic, Mono, Span, A, Img, Table,
    Caption, Thead, Tbody, Tr, Cell, Body, Skip
};

Tag tagOf(std::string_view name) {
    static const std::map<std::string_view, Tag> tags{
        {"p", Tag::P},          {"div", Tag::Div},       {"blockquote", Tag::Blockquote}, {"li", Tag::Li},
        {"ul", Tag::Ul},        {"ol", Tag::Ol},         {"pre", Tag::Pre},               {"br", Tag::Br},
        {"b", Tag::Bold},       {"strong", Tag::Bold},   {"i", Tag::Italic},              {"em", Tag::Italic},
        {"code", Tag::Mono},    {"tt", Tag::Mono},       {"kbd", Tag::Mono},              {"samp", Tag::Mono},
        {"span", Tag::Span},    {"font", Tag::Span},     {"a", Tag::A},                   {"img", Tag::Img},
        {"table", Tag::Table},  {"caption", Tag::Caption}, {"thead", Tag::Thead},         {"tbody", Tag::Tbody},
        {"tfoot", Tag::Tbody},  {"tr", Tag::Tr},         {"td", Tag::Cell},               {"th", Tag::Cell},
        {"body", Tag::Body},    {"html", Tag::Body},     {"head", Tag::Skip},             {"style", Tag::Skip},
        {"script", Tag::Skip},  {"title", Tag::Skip},    {"template", Tag::Skip},         {"xml", Tag::Skip},
        {"noscript", Tag::Skip},
    };
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return Tag::Heading;
    const auto found = tags.find(name);
    return found == tags.end() ? Tag::Other : found->second;
}

enum class Gathered : std::uint8_t { Paragraph, Heading, Code, Caption };

struct Section {
    std::int64_t level = 0;
    std::vector<Value> name;
    std::vector<Value> children;
};

struct Format {
    std::string tag;
    std::optional<bool> weight;
    std::optional<bool> slant;
    std::optional<bool> mono;
    bool ignore = false;
};

class HtmlBlocks {
public:
    explicit HtmlBlocks(std::string_view source) : source_(source) {}

    std::vector<Value> blocks() {
        const std::string_view s = source_;
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            if (s[i] != '<') {
                const std::size_t next = std::min(s.find('<', i), n);
                if (skipDepth_ == 0) _text(_entities(s.substr(i, next - i)));
                i = next;
                continue;
            }
            i = markup(i);
        }
        _flush();
        while (!boxes_.empty()) popAndClose();
        while (!sections_.empty()) popSection();
        return std::move(output_);
    }

private:
    // The first '>' at or after `from`, remembered so that unclosed '<'s cost one scan in all.
    std::size_t closingAfter(std::size_t from) {
        if (gt_ != std::string_view::npos && gt_ < from) gt_ = source_.find('>', from);
        return gt_;
    }

    std::size_t commentEndAfter(std::size_t from) {
        if (commentEnd_ != std::string_view::npos && commentEnd_ < from) commentEnd_ = source_.find("-->", from);
        return commentEnd_;
    }

    // One token starting with '<'; answers where the next one starts.
    std::size_t markup(std::size_t i) {
        const std::string_view s = source_;
        const std::size_t n = s.size();
        std::size_t k = i + 1;
        const bool end = k < n && s[k] == '/';
        if (end) ++k;
        if (k < n && isAlpha(s[k])) {
            const std::size_t nameStart = k;
            while (k < n && (isAlpha(s[k]) || isDigit(s[k]) || s[k] == ':' || s[k] == '-')) ++k;
            const std::size_t gt = closingAfter(k);
            if (gt != std::string_view::npos) {
                tag(end, lowered(s.substr(nameStart, k - nameStart)), s.substr(k, gt - k));
                return gt + 1;
            }
        }
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t close = commentEndAfter(i + 4);
            if (close != std::string_view::npos) return close + 3;
        }
        if (i + 1 < n && (s[i + 1] == '!' || s[i + 1] == '?')) {
            const std::size_t gt = closingAfter(i + 2);
            if (gt != std::string_view::npos) return gt + 1;
        }
        return i + 1;  // a '<' that starts no token is lost
    }

    void tag(bool end, const std::string& name, std::string_view attributes) {
        const Tag t = tagOf(name);
        if (t == Tag::Skip) {
            if (end) {
                skipDepth_ = skipDepth_ > 0 ? skipDepth_ - 1 : 0;
            } else if (!trimmed(attributes).ends_with('/')) {
                ++skipDepth_;
            }
            return;
        }
        if (skipDepth_ > 0) return;
        if (end) {
            _close(t, name);
        } else {
            _open(t, name, attributes);
        }
    }

    std::vector<Value>& target() { return link_ ? linkRuns_ : runs_; }

    // A start tag past a depth limit: it and its end tag read as unknown.
    void ignore(const std::string& name) { ++ignored_[name]; }

    bool push(Box box, const std::string& name) {
        if (boxes_.size() >= kHtmlBoxDepthLimit) {
            ignore(name);
            return false;
        }
        if (box.word) ++wordBoxes_;
        boxes_.push_back(std::move(box));
        return true;
    }

    void pushFormat(Format format) {
        if (formats_.size() >= kHtmlFormatDepthLimit) {
            ignore(format.tag);
            return;
        }
        if (format.ignore) ++ignoring_;
        formats_.push_back(std::move(format));
    }

    void _leave() { blockDepth_ = blockDepth_ > 0 ? blockDepth_ - 1 : 0; }

    std::optional<std::size_t> innermost(BoxKind kind) const {
        for (std::size_t k = boxes_.size(); k > 0; --k) {
            if (boxes_[k - 1].kind == kind) return k - 1;
        }
        return std::nullopt;
    }

    void popAndClose() {
        Box box = std::move(boxes_.back());
        boxes_.pop_back();
        if (box.word) --wordBoxes_;
        _closeBox(std::move(box));
    }

    void popAbove(std::size_t index) {
        while (boxes_.size() > index + 1) popAndClose();
    }

    void _closeThrough(BoxKind kind) {
        if (!innermost(kind)) return;
        for (;;) {
            const bool last = boxes_.back().kind == kind;
            popAndClose();
            if (last) return;
        }
    }

    void _endWordLists() {
        wordList_.reset();
        while (wordBoxes_ > 0) popAndClose();
    }

    static void closeRow(Box& table) {
        if (table.row && !table.row->empty()) table.rows.push_back(std::move(*table.row));
        table.row.reset();
    }

    void _emit(Value block) {
        if (!boxes_.empty()) {
            take(boxes_.back(), std::move(block));
        } else if (!sections_.empty()) {
            sections_.back().children.push_back(std::move(block));
        } else {
            output_.push_back(std::move(block));
        }
    }

    void popSection() {
        Section section = std::move(sections_.back());
        sections_.pop_back();
        _emit(_blockOf("section", {{"name", Node::seq(std::move(section.name))},
                                   {"children", Node::seq(std::move(section.children))}}));
    }

    void _closeBox(Box box) {
        Box* enclosing = boxes_.empty() ? nullptr : &boxes_.back();
        switch (box.kind) {
            case BoxKind::Cell:
                if (enclosing && enclosing->kind == BoxKind::Table) {
                    if (!enclosing->row) enclosing->row.emplace();
                    enclosing->row->emplace_back(_cell(box), box.span);
                } else {
                    for (Value& block : box.blocks) _emit(std::move(block));
                }
                return;
            case BoxKind::Table: closeTable(std::move(box)); return;
            case BoxKind::Quote:
                if (!box.blocks.empty()) {
                    _emit(_blockOf("quotation", {{"source", Node::seq({words().empty})},
                                                 {"children", Node::seq(std::move(box.blocks))}}));
                }
                return;
            case BoxKind::Item:
                if (box.blocks.empty()) return;
                if (enclosing && enclosing->kind == BoxKind::List) {
                    if (box.word && enclosing->blocks.empty() && numberedMarker(box.marker)) enclosing->numbered = true;
                    std::optional<std::vector<Value>> runs;
                    if (box.blocks.size() == 1) runs = _simpleRuns(box.blocks[0]);
                    _emit(runs ? _plainEntry(std::move(*runs))
                               : _blockOf("list-item", {{"children", Node::seq(std::move(box.blocks))}}));
                } else {
                    for (Value& block : box.blocks) _emit(std::move(block));
                }
                return;
            case BoxKind::List: {
                if (box.blocks.empty()) return;
                std::vector<std::pair<std::string, Value>> pairs;
                if (box.numbered) pairs.emplace_back("numbering", words().numbered);
                pairs.emplace_back("children", Node::seq(std::move(box.blocks)));
                _emit(_blockOf("list", std::move(pairs)));
                return;
            }
        }
    }

    void closeTable(Box table) {
        closeRow(table);
        if (!table.rows.empty()) {
            std::int64_t width = 0;
            for (const Row& row : table.rows) {
                std::int64_t sum = 0;
                for (const auto& cell : row) sum += cell.second;
                width = std::max(width, sum);
            }
            std::vector<Value> rows;
            rows.reserve(table.rows.size());
            for (Row& row : table.rows) {
                std::vector<Value> cells;
                std::int64_t sum = 0;
                for (auto& [entry, span] : row) {
                    sum += span;
                    cells.push_back(std::move(entry));
                }
                for (; sum < width; ++sum) cells.push_back(words().empty);
                rows.push_back(_blockOf("table-row", {{"children", Node::seq(std::move(cells))}}));
            }
            std::vector<Value> name = table.caption ? std::move(*table.caption) : std::vector<Value>{words().empty};
            _emit(_blockOf("table", {{"name", Node::seq(std::move(name))}, {"children", Node::seq(std::move(rows))}}));
        }
        for (Value& block : table.after) _emit(std::move(block));
    }

    bool _insideBlocks() const {
        if (boxes_.empty()) return false;
        const BoxKind k = boxes_.back().kind;
        return k == BoxKind::Cell || k == BoxKind::Quote || k == BoxKind::Item;
    }

    void _flush() {
        const Gathered kind = kind_;
        kind_ = Gathered::Paragraph;
        const bool breaks = breakFlag_;
        breakFlag_ = false;
        if (runs_.empty()) return;
        const auto blankRun = [](const Value& run) { return isPlainText(run) && blank(runText(run)); };
        const bool allBlank = std::all_of(runs_.begin(), runs_.end(), blankRun);
        const bool onlyBreaks =
            std::all_of(runs_.begin(), runs_.end(), [&](const Value& run) { return blankRun(run) || isBreak(run); });
        if ((allBlank && kind != Gathered::Code) || (breaks && kind != Gathered::Code && onlyBreaks)) {
            runs_.clear();
            return;
        }
        std::vector<Value> runs = std::move(runs_);
        runs_.clear();
        switch (kind) {
            case Gathered::Heading:
                if (_insideBlocks()) break;
                while (!sections_.empty() && sections_.back().level >= headingLevel_) popSection();
                sections_.push_back({headingLevel_, std::move(runs), {}});
                return;
            case Gathered::Caption:
                if (boxes_.empty() || boxes_.back().kind != BoxKind::Table) break;
                boxes_.back().caption = std::move(runs);
                return;
            case Gathered::Code: {
                std::string joined;
                for (const Value& run : runs) {
                    if (isPlainText(run)) joined += runText(run);
                }
                std::vector<Value> lines;
                std::size_t from = 0;
                for (;;) {
                    const std::size_t cut = joined.find('\n', from);
                    std::string_view line = std::string_view(joined).substr(from, cut == std::string::npos ? std::string::npos : cut - from);
                    lines.push_back(pn::text(line));
                    if (cut == std::string::npos) break;
                    from = cut + 1;
                }
                _emit(_blockOf("code", {{"lines", Node::seq(std::move(lines))}}));
                return;
            }
            case Gathered::Paragraph: break;
        }
        _emit(_paragraph(std::move(runs)));
    }

    void _text(std::string_view text) {
        if (ignoring_ > 0) {
            if (const auto item = innermost(BoxKind::Item)) {
                std::string& marker = boxes_[*item].marker;
                if (marker.size() < kMarkerLimit) marker.append(text.substr(0, kMarkerLimit - marker.size()));
            }
            return;
        }
        if (preDepth_ > 0) {
            target().push_back(pn::text(text));
            return;
        }
        const std::string collapsedText = collapsed(text);
        if (collapsedText.empty()) return;
        std::optional<bool> weight;
        std::optional<bool> slant;
        std::optional<bool> mono;
        for (auto f = formats_.rbegin(); f != formats_.rend() && !(weight && slant && mono); ++f) {
            if (!weight) weight = f->weight;
            if (!slant) slant = f->slant;
            if (!mono) mono = f->mono;
        }
        const bool bold = weight.value_or(false);
        const bool italic = slant.value_or(false);
        const bool code = mono.value_or(false);
        if (!bold && !italic && !code) {
            target().push_back(pn::text(collapsedText));
            return;
        }
        std::vector<std::pair<std::string, Value>> format;
        if (bold) format.emplace_back("weight", words().weight);
        if (italic) format.emplace_back("slant", words().italic);
        if (code) format.emplace_back("family", words().mono);
        target().push_back(Node::map({{"kind", words().text}, {"text", pn::text(collapsedText)}, {"format", Node::map(std::move(format))}}));
    }

    bool _wordItem(const WordParagraph& paragraph, const std::string& name) {
        _flush();
        if (wordList_ != paragraph.list) {
            _endWordLists();
            wordList_ = paragraph.list;
        }
        while (!boxes_.empty() && boxes_.back().kind == BoxKind::Item && boxes_.back().word) popAndClose();
        std::size_t count = 0;
        for (const Box& box : boxes_) count += box.kind == BoxKind::List && box.word ? 1 : 0;
        while (count > paragraph.level) {
            for (;;) {
                const bool list = boxes_.back().kind == BoxKind::List;
                popAndClose();
                if (list) break;
            }
            --count;
        }
        // The lists stop one short of the limit so that the item still fits.
        for (; count < paragraph.level && boxes_.size() + 1 < kHtmlBoxDepthLimit; ++count) {
            push(boxOf(BoxKind::List, true), name);
        }
        return push(boxOf(BoxKind::Item, true), name);
    }

    void _open(Tag t, const std::string& name, std::string_view attributes) {
        switch (t) {
            case Tag::P:
                if (const auto word = _wordListLevel(attributes)) {
                    if (!_wordItem(*word, name)) return;
                } else {
                    _endWordLists();
                    _flush();
                }
                ++blockDepth_;
                return;
            case Tag::Div:
                _endWordLists();
                _flush();
                ++blockDepth_;
                return;
            case Tag::Blockquote:
                _endWordLists();
                _flush();
                if (push(boxOf(BoxKind::Quote), name)) ++blockDepth_;
                return;
            case Tag::Heading:
                _endWordLists();
                _flush();
                kind_ = Gathered::Heading;
                headingLevel_ = name[1] - '0';
                ++blockDepth_;
                return;
            case Tag::Li:
                _flush();
                if (!boxes_.empty() && boxes_.back().kind == BoxKind::Item) popAndClose();
                if (push(boxOf(BoxKind::Item), name)) ++blockDepth_;
                return;
            case Tag::Ul:
            case Tag::Ol:
                _endWordLists();
                _flush();
                {
                    Box list = boxOf(BoxKind::List);
                    list.numbered = t == Tag::Ol;
                    push(std::move(list), name);
                }
                return;
            case Tag::Pre:
                _endWordLists();
                _flush();
                ++preDepth_;
                kind_ = Gathered::Code;
                ++blockDepth_;
                return;
            case Tag::Br:
                if (preDepth_ > 0) {
                    _text("\n");
                } else {
                    target().push_back(words().breakRun);
                    if (blockDepth_ == 0) breakFlag_ = true;
                }
                return;
            case Tag::Bold:
                pushFormat({name, _weight(styleOf(attributes)).value_or(true), std::nullopt, std::nullopt, false});
                return;
            case Tag::Italic:
                pushFormat({name, std::nullopt, _slant(styleOf(attributes)).value_or(true), std::nullopt, false});
                return;
            case Tag::Mono: pushFormat({name, std::nullopt, std::nullopt, true, false}); return;
            case Tag::Span: {
                const std::string style = styleOf(attributes);
                auto family = _attribute(attributes, "face");
                if (!family) family = _property(style, "font-family");
                pushFormat({name, _weight(style), _slant(style), family ? _mono(*family) : std::nullopt, ignoresList(style)});
                return;
            }
            case Tag::A: {
                const auto href = _attribute(attributes, "href");
                if (!href || href->empty()) return;
                std::string destination = _entities(*href);
                const std::string lead = lowered(trimmedLeft(destination));
                if (lead.starts_with("javascript:") || lead.starts_with("#")) return;
                link_ = std::move(destination);
                linkRuns_.clear();
                return;
            }
            case Tag::Img: {
                const auto alt = _attribute(attributes, "alt");
                if (alt && !blank(*alt)) _text(_entities(*alt));
                return;
            }
            case Tag::Table:
                _endWordLists();
                _flush();
                push(boxOf(BoxKind::Table), name);
                return;
            case Tag::Caption:
                _flush();
                kind_ = Gathered::Caption;
                ++blockDepth_;
                return;
            case Tag::Thead:
                if (const auto table = innermost(BoxKind::Table)) boxes_[*table].inHeader = true;
                return;
            case Tag::Tbody:
                if (const auto table = innermost(BoxKind::Table)) boxes_[*table].inHeader = false;
                return;
            case Tag::Tr: {
                _flush();
                const auto table = innermost(BoxKind::Table);
                if (!table) return;
                popAbove(*table);
                Box& box = boxes_[*table];
                closeRow(box);
                box.row.emplace();
                box.headerRow = box.inHeader;
                return;
            }
            case Tag::Cell: {
                _flush();
                const auto table = innermost(BoxKind::Table);
                if (!table) return;
                popAbove(*table);
                Box& box = boxes_[*table];
                if (!box.row) {
                    box.row.emplace();
                    box.headerRow = box.inHeader;
                }
                const bool rowScope = !box.headerRow && !box.rows.empty() && box.row->empty();
                Box cell = boxOf(BoxKind::Cell);
                cell.header = name == "th";
                cell.span = spanOf(attributes);
                cell.scope = rowScope ? "row" : "column";
                if (push(std::move(cell), name)) ++blockDepth_;
                return;
            }
            case Tag::Body: _flush(); return;
            case Tag::Other:
            case Tag::Skip: return;
        }
    }

    void _close(Tag t, const std::string& name) {
        if (!ignored_.empty()) {
            const auto found = ignored_.find(name);
            if (found != ignored_.end()) {
                if (--found->second == 0) ignored_.erase(found);
                return;
            }
        }
        switch (t) {
            case Tag::P:
                _flush();
                if (!boxes_.empty() && boxes_.back().kind == BoxKind::Item && boxes_.back().word) popAndClose();
                _leave();
                return;
            case Tag::Div:
                _flush();
                _endWordLists();
                _leave();
                return;
            case Tag::Heading:
            case Tag::Caption:
                _flush();
                _leave();
                return;
            case Tag::Blockquote:
                _flush();
                _closeThrough(BoxKind::Quote);
                _leave();
                return;
            case Tag::Li:
                _flush();
                _closeThrough(BoxKind::Item);
                _leave();
                return;
            case Tag::Ul:
            case Tag::Ol:
                _flush();
                _closeThrough(BoxKind::List);
                return;
            case Tag::Pre:
                _flush();
                preDepth_ = preDepth_ > 0 ? preDepth_ - 1 : 0;
                _leave();
                return;
            case Tag::Bold:
            case Tag::Italic:
            case Tag::Mono:
            case Tag::Span:
                for (auto f = formats_.rbegin(); f != formats_.rend(); ++f) {
                    if (f->tag != name) continue;
                    if (f->ignore) --ignoring_;
                    formats_.erase(std::next(f).base());
                    break;
                }
                return;
            case Tag::A: {
                if (!link_) return;
                std::string destination = std::move(*link_);
                link_.reset();
                std::vector<Value> inside = std::move(linkRuns_);
                linkRuns_.clear();
                if (!inside.empty()) {
                    runs_.push_back(Node::map({{"kind", symbol("link")},
                                               {"to", pn::text(destination)},
                                               {"content", Node::seq(std::move(inside))}}));
                }
                return;
            }
            case Tag::Cell:
                _flush();
                _closeThrough(BoxKind::Cell);
                _leave();
                return;
            case Tag::Tr: {
                _flush();
                const auto table = innermost(BoxKind::Table);
                if (!table) return;
                popAbove(*table);
                closeRow(boxes_[*table]);
                return;
            }
            case Tag::Table:
                _flush();
                _closeThrough(BoxKind::Table);
                return;
            case Tag::Thead:
                if (const auto table = innermost(BoxKind::Table)) boxes_[*table].inHeader = false;
                return;
            case Tag::Body:
                _flush();
                _endWordLists();
                return;
            default: return;
        }
    }

    std::string_view source_;
    std::size_t gt_ = 0;
    std::size_t commentEnd_ = 0;
    std::vector<Value> output_;
    std::vector<Section> sections_;
    std::vector<Box> boxes_;
    std::vector<Format> formats_;
    std::vector<Value> runs_;
    Gathered kind_ = Gathered::Paragraph;
    std::int64_t headingLevel_ = 0;
    std::optional<std::string> link_;
    std::vector<Value> linkRuns_;
    std::size_t preDepth_ = 0;
    std::size_t skipDepth_ = 0;
    std::size_t blockDepth_ = 0;
    bool breakFlag_ = false;
    std::optional<std::string> wordList_;
    std::size_t wordBoxes_ = 0;
    std::size_t ignoring_ = 0;
    std::map<std::string, std::size_t> ignored_;
};

}  // namespace

std::vector<Value> blocksFromHtml(std::string_view html) {
    const std::string source = cleaned(html);
    return HtmlBlocks(detail::_withoutClipboardHeader(source)).blocks();
}

std::vector<Value> blocksFromHtml(std::u16string_view html) { return blocksFromHtml(utf8Of(html)); }

}  // namespace present
