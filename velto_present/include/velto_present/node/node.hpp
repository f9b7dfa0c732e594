#pragma once

// Host-side readers and builders of the node tree form in which documents cross into and out of
// the programs. Readers look through annotation layers and answer none or an empty list for a
// node of another kind; nodes are never changed: builders return new nodes, readers parts of
// the given one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gmpxx.h>

#include "programs/runtime/value.hpp"

namespace present {

using programs::Value;

/// One step of a path into a document: an index into a sequence or the key of a map.
using PathStep = std::variant<std::int64_t, std::string>;
using Path = std::vector<PathStep>;

/// A plain host value that `Node::of` turns into its node form.
struct Plain;
using PlainList = std::vector<Plain>;
using PlainMap = std::vector<std::pair<Plain, Plain>>;
struct Plain {
    std::variant<std::monostate, bool, std::int64_t, mpz_class, std::string, PlainList, PlainMap, double> value;

    Plain() = default;
    Plain(std::nullopt_t) {}
    Plain(bool b) : value(b) {}
    Plain(int n) : value(std::int64_t{n}) {}
    Plain(std::int64_t n) : value(n) {}
    Plain(mpz_class n) : value(std::move(n)) {}
    Plain(const char* s) : value(std::string(s)) {}
    Plain(std::string s) : value(std::move(s)) {}
    Plain(PlainList l) : value(std::move(l)) {}
    Plain(PlainMap m) : value(std::move(m)) {}
    Plain(double d) : value(d) {}
    /// A list of bytes: a sequence of int nodes.
    Plain(const std::vector<std::uint8_t>& bytes);
};

struct Node {
    // Readers. A value that is not in node form (no list, no kind word, a malformed layer or
    // tagged node) fails with TypeError.

    /// The kind word.
    static std::string_view kind(const Value& node);
    /// The node with every outer annotation layer stripped.
    static Value bare(const Value& node);
    static std::optional<std::string> text(const Value& node);
    /// The name inside a symbol (tag 70100).
    static std::optional<std::string> symbol(const Value& node);
    /// The target inside a reference (tag 70103).
    static std::optional<std::string> reference(const Value& node);
    /// The int node's value when it fits a signed 64-bit integer.
    static std::optional<std::int64_t> integer(const Value& node);
    static std::vector<Value> items(const Value& node);
    /// The value of the first pair keyed by the plain text node `key` (an annotated key never matches).
    static std::optional<Value> member(const Value& node, std::string_view key);
    /// The text-keyed pairs of a map, in stored order.
    static std::vector<std::pair<std::string, Value>> entries(const Value& node);
    /// Every annotation of every outer layer, outermost layer first (no stripping).
    static std::vector<Value> annotations(const Value& node);
    /// The first identifier (tag 70102) of the outermost layer.
    static std::optional<std::string> identifier(const Value& node);
    /// The third item of a tagged node.
    static Value inner(const Value& node);

    // Builders.
    static Value seq(std::vector<Value> nodes);
    static Value textOf(std::string_view s);
    static Value map(std::vector<std::pair<std::string, Value>> pairs);
    /// The node form of a plain value; std::invalid_argument "a map key that is not text: <key>"
    /// or "no node form for a <type>".
    static Value of(const Plain& value);
};

}  // namespace present
