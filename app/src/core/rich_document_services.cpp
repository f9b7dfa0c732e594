/*
 * Forwards document merges to the `present` functions, adding no state or checks of its own.
 * Callers work through the `RichDocumentMerger` interface, so another merger can stand in.
 */
#include "core/rich_document_services.hpp"

namespace oskel {
namespace {

class ServicesMerger final : public RichDocumentMerger {
public:
    NodeTree proseLect() override { return present::proseLect(); }
    RichDocumentAnswer mergeRichDocuments(const std::optional<NodeTree>& base, const NodeTree& ours,
                                          const NodeTree& theirs, const NodeTree& lect) override {
        return present::mergeRichDocuments(base, ours, theirs, lect);
    }
    RichDocumentAnswer resolveRichDocuments(const std::optional<NodeTree>& base, const NodeTree& ours,
                                            const NodeTree& theirs, const std::optional<NodeTree>& plan,
                                            const std::vector<RichDocumentChoice>& choices,
                                            const NodeTree& lect) override {
        return present::resolveRichDocuments(base, ours, theirs, plan, choices, lect);
    }
};

}  // namespace

RichDocumentMerger& richDocumentServices() {
    // Built on the first call, once even when threads race, and shared by all callers, who must
    // not delete it.
    static ServicesMerger merger;
    return merger;
}

}  // namespace oskel
