#pragma once

// Host-side entry points to the built-in texts: read once, shared by every caller, never changed.

#include <cstdint>
#include <span>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace present {

/// The root map node of a Velto text, as the text program reads it (header and comments dropped).
/// A syntax error passes on as the text program's error.
programs::Value parseText(std::string_view text);

/// The `tables` map node of the built-in rich-document contract. The first call reads the
/// contract text; every later call returns the same node.
const programs::Value& richDocumentTables();

/// The `lect` node of the built-in prose lect, with its identifier annotation. The first call
/// reads the lect text; every later call returns the same node.
const programs::Value& proseLect();

/// The node tree that deterministic CBOR bytes encode, read by the decoder program; bytes that
/// are not the deterministic encoding of one value fail with the decoder's error.
programs::Value decodeCbor(std::span<const std::uint8_t> bytes);

/// The deterministic CBOR bytes of a node tree, written by the encoder program.
programs::Bytes encodeCbor(const programs::Value& node);

namespace detail {

/// The `tables` of `compiled` in a parsed contract root; StateError
/// "the vendored rich-document contract has no tables" when either is missing.
programs::Value contractTablesOf(const programs::Value& root);

/// A map node of `root` and `definitions` (in that order) from `compiled` then `contract` of a
/// parsed contract root; StateError "the vendored rich-document contract has no root" when one
/// of the four is missing.
programs::Value contractShapeOf(const programs::Value& root);

/// The value of the first root entry keyed `lect`, annotations kept; StateError
/// "the vendored prose lect has no lect block" when there is none.
programs::Value lectBlockOf(const programs::Value& root);

/// The validation contract of the built-in contract text, for the edit program. Parses the text
/// on every call: the editing bridge beside which it lives keeps the result for the life of the process.
programs::Value contractShape();

}  // namespace detail
}  // namespace present
