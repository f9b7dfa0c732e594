// The resolution refusal check reading the built-in contract's holder and plain-child tables.

#include <gtest/gtest.h>

#include "programs/rich_document/resolution.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

// A finding is a list with its path at 1 and its message at 2. They are joined as "path: message",
// in the order the check gave them.
std::vector<std::string> refusalsOf(const std::string& more) {
    const Value findings = programs::rich_document::f_rr_refusals(document(more), builtinArguments());
    std::vector<std::string> out;
    for (const Value& f : findings.items()) out.push_back(pathText(f.items().at(1)) + ": " + std::string(f.items().at(2).asText()));
    return out;
}

TEST(BuiltinRefusals, ShortHoldersAndPlainEntriesAreWalkedInLongSpelling) {
    // Paths follow the long spelling: the bare list at content.1.children.0 counts as an item
    // holding a block, so its second run is at children.0.content.1 below it. The cell's :content
    // likewise gains a children.0. The references to @fig, which is declared, and to @page-number
    // give no finding.
    EXPECT_EQ(refusalsOf(R"(content [
      @fig { block :figure, name [ "f" ] }
      { block :list, children [ [ { kind :reference, to -> @fig }, { kind :reference, to -> @gone } ],
                                { block :list-item, content [ { kind :reference, to -> @page-number } ] } ] }
      { block :table, name [ "t" ], children [ { block :table-row, children [
          { block :table-cell, content [ { kind :link, to "u", content [ { kind :reference, to -> @nowhere } ] } ] } ] } ] } ])"),
              (std::vector<std::string>{
                  "content.1.children.0.children.0.content.1: a :reference to @gone, which is not in this document",
                  "content.2.children.0.children.0.children.0.content.0.content.0: a :reference to @nowhere, which is not in this document"}));
}

}  // namespace
}  // namespace present::testing
