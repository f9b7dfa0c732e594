/*
 * Gives typed entry points to the text and CBOR programs and picks the needed parts out of the
 * built-in contract and lect. A built-in text is parsed into a node tree, then walked key by key
 * with get, which strips annotations from each map before looking inside it. The selected part is
 * cached on first use, so later calls share one value. A part that is not found raises StateError.
 */
#include "velto_present/documents/documents.hpp"

#include <optional>
#include <string>

#include "programs/codec/codec.hpp"
#include "programs/runtime/node.hpp"
#include "programs/text/text_program.hpp"
#include "velto_present/documents/builtin_texts.hpp"
#include "velto_present/errors.hpp"

namespace present {
namespace {

using programs::Value;

// Bounds the stripping loop; a node wrapped more deeply keeps the layers that remain.
constexpr int kMaxAnnotationLayers = 64;

// Nodes are lists whose content starts at index 1, which is why the readers below check the kind
// and length before they index.
bool isKind(const Value& node, std::string_view kind) { return programs::node::kindOf(node) == kind; }

// The node with its outer annotation layers (tag 70101 over a two-item seq) stripped.
Value bare(Value node) {
  for (int layer = 0; layer < kMaxAnnotationLayers && isKind(node, "tagged"); ++layer) {
    const auto& items = node.items();
    // Anything other than this one tag ends the stripping, so a value under a different tag is
    // returned with the tag still on it.
    if (items.size() != 3 || !items[1].isText() || items[1].asText() != "70101") break;
    const Value& layer2 = items[2];
    if (!isKind(layer2, "seq") || layer2.items().size() < 2 || layer2.items()[1].items().size() != 2) break;
    // Of the two items the second is kept and the first dropped; the loop then looks at the kept
    // one for a further layer.
    node = layer2.items()[1].items()[1];
  }
  return node;
}

// The value node of the first pair keyed by the text node `key` in a map (after stripping), else none.
const Value* member(const Value& map, std::string_view key) {
  if (!isKind(map, "map") || map.items().size() < 2) return nullptr;
  for (const Value& pair : map.items()[1].items()) {
    const auto& kv = pair.items();
    // Entries that are not pairs, or whose key is not a text node, are passed over, so they never
    // match and do not end the search. Keys are compared as they stand, without stripping.
    if (kv.size() != 2 || !isKind(kv[0], "text") || kv[0].items().size() < 2) continue;
    if (kv[0].items()[1].asText() == key) return &kv[1];
  }
  return nullptr;
}

// Returns a copy because member points into the stripped map, which is a local and is gone after
// the return. The value found may itself still be annotated; a further get strips it.
std::optional<Value> get(const Value& node, std::string_view key) {
  const Value stripped = bare(node);
  const Value* found = member(stripped, key);
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace

// The request is a list of the command and its input, and the parsed root is the first item of the
// answer's third item.
Value parseText(std::string_view text) {
  const Value answer = programs::text::run(Value::list({Value::text("parse"), Value::text(text)}));
  return answer.items().at(2).items().at(0);
}

Value decodeCbor(std::span<const std::uint8_t> bytes) { return programs::decoder::run(Value::bytes(bytes)); }

programs::Bytes encodeCbor(const Value& node) { return programs::encoder::run(node).asBytes(); }

namespace detail {

Value contractTablesOf(const Value& root) {
  // Each step runs only if the one before found something, so a gap at either level ends in the
  // single error below.
  const auto compiled = get(root, "compiled");
  const auto tables = compiled ? get(*compiled, "tables") : std::nullopt;
  if (!tables) throw StateError("the vendored rich-document contract has no tables");
  return *tables;
}

// Builds a new two-key map from the contract, holding only its root rule and its definitions;
// other keys of the contract are left out. Both must be present, or nothing is built.
Value contractShapeOf(const Value& root) {
  const auto compiled = get(root, "compiled");
  const auto contract = compiled ? get(*compiled, "contract") : std::nullopt;
  const auto rule = contract ? get(*contract, "root") : std::nullopt;
  const auto definitions = contract ? get(*contract, "definitions") : std::nullopt;
  if (!rule || !definitions) throw StateError("the vendored rich-document contract has no root");
  namespace node = programs::node;
  return node::map({node::pair(node::text("root"), *rule), node::pair(node::text("definitions"), *definitions)});
}

Value lectBlockOf(const Value& root) {
  // Looks in the root directly, without get, so the root has to be a bare map here. The pointer
  // refers into root, and the return copies the value out.
  const Value* lect = member(root, "lect");
  if (!lect) throw StateError("the vendored prose lect has no lect block");
  return *lect;
}

}  // namespace detail

const Value& richDocumentTables() {
  // If parsing or the lookup throws, the static stays uninitialised, so the exception reaches the
  // caller and the next call tries again from the start.
  static const Value tables = detail::contractTablesOf(parseText(richDocumentContractText()));
  return tables;
}

const Value& proseLect() {
  // Keeps only the value under lect; the presentation block in the same text is parsed along with
  // it but is not part of this result.
  static const Value lect = detail::lectBlockOf(parseText(proseLectText()));
  return lect;
}

}  // namespace present
