// The built-in contract prepared and applied by the contract language's validator.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/contract/contract.hpp"
#include "programs/contract/validate.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present {
namespace {

namespace node = programs::node;

// The contract shape as the edit program receives it, prepared once.
const programs::Value& prepared() {
  // A function-local static, so the first call prepares the shape and later calls return the same
  // value. Both validation tests rely on this, and the reference stays valid until the program
  // exits. Nothing may change the value between tests, which is why it is const.
  static const programs::Value value = programs::contract::f_vv_prepare(detail::contractShape());
  return value;
}

// The value of the first root entry of a text, read by the text program.
programs::Value firstEntryOf(const std::string& text) {
  // Walks from the root map node to its list of pairs (1), the first pair (0) and that pair's
  // value (1). For a text that starts with note { ... } this yields the braces' content without
  // the key, so the entry's name plays no part in validation: one case below writes document
  // instead of note.
  return parseText(text).items().at(1).items().at(0).items().at(1);
}

// The codes of the validation errors of a document written as the first root entry of a text.
std::vector<std::string> codesOf(const std::string& text) {
  const auto errors = programs::contract::f_vocabulary_validate_prepared(prepared(), firstEntryOf(text));
  // Codes keep the order in which the validator lists its errors, duplicates included, so a
  // comparison with an expected list is exact in both order and number.
  std::vector<std::string> codes;
  // Each error is a list whose second item is the code. The other items are dropped, so the tests
  // do not pin them.
  for (const auto& error : errors.items()) codes.emplace_back(error.items().at(1).asText());
  return codes;
}

// The empty note's header document, as the board model holds it.
const std::string kNoteHeader = R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  content  [ ]
}
)";

// Takes the text by value, so kNoteHeader stays unchanged and can serve as the base of many cases.
// Only the first match is replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // If the pattern is absent, find gives npos and replace throws std::out_of_range. A case whose
  // pattern no longer matches the header therefore fails instead of quietly testing the unedited
  // document. Patterns must match the header's spacing exactly, such as the two spaces after
  // content.
  return text.replace(text.find(from), from.size(), to);
}

// The note header with its empty content replaced by further entries.
std::string documentWith(const std::string& more) { return replaced(kNoteHeader, "  content  [ ]\n", more); }

TEST(ContractValidation, PreparesWithAllDefinitions) {
  const auto& value = prepared();
  ASSERT_TRUE(value.isList());
  EXPECT_EQ(node::kindOf(value), "map");
  const auto& pairs = value.items().at(1).items();
  // The shape that goes in has only root and definitions; preparing it adds a third entry. The
  // assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].items().at(0).items().at(1).asText(), "root");
  EXPECT_EQ(pairs[1].items().at(1).items().at(1).items().size(), 167u);  // the definitions map's pairs
  // The third entry must have as many items as there are definitions. A change in the number of
  // definitions has to be carried into both counts here and into the shape test in
  // documents_test.cpp.
  EXPECT_EQ(pairs[2].items().at(1).items().at(1).items().size(), 167u);  // order
}

TEST(ContractValidation, AdmitsTheDocumentsTheVocabularyDescribes) {
  struct Case {
    const char* name;
    std::string document;
  };
  // The cases grow from small to large. The minimal one swaps the content line and then deletes
  // the targets line, which shows that targets may be left out. The numbered one matches "
  // content" and writes it back after the inserted numbering block. The largest puts many block
  // kinds and further top-level entries where the empty content stood.
  const std::vector<Case> cases = {
      {"minimal", replaced(documentWith("content [ ]\n"), "  targets  [ external -> @lect/rich-document/prose/v0 ]\n", "")},
      {"note header", kNoteHeader},
      {"numbered note header", replaced(kNoteHeader, "  content",
                                        "  numbering { numbered { doc \"a numbered list\", style :decimal } }\n  content")},
      {"blocks and runs", documentWith(R"(
  notes { n1 { doc "a note", children [ { block :paragraph, content [ "" ] } ] } }
  content [
    @p_ab12 { block :paragraph, content [ "plain ", { kind :text, text "bold", format { weight 700 } } ] }
    @p_cd34 { block :section, name [ "Heading" ], children [
      { block :paragraph, content [ { kind :link, to "https://example.org", content [ "a link" ] },
                                    { kind :break }, { kind :note, to -> @notes.n1 } ] }
    ] }
    { block :list, numbering -> @numbering.numbered, children [ "plain item", [ "runs", "item" ],
      { block :list-item, content [ "item" ] } ] }
    { block :table, name [ "T" ], children [
      { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] } ] }
      { block :table-row, children [ "plain cell" ] }
    ] }
    { block :code, lines [ "int x;", [ { kind :text, text "y" } ] ] }
    { block :quotation, source [ "someone" ], children [ { block :paragraph, content [ "quoted" ] } ] }
    { block :figure, decorative true, source -> @resources.picture, children [ { block :caption, content [ "c" ] } ] }
    { block :figure, name [ "scene" ], source { space { width 10, height 10, unit :pt, y-axis :down },
      scene [ { role :rect, x 0, y 0, width 10, height 5, fill { paint :accent } },
              { role :group, children [ { role :line, x1 0, y1 0, x2 1, y2 1, stroke { paint "#000", width 1 } } ] } ] } }
    { block :separator }
    { block :figure, name [ "drawn" ], source { kind "scene", space { width 4, height 3, unit :mm, y-axis :up },
      scene [ { role :text, x 0, y 1, content "label", font [ "Sans", :sans ], style :italic } ] } }
    { block :form, name [ "Form" ], controls { who { role :text-field, value -> @state.who } },
      children [ { block :paragraph, content [ { kind :field, field -> @controls.who } ] } ] }
    { block :contents, over :sections }
  ]
  state { who "nobody" }
  checks [ { check :expect-tree, doc "the first paragraph", at -> @p_ab12, node { number "1" } },
           { check :expect-format, doc "bold", at -> @p_ab12, properties { weight 700 } } ]
  numbering { numbered { doc "a numbered list", style :decimal } }
  resources { picture { doc "a picture", media-type "image/png", external -> @oskel/asset/a1,
    digest #sha256:00ff, extent { width pt 72, height in 1 }, resolution 144 } }
)")},
  };
  // Comparing with an empty list, instead of testing for emptiness, makes a failure print the
  // codes that were reported. The check is not fatal, so the remaining cases still run.
  for (const auto& c : cases) EXPECT_EQ(codesOf(c.document), std::vector<std::string>{}) << c.name;
}

TEST(ContractValidation, RefusesWhatTheVocabularyDoesNotAdmit) {
  struct Case {
    const char* name;
    std::string document;
    // The whole expected list, not just one code to look for: an additional error fails the case
    // too.
    std::vector<std::string> codes;
  };
  // The code depends on where the fault sits. The status :sketch gives enum, but weight 450,
  // inside a run of a paragraph, gives a single any-of with no code for the weight itself. The
  // signature case shows that being nested in a list does not by itself lead to any-of, since a
  // wrong algorithm there still gives enum.
  const std::vector<Case> cases = {
      {"missing title",
       "document { conforms -> @vocab/rich-document/v0, status :draft, at 2026-10-04, locale { language \"en\", "
       "direction :ltr }, flow :reflowable, defaults { }, content [ ] }\n",
       {"required"}},
      {"unknown document key", documentWith("content [ ]\nsomething 1\n"), {"unknown-field"}},
      {"status outside the list", replaced(documentWith("content [ ]\n"), ":draft", ":sketch"), {"enum"}},
      {"reflowable flow misspelt", replaced(documentWith("content [ ]\n"), ":reflowable", ":reflow"), {"enum"}},
      {"weight outside the nine", documentWith("content [ { block :paragraph, content [ { kind :text, text \"x\", "
                                               "format { weight 450 } } ] } ]\n"),
       {"any-of"}},
      {"length without a unit", documentWith("content [ { block :paragraph, format { indent-start 12 }, content [ ] } ]\n"),
       {"any-of"}},
      {"figure with two children", documentWith("content [ { block :figure, decorative true, source -> @r, children [ "
                                                "{ block :caption, content [ \"a\" ] }, { block :caption, content [ \"b\" ] } ] } ]\n"),
       {"any-of"}},
      {"signature by another algorithm", documentWith("content [ ]\nsignatures [ { algorithm :rsa, key #sha256:00, "
                                                      "value ~hex:01, covers #sha256:00 } ]\n"),
       {"enum"}},
      {"two identifiers on a block", documentWith("content [ @a @b { block :separator } ]\n"), {"any-of"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codesOf(c.document), c.codes) << c.name;
}

}  // namespace
}  // namespace present
