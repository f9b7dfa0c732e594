// Offers under the built-in contract, tables and prose lect, judged by the whole rich-document
// check: kinds, commands in lists and cells, the free note name and the lect's property offers.

#include <gtest/gtest.h>

#include "support/builtin_edit.hpp"

#include <algorithm>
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
using Names = std::vector<std::string>;

// Asks the edit program what it offers at a selection and checks the kinds, commands and
// properties it names, often by applying an offer and expecting no refusal. note() fills this
// template, offers() sends a selection of one or two positions, and names() flattens the answer's
// sequences into strings for has(). The last test closes the loop: it turns the offers at four
// selections into commands and applies them with a supply of fresh identifiers. Offers and edits
// go through the same program with the same check, so an offer that an edit refuses shows up here.
const std::string kHead = R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  TARGETS
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  BODY
}
)";

// With claims false the TARGETS line is left blank, so the note names no lect and only the
// contract judges it. The body goes in last, so its text is not searched for the first
// placeholder.
Value note(const std::string& body, bool claims = true) {
  std::string text = kHead;
  text.replace(text.find("TARGETS"), 7, claims ? "targets  [ external -> @lect/rich-document/prose/v0 ]" : "");
  text.replace(text.find("BODY"), 4, body);
  return parseText(text).items().at(1).items().at(0).items().at(1);
}

// The selection is a sequence of positions: one is a caret, two are the anchor and the focus of a
// range.
Value offers(const Value& document, const std::string& selection) {
  return programs::edit::f_document_edit(
      Value::list({Value::text("offers"), document, valueOf(selection), preparedContext()}), wholeCheck);
}

// Takes the payload as a value and not as text, so tests can also pass payloads built from an
// answer.
Value apply(const Value& document, const std::string& name, const Value& payload) {
  const Value command = node::seq({node::text(name), payload});
  return programs::edit::f_document_edit(Value::list({Value::text("apply"), document, command, preparedContext()}), wholeCheck);
}

Names names(const Value& seq) {
  Names out;
  for (const Value& item : seq.items().at(1).items()) {
    const Value bare = prelude::f_pg_unwrap(item);
    // An entry is either a text, whose string is item 1, or a tagged symbol, whose item 2 is a
    // text node holding the name. Both come out as plain strings.
    out.emplace_back(prelude::hasKind(bare, "text") ? bare.items().at(1).asText() : bare.items().at(2).items().at(1).asText());
  }
  return out;
}

bool has(const Names& list, const std::string& name) { return std::find(list.begin(), list.end(), name) != list.end(); }

// Paths used below: content 0 is "First", 1 the list, 2 the table and 3 "Last". The table's first
// row has a single cell over two columns, its second row the cells "a" and "b".
const std::string kBody = R"(content [
    { block :paragraph, content [ "First" ] },
    { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "item" ] } ] } ] },
    { block :table, name [ "Grid" ], children [ { block :table-row, children [
        { block :table-cell, span { columns 2, rows 1 }, children [ { block :paragraph, content [ "wide" ] } ] } ] },
      { block :table-row, children [ { block :table-cell, children [ { block :paragraph, content [ "a" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b" ] } ] } ] } ] },
    { block :paragraph, content [ "Last" ] } ])";

TEST(BuiltinOffers, CaretInTheFirstParagraph) {
  const Value doc = note(kBody);
  // A single position, so a caret, between "Fi" and "rst".
  const Value answer = offers(doc, R"([ [ [ "content", 0 ], "content", 0, 2 ] ])");
  // The kind is one value, so it is wrapped in a sequence for names() to read.
  EXPECT_EQ(names(node::seq({prelude::f_pg_get(answer, "kind")})), Names{"paragraph"});
  const Names blocks = names(prelude::f_pg_get(answer, "blocks"));
  ASSERT_FALSE(blocks.empty());
  EXPECT_TRUE(has(blocks, "paragraph"));
  EXPECT_TRUE(has(blocks, "quotation"));
  EXPECT_FALSE(has(blocks, "caption"));
  // Every kind other than its own passed a set-block trial: applied, it is accepted.
  for (const std::string& kind : blocks) {
    // The kind is applied at the same caret for which it was offered.
    const Value payload = node::map({node::pair(node::text("at"), valueOf(R"([ [ "content", 0 ], "content", 0, 2 ])")),
                                     node::pair(node::text("block"), node::tagged(prelude::kSymbolTag, node::text(kind)))});
    EXPECT_FALSE(prelude::f_pg_has(apply(doc, "set-block", payload), "refused")) << kind;
  }
  const Names commands = names(prelude::f_pg_get(answer, "commands"));
  EXPECT_TRUE(has(commands, "insert-text"));
  EXPECT_TRUE(has(commands, "split-block"));
  // These four lack what they work on: there is no block before the first, a caret selects no text
  // to delete or link, and the paragraph is not in a list.
  EXPECT_FALSE(has(commands, "merge-blocks previous"));
  EXPECT_FALSE(has(commands, "delete-text"));
  EXPECT_FALSE(has(commands, "set-link"));
  EXPECT_FALSE(has(commands, "insert-list-item"));
}

TEST(BuiltinOffers, ListsAndItems) {
  const Value doc = note(kBody);
  // Three pairs of key and index lead to the paragraph inside the item: the list, its item, the
  // item's paragraph.
  const Value inItem = offers(doc, R"([ [ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 1 ] ])");
  const Names blocks = names(prelude::f_pg_get(inItem, "blocks"));
  EXPECT_TRUE(has(blocks, "paragraph"));
  EXPECT_FALSE(has(blocks, "caption"));
  EXPECT_TRUE(has(names(prelude::f_pg_get(inItem, "commands")), "insert-list-item"));
  // The item itself: its parent, the list, admits list items only.
  const Value item = offers(doc, R"([ [ [ "content", 1, "children", 0 ], "content" ] ])");
  EXPECT_EQ(names(prelude::f_pg_get(item, "blocks")), Names{"list-item"});
}

TEST(BuiltinOffers, CellsWithAndWithoutSpan) {
  const Value doc = note(kBody);
  // The caret is in "wide", whose cell spans two columns and so can be split.
  const Names spanned = names(prelude::f_pg_get(
      offers(doc, R"([ [ [ "content", 2, "children", 0, "children", 0, "children", 0 ], "content", 0, 1 ] ])"), "commands"));
  EXPECT_TRUE(has(spanned, "insert-table-row"));
  EXPECT_TRUE(has(spanned, "insert-table-column"));
  EXPECT_TRUE(has(spanned, "split-cell"));
  // The caret is in "a", a cell without a span: rows can still be added, but there is nothing to
  // split.
  const Names plain = names(prelude::f_pg_get(
      offers(doc, R"([ [ [ "content", 2, "children", 1, "children", 0, "children", 0 ], "content", 0, 1 ] ])"), "commands"));
  EXPECT_TRUE(has(plain, "insert-table-row"));
  EXPECT_FALSE(has(plain, "split-cell"));
}

TEST(BuiltinOffers, NoteNameAndSelectionRange) {
  // The two note marks are runs 0 and 1, so "Text" is run 2. The names "note" and "note-1" are
  // both taken.
  const Value doc = note(R"(notes { note { doc "a", children [ { block :paragraph, content [ "n" ] } ] },
                                   note-1 { doc "b", children [ { block :paragraph, content [ "m" ] } ] } }
  content [ { block :paragraph, content [ { kind :note, to -> @notes.note }, { kind :note, to -> @notes.note-1 }, "Text" ] } ])");
  // Offsets 0 to 4 select the whole of "Text", which makes the commands that need a range
  // available.
  const Value answer = offers(doc, R"([ [ [ "content", 0 ], "content", 2, 0 ], [ [ "content", 0 ], "content", 2, 4 ] ])");
  const Names commands = names(prelude::f_pg_get(answer, "commands"));
  EXPECT_TRUE(has(commands, "delete-text"));
  EXPECT_TRUE(has(commands, "set-link"));
  // The trial names "note-2": applied so, it is accepted.
  ASSERT_TRUE(has(commands, "insert-note"));
  const Value payload = valueOf(R"({ at [ [ "content", 0 ], "content", 2, 0 ], name "note-2" })");
  const Value applied = apply(doc, "insert-note", payload);
  EXPECT_FALSE(prelude::f_pg_has(applied, "refused"));
}

TEST(BuiltinOffers, PropertiesFollowTheClaimedLect) {
  // Gives pairs of property name and offered values in the order of the answer. The property is a
  // tagged symbol, so its name is one level deeper than in a plain text.
  auto offered = [](const Value& answer) {
    std::vector<std::pair<std::string, Value>> out;
    for (const Value& offer : prelude::f_pg_get(answer, "properties").items().at(1).items()) {
      const Value property = prelude::f_pg_get(offer, "property");
      out.push_back({std::string(property.items().at(2).items().at(1).asText()), prelude::f_pg_get(offer, "values")});
    }
    return out;
  };
  // Returns a pointer into the list it was given, null when the key is absent, so the list has to
  // outlive the result.
  auto find = [](const auto& list, const std::string& key) -> const Value* {
    for (const auto& [k, v] : list) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  const auto claimed = offered(offers(note(kBody), R"([ [ [ "content", 0 ], "content", 0, 0 ] ])"));
  // Properties that the lect refuses are missing from the offer altogether, not offered with no
  // values.
  EXPECT_EQ(find(claimed, "size"), nullptr);
  EXPECT_EQ(find(claimed, "line-height"), nullptr);
  // Stops the test here when the property is missing, because the next line dereferences the
  // pointer.
  ASSERT_NE(find(claimed, "family"), nullptr);
  EXPECT_TRUE(programs::deepEqual(prelude::f_pg_unwrap(*find(claimed, "family")), valueOf("[ :serif, :sans, :mono ]")));
  ASSERT_NE(find(claimed, "weight"), nullptr);
  EXPECT_TRUE(programs::deepEqual(prelude::f_pg_unwrap(*find(claimed, "weight")), valueOf("[ 400, 700 ]")));
  // Without the claim every property is offered, values only from the rules' enums.
  const auto unclaimed = offered(offers(note(kBody, false), R"([ [ [ "content", 0 ], "content", 0, 0 ] ])"));
  EXPECT_NE(find(unclaimed, "size"), nullptr);
  EXPECT_NE(find(unclaimed, "line-height"), nullptr);
  EXPECT_GT(unclaimed.size(), claimed.size());
  const Value* weight = find(unclaimed, "weight");
  ASSERT_NE(weight, nullptr);
  // Weight is still offered, but no longer cut down to the two values that the lect allows.
  EXPECT_FALSE(programs::deepEqual(prelude::f_pg_unwrap(*weight), valueOf("[ 400, 700 ]")));
}

// The prepared context with a supply of fresh identifiers, as the editor applies.
Value freshContext() {
  // Works on a copy of the pairs, so the context shared by the other tests gets no "fresh" member.
  programs::List pairs = preparedContext().items().at(1).items();
  programs::List fresh;
  // The supply runs from "fresh-0" to "fresh-31", and no identifier occurs twice.
  for (int i = 0; i < 32; ++i) fresh.push_back(node::text("fresh-" + std::to_string(i)));
  pairs.push_back(node::pair(node::text("fresh"), node::seq(std::move(fresh))));
  return node::map(std::move(pairs));
}

Value position(const std::string& text) { return valueOf(text); }

// Every kind, level and command word offered at these selections is accepted when the editor
// applies it with the trial's payload and a fresh supply.
TEST(BuiltinOffers, WhatIsOfferedIsAccepted) {
  const Value doc = note(kBody);
  const Value context = freshContext();
  // Each entry is an anchor and a focus, and an empty focus means a caret. The first selects "rs"
  // in "First". The last runs backwards, from the start of "Last" to a point in the first
  // paragraph.
  const std::vector<std::pair<std::string, std::string>> selections{
      {R"([ [ "content", 0 ], "content", 0, 2 ])", R"([ [ "content", 0 ], "content", 0, 4 ])"},
      {R"([ [ "content", 1, "children", 0, "children", 0 ], "content", 0, 1 ])", ""},
      {R"([ [ "content", 2, "children", 0, "children", 0, "children", 0 ], "content", 0, 1 ])", ""},
      {R"([ [ "content", 3 ], "content", 0, 0 ])", R"([ [ "content", 0 ], "content", 0, 1 ])"},
  };
  auto sym = [](const char* name) { return node::tagged(prelude::kSymbolTag, node::text(name)); };
  auto at = [](const Value& p) { return node::pair(node::text("at"), p); };
  int applied = 0;
  for (const auto& [anchorText, focusText] : selections) {
    const Value anchor = position(anchorText);
    const Value focus = focusText.empty() ? anchor : position(focusText);
    const Value answer = offers(doc, "[ " + anchorText + (focusText.empty() ? "" : ", " + focusText) + " ]");
    // Builds a position for a block around the anchor. A path takes two steps for each level, so 2
    // steps reach the list or the table and 6 reach the table cell. The count must not exceed the
    // length of the anchor's path, or the copy would run past its end.
    auto holder = [&](std::size_t steps) {
      // The enclosing block's path: the anchor's path cut to `steps` steps.
      const Value full = anchor.items().at(1).items().at(0);
      programs::List cut(full.items().at(1).items().begin(), full.items().at(1).items().begin() + static_cast<std::ptrdiff_t>(steps));
      return node::seq({node::seq(std::move(cut)), node::text("content"), node::null(), node::null()});
    };
    std::vector<std::pair<std::string, Value>> tries;
    // Kinds and levels go back into the payload just as they were offered.
    for (const Value& k : prelude::f_pg_get(answer, "blocks").items().at(1).items())
      tries.push_back({"set-block", node::map({at(anchor), node::pair(node::text("block"), k)})});
    for (const Value& l : prelude::f_pg_get(answer, "levels").items().at(1).items())
      tries.push_back({"set-heading-level", node::map({at(anchor), node::pair(node::text("level"), l)})});
    // An offered word is not always a command name: "merge-blocks next" becomes the command
    // merge-blocks with a direction. A word that matches none of the branches is not tried, so a
    // new command word needs a branch here.
    for (const std::string& word : names(prelude::f_pg_get(answer, "commands"))) {
      if (word == "insert-text") tries.push_back({word, node::map({at(anchor), node::pair(node::text("text"), node::text("x"))})});
      // Anchor and focus are passed on in their own order, so for the last selection "from" lies
      // after "to".
      if (word == "delete-text")
        tries.push_back({word, node::map({node::pair(node::text("from"), anchor), node::pair(node::text("to"), focus)})});
      // Uses the program's own trial address, so the link applied is the one that was tried for
      // the offer.
      if (word == "set-link")
        tries.push_back({word, node::map({node::pair(node::text("from"), anchor), node::pair(node::text("to"), focus),
                                          node::pair(node::text("destination"), node::text(programs::edit::kTrialUrl))})});
      if (word == "split-block" || word == "toggle-list") tries.push_back({word, node::map({at(anchor)})});
      if (word == "merge-blocks previous" || word == "merge-blocks next")
        tries.push_back({"merge-blocks", node::map({at(anchor), node::pair(node::text("direction"),
                                                                           sym(word == "merge-blocks next" ? "next" : "previous"))})});
      if (word == "insert-list-item") tries.push_back({word, node::map({at(holder(2))})});
      if (word == "insert-table-row" || word == "insert-table-column") tries.push_back({word, node::map({at(holder(2))})});
      // The merge starts at the cell, 6 steps down, and takes in two columns; the branch after it
      // does the same with two rows.
      if (word == "merge-cells columns")
        tries.push_back({"merge-cells", node::map({at(holder(6)), node::pair(node::text("columns"), node::integer("2"))})});
      if (word == "merge-cells rows")
        tries.push_back({"merge-cells", node::map({at(holder(6)), node::pair(node::text("rows"), node::integer("2"))})});
      if (word == "split-cell") tries.push_back({word, node::map({at(holder(6))})});
      // The body has no notes, so the plain name "note" is still free.
      if (word == "insert-note") tries.push_back({word, node::map({at(anchor), node::pair(node::text("name"), node::text("note"))})});
    }
    // Every command is applied to the unchanged document, so the tries do not depend on their
    // order.
    for (const auto& [name, payload] : tries) {
      const Value command = node::seq({node::text(name), payload});
      const Value result =
          programs::edit::f_document_edit(Value::list({Value::text("apply"), doc, command, context}), wholeCheck);
      EXPECT_FALSE(prelude::f_pg_has(result, "refused")) << name << " at " << anchorText;
      // With a fresh supply in the context, an accepted answer also carries "used".
      EXPECT_TRUE(prelude::f_pg_has(result, "used")) << name;
      ++applied;
    }
  }
  // The loops check nothing when nothing is offered, so this lower bound keeps the test from
  // passing on empty answers.
  EXPECT_GT(applied, 30);
}

}  // namespace
}  // namespace present
