// Spelling and structure fuzz target: a decoded document is rewritten both ways, checked for
// structure and resolved; only the rewrites' own refusals may stop them, and canonical spelling
// is idempotent.

#include <cstdlib>
#include <string>

#include "programs/codec/codec.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"

namespace {

using programs::Value;

bool expectedRefusal(const std::string& message) {
    return message == "rich-document depth limit" || message == "rich-document: :children is a sequence" ||
           message == "rich-document: a cell, header, item or definition carries exactly one of :content and :children";
}

// The structure findings encoded, or the error's message.
std::string structureOutcome(const Value& document, const Value& arguments, bool quick) {
    programs::rich_document::detail::setQuickWalks(quick);
    std::string out;
    try {
        const Value found = programs::rich_document::f_pg_rich_document_structure(document, arguments);
        const Value bytes = programs::encoder::f_encode(found);
        out = "findings " + std::string(bytes.asBytes().begin(), bytes.asBytes().end());
    } catch (const std::exception& e) {
        out = std::string("error ") + e.what();
    }
    programs::rich_document::detail::setQuickWalks(true);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    Value document;
    try {
        document = decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data, size)));
    } catch (const ProgramError&) {
        return 0;
    } catch (const ArgumentError&) {
        return 0;
    }
    try {
        const Value canonical = rich_document::f_rs_canonical(document, 0);
        if (!deepEqual(rich_document::f_rs_canonical(canonical, 0), canonical)) std::abort();
        rich_document::f_rs_expand(document, 0);
    } catch (const ArgumentError& e) {
        if (!expectedRefusal(e.message())) std::abort();
    }
    // Tables that make the structure check run. Besides the depth limit, a malformed annotation
    // element or a lone surrogate stops it with the runtime's own error.
    const Value args = node::map({node::pair(
        node::text("tables"),
        node::map({node::pair(node::text("blocks"),
                              node::seq({node::map({node::pair(node::text("block"), node::tagged("70100", node::text("paragraph")))})}))}))});
    try {
        rich_document::f_pg_rich_document_structure(document, args);
        rich_document::f_rr_refusals(document, args);
    } catch (const ArgumentError& e) {
        const std::string& m = e.message();
        if (m != "rich-document depth limit" && m != "expected list" && m != "index out of bounds" &&
            m != "equality requires scalar operands" && m != "invalid Unicode scalar") {
            std::abort();
        }
    }
    // The structure check answers with its quick walk as without it.
    if (structureOutcome(document, args, true) != structureOutcome(document, args, false)) std::abort();
    return 0;
}
