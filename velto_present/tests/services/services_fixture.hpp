#pragma once

// Notes written as Velto text, as the board writes them, for the check and merge services.

#include <string>

#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present::testing {

using programs::Value;

inline const std::string kNoteText = R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  CONTENT
}
)";

/// The rich document of a note whose root entries after the header are `content`.
inline Value note(const std::string& content) {
    std::string text = kNoteText;
    text.replace(text.find("CONTENT"), 7, content);
    return parseText(text).items().at(1).items().at(0).items().at(1);
}

/// A note of identified paragraphs, one per text.
inline Value paragraphs(std::initializer_list<std::pair<const char*, const char*>> idAndText) {
    std::string content = "content [";
    for (const auto& [id, text] : idAndText) {
        content += (content.back() == '[' ? " @" : ", @") + std::string(id) + " { block :paragraph, content [ \"" + text + "\" ] }";
    }
    return note(content + " ]");
}

/// The root map node of a document: the one entry `document`.
inline Value rootOf(const Value& document) {
    return programs::node::map({programs::node::pair(programs::node::text("document"), document)});
}

}  // namespace present::testing
