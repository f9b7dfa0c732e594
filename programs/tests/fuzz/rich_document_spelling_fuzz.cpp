// Spelling and structure fuzz target: a decoded document is rewritten both ways, checked for
// structure and resolved; only the rewrites' own refusals may stop them, and canonical spelling
// is idempotent. The refusal check answers as its full walk does, with and without short forms,
// and the references group as it does with its views built; the structure, styles and layout
// checks and the whole check answer with their quick walks as without them, and the whole check
// with items of one shape sharing their walks' verdicts as without; decode(encode) of the
// document, and of it with its maps out of order, is proven as the recording walk proves it.

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "fuzz_input.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/checks/references.hpp"
#include "rich_document/resolution_internal.hpp"

namespace {

using programs::Value;

bool expectedRefusal(const std::string& message) {
    return message == "rich-document depth limit" || message == "rich-document: :children is a sequence" ||
           message == "rich-document: a cell, header, item or definition carries exactly one of :content and :children";
}

// The findings of a check encoded, or the error's message.
template <class Check>
std::string checkOutcome(Check check, const Value& document, const Value& arguments, bool quick) {
    programs::rich_document::detail::setQuickWalks(quick);
    std::string out;
    try {
        const Value found = check(document, arguments);
        const Value bytes = programs::encoder::f_encode(found);
        out = "findings " + std::string(bytes.asBytes().begin(), bytes.asBytes().end());
    } catch (const std::exception& e) {
        out = std::string("error ") + e.what();
    }
    programs::rich_document::detail::setQuickWalks(true);
    return out;
}

bool allowedError(const std::string& m) {
    return m == "rich-document depth limit" || m == "expected list" || m == "index out of bounds" ||
           m == "equality requires scalar operands" || m == "invalid Unicode scalar";
}

// The findings of a refusal check, or the message it stopped with.
struct Outcome {
    Value findings;
    std::string error;
    bool operator==(const Outcome& o) const {
        return error == o.error && (!error.empty() || programs::deepEqual(findings, o.findings));
    }
};

template <class Check>
Outcome outcome(Check&& check) {
    try {
        return {check(), {}};
    } catch (const programs::ArgumentError& e) {
        if (!allowedError(e.message())) std::abort();
        return {Value(), e.message()};
    }
}

// The resolution tables of the built-in contract (plain children and content holders), and
// kernel kinds and run kinds for the references group.
const Value& shortFormTables() {
    using namespace programs;
    static const Value args = [] {
        const auto sym = [](std::string_view s) { return node::tagged("70100", node::text(s)); };
        const auto row = [](List pairs) { return node::map(std::move(pairs)); };
        List kernel;
        for (std::string_view kind : {"paragraph", "list", "list-item", "table", "table-row", "table-cell", "section",
                                      "figure", "group", "include", "contents", "form"}) {
            kernel.push_back(row({node::pair(node::text("block"), sym(kind))}));
        }
        List runKinds;
        for (std::string_view kind : {"text", "link", "reference", "image", "ruby", "cite", "note", "field"}) {
            runKinds.push_back(sym(kind));
        }
        return node::map({node::pair(
            node::text("tables"),
            node::map({node::pair(node::text("blocks"), node::seq(std::move(kernel))),
                       node::pair(node::text("run-keys"),
                                  node::seq({row({node::pair(node::text("key"), sym("kind")),
                                                  node::pair(node::text("rule"),
                                                             row({node::pair(node::text("enum"),
                                                                             node::seq(std::move(runKinds)))}))})})),
                       node::pair(node::text("block-contract"),
                                  node::seq({row({node::pair(node::text("block"), sym("list")),
                                                  node::pair(node::text("plain"), sym("list-item"))}),
                                             row({node::pair(node::text("block"), sym("table-row")),
                                                  node::pair(node::text("plain"), sym("table-cell"))})})),
                       node::pair(node::text("block-keys"),
                                  node::seq({row({node::pair(node::text("key"), sym("content")),
                                                  node::pair(node::text("requirement"), sym("conditional")),
                                                  node::pair(node::text("applies-to"),
                                                             node::seq({sym("list-item"), sym("table-cell"),
                                                                        sym("table-header"), sym("definition")}))})}))}))});
    }();
    return args;
}

// The tree with every map's entries in reverse, so that maps come out of key order.
programs::Value reversedMaps(const programs::Value& tree, int depth = 0) {
    using namespace programs;
    if (depth > 300 || !tree.isList() || tree.items().empty() || !tree.items()[0].isText()) return tree;
    const std::string_view kind = tree.items()[0].asText();
    if ((kind != "map" && kind != "seq") || tree.items().size() != 2 || !tree.items()[1].isList()) return tree;
    List items;
    for (const Value& item : tree.items()[1].items()) {
        if (kind == "seq") {
            items.push_back(reversedMaps(item, depth + 1));
        } else if (item.isList() && item.items().size() == 2) {
            items.push_back(Value::list({item.items()[0], reversedMaps(item.items()[1], depth + 1)}));
        } else {
            items.push_back(item);
        }
    }
    if (kind == "map") std::reverse(items.begin(), items.end());
    return Value::list({tree.items()[0], Value::list(std::move(items))});
}

// decode(encode) proven in one walk answers as the walk that records each container: the same
// tree or refusal, and the same "kept".
void recodeAsTheRecordingWalk(const programs::Value& tree) {
    using namespace programs;
    const auto run = [&](auto recode, Value& out) -> std::string {
        try {
            out = recode(tree);
            return {};
        } catch (const std::exception& e) {
            return std::string("error ") + e.what();
        }
    };
    Value fast, recorded;
    const std::string fastError = run([](const Value& v) { return decoder::f_recode_shared(v); }, fast);
    if (fastError != run(decoder::detail::recodeSharedByRecords, recorded)) std::abort();
    if (fastError.empty() && !deepEqual(fast, recorded)) std::abort();
    if (decoder::f_recode_keeps(tree) != decoder::detail::recodeKeepsByRecords(tree)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    const std::optional<Value> decoded = fuzzing::decodedInput(data, size);
    if (!decoded) return 0;
    Value document = *decoded;
    recodeAsTheRecordingWalk(document);
    recodeAsTheRecordingWalk(reversedMaps(document));
    // The rewrites answer as the plain copying walks do, refusals included.
    using Rewrite = Value (*)(const Value&, std::int64_t);
    const std::pair<Rewrite, Rewrite> rewrites[] = {{rich_document::f_rs_canonical, rich_document::f_rs_canonical_reference},
                                                    {rich_document::f_rs_expand, rich_document::f_rs_expand_reference}};
    for (const auto& [fast, reference] : rewrites) {
        std::string fastError, referenceError;
        Value fastOut, referenceOut;
        try {
            fastOut = fast(document, 0);
        } catch (const ArgumentError& e) {
            fastError = e.message();
        }
        try {
            referenceOut = reference(document, 0);
        } catch (const ArgumentError& e) {
            referenceError = e.message();
        }
        if (fastError != referenceError) std::abort();
        if (fastError.empty() && !deepEqual(fastOut, referenceOut)) std::abort();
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
    } catch (const ArgumentError& e) {
        if (!allowedError(e.message())) std::abort();
    }
    for (const Value& given : {args, shortFormTables()}) {
        if (!(outcome([&] { return rich_document::f_rr_refusals(document, given); }) ==
              outcome([&] { return rich_document::detail::refusalsByTheFullWalk(document, given); }))) {
            std::abort();
        }
        if (!(outcome([&] { return rich_document::references::groupFindings(document, given, true); }) ==
              outcome([&] { return rich_document::references::groupFindings(document, given, false); }))) {
            std::abort();
        }
    }
    // The structure and layout checks and the whole check answer with quick walks as without;
    // the layout check also under tables where lists and tables are kernel blocks.
    for (auto check : {&rich_document::f_pg_rich_document_structure, &rich_document::f_pg_rich_document_styles,
                       &rich_document::f_pg_rich_document_layout, &rich_document::f_pg_rich_document}) {
        if (checkOutcome(check, document, args, true) != checkOutcome(check, document, args, false)) std::abort();
    }
    const auto layout = &rich_document::f_pg_rich_document_layout;
    if (checkOutcome(layout, document, shortFormTables(), true) != checkOutcome(layout, document, shortFormTables(), false)) {
        std::abort();
    }
    // The whole check answers alike whether items of one shape share their quick walks' verdicts.
    const auto whole = &rich_document::f_pg_rich_document;
    rich_document::detail::setSharedShapes(false);
    const std::string walked = checkOutcome(whole, document, args, true);
    rich_document::detail::setSharedShapes(true);
    if (checkOutcome(whole, document, args, true) != walked) std::abort();
    return 0;
}
