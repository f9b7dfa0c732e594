#pragma once

// What the check-group fuzz targets assert of every answer: only the runtime's shape errors stop a
// group, and every finding's path leads into the document as written.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/value.hpp"

namespace fuzzing {

using programs::Value;

inline bool shapeError(const std::string& m) {
    return m == "expected list" || m == "index out of bounds" || m == "equality requires scalar operands" ||
           m == "invalid Unicode scalar" || m == "expected text" || m == "index requires list or bytes" ||
           m == "length requires list or bytes";
}

// Whether the path leads from the document to a member as written, annotation layers stripped at
// each level.
inline bool reaches(Value node, const Value& path) {
    using namespace programs;
    for (const Value& step : path.items()) {
        node = prelude::f_pg_unwrap(node);
        const std::string_view kind = step.items()[0].asText();
        if (kind == "key") {
            if (!prelude::hasKind(node, "map")) return false;
            const Value* found = prelude::vvFind(node, prelude::textOf(step.items()[1]));
            if (!found) return false;
            node = *found;
        } else {
            if (!prelude::hasKind(node, "seq")) return false;
            const std::int64_t i = step.items()[1].asSmall();
            const List& items = prelude::seqItems(node);
            if (i < 0 || static_cast<std::size_t>(i) >= items.size()) return false;
            node = items[static_cast<std::size_t>(i)];
        }
    }
    return true;
}

}  // namespace fuzzing
