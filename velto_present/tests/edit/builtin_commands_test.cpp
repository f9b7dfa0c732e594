// Edit commands whose results only the built-in contract judges: a link to another document, a
// null numbering or style at a single target, and a format within and beyond the prose lect.

#include <gtest/gtest.h>

#include "support/builtin_edit.hpp"

#include <string>
#include <vector>

#include "programs/edit/edit.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present {
namespace {

using namespace edit_testing;

using programs::Value;
namespace node = programs::node;
namespace prelude = programs::prelude;

// Applies single edit commands to one small note under the built-in contract and prose lect, and
// checks only whether the answer is a refusal. In the note, content 0 is the paragraph "Hello
// world" and content 1 a list with one item; the payloads address blocks by these paths. refused()
// parses the note afresh for each case, so no case sees the edit of another.
const std::string kNote = R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  numbering { steps { doc "Steps", style :decimal } }
  content  [ { block :paragraph, content [ "Hello world" ] },
             { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "one" ] } ] } ] } ]
}
)";

// Sends the name and the parsed payload as one command, with wholeCheck as the judge of the
// result, and looks only for the "refused" key. The reason for a refusal is not told.
bool refused(const std::string& name, const std::string& payload) {
  // Item 1 of a map node holds its pairs, so this takes the first pair, the note, and then its
  // value without the name.
  const Value document = parseText(kNote).items().at(1).items().at(0).items().at(1);
  const Value command = node::seq({node::text(name), valueOf(payload)});
  const Value answer =
      programs::edit::f_document_edit(Value::list({Value::text("apply"), document, command, preparedContext()}), wholeCheck);
  return prelude::f_pg_has(answer, "refused");
}

TEST(BuiltinCommands, WhatTheGateJudges) {
  struct Case {
    const char* label;
    const char* name;
    const char* payload;
    bool refused;
  };
  // A text position is a block path, a key, a run index and an offset, so offsets 0 to 5 in run 0
  // cover "Hello". Weight 700 against 500 shows the lect narrowing a property by value, while size
  // is refused as a property.
  const std::vector<Case> cases{
      {"a URI link", "set-link",
       R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 5 ], destination "https://example.org" })",
       false},
      {"a link to another document has no place in the contract", "set-link",
       R"({ from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 5 ], destination { document "other" } })",
       true},
      {"numbering by name", "set-numbering", R"({ at [ [ "content", 1 ] ], scheme "steps" })", false},
      {"numbering without a scheme writes null", "set-numbering", R"({ at [ [ "content", 1 ] ] })", true},
      {"a style without style at a single target writes null", "set-style", R"({ at [ [ "content", 0 ] ] })", true},
      {"a weight the lect allows", "set-format",
       R"({ properties { weight 700 }, from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 5 ] })", false},
      {"a weight the lect restricts away", "set-format",
       R"({ properties { weight 500 }, from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 5 ] })", true},
      {"a property the lect refuses", "set-format",
       R"({ properties { size pt 20 }, from [ [ "content", 0 ], "content", 0, 0 ], to [ [ "content", 0 ], "content", 0, 5 ] })", true},
      {"a heading", "set-heading-level", R"({ at [ [ "content", 0 ] ], level 1 })", false},
      {"a list toggled off", "toggle-list", R"({ at [ [ "content", 1, "children", 0, "children", 0 ] ] })", false},
  };
  // EXPECT and not ASSERT, so that one wrong case does not hide the ones after it.
  for (const Case& c : cases) EXPECT_EQ(refused(c.name, c.payload), c.refused) << c.label;
}

}  // namespace
}  // namespace present
