#include "core/rich_document_services.hpp"

#include <programs/codec/codec.hpp>

namespace oskel {
namespace {

std::string refusalText(const std::vector<RichDocumentRefusalReason>& reasons) {
    std::string text = "the document merge refused";
    for (const auto& reason : reasons) text += "; " + reason.code + ": " + reason.message;
    return text;
}

class UnavailableMerger final : public RichDocumentMerger {
public:
    NodeTree proseLect() override { return NodeTree(); }
    RichDocumentAnswer mergeRichDocuments(const std::optional<NodeTree>&, const NodeTree&, const NodeTree&,
                                          const NodeTree&) override {
        refuse();
    }
    RichDocumentAnswer resolveRichDocuments(const std::optional<NodeTree>&, const NodeTree&, const NodeTree&,
                                            const std::optional<NodeTree>&, const std::vector<RichDocumentChoice>&,
                                            const NodeTree&) override {
        refuse();
    }

private:
    [[noreturn]] static void refuse() {
        throw RichDocumentMergeRefused(std::vector<RichDocumentRefusalReason>{
            RichDocumentRefusalReason{kMergeUnavailableCode, "no document merge is available"}});
    }
};

}  // namespace

NodeTree decodeCbor(const hollet::Bytes& bytes) { return programs::decoder::f_decode(programs::Value::bytes(bytes)); }

RichDocumentMergeRefused::RichDocumentMergeRefused(std::vector<RichDocumentRefusalReason> reasons)
    : std::runtime_error(refusalText(reasons)), _reasons(std::move(reasons)) {}

RichDocumentMerger& unavailableRichDocumentMerger() {
    static UnavailableMerger merger;
    return merger;
}

}  // namespace oskel
