/*
 * Builds block values and tests, reads and reshapes paths, whose steps are integer indexes or
 * string keys. The path readers answer nullopt or false for a step that is past the end or of the
 * other type, so a caller can probe a path without checking its length first. The reshaping
 * helpers take their path by value and return the changed copy.
 */
#pragma once

// Path and block helpers the editor's key edits, caret moves and tools share.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "programs/runtime/node.hpp"
#include "velto_present/editor/editing.hpp"

namespace present::detail {

inline Value blockPosition(const Path& path) {
    return DocumentPosition{path, "content", std::nullopt, std::nullopt}.node();
}

// Holds one empty text run rather than no runs; `isEmptyParagraph` accepts both.
inline Value emptyParagraphBlock() {
    return Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({programs::node::text("")})}});
}

// A path is a prefix of itself, and an empty prefix matches every path.
inline bool startsWith(const Path& path, const Path& prefix) {
    if (prefix.size() > path.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (!(path[i] == prefix[i])) return false;
    }
    return true;
}

inline std::optional<std::int64_t> indexAt(const Path& path, std::size_t i) {
    if (i >= path.size()) return std::nullopt;
    if (const auto* n = std::get_if<std::int64_t>(&path[i])) return *n;
    return std::nullopt;
}

// The empty case is tested first because `size() - 1` would wrap around.
inline std::optional<std::int64_t> lastIndex(const Path& path) {
    return path.empty() ? std::nullopt : indexAt(path, path.size() - 1);
}

inline bool isKey(const Path& path, std::size_t i, std::string_view key) {
    if (i >= path.size()) return false;
    const auto* s = std::get_if<std::string>(&path[i]);
    return s && *s == key;
}

inline Path plus(Path path, std::initializer_list<PathStep> steps) {
    path.insert(path.end(), steps.begin(), steps.end());
    return path;
}

// Clamped at empty: dropping 3 from a path of 2 steps gives an empty path, where the bare
// subtraction would wrap.
inline Path dropLast(Path path, std::size_t n) {
    path.resize(path.size() >= n ? path.size() - n : 0);
    return path;
}

// Replaces the last step, even a key; an empty path comes back unchanged.
inline Path withIndex(Path path, std::int64_t index) {
    if (!path.empty()) path.back() = index;
    return path;
}

/// The items under a map member; empty when absent or not a seq.
inline std::vector<Value> childrenOf(const std::optional<Value>& block, std::string_view key = "children") {
    if (!block) return {};
    const auto member = Node::member(Node::bare(*block), key);
    if (!member || Node::kind(Node::bare(*member)) != "seq") return {};
    return Node::items(Node::bare(*member));
}

/// A paragraph whose runs are all empty text runs, or that has none.
inline bool isEmptyParagraph(const std::optional<Value>& block) {
    if (!block || blockKind(Node::bare(*block)) != "paragraph") return false;
    for (const Value& run : childrenOf(block, "content")) {
        if (!isTextRun(run) || !runText(run).empty()) return false;
    }
    return true;
}

}  // namespace present::detail
