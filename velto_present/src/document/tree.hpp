/*
 * Wraps the throwing Node accessors so that a std::exception turns into an empty result. The
 * readers chain: those ending in At look up the key with member and hand its optional on, so a
 * caller can follow a path without testing each step. The price is that an absent key and a value
 * of the wrong shape look the same to the caller.
 */
#pragma once

// Forgiving readers of the content tree: whatever is missing or of another shape reads as none
// or as an empty list, so a malformed tree never stops the drawing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velto_present/node/node.hpp"

namespace present::tree {

inline std::optional<Value> member(const Value& node, std::string_view key) {
    try {
        return Node::member(node, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Takes an optional so that the result of member can be passed straight in; none goes through as
// none without an exception being thrown.
inline std::optional<std::string> text(const std::optional<Value>& node) {
    if (!node) return std::nullopt;
    try {
        return Node::text(*node);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline std::optional<std::string> textAt(const Value& node, std::string_view key) { return text(member(node, key)); }

// An empty list, an absent one and a value that is not a list all come back empty, so callers can
// loop over the result without a check.
inline std::vector<Value> items(const std::optional<Value>& node) {
    if (!node) return {};
    try {
        return Node::items(*node);
    } catch (const std::exception&) {
        return {};
    }
}

inline std::vector<Value> itemsAt(const Value& node, std::string_view key) { return items(member(node, key)); }

inline std::optional<std::int64_t> integerAt(const Value& node, std::string_view key) {
    // This lookup can stay outside the try block because member already catches its own
    // exceptions.
    const auto v = member(node, key);
    if (!v) return std::nullopt;
    try {
        return Node::integer(*v);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

inline std::optional<std::string> symbol(const std::optional<Value>& node) {
    if (!node) return std::nullopt;
    try {
        return Node::symbol(*node);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Takes the node itself and not an optional, so a caller holding the result of member has to
// unwrap it first.
inline std::vector<std::pair<std::string, Value>> entries(const Value& node) {
    try {
        return Node::entries(node);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace present::tree
