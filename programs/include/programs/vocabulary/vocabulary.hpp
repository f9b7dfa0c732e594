#pragma once

// The vocabulary-program collection: one entry that checks a block of any of eighteen
// vocabularies, chosen by identifier, and answers [findings, decided codes].

#include <array>
#include <cstddef>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::vocabulary {

/// An entry or decided routine of one vocabulary, over the stripped block and the context copy.
/// Routines of the system that take only the block are adapted to this form where they are wired.
using VocabularyRoutine = Value (*)(const Value& block, const Value& context);

/// One vocabulary: its identifier (without "@"), its entry routine and its decided routine.
/// A row whose entry is null has no program yet and answers two empty lists.
struct VocabularyRow {
    std::string_view identifier;
    VocabularyRoutine entry = nullptr;
    VocabularyRoutine decided = nullptr;
};

inline constexpr std::size_t kVocabularyCount = 18;

/// The rows in the order the identifier is tried.
const std::array<VocabularyRow, kVocabularyCount>& vocabularyTable();

/// The collection's entry: request [identifier, block, context?] to [findings, decided codes].
Value f_vocabulary_programs(const Value& request);
/// The program entry: host request to host answer through the runtime's exchange.
Value run(const Value& request);

}  // namespace programs::vocabulary
