#pragma once

#include <string_view>
#include <vector>

// The built-in texts are held as several raw string pieces, each small enough for every
// compiler's literal limit; builtin_texts.cpp joins them once.
namespace present::detail {

const std::vector<std::string_view>& richDocumentContractPieces();
const std::vector<std::string_view>& mergePolicyPieces();
const std::vector<std::string_view>& proseLectPieces();

}  // namespace present::detail
