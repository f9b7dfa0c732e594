// The built-in merge policy and prose lect as the Velto library reads them.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "velto/velto.hpp"
#include "velto_present/documents/builtin_texts.hpp"
#include "velto_walk.hpp"

namespace present {
namespace {

using namespace present::testing;

// Checks two built-in texts, the rich document merge policy and the prose lect, by parsing them
// with the Velto library and comparing their entries with literal expectations. Each text is
// parsed once, on first use, into a function-local static, so the references handed to the tests
// stay valid for the whole run and the tests share one read-only tree. The tests walk that tree
// with the velto_walk helpers, several of which throw when a value has the wrong shape, so a
// misshapen text fails the test that reads it. Key lists are compared as vectors, which makes
// entry order part of what is checked.
const velto::VeltoDocument& policy() {
  static const velto::VeltoDocument document = velto::parse(richDocumentMergePolicyText());
  return document;
}
const velto::VeltoDocument& lectText() {
  static const velto::VeltoDocument document = velto::parse(proseLectText());
  return document;
}
// Looks the entry up again on each call and returns a reference into the static document, with its
// annotations still on it, so identifiersOf can read them.
const velto::VValue& lect() { return at(*lectText().root(), "lect"); }

// These 31 names are in the order of the text. RefusalRows compares whole vectors with this list,
// so moving a name here fails that test even when the set of names is unchanged.
const std::vector<std::string> kRefusedProperties = {"size", "line-height", "tracking", "word-spacing",
    "indent-start", "indent-end", "indent-first", "space-before", "space-after", "tabs", "axes", "features",
    "stretch", "columns", "float", "float-anchor", "float-distance", "wrap", "width", "height", "padding", "border",
    "initial-letter", "line-numbers", "widows", "orphans", "keep-together", "keep-with-next", "keep-with-previous",
    "break-before", "break-after"};

TEST(BuiltinTexts, HeadersAndRootEntries) {
  // The document is held by reference. It binds to the statics behind policy() and lectText(),
  // which outlive the case table.
  struct Case {
    const velto::VeltoDocument& document;
    const char* label;
    std::vector<std::string> root;
  };
  const std::vector<Case> cases = {
      {policy(), "policy/merge/rich-document/v0", {"merge-policy"}},
      {lectText(), "lect/rich-document/prose/v0", {"lect", "prose-view"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // This is an assertion that stops the test, because the next lines dereference the optional
    // header.
    ASSERT_TRUE(c.document.header().has_value());
    EXPECT_EQ(c.document.header()->version(), 0);
    EXPECT_EQ(c.document.header()->label(), c.label);
    EXPECT_EQ(keysOf(*c.document.root()), c.root);
  }
}

TEST(MergePolicyText, AnnotatedPolicyMap) {
  const auto& value = at(*policy().root(), "merge-policy");
  // The value is passed with its annotations on. identifiersOf looks at the outermost layer only
  // and would return nothing for a value already stripped by bare.
  EXPECT_EQ(identifiersOf(value), std::vector<std::string>{"policy/merge/rich-document/v0"});
  EXPECT_EQ(keysOf(value), (std::vector<std::string>{"conforms", "title", "over", "identities", "text", "doc"}));
  EXPECT_EQ(bare(at(value, "conforms")).as<velto::VReference>()->name(), "vocab/merge-policy/v0");
  EXPECT_EQ(bare(at(value, "over")).as<velto::VReference>()->name(), "vocab/rich-document/v0");
  EXPECT_EQ(textOf(at(value, "title")),
            "Rich document merge: blocks by @identifier, runs whole, the document's prose note by hunk");
  // has answers false for a missing key where at would throw, so absence can be checked directly.
  for (const char* absent : {"derived", "axes", "limits"}) EXPECT_FALSE(has(value, absent)) << absent;
  const std::string doc = textOf(at(value, "doc"));
  // Each search starts where the previous heading was found, so the headings must occur in this
  // order. After a miss, from becomes npos and the searches for the remaining headings miss too:
  // one lost heading is reported together with those after it.
  std::size_t from = 0;
  for (const char* heading : {"BLOCKS NEED NO ROW", "PLAIN ENTRIES CANNOT BE IDENTIFIED", "RUNS ARE ATOMIC",
                              "DISPLAY LABELS ARE NOT IDENTITY", "WHAT IS NOT DECLARED",
                              "WHAT THE MERGE LEAVES TO THE GATE"}) {
    const auto found = doc.find(heading, from);
    EXPECT_NE(found, std::string::npos) << heading;
    from = found;
  }
}

TEST(MergePolicyText, IdentityAndTextRows) {
  const auto& value = at(*policy().root(), "merge-policy");
  const auto& identities = itemsOf(at(value, "identities"));
  // Expected path endings, one per identity row. The second string of the last entry is never
  // compared: its presence makes the expected length 4 and turns on the check of path[3].
  const std::vector<std::vector<std::string>> keys = {{"content"}, {"name"}, {"description"}, {"source"},
                                                      {"children", ":member"}};
  ASSERT_EQ(identities.size(), keys.size());
  for (std::size_t i = 0; i < identities.size(); ++i) {
    EXPECT_EQ(keysOf(*identities[i]), (std::vector<std::string>{"at", "by"}));
    EXPECT_EQ(symbolOf(at(*identities[i], "by")), "atomic");
    const auto& path = itemsOf(at(*identities[i], "at"));
    // A path is two leading symbols followed by the listed keys: {"content"} gives 3 steps and
    // {"children", ":member"} gives 4. The assertion guards the indexing below.
    ASSERT_EQ(path.size(), 2 + keys[i].size());
    EXPECT_EQ(symbolOf(*path[0]), "any");
    EXPECT_EQ(symbolOf(*path[1]), "member");
    // The third step has to be a text while the first two are symbols. textOf throws on another
    // kind, whereas symbolOf returns an empty string that fails the comparison.
    EXPECT_EQ(textOf(*path[2]), keys[i][0]);
    if (keys[i].size() == 2) {
      EXPECT_EQ(symbolOf(*path[3]), "member");
    }
  }
  const auto& text = itemsOf(at(value, "text"));
  ASSERT_EQ(text.size(), 1u);
  // Comparing the formatted forms checks the whole path at once: a sequence holding the single
  // text "doc".
  EXPECT_EQ(written(at(*text[0], "at")), written(velto::VSeq({std::make_shared<velto::VText>("doc")})));
  EXPECT_EQ(symbolOf(at(*text[0], "by")), "hunks");
}

TEST(ProseLectText, LectEntriesAndTableSizes) {
  EXPECT_EQ(identifiersOf(lect()), std::vector<std::string>{"lect/rich-document/prose/v0"});
  EXPECT_EQ(keysOf(lect()),
            (std::vector<std::string>{"conforms", "title", "about", "axis", "status", "at", "doc", "fixes", "refuses",
                                      "restricts", "keeps", "owes", "not-here", "defaults", "a-fixed-value-is-a-value",
                                      "the-pinned-values-are-a-floor-and-not-a-claim", "where-a-restriction-holds",
                                      "refusal-is-of-the-document-and-not-of-the-reader", "what-a-reader-may-skip",
                                      "the-reader-owes-what-the-document-declined-to-say"}));
  EXPECT_EQ(textOf(at(lect(), "title")), "Prose \u2014 rich-document without measurement");
  EXPECT_EQ(bare(at(lect(), "at")).as<velto::VTimestamp>()->text(), "2026-09-01");
  struct Case {
    const char* table;
    std::vector<std::string> columns;
    std::size_t rows;
  };
  // Columns are listed in written order, and a row that leaves one out fails even if the cell
  // would be null. The 41 refusals are 8 document keys, 31 format properties and 2 rows for whole
  // property tables, which RefusalRows takes apart.
  const std::vector<Case> cases = {
      {"fixes", {"at", "value", "why"}, 2},
      {"refuses", {"at", "keys", "why"}, 41},
      {"restricts", {"at", "allowed", "rule", "condition", "state", "why"}, 4},
      {"keeps", {"construct", "note"}, 10},
      {"owes", {"distinction", "because"}, 8},
      {"not-here", {"thing", "why"}, 1},
      {"what-a-reader-may-skip", {"machinery", "because"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const auto& rows = itemsOf(at(lect(), c.table));
    EXPECT_EQ(rows.size(), c.rows);
    for (const auto& row : rows) EXPECT_EQ(keysOf(*row), c.columns);
  }
}

TEST(ProseLectText, FixesAndPinnedDefaults) {
  const auto& fixes = itemsOf(at(lect(), "fixes"));
  EXPECT_EQ(textOf(at(*fixes[0], "at")), "flow");
  EXPECT_EQ(symbolOf(at(*fixes[0], "value")), "reflowable");
  EXPECT_EQ(textOf(at(*fixes[1], "at")), "defaults");
  // The cast is made without bare, so the value must be a plain reference. The null check has to
  // stop the test because the name is read next.
  auto* pinned = at(*fixes[1], "value").as<velto::VReference>();
  ASSERT_NE(pinned, nullptr);
  EXPECT_EQ(pinned->name(), "prose-defaults");
  const auto& defaults = at(lect(), "defaults");
  // Follows the reference by hand: the name it gives must be the identifier annotated on the
  // defaults block, otherwise the fixed value would point at nothing in this lect.
  EXPECT_EQ(identifiersOf(defaults), std::vector<std::string>{pinned->name()});
  // The note header's defaults, as the board model writes them, equal the pinned block.
  const auto header = velto::parse(
      "note {\n  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n}\n");
  // bare drops the identifier annotation of the pinned block. The block in the note header has
  // none, so the formatted texts would differ without it.
  EXPECT_EQ(written(bare(defaults)), written(at(at(*header.root(), "note"), "defaults")));
  EXPECT_EQ(keysOf(defaults), (std::vector<std::string>{"family", "size", "weight", "colour", "line-height"}));
}

TEST(ProseLectText, RefusalRows) {
  const auto& rows = itemsOf(at(lect(), "refuses"));
  // A hard stop, since rows 39 and 40 are indexed at the end of the test.
  ASSERT_EQ(rows.size(), 41u);
  std::vector<std::string> documentKeys;
  std::vector<std::string> formatKeys;
  for (const auto& row : rows) {
    const std::string path = textOf(at(*row, "at"));
    const auto keys = symbolsOf(at(*row, "keys"));
    // Rows come in three shapes, told apart by path. A row at "." or "**.format" names exactly one
    // key, collected in row order for the comparisons after the loop; a row for styles or checks
    // carries the full property list itself.
    if (path == ".") {
      ASSERT_EQ(keys.size(), 1u);
      documentKeys.push_back(keys[0]);
    } else if (path == "**.format") {
      ASSERT_EQ(keys.size(), 1u);
      formatKeys.push_back(keys[0]);
    } else {
      EXPECT_TRUE(path == "styles.*.properties" || path == "checks.*.properties") << path;
      EXPECT_EQ(keys, kRefusedProperties) << path;
    }
  }
  EXPECT_EQ(documentKeys,
            (std::vector<std::string>{"pages", "fonts", "inks", "state", "types", "intents", "variants", "narration"}));
  EXPECT_EQ(formatKeys, kRefusedProperties);
  // The collected keys account for 8 + 31 = 39 rows, so the remaining two are indexes 39 and 40,
  // and these checks fix which of them comes first.
  EXPECT_EQ(textOf(at(*rows[39], "at")), "styles.*.properties");
  EXPECT_EQ(textOf(at(*rows[40], "at")), "checks.*.properties");
}

TEST(ProseLectText, RestrictionRows) {
  struct Case {
    const char* at;
    // Velto source for the allowed list. It is parsed before comparison, so its spacing need not
    // match the built-in text.
    std::string allowed;
  };
  const std::vector<Case> cases = {{"**.family", "[ :serif, :sans, :mono ]"},
                                   {"**.slant", "[ :upright, :italic ]"},
                                   {"**.weight", "[ 400, 700 ]"},
                                   {"numbering.*.restart", "[ :never, :section ]"}};
  const auto& rows = itemsOf(at(lect(), "restricts"));
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].at);
    EXPECT_EQ(textOf(at(*rows[i], "at")), cases[i].at);
    // A bare list is wrapped as the entry "x" of a root map, parsed, looked up and formatted
    // again; both sides then pass through the same formatter.
    EXPECT_EQ(written(at(*rows[i], "allowed")), written(*velto::parse("x " + cases[i].allowed).root()->as<velto::VMap>()->find("x")));
    // The cells must be present and null: at throws when the key itself is missing.
    EXPECT_EQ(at(*rows[i], "rule").kind(), velto::VKind::null);
    EXPECT_EQ(at(*rows[i], "condition").kind(), velto::VKind::null);
    EXPECT_EQ(symbolOf(at(*rows[i], "state")), "checked");
  }
  // Allowed weights are numbers, never texts.
  EXPECT_EQ(itemsOf(at(*rows[2], "allowed"))[1]->kind(), velto::VKind::integer);
}

TEST(ProseLectText, RefusedAndRestrictedPropertiesAreContractProperties) {
  const auto contract = velto::parse(richDocumentContractText());
  // Gathers the property keys of the compiled contract, so that a property renamed there but not
  // in the lect shows up here.
  std::set<std::string> properties;
  for (const auto& row : itemsOf(at(at(at(*contract.root(), "compiled"), "tables"), "properties")))
    properties.insert(symbolOf(at(*row, "key")));
  for (const auto& key : kRefusedProperties) EXPECT_TRUE(properties.count(key)) << key;
  for (const char* key : {"family", "slant", "weight"}) EXPECT_TRUE(properties.count(key)) << key;
  // The pinned defaults give exactly the properties that have no default.
  std::set<std::string> withoutDefault;
  // A property without a default is marked by the symbol required. symbolOf gives an empty string
  // for defaults of other kinds, so numbers and texts pass through here without matching or
  // throwing.
  for (const auto& row : itemsOf(at(at(at(*contract.root(), "compiled"), "tables"), "properties")))
    if (symbolOf(at(*row, "default")) == "required") withoutDefault.insert(symbolOf(at(*row, "key")));
  const auto pinned = keysOf(at(lect(), "defaults"));
  // Compared as sets, because the order of the pinned block and the order of the contract's rows
  // are independent.
  EXPECT_EQ(std::set<std::string>(pinned.begin(), pinned.end()), withoutDefault);
}

TEST(ProseLectText, ProseView) {
  const auto& view = at(*lectText().root(), "prose-view");
  EXPECT_EQ(identifiersOf(view), std::vector<std::string>{"presentation/prose-default/v0"});
  EXPECT_EQ(keysOf(view),
            (std::vector<std::string>{"conforms", "title", "status", "at", "over", "emits", "defaults", "content"}));
  const auto& defaults = at(view, "defaults");
  // The expected reference is built from the key, so "locale" must be bound to subject.locale. The
  // content entry is checked apart because it stands beside the defaults map, not in it.
  const std::vector<std::string> bound = {"locale", "flow", "defaults", "styles", "resources", "attachments",
                                          "bibliography", "citations", "numbering", "notes", "metadata", "derived",
                                          "uses", "requires", "targets"};
  EXPECT_EQ(keysOf(defaults), bound);
  for (const auto& key : bound) EXPECT_EQ(at(defaults, key).as<velto::VReference>()->name(), "subject." + key);
  EXPECT_EQ(at(view, "content").as<velto::VReference>()->name(), "subject.content");
}

}  // namespace
}  // namespace present
