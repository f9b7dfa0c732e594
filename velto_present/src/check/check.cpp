/*
 * Runs the vocabulary's rich-document check on one block in the context of its document and reads
 * the answer into findings. checkRichDocument converts document, block and lect to the native form
 * through one identity map; checkNative then builds the request, runs the program, converts the
 * answer back and tests its shape. The tables, and the built-in prose lect, come from copies
 * converted once and kept. An answer of another shape ends in TypeError, so callers get either
 * well-formed findings or an exception.
 */
#include "velto_present/check/check.hpp"

#include "programs/codec/codec.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/errors.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// Lists recurse and texts are written without quotes, so a path of the text children and the int 2
// comes out as [children, 2]. A value of a kind not tested here adds nothing.
void writeItem(const Value& v, std::string& out) {
    if (v.isText()) {
        out += v.asText();
    } else if (v.isInt()) {
        out += v.toMpz().get_str();
    } else if (v.isList()) {
        out += '[';
        bool first = true;
        for (const Value& item : v.items()) {
            if (!first) out += ", ";
            first = false;
            writeItem(item, out);
        }
        out += ']';
    } else if (v.isBool()) {
        out += v.asBool() ? "true" : "false";
    } else if (v.isNull()) {
        out += "null";
    }
}

// Hands back its own argument so the test can stand inside an expression; the reference lives only
// as long as the answer it points into.
const Value& expectText(const Value& v, const char* what) {
    if (!v.isText()) throw TypeError(std::string("the check answered ") + what + " that is not a text");
    return v;
}

// Name, document, documents, tables and, when given, lect, in this order.
Value contextWith(const Value& document, const Value& tables, const std::optional<Value>& lect) {
    programs::List pairs{pn::pair(pn::text("name"), pn::text("document")), pn::pair(pn::text("document"), document),
                         pn::pair(pn::text("documents"), pn::seq({})), pn::pair(pn::text("tables"), tables)};
    if (lect) pairs.push_back(pn::pair(pn::text("lect"), *lect));
    return pn::map(std::move(pairs));
}

}  // namespace

std::string Finding::text() const {
    std::string out = code + " at ";
    writeItem(path, out);
    return out + ": " + message;
}

namespace detail {

Value checkContext(const Value& document, const std::optional<Value>& lect) {
    return contextWith(document, richDocumentTables(), lect);
}

// The collection reads its context in the codec's order and copies whatever is out of it: the
// tables and the prose lect are put in that order once here, instead of in every request.
// Nothing changes them.
const Value& checkTables() {
    // A function-local static is built on the first call, once even when several threads arrive
    // together, and the reference stays valid afterwards.
    static const Value tables = programs::decoder::f_recode(programs::toNative(richDocumentTables()));
    return tables;
}

const Value& checkProseLect() {
    static const Value prose = programs::decoder::f_recode(programs::toNative(proseLect()));
    return prose;
}

Value nativeCheckContext(const Value& document, const std::optional<Value>& lect) {
    return contextWith(document, checkTables(), lect);
}

}  // namespace detail

namespace {

// The built-in prose lect as kept; any other lect converted per call.
Value nativeLect(const Value& lect, programs::IdentityMap& shared) {
    // The address of the item storage is compared, not the content: an equal lect built separately
    // is converted like any other.
    if (lect.isList() && &lect.items() == &proseLect().items()) return detail::checkProseLect();
    return programs::r_import(lect, shared);
}

}  // namespace

Checked checkRichDocument(const Value& block, const Value& document, const std::optional<Value>& lect) {
    // One identity map keeps the block shared with its root.
    programs::IdentityMap shared;
    const Value nativeDocument = programs::r_import(document, shared);
    const Value nativeBlock = programs::r_import(block, shared);
    return detail::checkNative(nativeBlock, nativeDocument, lect ? std::optional<Value>(nativeLect(*lect, shared)) : std::nullopt);
}

namespace detail {

Checked checkNative(const Value& block, const Value& document, const std::optional<Value>& lect) {
    const Value request =
        Value::list({Value::text("@vocab/rich-document/v0"), block, nativeCheckContext(document, lect)});
    const Value answer = programs::fromNative(programs::vocabulary::f_vocabulary_programs(request));
    if (!answer.isList() || answer.items().size() != 2 || !answer.items()[0].isList() || !answer.items()[1].isList()) {
        throw TypeError("the check answered no pair of lists");
    }
    Checked checked;
    for (const Value& f : answer.items()[0].items()) {
        // Longer findings pass; only the first three items (code, path, message) are read.
        if (!f.isList() || f.items().size() < 3) throw TypeError("the check answered a finding that is no triple");
        const auto& items = f.items();
        if (!items[1].isList()) throw TypeError("the check answered a finding path that is not a list");
        checked.findings.push_back(Finding{std::string(expectText(items[0], "a code").asText()), items[1],
                                           std::string(expectText(items[2], "a message").asText())});
    }
    // The decided codes are only tested for being texts; the result carries the findings alone.
    for (const Value& code : answer.items()[1].items()) expectText(code, "a decided code");
    return checked;
}

}  // namespace detail
}  // namespace present
