/*
 * Gathers references to the kind words on the first nodeWords() call, so code that builds nodes
 * need not fetch each word again.
 */
#pragma once

// The words naming the codec's node kinds, made once.

#include "programs/runtime/node.hpp"

namespace programs::codec {

struct NodeWords {
    const Value& null = node::word("null");
    const Value& boolean = node::word("bool");
    const Value& integer = node::word("int");
    const Value& floating = node::word("float");
    const Value& bytes = node::word("bytes");
    const Value& text = node::word("text");
    const Value& seq = node::word("seq");
    const Value& map = node::word("map");
    const Value& tagged = node::word("tagged");
    // Pointers, since an array cannot hold references; narrowest first, so the 2, 4 and 8 byte
    // widths sit at 0, 1 and 2.
    const Value* widths[3] = {&node::word("f16"), &node::word("f32"), &node::word("f64")};
};

inline const NodeWords& nodeWords() {
    // Initialised once even when threads race to the first call.
    static const NodeWords table;
    return table;
}

}  // namespace programs::codec
