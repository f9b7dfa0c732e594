// Vocabulary-program fuzz target: a decoded block sent through the collection's entry under
// identifiers with and without "@", in other letter cases, with the built-in tables and the prose
// lect as context. Only the errors a request can end with may stop it; a rich-document answer's
// decided codes are an ordered sub-list of the check's 90; the context's member order does not
// change the answer.

#include <cstdlib>
#include <set>
#include <string>

#include "programs/codec/codec.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/runtime.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "velto_present/documents/documents.hpp"

#include "finding_paths.hpp"

namespace {

using programs::Value;

bool knownStop(const std::string& m) {
    static const std::set<std::string> stops = {"a block is a map", "rich-document depth limit", "invalid integer spelling",
                                                "validation budget exceeded", "structural depth limit"};
    return stops.contains(m) || fuzzing::shapeError(m);
}

bool orderedSubList(const Value& codes, const Value& all) {
    std::size_t at = 0;
    for (const Value& code : codes.items()) {
        while (at < all.items().size() && all.items()[at].asText() != code.asText()) ++at;
        if (at == all.items().size()) return false;
        ++at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace programs;
    if (size < 1) return 0;
    Value block;
    try {
        block = decoder::f_decode(Value::bytes(std::span<const std::uint8_t>(data + 1, size - 1)));
    } catch (const ProgramError&) {
        return 0;
    } catch (const ArgumentError&) {
        return 0;
    }
    static const char* identifiers[] = {"@vocab/rich-document/v0", "vocab/rich-document/v0", "@@vocab/rich-document/v0",
                                        "@Vocab/Rich-Document/v0", "@vocab/ui/v0", "@vocab/spreadsheet/v0", "", "@"};
    const std::string identifier = identifiers[data[0] % 8];
    const Value tables = node::pair(node::text("tables"), present::richDocumentTables());
    const Value lect = node::pair(node::text("lect"), present::proseLect());
    const Value name = node::pair(node::text("name"), node::text("document"));
    const Value forward = node::map({name, tables, lect});
    const Value backward = node::map({lect, tables, name});
    Value first;
    try {
        first = vocabulary::f_vocabulary_programs(Value::list({Value::text(identifier), block, forward}));
    } catch (const ArgumentError& e) {
        if (!knownStop(e.message())) std::abort();
        return 0;
    }
    if (identifier == "@vocab/rich-document/v0" || identifier == "vocab/rich-document/v0") {
        Value all = rich_document::f_pg_rich_document_decided();
        all.mutableItems().push_back(Value::text("check-failed"));
        all.mutableItems().push_back(Value::text("signature"));
        if (!orderedSubList(first.items()[1], all)) std::abort();
    }
    const Value again = vocabulary::f_vocabulary_programs(Value::list({Value::text(identifier), block, backward}));
    if (!deepEqual(first, again)) std::abort();
    return 0;
}
