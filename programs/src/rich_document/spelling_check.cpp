// The spelling check: holders and plain entries of the document as written that are not in the
// short spelling.

#include <string>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;

namespace {

// f_rst_plain_content where it stands: the :content seq, or null for absent.
const Value* plainContent(const Value& node, std::string_view kind) {
    // Exactly two entries are required, because a third key, such as an identifier, would be lost
    // if only the runs were written.
    if (isKind(node, "map") && prelude::mapEntries(node).size() == 2 && f_rst_kind_of(node).asText() == kind) {
        for (const Value& entry : prelude::mapEntries(node)) {
            if (isTextKey(prelude::nodeItem(entry, 0), "content") && isKind(prelude::nodeItem(entry, 1), "seq")) {
                return &prelude::nodeItem(entry, 1);
            }
        }
    }
    return nullptr;
}

}  // namespace

// Callers that need a value get the absent node where plainContent gives a null pointer.
Value f_rst_plain_content(const Value& node, std::string_view kind) {
    const Value* content = plainContent(node, kind);
    return content ? *content : prelude::absentNode();
}

// Answers true in the two cases spellingOf reports for a plain entry, so a change to either set of
// conditions belongs in both.
bool detail::plainEntryFound(const Value& entry, std::string_view plain) {
    if (plainContent(entry, plain)) return true;
    return isKind(entry, "seq") && payload(entry).size() == 1 && isKind(payload(entry)[0], "text");
}

// A block is judged either as a holder or as a parent of plain entries; the holder branch returns
// before the second is reached.
void detail::spellingOf(const Value& ctx, const Value& record) {
    const List& r = record.items();
    const Value& map = r[block_record::kMap];
    if (!isKind(map, "map")) return;
    const std::string_view kind = r[block_record::kKind].asText();
    const Value& path = r[block_record::kPath];
    if (f_rst_holds_kind(kind)) {
        const int count = (prelude::vvFind(map, "content") ? 1 : 0) + (prelude::vvFind(map, "children") ? 1 : 0);
        // Neither key and both keys are refused alike, and the return keeps the test below to
        // holders with just one of them.
        if (count != 1) {
            f_rst_found(ctx, "content-or-children", path, joined({"a :", kind, " carries exactly one of :content and :children"}));
            return;
        }
        const Value* children = prelude::f_pg_member(map, "children");
        // Only a single plain paragraph can be written as :content. Two paragraphs, or one with a
        // further key, have to stay under :children.
        if (children && isKind(*children, "seq") && payload(*children).size() == 1 &&
            plainContent(payload(*children)[0], "paragraph")) {
            f_rst_found(ctx, "plain-written-long", keyed(path, "children"),
                        joined({"a :", kind, " whose whole body is one paragraph of runs: write the runs as its :content"}));
        }
        return;
    }
    const std::string_view plain = f_rst_plain_kind(kind);
    if (plain.empty()) return;
    const Value items = f_rd_seq(f_pg_get(map, "children"));
    for (std::size_t j = 0; j < items.items().size(); ++j) {
        const Value& item = items.items()[j];
        // Built only for a finding.
        const auto entryPath = [&] { return f_rd_index(keyed(path, "children"), static_cast<std::int64_t>(j)); };
        if (plainContent(item, plain)) {
            // The entry ["a"] is reported below and should be "a", while ["a", "b"] needs its
            // sequence and passes.
            f_rst_found(ctx, "plain-written-long", entryPath(),
                        joined({"a :", plain, " whose only keys are :block and :content: write its runs as the entry"}));
        } else if (isKind(item, "seq") && payload(item).size() == 1 && isKind(payload(item)[0], "text")) {
            f_rst_found(ctx, "entry-one-string", entryPath(),
                        "a runs entry that is a sequence holding one string: write the string");
        }
    }
}

// Each record is judged alone, so the order of the blocks affects only the order of the findings.
bool f_rst_spelling(const Value& ctx, const Value& document) {
    const Value records = f_rd_blocks(document);
    for (const Value& record : records.items()) spellingOf(ctx, record);
    return true;
}

}  // namespace programs::rich_document
