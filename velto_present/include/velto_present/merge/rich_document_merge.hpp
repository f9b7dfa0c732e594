#pragma once

// The merge service: three-way merge of rich documents (note bodies) under the built-in merge
// policy, driven in rounds with the merge program, and the settling of its conflicts.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "programs/runtime/value.hpp"

namespace present {

using programs::Value;

/// The answer of a merge; its kinds are `RichDocumentMerged` and `RichDocumentConflicts`.
class RichDocumentMerge {
public:
    virtual ~RichDocumentMerge() = default;
};

using RichDocumentAnswer = std::shared_ptr<const RichDocumentMerge>;

/// The merge resolved: the merged rich document as deterministic CBOR bytes.
class RichDocumentMerged final : public RichDocumentMerge {
public:
    explicit RichDocumentMerged(std::vector<std::uint8_t> bytes) : bytes(std::move(bytes)) {}
    std::vector<std::uint8_t> bytes;
};

struct RichDocumentConflict {
    std::string id;
};

/// Conflicts remain, in the plan's order, with the plan to give back (none for "refused:").
class RichDocumentConflicts final : public RichDocumentMerge {
public:
    RichDocumentConflicts(std::vector<RichDocumentConflict> conflicts, std::optional<Value> plan)
        : conflicts(std::move(conflicts)), plan(std::move(plan)) {}
    std::vector<RichDocumentConflict> conflicts;
    std::optional<Value> plan;
};

/// The conflict id of a merged candidate that failed the check; never comes from a plan.
inline constexpr const char* kRefusedConflict = "refused:";

enum class RichDocumentTake { ours, theirs, base, custom };

/// The take's name: "ours", "theirs", "base" or "custom".
std::string nameOf(RichDocumentTake take);
/// "RichDocumentTake." followed by the name.
std::string toString(RichDocumentTake take);

struct RichDocumentChoice {
    std::string conflict;
    RichDocumentTake take = RichDocumentTake::ours;
    /// Meant for a custom take; the resolve request never carries it.
    std::optional<Value> value;
};

struct RichDocumentRefusal {
    std::string code;
    std::string message;
};

/// The merge program refused; what() is "RichDocumentMergeRefused(<code> <message>, ...)".
class RichDocumentMergeRefused : public std::runtime_error {
public:
    explicit RichDocumentMergeRefused(std::vector<RichDocumentRefusal> refusals);
    const std::vector<RichDocumentRefusal>& refusals() const noexcept { return _refusals; }

private:
    std::vector<RichDocumentRefusal> _refusals;
};

/// Merges three rich documents (node trees) against ours, checking the merged candidate under
/// `lect`. Errors of the program pass unchanged; StateError for an undeclared effect or an
/// answer of another document.
RichDocumentAnswer mergeRichDocuments(const std::optional<Value>& base, const Value& ours, const Value& theirs,
                                      const std::optional<Value>& lect);

/// Runs the merge again with the choices and the plan that came with the conflicts;
/// std::invalid_argument for the choice errors the service decides itself.
RichDocumentAnswer resolveRichDocuments(const std::optional<Value>& base, const Value& ours, const Value& theirs,
                                        const std::optional<Value>& plan,
                                        const std::vector<RichDocumentChoice>& choices,
                                        const std::optional<Value>& lect);

namespace detail {

/// The merge program's entry on program values.
using MergeProgram = std::function<Value(const Value&)>;

/// The parsed built-in merge policy, parsed once.
const Value& mergePolicy();

/// The host-form merge and resolve requests as the service sends them.
Value mergeRequest(const std::optional<Value>& base, const Value& ours, const Value& theirs);
Value resolveRequest(const std::optional<Value>& base, const Value& ours, const Value& theirs, const Value& plan,
                     const std::vector<RichDocumentChoice>& choices);

/// The round loop over any program entry (the real program in the service).
RichDocumentAnswer runMerge(const MergeProgram& program, const Value& request, const std::optional<Value>& lect);

}  // namespace detail
}  // namespace present
