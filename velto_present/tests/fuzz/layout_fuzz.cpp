// Layout group fuzz target: a decoded document checked under the built-in tables. Only the
// runtime's shape errors may stop the group; every code is one of its own; every finding's path
// reaches the document or a member of it; the same input gives the same answer twice.

#include <cstdlib>
#include <set>
#include <string>

#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/runtime.hpp"
#include "velto_present/documents/documents.hpp"

#include "finding_paths.hpp"

namespace {

using programs::Value;

const std::set<std::string> kCodes = {
    "pages-and-flow", "page-reference-reflowable", "note-placement", "master", "master-collision", "marks-no-bleed",
    "numbering-undeclared", "numbering-incomplete", "continues", "contents-entries", "contents-of", "contents-empty",
    "table-ragged", "table-overlap", "table-repeat", "headers", "narration-span"};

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
    static const Value args = node::map({node::pair(node::text("tables"), present::richDocumentTables())});
    Value first;
    try {
        first = rich_document::f_pg_rich_document_layout(document, args);
    } catch (const ArgumentError& e) {
        if (!fuzzing::shapeError(e.message())) std::abort();
        return 0;
    }
    const Value root = prelude::f_pg_unwrap(document);
    for (const Value& finding : first.items()) {
        if (!kCodes.contains(std::string(finding.items()[0].asText()))) std::abort();
        if (!fuzzing::reaches(root, finding.items()[1])) std::abort();
    }
    if (!deepEqual(first, rich_document::f_pg_rich_document_layout(document, args))) std::abort();
    return 0;
}
