#pragma once

#include <optional>
#include <vector>

#include <hollet_store/value/value.hpp>
#include <programs/runtime/value.hpp>
#include <velto_present/documents/documents.hpp>
#include <velto_present/merge/rich_document_merge.hpp>

namespace oskel {

/// A document in the list form that crosses into the document programs.
using NodeTree = programs::Value;

using present::decodeCbor;
using present::RichDocumentAnswer;
using present::RichDocumentChoice;
using present::RichDocumentConflict;
using present::RichDocumentConflicts;
using present::RichDocumentMerge;
using present::RichDocumentMerged;
using present::RichDocumentMergeRefused;
using present::RichDocumentRefusal;
using present::RichDocumentTake;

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

/// The merger used when none is given: the rich-document merge service under the prose lect.
RichDocumentMerger& richDocumentServices();

}  // namespace oskel
