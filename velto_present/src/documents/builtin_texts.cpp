/*
 * Joins the pieces of each built-in text on first use and afterwards hands out a reference to that
 * same string.
 */
#include "velto_present/documents/builtin_texts.hpp"

#include "documents/builtin_text_pieces.hpp"

namespace present {
namespace {

// Adds up the sizes first so that the string is allocated once. Nothing is put between pieces, so
// each must bring its own line breaks.
std::string joined(const std::vector<std::string_view>& pieces) {
  std::size_t size = 0;
  for (auto piece : pieces) size += piece.size();
  std::string text;
  text.reserve(size);
  for (auto piece : pieces) text.append(piece);
  return text;
}

}  // namespace

const std::string& richDocumentContractText() {
  // A function-local static is initialised once, even when several threads make the first call
  // together, and the returned reference stays valid until the program ends.
  static const std::string text = joined(detail::richDocumentContractPieces());
  return text;
}

const std::string& richDocumentMergePolicyText() {
  static const std::string text = joined(detail::mergePolicyPieces());
  return text;
}

const std::string& proseLectText() {
  static const std::string text = joined(detail::proseLectPieces());
  return text;
}

}  // namespace present
