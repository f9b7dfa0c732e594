#pragma once

// One request through the vocabulary dispatcher, which strips the block and re-encodes the
// context as it does for every vocabulary.

#include <string_view>

#include "programs/runtime/value.hpp"
#include "programs/vocabulary/vocabulary.hpp"

namespace programs::testing {

// [findings, decided codes] of one block of vocabulary `vocab` ("@" allowed) and a context node.
inline Value dispatch(std::string_view vocab, const Value& block, const Value& context) {
    return vocabulary::f_vocabulary_programs(Value::list({Value::text(vocab), block, context}));
}

}  // namespace programs::testing
