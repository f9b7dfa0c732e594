#pragma once

// A top-level paragraph of bare texts resolves to a content-tree entry made of its address and
// its texts alone. The editor holds such an entry as a stand-in, the address and the block, and
// makes the entry when it is read: a long note's tree is mostly stand-ins, a few lists each.

#include <optional>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace present::detail {

/// The kind word of a stand-in; no content-tree entry is led by it.
inline constexpr std::string_view kStandIn = "plain-entry";

/// The entry of a paragraph whose members are its kind and its bare texts, at `address`, as the
/// resolution makes it where it takes the texts as written (it collapses some white space); none
/// for any other block. Only an entry found to be this one is held as a stand-in.
std::optional<programs::Value> plainEntry(const programs::Value& block, std::string_view address);

/// Whether `entry` is `plainEntry(block, address)`, read in place.
bool isPlainEntry(const programs::Value& entry, const programs::Value& block, std::string_view address);

/// The stand-in of such a paragraph at `address`.
programs::Value standIn(const programs::Value& block, std::string_view address);
bool isStandIn(const programs::Value& item);
/// A stand-in's address and block.
std::string_view standInAddress(const programs::Value& item);
const programs::Value& standInBlock(const programs::Value& item);

/// The entry an item of a held tree stands for: a stand-in's entry made, any other item itself.
programs::Value entryOf(const programs::Value& item);

/// `entry`, the resolution's for `block` at `address`, as it is held: its stand-in where it is
/// the block's plain entry, else itself.
programs::Value held(const programs::Value& entry, const programs::Value& block, std::string_view address);

/// The content tree with every entry that is the plain entry of the document's top-level block
/// at its address held as that block's stand-in; other entries are the tree's own.
programs::Value heldTree(const programs::Value& tree, const programs::Value& document);

/// The content tree with every stand-in's entry made: the tree the resolution gave.
programs::Value fullTree(const programs::Value& tree);

}  // namespace present::detail
