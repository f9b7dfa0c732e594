#pragma once

// A hash node: tag 70104 over a seq of a text node (the algorithm) and a bytes node (the digest).

#include <optional>
#include <string>
#include <utility>

#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::detail {

/// [algorithm name, digest as hex text] of a hash node (annotations stripped), or none.
inline std::optional<std::pair<std::string, std::string>> hashNode(const Value& value) {
    const Value bare = prelude::f_pg_unwrap(value);
    if (!isKind(bare, "tagged")) return std::nullopt;
    const Value& tag = prelude::nodeItem(bare, 1);
    const Value& inner = prelude::nodeItem(bare, 2);
    if (!tag.isText() || tag.asText() != prelude::kHashTag || !isKind(inner, "seq")) return std::nullopt;
    const List& items = payload(inner);
    if (items.size() != 2 || !isKind(items[0], "text") || !isKind(items[1], "bytes")) return std::nullopt;
    return std::make_pair(std::string(textOf(items[0])), std::string(prelude::nodeItem(items[1], 1).asText()));
}

}  // namespace programs::rich_document::detail
