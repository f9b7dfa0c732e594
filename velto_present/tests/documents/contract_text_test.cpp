// The built-in rich-document contract as the Velto library reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "velto/velto.hpp"
#include "velto_present/documents/builtin_texts.hpp"
#include "velto_walk.hpp"

namespace present {
namespace {

using namespace present::testing;

// Parsed at the first call and kept until the program ends. The references and raw pointers the
// tests take into the document stay valid because of this.
const velto::VeltoDocument& contract() {
  static const velto::VeltoDocument document = velto::parse(richDocumentContractText());
  return document;
}
// These four are short ways into the one document: the compiled part, and within it the
// definitions, the tables and a definition by name.
const velto::VValue& compiled() { return at(*contract().root(), "compiled"); }
const velto::VValue& definitions() { return at(at(compiled(), "contract"), "definitions"); }
const velto::VValue& tables() { return at(compiled(), "tables"); }
const velto::VValue& definition(const std::string& name) { return at(definitions(), name); }

TEST(ContractText, HeaderAndRootShape) {
  const auto& header = contract().header();
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->version(), 0);
  EXPECT_EQ(header->label(), "contract/vocab/rich-document/v0");
  // keysOf gives the keys in the order they stand, so this and the lists below pin the order as
  // well as the names.
  EXPECT_EQ(keysOf(*contract().root()), std::vector<std::string>{"compiled"});
  EXPECT_EQ(contract().root()->as<velto::VMap>()->entries()[0].value()->kind(), velto::VKind::map);
  EXPECT_EQ(keysOf(compiled()), (std::vector<std::string>{"conforms", "of", "contract", "refusals", "tables"}));
  auto* conforms = at(compiled(), "conforms").as<velto::VReference>();
  auto* of = at(compiled(), "of").as<velto::VReference>();
  // as gives null for a value of another kind, so both pointers are checked before their names are
  // read.
  ASSERT_TRUE(conforms && of);
  EXPECT_EQ(conforms->name(), "vocab/validation-contract/v0");
  EXPECT_EQ(of->name(), "vocab/rich-document/v0");
  EXPECT_EQ(keysOf(at(compiled(), "contract")), (std::vector<std::string>{"root", "definitions"}));
  // Compared as written text, which sets a value built here against one that was parsed. The root
  // rule is only a reference to the definition named keys.
  EXPECT_EQ(written(at(at(compiled(), "contract"), "root")), written(velto::VMap({velto::MapEntry("ref",
      std::make_shared<velto::VText>("keys"))})));
}

TEST(ContractText, DefinitionsAreTheListedOnes) {
  // The definitions that stand under their plain names. They are compared as a set, so the order
  // in this list does not matter.
  const std::vector<std::string> own = {
      "colour-literal", "colour-or-none", "family", "feature-tag", "identifier", "kernel-block", "language-tag",
      "length-or-edges", "logical-edge", "media-type", "number", "row-identity", "runs", "symbol", "text-content",
      "text-locator", "text-name", "text-note", "text-written", "variant-name", "weight", "attachment-keys",
      "bibliography-entry-keys", "block", "block-keys", "block-keys/caption", "block-keys/code", "block-keys/contents",
      "block-keys/definition", "block-keys/definition-list", "block-keys/figure", "block-keys/form", "block-keys/group",
      "block-keys/include", "block-keys/list", "block-keys/list-item", "block-keys/paragraph", "block-keys/quotation",
      "block-keys/section", "block-keys/separator", "block-keys/table", "block-keys/table-cell",
      "block-keys/table-header", "block-keys/table-row", "block-keys/term", "border-keys", "check-keys",
      "check-keys/expect-format", "check-keys/expect-page", "check-keys/expect-refused", "check-keys/expect-tree",
      "citation-keys", "code-line", "colour", "column-keys", "contributor-keys", "decimal", "declaration",
      "decoration-keys", "derived-block-keys", "derived-use-keys", "destination", "edge-lengths", "entry",
      "extent-keys", "external-reference", "face-keys", "figure-source", "font-keys", "hash", "initial-letter-keys",
      "ink-keys", "integer-array", "keys", "length", "line-number-keys", "locale-keys", "metadata-keys",
      "narration-keys", "narration-span-keys", "note-area-keys", "note-keys", "numbering-keys", "page-keys",
      "parameter", "parameter-keys", "properties", "reference", "resource-keys", "run", "run-keys", "run-keys/break",
      "run-keys/cite", "run-keys/field", "run-keys/image", "run-keys/link", "run-keys/marker", "run-keys/note",
      "run-keys/reference", "run-keys/ruby", "run-keys/tab", "run-keys/text", "signature-keys", "source-keys",
      "span-keys", "style-keys", "tab-keys", "timestamp", "variant-keys", "variant-selection"};
  // Names that the contract holds under the prefix of the graphic vocabulary, listed without it.
  const std::vector<std::string> graphic = {
      "colour-literal", "clip-keys", "clip-path", "embedded-image", "extent-keys", "fill-keys", "paint", "point",
      "primitive-keys", "primitive-keys/ellipse", "primitive-keys/group", "primitive-keys/image",
      "primitive-keys/line", "primitive-keys/path", "primitive-keys/polygon", "primitive-keys/polyline",
      "primitive-keys/rect", "primitive-keys/text", "space-keys", "stroke-keys", "style-keys", "transform-keys"};
  // Names held under the prefix of the ui vocabulary. Some, such as style-keys and span-keys, are
  // also in the first list, and only the prefix keeps them apart.
  const std::vector<std::string> ui = {
      "density-token", "emphasis-token", "labelling-token", "prominence-token", "row-identity", "sampling-token",
      "shape-token", "space-token", "track", "argument-value", "binding", "bound-reference", "colour-token",
      "constraint-entry", "divide-keys", "each-keys", "effect-entry", "element", "element-keys", "expression",
      "highlight-keys", "intent-keys", "layout-keys", "message-use-keys", "option-row", "scene", "size-keys",
      "source-value", "span-keys", "state-entry", "style-keys", "textish", "type-expr", "type-keys", "type-token"};
  // The sizes guard the lists themselves: a name dropped here by accident would otherwise look
  // like a surplus definition.
  ASSERT_EQ(own.size(), 110u);
  ASSERT_EQ(graphic.size(), 22u);
  ASSERT_EQ(ui.size(), 35u);
  std::set<std::string> expected(own.begin(), own.end());
  for (const auto& name : graphic) expected.insert("@vocab/graphic/v0#" + name);
  for (const auto& name : ui) expected.insert("@vocab/ui/v0#" + name);
  const auto actual = keysOf(definitions());
  // 110 + 22 + 35 = 167. The count is taken before the names go into a set, where a name that
  // stood twice would vanish.
  EXPECT_EQ(actual.size(), 167u);
  EXPECT_EQ(std::set<std::string>(actual.begin(), actual.end()), expected);
}

// Every rule is a map of rule keys, every ref names a definition, every type is one of the ten words.
TEST(ContractText, RulesAreWellFormedAndReferencesResolve) {
  // The only keys a rule may use. A new kind of rule has to be added here, and the walk below must
  // learn to enter it if it holds rules of its own.
  const std::set<std::string> ruleKeys = {"ref", "type", "enum", "any-of", "all-of", "fields", "required", "closed",
      "values", "items", "tuple", "min", "max", "unique-by", "names", "tag", "content", "bits", "form", "octets",
      "digits", "places"};
  const std::set<std::string> types = {"any", "null", "bool", "int", "float", "text", "bytes", "seq", "map", "tagged"};
  // Rules still to be looked at, beginning with the root and every definition. The pointers own
  // nothing; they point into the document that contract() keeps.
  std::vector<const velto::VValue*> stack{&at(at(compiled(), "contract"), "root")};
  for (const auto& e : mapOf(definitions()).entries()) stack.push_back(e.value().get());
  std::size_t rules = 0;
  // A walk with its own stack in place of recursion. References are looked up but not followed, so
  // definitions that refer to each other cannot make it run for ever.
  while (!stack.empty()) {
    const velto::VValue& rule = *stack.back();
    stack.pop_back();
    ++rules;
    auto* m = rule.as<velto::VMap>();
    // Stops the test here, since m is dereferenced in the next lines.
    ASSERT_NE(m, nullptr) << written(rule);
    for (const auto& e : m->entries()) EXPECT_TRUE(ruleKeys.count(e.key())) << e.key();
    if (auto* r = m->find("ref")) {
      // A reference stands alone in its rule: with any other key beside it the size would not be
      // 1. It has no rules inside, so the walk goes on to the next.
      EXPECT_EQ(m->entries().size(), 1u) << written(rule);
      EXPECT_TRUE(has(definitions(), textOf(*r))) << textOf(*r);
      continue;
    }
    if (auto* t = m->find("type")) {
      EXPECT_TRUE(types.count(symbolOf(*t))) << written(rule);
    }
    // Both hold a list of rules, and each rule in it is checked in its turn.
    for (const char* key : {"any-of", "tuple"})
      if (auto* list = m->find(key))
        for (const auto& item : itemsOf(*list)) stack.push_back(item.get());
    // These three hold a single rule each.
    for (const char* key : {"items", "values", "content"})
      if (auto* sub = m->find(key)) stack.push_back(sub);
    // The values of fields are rules, while its keys are names from the document format and are
    // not checked against ruleKeys.
    if (auto* fields = m->find("fields")) {
      for (const auto& e : mapOf(*fields).entries()) stack.push_back(e.value().get());
      if (auto* required = m->find("required")) {
        // A required name without a field could not be satisfied in a closed map, so each must be
        // among the fields.
        for (const auto& name : itemsOf(*required)) EXPECT_TRUE(has(*fields, textOf(*name))) << textOf(*name);
      }
    }
  }
  // Counts each rule once where it stands. A definition referred to from many places adds one for
  // itself and one for each reference.
  EXPECT_LT(rules, 10000u);  // the preparation budget
}

// One expected table: its name, the columns that each row must have, in order, and the number of
// rows.
struct TableCase {
  const char* name;
  std::vector<std::string> columns;
  std::size_t rows;
};

// The columns of a table that describes the keys of a single map.
const std::vector<std::string> kKeyColumns = {"holds", "key", "requirement", "rule"};
// The same with applies-to in front, for tables whose rows hold for some kinds and not for others.
const std::vector<std::string> kAppliesColumns = {"applies-to", "holds", "key", "requirement", "rule"};

TEST(ContractText, TablesInOrderWithColumnsAndRows) {
  // In the order in which the tables stand in the contract, which is compared too. The columns are
  // in alphabetical order, as the rows write them.
  const std::vector<TableCase> cases = {
      {"default-tab-stops", {"every", "from"}, 1},
      {"admissible-controls", {"admitted", "checked-by", "role", "why"}, 16},
      {"attachment-keys", kKeyColumns, 4},
      {"bibliography-entry-keys", kKeyColumns, 11},
      {"block-contract", {"block", "caption", "children", "order", "plain", "runs"}, 20},
      {"block-keys", kAppliesColumns, 56},
      {"blocks", {"block", "group", "holds", "tag"}, 20},
      {"border-keys", kKeyColumns, 4},
      {"capabilities", {"capability", "means"}, 18},
      {"check-keys", kAppliesColumns, 12},
      {"citation-keys", kKeyColumns, 4},
      {"column-keys", kKeyColumns, 4},
      {"contributor-keys", kKeyColumns, 4},
      {"counter-styles", {"note", "style", "writes"}, 17},
      {"decoration-keys", kKeyColumns, 3},
      {"derived-block-keys", kKeyColumns, 3},
      {"derived-destinations", {"checked-by", "denotes", "destination", "legal-in"}, 4},
      {"derived-use-keys", kKeyColumns, 7},
      {"extent-keys", kKeyColumns, 2},
      {"face-keys", kKeyColumns, 8},
      {"font-keys", kKeyColumns, 5},
      {"generic-families", {"family", "means"}, 3},
      {"initial-letter-keys", kKeyColumns, 3},
      {"ink-keys", kKeyColumns, 6},
      {"keys", kKeyColumns, 32},
      {"lengths", {"means", "note", "points", "unit"}, 5},
      {"line-number-keys", kKeyColumns, 4},
      {"locale-keys", kKeyColumns, 2},
      {"metadata-keys", kKeyColumns, 8},
      {"narration-keys", kKeyColumns, 4},
      {"note-area-keys", kKeyColumns, 2},
      {"note-keys", kKeyColumns, 3},
      {"numbering-keys", kKeyColumns, 8},
      {"page-keys", kKeyColumns, 12},
      {"parameter-keys", kKeyColumns, 2},
      {"properties", {"capability", "covers", "default", "holds", "inherited", "key", "kind", "requirement", "rule"}, 47},
      {"property-defaults", {"checked-by", "default", "means"}, 6},
      {"refused-axes", {"property", "tag"}, 3},
      {"resource-keys", kKeyColumns, 7},
      {"run-keys", kAppliesColumns, 30},
      {"section-roles", {"dpub-aria", "holds", "role"}, 20},
      {"signature-keys", kKeyColumns, 7},
      {"source-keys", kKeyColumns, 7},
      {"style-keys", kKeyColumns, 5},
      {"tab-keys", kKeyColumns, 4},
      {"variant-keys", kKeyColumns, 3},
  };
  ASSERT_EQ(cases.size(), 46u);
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  // Checked before the rows, so a table that is missing, added or moved is reported by name.
  EXPECT_EQ(keysOf(tables()), names);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& rows = itemsOf(at(tables(), c.name));
    EXPECT_EQ(rows.size(), c.rows);
    // Every row is checked and not just the first: a row that leaves out a column or adds one
    // fails, and its text is printed.
    for (const auto& row : rows) EXPECT_EQ(keysOf(*row), c.columns) << written(*row);
  }
}

// The codes that the checking program decides, by group, and the two it only appends.
TEST(ContractText, RefusalsHoldEveryCheckedCode) {
  // Grouped for the reader only. The test asks whether each code is in the contract and not where,
  // and the contract's own order differs: its last code is check-failed, here followed by
  // signature.
  const std::vector<std::vector<std::string>> groups = {
      {"required-key", "property-value", "not-a-block", "not-a-run", "unknown-block", "unknown-run-kind",
       "unknown-property", "key-not-for-block", "key-not-for-run", "property-as-key", "property-applies-to",
       "child-refused", "run-only-text", "code-line", "content-or-children", "plain-written-long", "entry-one-string",
       "authored-derived", "length-no-unit", "float-refused", "logical-edges", "ruby", "inferred-not-final",
       "identifier-collision", "identifier-reserved"},
      {"resolution-total", "style-undeclared", "style-applies-to", "based-on-undeclared", "based-on-cycle",
       "family-undeclared", "font-stack", "font-no-licence", "face-carrier", "face-digest", "digest-mismatch",
       "embedded-fonts-none", "axes-refused", "ink-undeclared", "ink-no-fallback", "resource-undeclared",
       "resource-unused", "attachment", "figure-name", "figure-source", "scene-path-reference", "role-value"},
      {"pages-and-flow", "page-reference-reflowable", "note-placement", "master", "master-collision",
       "marks-no-bleed", "numbering-undeclared", "numbering-incomplete", "continues", "contents-entries",
       "contents-of", "contents-empty", "table-ragged", "table-overlap", "table-repeat", "headers", "narration-span"},
      {"destination", "destination-external-qualifier", "destination-path", "destination-unresolved",
       "fragment-unresolved", "derived-destination-position", "cite", "bibliography", "variant-undeclared",
       "variant-excluded", "include-unresolved", "include-style", "derived-cycle", "form-controls", "field-form",
       "control-role", "state-binding"},
      {"resolution-refused"},
      {"capability-refused", "licence-refused"},
      {"lect-value-fixed", "lect-key-refused", "lect-property-refused", "lect-value-restricted"},
      {"check-failed", "signature"},
  };
  const auto& refusals = at(compiled(), "refusals");
  EXPECT_EQ(keysOf(refusals), std::vector<std::string>{"program"});
  std::vector<std::string> codes;
  for (const auto& item : itemsOf(at(refusals, "program"))) codes.push_back(textOf(*item));
  EXPECT_EQ(codes.size(), 90u);
  EXPECT_EQ(codes.front(), "required-key");
  EXPECT_EQ(codes.back(), "check-failed");
  // No code stands twice: the set would be smaller than the list.
  EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
  std::size_t checked = 0;
  for (const auto& group : groups)
    for (const auto& code : group) {
      ++checked;
      // Looks from the groups to the contract. The other direction follows from the counts: 90
      // different codes there and 90 found from here, so a code added to the contract has to be
      // added to a group as well.
      EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
    }
  EXPECT_EQ(checked, 90u);
}

// A rule is kept as its written text, so that rules from a definition and from a table row can be
// compared as strings.
struct Field {
  std::string rule;
  bool required = false;
};

// The fields of a closed map definition, with their rules written out.
std::map<std::string, Field> fieldsOf(const velto::VValue& definitionRule) {
  // EXPECT and not ASSERT, here and in the next helper: ASSERT returns without a value, which a
  // function with a result does not allow.
  EXPECT_EQ(symbolOf(at(definitionRule, "type")), "map");
  auto* closed = at(definitionRule, "closed").as<velto::VBool>();
  EXPECT_TRUE(closed && closed->value());
  std::map<std::string, Field> fields;
  // Indexing makes the entry with required false; the next step sets it for the names listed.
  for (const auto& e : mapOf(at(definitionRule, "fields")).entries()) fields[e.key()].rule = written(*e.value());
  // A definition may have no required list, and then all its fields are optional. A listed name
  // without a field would make an entry with an empty rule, which shows up in the comparison.
  if (has(definitionRule, "required"))
    for (const auto& name : itemsOf(at(definitionRule, "required"))) fields[textOf(*name)].required = true;
  return fields;
}

// A table whose rows describe one map: key, rule and whether it is required.
std::map<std::string, Field> fieldsOfRows(const std::vector<velto::VValuePtr>& rows) {
  std::map<std::string, Field> fields;
  for (const auto& row : rows) {
    const std::string key = symbolOf(at(*row, "key"));
    // Looked at before the entry is written, since a second row for the same key would silently
    // replace the first.
    EXPECT_FALSE(fields.count(key)) << key;
    // Conditional counts as not required: a definition can only say that a key must stand or may
    // be absent, so the condition itself is left to the table.
    fields[key] = {written(at(*row, "rule")), symbolOf(at(*row, "requirement")) == "required"};
    EXPECT_TRUE(std::set<std::string>({"required", "optional", "conditional"}).count(symbolOf(at(*row, "requirement"))));
  }
  return fields;
}

void expectSameFields(const std::map<std::string, Field>& a, const std::map<std::string, Field>& b) {
  // Equal sizes, and every key of a found in b, together mean the same keys on both sides, so one
  // loop is enough.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [key, field] : a) {
    // ASSERT, because b.at throws for a key that is not there.
    ASSERT_TRUE(b.count(key)) << key;
    EXPECT_EQ(field.rule, b.at(key).rule) << key;
    EXPECT_EQ(field.required, b.at(key).required) << key;
  }
}

TEST(ContractText, KeyTablesAgreeWithTheirDefinitions) {
  for (const auto& e : mapOf(tables()).entries()) {
    const std::string& name = e.key();
    // The size is asked first because the subtraction is unsigned: for a name of four letters,
    // size - 5 would wrap round to a huge position.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, "-keys") != 0) continue;
    // These three describe several maps at once, one for each kind, and are compared kind by kind
    // in the next test.
    if (name == "block-keys" || name == "run-keys" || name == "check-keys") continue;
    SCOPED_TRACE(name);
    // Each table has a definition of the same name, and the two must give the same keys, rules and
    // required marks.
    expectSameFields(fieldsOfRows(itemsOf(*e.value())), fieldsOf(definition(name)));
  }
}

// block-keys/<kind>, run-keys/<kind> and check-keys/<kind> hold the rows for :all or that kind.
TEST(ContractText, PerKindDefinitionsAgreeWithTheirTables) {
  // kindKey is the key that tells the kind in such a map. The table has a row for it per kind, and
  // those rows give the list of kinds.
  struct Case {
    const char* table;
    const char* kindKey;
  };
  for (const Case c : {Case{"block-keys", "block"}, Case{"run-keys", "kind"}, Case{"check-keys", "check"}}) {
    const auto& rows = itemsOf(at(tables(), c.table));
    std::vector<std::string> kinds;
    for (const auto& row : rows)
      if (symbolOf(at(*row, "key")) == c.kindKey) kinds.push_back(symbolsOf(at(*row, "applies-to")).at(0));
    std::vector<std::string> alternatives;
    for (const auto& alt : itemsOf(at(definition(c.table), "any-of"))) alternatives.push_back(textOf(at(*alt, "ref")));
    std::vector<std::string> expectedAlternatives;
    for (const auto& kind : kinds) expectedAlternatives.push_back(std::string(c.table) + "/" + kind);
    // The general definition is a choice between references to the definitions by kind, in the
    // order in which the table introduces the kinds.
    EXPECT_EQ(alternatives, expectedAlternatives);
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(c.table) + "/" + kind);
      std::vector<velto::VValuePtr> mine;
      std::set<std::string> seen;
      for (const auto& row : rows) {
        const auto& applies = at(*row, "applies-to");
        // applies-to is either the one word all or a sequence of kinds. Turning all into a list of
        // just this kind lets one search serve both forms.
        const auto listed = symbolOf(applies) == "all" ? std::vector<std::string>{kind} : symbolsOf(applies);
        if (std::find(listed.begin(), listed.end(), kind) == listed.end()) continue;
        // One key may have several rows, each for other kinds, but for any single kind only one of
        // them may apply. Otherwise its rule would be ambiguous.
        EXPECT_TRUE(seen.insert(symbolOf(at(*row, "key"))).second) << "two rows for one key";
        mine.push_back(row);
      }
      // The rows that hold for this kind, put together, must be exactly the definition for it.
      expectSameFields(fieldsOfRows(mine), fieldsOf(definition(std::string(c.table) + "/" + kind)));
    }
  }
}

TEST(ContractText, FieldCountsOfTellingDefinitions) {
  const std::vector<std::pair<const char*, std::size_t>> cases = {
      {"block-keys/figure", 15}, {"block-keys/separator", 6}, {"keys", 32}, {"properties", 47}};
  // The 32 and 47 are also the row counts of the tables keys and properties, so a key added to one
  // of them changes two tests.
  for (const auto& [name, count] : cases) EXPECT_EQ(mapOf(at(definition(name), "fields")).entries().size(), count) << name;
  // Conditions stand only in the tables: a cell may have both content and children, or neither.
  const auto cell = fieldsOf(definition("block-keys/table-cell"));
  // at throws if the field is gone, so these lines also fail when a key is renamed.
  EXPECT_FALSE(cell.at("content").required);
  EXPECT_FALSE(cell.at("children").required);
  EXPECT_FALSE(fieldsOf(definition("face-keys")).at("digest").required);
  EXPECT_FALSE(fieldsOf(definition("numbering-keys")).at("symbols").required);
  // A digest is required of a resource but not of a face, so the two definitions must not be made
  // alike.
  EXPECT_TRUE(fieldsOf(definition("resource-keys")).at("digest").required);
  // An enum with one value: ed25519 is the only algorithm the contract accepts.
  EXPECT_EQ(fieldsOf(definition("signature-keys")).at("algorithm").rule, "{ enum [ :ed25519 ] }");
  std::vector<std::string> required;
  for (const auto& name : itemsOf(at(definition("keys"), "required"))) required.push_back(textOf(*name));
  // The seven keys that a document cannot leave out, compared in the order in which the definition
  // lists them.
  EXPECT_EQ(required, (std::vector<std::string>{"at", "conforms", "defaults", "flow", "locale", "status", "title"}));
}

TEST(ContractText, PropertiesRowsAndDefinitionAgree) {
  const auto& rows = itemsOf(at(tables(), "properties"));
  // Goes through fieldsOf and not through the general key test, as the name of this table does not
  // end in -keys.
  const auto fields = fieldsOf(definition("properties"));
  std::vector<std::string> withoutDefault;
  std::vector<std::string> order;
  for (const auto& row : rows) {
    const std::string key = symbolOf(at(*row, "key"));
    order.push_back(key);
    // Must hold before fields.at is called. This loop looks from rows to fields; that there are 47
    // on each side is counted in other tests.
    ASSERT_TRUE(fields.count(key)) << key;
    EXPECT_EQ(fields.at(key).rule, written(at(*row, "rule"))) << key;
    EXPECT_FALSE(fields.at(key).required);
    EXPECT_EQ(symbolOf(at(*row, "requirement")), "optional");
    EXPECT_TRUE(symbolOf(at(*row, "inherited")) == "yes" || symbolOf(at(*row, "inherited")) == "no") << key;
    // The word required in the default column means that the property has no default. It is
    // unrelated to the requirement column, which is optional in every row.
    if (symbolOf(at(*row, "default")) == "required") withoutDefault.push_back(key);
  }
  EXPECT_EQ(order.front(), "family");
  EXPECT_EQ(order.back(), "writing-mode");
  // These five have no default to fall back on. They are listed in table order, so moving a row
  // changes the expectation.
  EXPECT_EQ(withoutDefault, (std::vector<std::string>{"family", "size", "weight", "colour", "line-height"}));
  std::map<std::string, std::string> capabilities;
  for (const auto& row : rows)
    if (symbolOf(at(*row, "capability")) != "none") capabilities[symbolOf(at(*row, "key"))] = symbolOf(at(*row, "capability"));
  // Only these two properties depend on a capability; the other rows say none.
  EXPECT_EQ(capabilities, (std::map<std::string, std::string>{{"float", "float"}, {"writing-mode", "vertical-writing"}}));
  // A length default is a number annotated with one unit word.
  const auto& tracking = at(*rows.at(9), "default");
  auto* annotated = tracking.as<velto::VAnnotated>();
  // The tenth row is found by position, so a row put in before it can bring a default of another
  // form here. The check stops the test before the annotations are read.
  ASSERT_NE(annotated, nullptr);
  EXPECT_EQ(annotated->annotations().at(0).name(), "pt");
}

// What the reading programs look up in the tables, in the forms they expect.
TEST(ContractText, ReadColumnsHoldTheExpectedForms) {
  // Each list here is compared in table order, so reordering rows fails even when their content is
  // the same.
  std::vector<std::string> tags;
  for (const auto& row : itemsOf(at(tables(), "refused-axes"))) tags.push_back(textOf(at(*row, "tag")));
  EXPECT_EQ(tags, (std::vector<std::string>{"wght", "wdth", "ital"}));
  std::vector<std::string> families;
  for (const auto& row : itemsOf(at(tables(), "generic-families"))) families.push_back(symbolOf(at(*row, "family")));
  EXPECT_EQ(families, (std::vector<std::string>{"serif", "sans", "mono"}));
  std::vector<std::string> units;
  for (const auto& row : itemsOf(at(tables(), "lengths"))) units.push_back(symbolOf(at(*row, "unit")));
  EXPECT_EQ(units, (std::vector<std::string>{"pt", "mm", "in", "em", "pct"}));
  std::map<std::string, std::string> plain;
  for (const auto& row : itemsOf(at(tables(), "block-contract")))
    if (symbolOf(at(*row, "plain")) != "none") plain[symbolOf(at(*row, "block"))] = symbolOf(at(*row, "plain"));
  // Just two blocks have anything but none in the plain column, and what it holds is the name of
  // another block.
  EXPECT_EQ(plain, (std::map<std::string, std::string>{{"list", "list-item"}, {"table-row", "table-cell"}}));
  std::vector<std::string> destinations;
  for (const auto& row : itemsOf(at(tables(), "derived-destinations")))
    destinations.push_back(symbolOf(at(*row, "destination")));
  EXPECT_EQ(destinations, (std::vector<std::string>{"page-number", "page-count", "section-name", "document-title"}));
  const auto& blocks = itemsOf(at(tables(), "blocks"));
  EXPECT_EQ(textOf(at(*blocks.front(), "tag")), "Sect");
  EXPECT_EQ(textOf(at(*blocks.back(), "tag")), "none");
  // The content holders: conditional content rows of block-keys, their applies-to a sequence of kinds.
  std::vector<std::string> holders;
  // Only the conditional rows are taken, and the kinds of all such rows are joined in table order.
  for (const auto& row : itemsOf(at(tables(), "block-keys")))
    if (symbolOf(at(*row, "key")) == "content" && symbolOf(at(*row, "requirement")) == "conditional")
      for (const auto& kind : symbolsOf(at(*row, "applies-to"))) holders.push_back(kind);
  EXPECT_EQ(holders, (std::vector<std::string>{"table-cell", "table-header", "list-item", "definition"}));
  std::vector<std::string> admitted;
  for (const auto& row : itemsOf(at(tables(), "admissible-controls")))
    if (symbolOf(at(*row, "admitted")) == "yes") admitted.push_back(symbolOf(at(*row, "role")));
  // 11 of the 16 rows are admitted; the others stand in the table as well, with another word in
  // that column.
  EXPECT_EQ(admitted.size(), 11u);
  EXPECT_EQ(admitted.back(), "button");
  const auto& lengths = itemsOf(at(tables(), "lengths"));
  // Row 1 is mm, by the order of units checked above. An inch is 72 points and 25.4 mm, so a
  // millimetre is 72 / 25.4 points, about 2.835, and the text keeps the ratio unrounded.
  EXPECT_EQ(textOf(at(*lengths.at(1), "points")), "72/25.4");  // an exact ratio, never a decimal
  // Row 3 is em, which has no fixed number of points, so the column holds a word and a reader must
  // not expect a number in every row.
  EXPECT_EQ(symbolOf(at(*lengths.at(3), "points")), "relative");
  const auto& stops = itemsOf(at(tables(), "default-tab-stops"));
  // Written as the unit followed by the number. 12.7 mm is half of 25.4 mm, so the stops are half
  // an inch apart.
  EXPECT_EQ(written(at(*stops.at(0), "every")), "mm 12.7");
}

}  // namespace
}  // namespace present
