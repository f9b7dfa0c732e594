#pragma once

// What the parts of the HTML reader share: text helpers, the reading of styles and attributes,
// the nodes it makes and the boxes its pass keeps open.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/html.hpp"
#include "velto_present/node/node.hpp"

namespace present::html_parts {

namespace pn = programs::node;

using detail::_attribute;
using detail::_entities;
using detail::_property;

// Character references.

/// One named character reference of HTML: its name without the semicolon, the text it stands
/// for, and whether it is also read without the semicolon (a legacy name).
struct NamedReference {
    std::string_view name;
    std::string_view text;
    bool legacy;
};
/// Every named reference of HTML, sorted by name (generated).
std::span<const NamedReference> namedReferences();

// Text.

/// Well-formed UTF-8 without NUL: invalid bytes and encoded surrogates become U+FFFD, NUL goes,
/// and line breaks are normalised to "\n".
std::string cleaned(std::string_view s);
std::size_t skipSpace(std::string_view s, std::size_t i);
std::string_view trimmed(std::string_view s);
std::string_view trimmedLeft(std::string_view s);
bool blank(std::string_view s);
/// Every run of white space as one blank.
std::string collapsed(std::string_view s);
std::string lowered(std::string_view s);
bool isAlpha(char c);
bool isDigit(char c);

// Styles and attributes.

std::string styleOf(std::string_view attributes);
std::optional<bool> _weight(std::string_view style);
std::optional<bool> _slant(std::string_view style);
std::optional<bool> _mono(std::string_view family);
/// Whether a lower-cased style matches "mso-list\s*:\s*ignore" anywhere.
bool ignoresList(std::string_view style);

struct WordParagraph {
    std::string list;
    std::size_t level = 1;
};

std::optional<WordParagraph> _wordListLevel(std::string_view attributes);
/// A column span: 1 when absent, not an integer or below 1, at most the limit.
std::int64_t spanOf(std::string_view attributes);
/// The marker of a numbered word item: "^\s*\(?([0-9]+|[a-zA-Z]|[ivxlcdmIVXLCDM]+)[.)]".
bool numberedMarker(std::string_view marker);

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

const Words& words();
Value _blockOf(std::string_view kind, std::vector<std::pair<std::string, Value>> pairs);
Value _paragraph(std::vector<Value> runs);
/// The content runs of a plain paragraph (exactly `block` and `content`), else none.
std::optional<std::vector<Value>> _simpleRuns(const Value& block);
Value _plainEntry(std::vector<Value> runs);
bool isPlainText(const Value& run);
bool isBreak(const Value& run);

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

Box boxOf(BoxKind kind, bool word = false);

// The longest marker text kept: enough for any list number.
inline constexpr std::size_t kMarkerLimit = 64;

void take(Box& box, Value entry);
Value _cell(const Box& cell);

}  // namespace present::html_parts
