#include "velto_present/check/check.hpp"

#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/errors.hpp"

namespace present {
namespace {

namespace pn = programs::node;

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

const Value& expectText(const Value& v, const char* what) {
    if (!v.isText()) throw TypeError(std::string("the check answered ") + what + " that is not a text");
    return v;
}

}  // namespace

std::string Finding::text() const {
    std::string out = code + " at ";
    writeItem(path, out);
    return out + ": " + message;
}

namespace detail {

Value checkContext(const Value& document, const std::optional<Value>& lect) {
    programs::List pairs{pn::pair(pn::text("name"), pn::text("document")), pn::pair(pn::text("document"), document),
                         pn::pair(pn::text("documents"), pn::seq({})),
                         pn::pair(pn::text("tables"), richDocumentTables())};
    if (lect) pairs.push_back(pn::pair(pn::text("lect"), *lect));
    return pn::map(std::move(pairs));
}

}  // namespace detail

Checked checkRichDocument(const Value& block, const Value& document, const std::optional<Value>& lect) {
    const Value answer = programs::vocabulary::run(
        Value::list({Value::text("@vocab/rich-document/v0"), block, detail::checkContext(document, lect)}));
    if (!answer.isList() || answer.items().size() != 2 || !answer.items()[0].isList() || !answer.items()[1].isList()) {
        throw TypeError("the check answered no pair of lists");
    }
    Checked checked;
    for (const Value& f : answer.items()[0].items()) {
        if (!f.isList() || f.items().size() < 3) throw TypeError("the check answered a finding that is no triple");
        const auto& items = f.items();
        if (!items[1].isList()) throw TypeError("the check answered a finding path that is not a list");
        checked.findings.push_back(Finding{std::string(expectText(items[0], "a code").asText()), items[1],
                                           std::string(expectText(items[2], "a message").asText())});
    }
    for (const Value& code : answer.items()[1].items()) expectText(code, "a decided code");
    return checked;
}

}  // namespace present
