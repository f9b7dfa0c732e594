#pragma once

// What the edit tests under the built-in tables share: Velto values, the prepared context, the gate's check.
#include <string>

#include "programs/edit/edit.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present::edit_testing {

using programs::Value;

inline Value valueOf(const std::string& text) {
    return parseText("%velto 0 test/v0\n\nv " + text + "\n").items().at(1).items().at(0).items().at(1);
}

// The prepared context of the built-in tables, contract and prose lect, prepared once.
inline const Value& preparedContext() {
    namespace node = programs::node;
    static const Value context = programs::edit::f_document_edit(
        Value::list({Value::text("prepare"),
                     node::map({node::pair(node::text("tables"), richDocumentTables()),
                                node::pair(node::text("contract"), detail::contractShape()),
                                node::pair(node::text("lect"), proseLect())})}),
        programs::edit::RichDocumentCheck());
    return context;
}

// The gate's check: the whole rich-document check, as the editing bridge passes it.
inline Value wholeCheck(const Value& document, const Value& context) {
    return programs::rich_document::f_pg_rich_document(document, context);
}

}  // namespace present::edit_testing
