// The edit program under the built-in contract, tables and prose lect: set-block conversions and
// the result gate's contract and lect refusals.

#include <gtest/gtest.h>

#include "support/builtin_edit.hpp"

#include <string>
#include <vector>

#include "programs/edit/edit.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/documents/documents.hpp"

namespace present {
namespace {

using namespace edit_testing;

using programs::Value;
namespace node = programs::node;
namespace prelude = programs::prelude;

// Runs edit commands on small notes under the built-in contract and prose lect, and compares
// either the resulting content or the rules of the refusals. noteWith() puts a test's content into
// this template, apply() returns the program's answer, and then rules() reads its refusals or
// contentOf() its document. An answer has to be known as accepted, with rules() empty, before its
// content means anything. Each command starts from a given document and returns its result in the
// answer, so edits do not build on one another.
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
  CONTENT
}
)";

// The word CONTENT, 7 characters long, is replaced as a whole, so the argument must bring its own
// "content" key. The steps at the end go from the parsed text to the value of its first entry, the
// note.
Value noteWith(const std::string& content) {
  std::string text = kNote;
  text.replace(text.find("CONTENT"), 7, content);
  return parseText(text).items().at(1).items().at(0).items().at(1);
}

Value apply(const Value& document, const std::string& name, const std::string& payload) {
  const Value command = node::seq({node::text(name), valueOf(payload)});
  return programs::edit::f_document_edit(Value::list({Value::text("apply"), document, command, preparedContext()}), wholeCheck);
}

// Lists the rule names in the order of the answer. An accepted edit has no "refused" sequence and
// gives an empty list, which the tests use as the sign of success.
std::vector<std::string> rules(const Value& answer) {
  std::vector<std::string> out;
  const Value refused = prelude::f_pg_get(answer, "refused");
  if (!prelude::hasKind(refused, "seq")) return out;
  for (const Value& r : refused.items().at(1).items()) out.emplace_back(prelude::f_pg_get(r, "rule").items().at(1).asText());
  return out;
}

// Brings the document into canonical form first, so that it can be compared with expected content
// written out in that form, filled-in keys included.
Value contentOf(const Value& answer) {
  const Value doc = programs::rich_document::f_rs_canonical(prelude::f_pg_get(answer, "document"), 0);
  return prelude::f_pg_get(doc, "content");
}

TEST(BuiltinEdit, PreparedContextKeepsItsMembers) {
  const Value& context = preparedContext();
  const Value contract = prelude::f_pg_get(context, "contract");
  EXPECT_TRUE(prelude::f_pg_has(contract, "prepared"));
  // The count is exact, so a member added to the context has to be counted here too.
  EXPECT_EQ(context.items().at(1).items().size(), 3u);
}

TEST(BuiltinEdit, TypingPassesTheGate) {
  const Value doc = noteWith(R"(content [ { block :paragraph, content [ "Hello" ] } ])");
  // Offset 5 is the end of "Hello", so the text is appended to the same run.
  const Value answer = apply(doc, "insert-text", R"({ at [ [ "content", 0 ], "content", 0, 5 ], text "!" })");
  // The streamed message is evaluated only when the assertion fails, and then the list has a first
  // element for front() to read.
  ASSERT_TRUE(rules(answer).empty()) << rules(answer).front();
  EXPECT_TRUE(programs::deepEqual(contentOf(answer), valueOf(R"([ { block :paragraph, content [ "Hello!" ] } ])")));
  // Splits the original document, not the answer above, so the second half is "llo" without the
  // exclamation mark.
  const Value split = apply(doc, "split-block", R"({ at [ [ "content", 0 ], "content", 0, 2 ] })");
  EXPECT_TRUE(programs::deepEqual(contentOf(split),
                                  valueOf(R"([ { block :paragraph, content [ "He" ] }, { block :paragraph, content [ "llo" ] } ])")));
}

TEST(BuiltinEdit, SetBlockConversions) {
  struct Case {
    const char* label;
    const char* content;
    const char* kind;
    const char* expected;  // canonical content, or a refusal rule
  };
  // A paragraph becomes the child of its new quotation, and the canonical form shows an empty
  // source. The other way round, the children take the quotation's place in order and its source
  // "s" is gone.
  const std::vector<Case> cases = {
      {"paragraph to quotation", R"([ { block :paragraph, content [ "ab" ] } ])", ":quotation",
       R"([ { block :quotation, children [ { block :paragraph, content [ "ab" ] } ], source [ "" ] } ])"},
      {"quotation of two paragraphs to paragraph: the second follows",
       R"([ { block :quotation, source [ "s" ], children [ { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "two" ] } ] } ])",
       ":paragraph", R"([ { block :paragraph, content [ "one" ] }, { block :paragraph, content [ "two" ] } ])"},
      {"separator to list", R"([ { block :separator } ])", ":list", R"([ { block :list, children [ "" ] } ])"},
      {"not a kernel block", R"([ { block :paragraph, content [ "ab" ] } ])", ":nonsense", "unknown-block"},
  };
  for (const Case& c : cases) {
    // The kind carries its own colon, so it is read as a symbol once it is spliced into the
    // payload.
    const Value answer = apply(noteWith(std::string("content ") + c.content), "set-block",
                               std::string(R"({ at [ [ "content", 0 ] ], block )") + c.kind + " }");
    const std::string expected = c.expected;
    // Expected content starts with a bracket and a rule name does not, so the first character
    // decides which kind of result is checked.
    if (expected.front() == '[') {
      ASSERT_TRUE(rules(answer).empty()) << c.label << ": " << rules(answer).front();
      EXPECT_TRUE(programs::deepEqual(contentOf(answer), valueOf(expected))) << c.label;
    } else {
      EXPECT_EQ(rules(answer), std::vector<std::string>{expected}) << c.label;
    }
  }
}

TEST(BuiltinEdit, GateRefusesWhatTheContractDoesNotAdmit) {
  const Value doc = noteWith(R"(content [ { block :paragraph, content [ "ab" ] } ])");
  // A block without its required content.
  const Value answer = apply(doc, "insert-block", R"({ at [ [ "content", 1 ] ], block { block :code } })");
  const std::vector<std::string> found = rules(answer);
  ASSERT_FALSE(found.empty());
  const Value first = prelude::f_pg_get(answer, "refused").items().at(1).items().at(0);
  const std::string message(prelude::f_pg_get(first, "message").items().at(1).asText());
  // The message names only the first rule, even when the answer lists several refusals.
  EXPECT_EQ(message, "the document is not one the vocabulary's contract admits: " + found.front());
  EXPECT_TRUE(prelude::f_pg_has(first, "at"));
}

TEST(BuiltinEdit, ContractRefusalsComeBeforeLectRefusals) {
  const Value doc = noteWith(R"(content [ { block :paragraph, content [ "ab" ] } ])");
  // One command breaks both judges at once: the content 5 is for the contract to refuse, the
  // weight 500 for the lect.
  const Value answer = apply(doc, "set-block",
                             R"({ at [ [ "content", 0 ] ], block :paragraph, keys { format { weight 500 }, content 5 } })");
  const std::vector<std::string> found = rules(answer);
  // The contract may report more than one refusal, so only a lower bound is fixed and the lect's
  // rule is looked for at the end.
  ASSERT_GE(found.size(), 2u);
  EXPECT_EQ(found.back(), "lect-value-restricted");
  // Visits all but the last entry; writing i + 1 on the left avoids subtracting from an unsigned
  // size.
  for (std::size_t i = 0; i + 1 < found.size(); ++i) EXPECT_EQ(found[i].rfind("lect-", 0), std::string::npos) << found[i];
  // The lect alone.
  const Value lectOnly = apply(doc, "set-block", R"({ at [ [ "content", 0 ] ], block :paragraph, keys { format { weight 500 } } })");
  // With the faulty content gone, the same weight leaves exactly one refusal.
  EXPECT_EQ(rules(lectOnly), std::vector<std::string>{"lect-value-restricted"});
}

}  // namespace
}  // namespace present
