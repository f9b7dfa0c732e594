#pragma once

// f_recode without copying what the copy would leave as it is.

#include <cstddef>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::decoder {

// A tree equal to f_recode(node), or the same refusal, that shares with `node` every part the
// copy would rebuild unchanged: only maps out of key order, and what holds them, are new.
Value f_recode_shared(const Value& node);
// A paragraph of plain runs, bare or under a layer holding one identifier, that f_recode_shared
// proved by its shape and hands back as it is: its node, its number of runs, whether it stands
// under the layer (the node is then the layer's), and the identifier's length in code points.
struct ProvenParagraph {
    const void* node;
    std::size_t runs;
    std::size_t identifierPoints;
    bool identified;
};
// f_recode_shared, noting in `proven` the paragraphs it proved by their shape, in the order met;
// none when the copy is made afresh.
Value f_recode_shared(const Value& node, std::vector<ProvenParagraph>& proven);
// True exactly when f_recode(node) answers a tree equal to node (false where it refuses).
bool f_recode_keeps(const Value& node);

namespace detail {
// The same two answers by the walk that keeps a record per container: the reference for tests.
Value recodeSharedByRecords(const Value& node);
bool recodeKeepsByRecords(const Value& node);
}  // namespace detail

}  // namespace programs::decoder
