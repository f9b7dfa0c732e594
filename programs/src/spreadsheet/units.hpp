#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "programs/runtime/value.hpp"

namespace programs::spreadsheet {

/// The unit words (1: no prefixes, 2: prefixes), decimal prefixes and binary prefixes.
struct Grammar {
    std::unordered_map<std::string, int> words;
    std::unordered_set<std::string> decimal;
    std::unordered_map<std::string, std::string> binary;
    int in(const std::string& word) const {
        const auto it = words.find(word);
        return it == words.end() ? 0 : it->second;
    }
};

/// The text of a text, symbol, identifier, reference or timestamp (layers stripped).
std::optional<std::string> stringLike(const Value& value);
bool isLetter(char32_t c);
/// The grammar of the context's unit tables; none when they are unusable.
std::optional<Grammar> grammarOf(const Value& tables);
bool unitOk(std::string_view unit, const Grammar& grammar, const std::unordered_set<std::string>& declared);

}  // namespace programs::spreadsheet
