#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <hollet_store/value/value.hpp>
#include <programs/runtime/value.hpp>

namespace oskel {

/// A document in the list form that crosses into the document programs.
using NodeTree = programs::Value;

/// Decodes canonical CBOR bytes of a document with the decoder program; raises its ProgramError.
NodeTree decodeCbor(const hollet::Bytes& bytes);

/// The sides a conflict choice may take, in this order.
enum class RichDocumentTake { ours, theirs, base, custom };

struct RichDocumentConflict {
    std::string id;
};

struct RichDocumentChoice {
    std::string id;
    RichDocumentTake side = RichDocumentTake::ours;
    std::optional<NodeTree> custom;
};

/// The answer of a document merge; its kinds are `RichDocumentMerged` and `RichDocumentConflicts`.
class RichDocumentMerge {
public:
    virtual ~RichDocumentMerge() = default;
};

/// The merge resolved: the merged document as canonical CBOR bytes.
class RichDocumentMerged final : public RichDocumentMerge {
public:
    explicit RichDocumentMerged(hollet::Bytes bytes) : bytes(std::move(bytes)) {}
    hollet::Bytes bytes;
};

/// Conflicts remain, in the program's order, with the plan to resolve them (none when refused).
class RichDocumentConflicts final : public RichDocumentMerge {
public:
    RichDocumentConflicts(std::vector<RichDocumentConflict> conflicts, std::optional<NodeTree> plan)
        : conflicts(std::move(conflicts)), plan(std::move(plan)) {}
    std::vector<RichDocumentConflict> conflicts;
    std::optional<NodeTree> plan;
};

using RichDocumentAnswer = std::shared_ptr<const RichDocumentMerge>;

struct RichDocumentRefusalReason {
    std::string code;
    std::string message;
};

/// Raised when the merge program refuses; carries the program's reasons.
class RichDocumentMergeRefused : public std::runtime_error {
public:
    explicit RichDocumentMergeRefused(std::vector<RichDocumentRefusalReason> reasons);
    const std::vector<RichDocumentRefusalReason>& reasons() const noexcept { return _reasons; }

private:
    std::vector<RichDocumentRefusalReason> _reasons;
};

/// The three-way merge of note documents, served by the rich-document services.
class RichDocumentMerger {
public:
    virtual ~RichDocumentMerger() = default;

    /// The lect block of the built-in prose lect.
    virtual NodeTree proseLect() = 0;
    /// Merges three documents under the built-in merge policy, taking ours by default.
    virtual RichDocumentAnswer mergeRichDocuments(const std::optional<NodeTree>& base, const NodeTree& ours,
                                                  const NodeTree& theirs, const NodeTree& lect) = 0;
    /// Runs the merge again with one choice per conflict and the plan that came with them.
    virtual RichDocumentAnswer resolveRichDocuments(const std::optional<NodeTree>& base, const NodeTree& ours,
                                                    const NodeTree& theirs, const std::optional<NodeTree>& plan,
                                                    const std::vector<RichDocumentChoice>& choices,
                                                    const NodeTree& lect) = 0;
};

/// Refusal code given while no document merge is installed.
inline constexpr const char* kMergeUnavailableCode = "merge-unavailable";

/// The merger used when none is given: refuses every merge with `kMergeUnavailableCode`,
/// so a clashing note is kept as a conflict copy instead of being merged.
RichDocumentMerger& unavailableRichDocumentMerger();

}  // namespace oskel
