#pragma once

// The structure check run under the built-in contract's tables, on documents written as Velto text.

#include <string>
#include <vector>

#include "programs/rich_document/structure.hpp"
#include "programs/runtime/node.hpp"
#include "support/findings.hpp"
#include "velto_present/documents/documents.hpp"

namespace present::testing {

using programs::Value;

inline const Value& builtinArguments() {
    static const Value args = programs::node::map({programs::node::pair(programs::node::text("tables"), richDocumentTables())});
    return args;
}

// The note header the board model starts from, with its empty content.
inline const std::string kHeader = R"(conforms -> @vocab/rich-document/v0
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
)";

// A document: the header followed by `more` (root entries, :content among them).
inline Value document(const std::string& more, const std::string& header = kHeader) {
  const Value root = parseText("%velto 0 note/body/v0\n\nnote {\n  " + header + "\n  " + more + "\n}\n");
  return root.items().at(1).items().at(0).items().at(1);
}

// Paths as "content.0.children" and findings as "code @ path: message", as every program's tests write them.
inline std::string pathText(const Value& path) { return programs::testing::pathOf(path); }
inline std::vector<std::string> findingTexts(const Value& findings) { return programs::testing::findingsOf(findings); }

// The structure findings of a document under the built-in tables.
inline std::vector<std::string> findingsOf(const Value& documentNode) {
    return findingTexts(programs::rich_document::f_pg_rich_document_structure(documentNode, builtinArguments()));
}

// The built-in tables and one more member of the host context.
inline Value withMember(const std::string& name, const Value& value) {
    return programs::node::map({programs::node::pair(programs::node::text("tables"), richDocumentTables()),
                                programs::node::pair(programs::node::text(name), value)});
}

// The value written after `v` in a Velto text, annotations kept.
inline Value valueOf(const std::string& text) {
    const Value root = parseText("%velto 0 test/v0\n\nv " + text + "\n");
    return root.items().at(1).items().at(0).items().at(1);
}

inline std::vector<std::string> findingsOf(const std::string& more) { return findingsOf(document(more)); }

struct Case {
    const char* name;
    std::string more;
    std::vector<std::string> expected;
};

}  // namespace present::testing
