/*
 * Resolves a document by running the rich-document observables program on it and unpacking the
 * answer into an Observables value. resolve builds the argument list from the document's program
 * form, taken from nativeForm, and a context that is built on the first call and reused.
 * observablesOf then reads the answer key by key, starting from the empty form so that an absent
 * key leaves its default.
 */
#include "velto_present/observables/observables.hpp"

#include "programs/render/rich_document_observables.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/node/node.hpp"
#include "native_forms.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// Gives an empty string both when the key is absent and when its value has no text, so callers
// cannot tell the two apart.
std::string textOr(const Value& map, const char* key) {
    const auto value = Node::member(map, key);
    return (value ? Node::text(*value) : std::nullopt).value_or("");
}

}  // namespace

Observables Observables::empty() { return {pn::seq({}), pn::map({}), {}, {}}; }

namespace detail {

Observables observablesOf(const Value& answer) {
    Observables out = Observables::empty();
    if (const auto tree = Node::member(answer, "content-tree")) out.contentTree = *tree;
    if (const auto table = Node::member(answer, "format-table")) out.formatTable = *table;
    if (const auto undecided = Node::member(answer, "undecided")) {
        for (const Value& item : Node::items(*undecided)) out.undecided.push_back({textOr(item, "fact")});
    }
    if (const auto notes = Node::member(answer, "notes")) {
        for (const Value& item : Node::items(*notes)) {
            NoteBody note{textOr(item, "name"), std::nullopt, {}};
            // An entry without a number keeps nullopt here, unlike the name, which falls back to
            // an empty string.
            if (const auto number = Node::member(item, "number")) note.number = Node::text(*number);
            if (const auto children = Node::member(item, "children")) note.children = Node::items(*children);
            out.notes.push_back(std::move(note));
        }
    }
    return out;
}

}  // namespace detail

Observables resolve(const Value& document) {
    // The context in program form, converted once: converting the built-in tables cost more
    // than resolving a short note.
    static const Value context = programs::toNative(
        pn::map({pn::pair(pn::text("tables"), richDocumentTables()), pn::pair(pn::text("documents"), pn::seq({}))}));
    // A document an edit answered comes with its program form; any other is converted here.
    const Value native = detail::nativeForm(document);
    const auto withContext = [&native](const Value&) {
        return programs::render::rich_document_observables::f_rich_document_observables(
            Value::list({Value::text("observables"), native, context}));
    };
    return detail::observablesOf(programs::run(withContext, Value::list()));
}

}  // namespace present
