#pragma once
// Canonical layout of value pairs: one-line spellings, broken maps and sequences, tables.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"
#include "text/typed_array.hpp"

namespace programs::text {

/// Deepest container depth the formatter writes (the root at depth 0).
inline constexpr size_t kFormatDepthLimit = 1024;
/// Longest one-line spelling of a container, in code points.
inline constexpr size_t kInlineLimit = 56;
/// Longest key spelling whose entries are aligned.
inline constexpr size_t kAlignLimit = 16;

using Comments = std::vector<std::string>;

enum class BoxKind { Map, Seq, Array, Prefix, Scalar };

struct EntryBox {
  std::string keySpelling;
  size_t keyPoints = 0;  ///< code points of the spelling
  size_t child = 0;  ///< index among the map box's children
  Comments comments;
  std::string key;
};

/// What the layout pass knows of a map, a sequence or a typed array beyond its one-line text.
struct BoxParts {
  std::vector<EntryBox> entries;     // map
  Comments trailing;                 // map, seq
  std::vector<Comments> itemComments;  // seq
  std::optional<std::vector<std::string>> header;  // seq read as a table
  ArraySpelling array;               // array
};

/// What the layout pass knows of one value.
struct Box {
  BoxKind kind = BoxKind::Scalar;
  bool annotated = false;            // prefix of an annotated value (not an extension)
  std::optional<std::string> inlineText;
  size_t inlinePoints = 0;           // code points of the one-line text
  std::string lead;
  std::vector<Box> children;
  const Value* node = nullptr;       // the value laid out; the caller keeps it alive
  std::unique_ptr<BoxParts> parts;   // maps, sequences and arrays
};

using Table = std::vector<std::vector<std::string>>;

/// Lays out a value pair [node, layout]; the boxes refer to the node, which must outlive them.
Box f_fx_build(const Value& node, const Value& layout);
/// Writes a laid-out root after `out`: a map as its entries without braces, anything else as one
/// value line.
void f_fx_emit(const Box& root, std::string& out);
/// Writes a comment's lines after `out` at an indentation: "--", a blank and the trimmed line, one
/// line of the comment's text at a time.
void f_fx_comment(std::string& out, size_t indent, std::string_view comment);
/// The table a broken sequence is written as, if it qualifies.
std::optional<Table> f_fx_table(const Box& seq);
/// A table's lines at an indentation.
std::string f_fx_table_text(const Table& table, size_t indent);
/// Whether a node is an identifier or an annotated value or extension that ends in one.
bool f_fx_ends_identifier(const Value& node);

}  // namespace programs::text
