/*
 * Path tests for the editor's selection: whether one path lies beneath another, and which
 * enclosing block of a given kind holds a path.
 */
#include "velto_present/editor/editor_selection.hpp"

#include <algorithm>

namespace present {
namespace {

bool isIndex(const PathStep& step) { return std::holds_alternative<std::int64_t>(step); }

}  // namespace

bool under(const Path& path, const Path& prefix) {
    // A path counts as under itself.
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::optional<Path> blockOfKind(const Value& document, const Path& path, std::string_view kind) {
    // Goes from the full path outwards, so the innermost matching block wins.
    for (std::size_t n = path.size(); n > 0; --n) {
        if (!isIndex(path[n - 1])) continue;
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        if (blockKind(valueAt(document, prefix)) == kind) return prefix;
    }
    return std::nullopt;
}

}  // namespace present
