#pragma once
// A note body written as Velto text, with the full header the edit program checks.

#include <string>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/document/rich_text.hpp>

#include "model/note_body.hpp"

namespace oskel::testing {

/// `members` follow the header inside the note map (a `content [ ... ]` entry).
inline NoteBody veltoNoteBody(const std::string& members) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                             "  flow :reflowable\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n" +
                             members + "\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

}  // namespace oskel::testing
