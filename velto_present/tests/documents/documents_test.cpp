// The readers of the built-in texts, over node trees from the text program.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "velto/velto.hpp"
#include "velto_nodes.hpp"
#include "velto_present/documents/builtin_texts.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/errors.hpp"

namespace present {
namespace {

using programs::Value;
namespace node = programs::node;

// Keys of a map node's pairs, in stored order.
std::vector<std::string> keysOf(const Value& map) {
  std::vector<std::string> keys;
  // A pair holds its key node first, and the key's text is the second item of that node. This
  // works only on a bare map; an annotated value has to go through layerValue first.
  for (const Value& pair : map.items().at(1).items()) keys.emplace_back(pair.items().at(0).items().at(1).asText());
  return keys;
}

// Returns a reference into the map that was passed in, so the caller must keep that map alive
// while using it.
const Value& valueOf(const Value& map, const std::string& key) {
  for (const Value& pair : map.items().at(1).items())
    if (pair.items().at(0).items().at(1).asText() == key) return pair.items().at(1);
  // Throwing ends the calling test at once, so a missing key is reported by name and not as a
  // later mismatch.
  throw std::runtime_error("no member " + key);
}

// The annotated value and the annotation nodes of a 70101 layer.
const Value& layerValue(const Value& layer) { return layer.items().at(2).items().at(1).items().at(1); }
// The payload of the layer is a sequence node whose items are the annotations (0) and the
// annotated value (1). layerValue takes the same path and differs only in the last index.
const Value& layerAnnotations(const Value& layer) { return layer.items().at(2).items().at(1).items().at(0); }

TEST(Documents, TextProgramAndVeltoLibraryReadTheTextsAlike) {
  struct Case {
    const char* name;
    const std::string& text;
  };
  for (const Case c : {Case{"contract", richDocumentContractText()}, Case{"policy", richDocumentMergePolicyText()},
                       Case{"lect", proseLectText()}}) {
    SCOPED_TRACE(c.name);
    const Value root = parseText(c.text);
    EXPECT_EQ(node::kindOf(root), "map");
    // Two separate readers must agree on the complete tree, not just on its top level. nodeOf
    // turns the library's result into the node form that deepEqual compares, and it does so within
    // this one expression because the parsed document is not kept in a variable.
    EXPECT_TRUE(programs::deepEqual(root, testing::nodeOf(*velto::parse(c.text).root())));
  }
}

TEST(Documents, TablesAreReadOnceAndShared) {
  const Value& first = richDocumentTables();
  const Value& second = richDocumentTables();
  // Compares identity, not content: tables read again on the second call would be equal but would
  // fail here.
  EXPECT_EQ(first.identity(), second.identity());
  EXPECT_EQ(node::kindOf(first), "map");
  const auto names = keysOf(first);
  EXPECT_EQ(names.size(), 46u);
  EXPECT_EQ(names.front(), "default-tab-stops");
  // The total with the first and last names pins the stored order at both ends without listing
  // each table.
  EXPECT_EQ(names.back(), "variant-keys");
  EXPECT_EQ(valueOf(first, "properties").items().at(1).items().size(), 47u);
}

TEST(Documents, ProseLectKeepsItsIdentifier) {
  const Value& lect = proseLect();
  EXPECT_EQ(lect.identity(), proseLect().identity());
  // Fatal, because the item positions used below hold only for a tagged node: the tag text at 1
  // and the payload at 2.
  ASSERT_EQ(node::kindOf(lect), "tagged");
  EXPECT_EQ(lect.items().at(1).asText(), "70101");
  const Value& annotation = layerAnnotations(lect).items().at(1).items().at(0);
  EXPECT_TRUE(programs::deepEqual(annotation, node::tagged("70102", node::text("lect/rich-document/prose/v0"))));
  const Value& map = layerValue(lect);
  // The same three row counts appear in LectReadsAsTheCheckAndEditProgramsExpect, which reaches
  // the tables through the prelude functions; change them together.
  EXPECT_EQ(valueOf(map, "fixes").items().at(1).items().size(), 2u);
  EXPECT_EQ(valueOf(map, "refuses").items().at(1).items().size(), 41u);
  EXPECT_EQ(valueOf(map, "restricts").items().at(1).items().size(), 4u);
}

TEST(Documents, ContractShapeHoldsRootAndDefinitions) {
  const Value shape = detail::contractShape();
  EXPECT_EQ(keysOf(shape), (std::vector<std::string>{"root", "definitions"}));
  // The root rule must be exactly one pair, ref to keys; another member beside it would fail.
  EXPECT_TRUE(programs::deepEqual(valueOf(shape, "root"), node::map({node::pair(node::text("ref"), node::text("keys"))})));
  EXPECT_EQ(valueOf(shape, "definitions").items().at(1).items().size(), 167u);
}

TEST(Documents, ReadersSeeThroughAnnotationLayers) {
  // Both compiled and contract carry an identifier, so each reader has to look under a layer to go
  // further. keysOf expects a list of pairs at index 1, where a layer has its tag text, so these
  // checks also show that a bare map is returned.
  const Value root = parseText("compiled @x { tables { a 1 }, contract @y { root { }, definitions { } } }\n");
  EXPECT_EQ(keysOf(detail::contractTablesOf(root)), std::vector<std::string>{"a"});
  EXPECT_EQ(keysOf(detail::contractShapeOf(root)), (std::vector<std::string>{"root", "definitions"}));
}

TEST(Documents, MissingPartsAreStateErrors) {
  struct Case {
    const char* name;
    const char* text;
    // The three readers share one signature, so a single table can drive them all.
    Value (*read)(const Value&);
    const char* message;
  };
  // Several gaps share a message. A missing compiled block is reported as no tables or as no root,
  // depending on the reader, and a contract without definitions is also reported as having no
  // root.
  const std::vector<Case> cases = {
      {"no compiled", "other { tables { } }\n", detail::contractTablesOf,
       "the vendored rich-document contract has no tables"},
      {"no tables", "compiled { contract { } }\n", detail::contractTablesOf,
       "the vendored rich-document contract has no tables"},
      {"no compiled for the shape", "tables { }\n", detail::contractShapeOf,
       "the vendored rich-document contract has no root"},
      {"no contract", "compiled { tables { } }\n", detail::contractShapeOf,
       "the vendored rich-document contract has no root"},
      {"no definitions", "compiled { contract { root { } } }\n", detail::contractShapeOf,
       "the vendored rich-document contract has no root"},
      {"no root rule", "compiled { contract { definitions { } } }\n", detail::contractShapeOf,
       "the vendored rich-document contract has no root"},
      {"no lect", "prose-view { }\n", detail::lectBlockOf, "the vendored prose lect has no lect block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only StateError is caught. An exception of another type leaves the loop, fails the test and
    // skips the remaining rows.
    try {
      c.read(parseText(c.text));
      // Reached only when the reader returned normally; it records the failure and lets the next
      // row run.
      ADD_FAILURE() << "no error";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Documents, LectBlockIsTheFirstLectEntryAsWritten) {
  // The entry before lect shows that the search goes by key and not by position. Unlike the
  // contract readers, this one returns the node with its identifier layer still on, so the check
  // below has to call layerValue.
  const Value lect = detail::lectBlockOf(parseText("other 1\nlect @a { n 1 }\n"));
  EXPECT_EQ(node::kindOf(lect), "tagged");
  EXPECT_EQ(keysOf(layerValue(lect)), std::vector<std::string>{"n"});
}

// Copies the text into an owned string, since the value returned by f_pg_symbol lasts only for
// this expression.
std::string symbolText(const Value& node) { return std::string(programs::prelude::f_pg_symbol(node).asText()); }

// The policy as the merge program's reader takes it: one block of known keys, rows of known forms.
TEST(Documents, PolicyReadsAsTheMergeReaderExpects) {
  namespace pg = programs::prelude;
  const Value root = parseText(richDocumentMergePolicyText());
  ASSERT_EQ(keysOf(root), std::vector<std::string>{"merge-policy"});
  const Value block = pg::f_pg_unwrap(valueOf(root, "merge-policy"));
  const std::vector<std::string> known = {"conforms", "title", "over", "identities", "derived", "text", "axes",
                                          "limits", "doc"};
  // Works in one direction: an unlisted key fails, but a listed one may be absent. Only conforms,
  // over, identities and text must exist, because valueOf throws without them.
  for (const auto& key : keysOf(block)) EXPECT_NE(std::find(known.begin(), known.end(), key), known.end()) << key;
  EXPECT_TRUE(programs::deepEqual(valueOf(block, "conforms"), node::tagged("70103", node::text("vocab/merge-policy/v0"))));
  EXPECT_EQ(node::kindOf(valueOf(block, "over")), "tagged");
  struct Table {
    const char* name;
    std::vector<std::string> schemes;
    std::size_t rows;
  };
  // The accepted words differ by table: hunks passes in a text row but would fail in an identities
  // row.
  for (const Table& t : {Table{"identities", {"identifier", "reference", "atomic"}, 5}, Table{"text", {"whole", "hunks"}, 1}}) {
    SCOPED_TRACE(t.name);
    const auto& rows = valueOf(block, t.name).items().at(1).items();
    EXPECT_EQ(rows.size(), t.rows);
    for (const Value& row : rows) {
      // The keys must be exactly these two in this order, so a row with an additional key fails.
      EXPECT_EQ(keysOf(row), (std::vector<std::string>{"at", "by"}));
      const std::string by = symbolText(valueOf(row, "by"));
      EXPECT_NE(std::find(t.schemes.begin(), t.schemes.end(), by), t.schemes.end()) << by;
      for (const Value& segment : valueOf(row, "at").items().at(1).items()) {
        // A plain text segment is accepted whatever it says. Any other kind is read as a symbol
        // and must be one of the three words below.
        if (node::kindOf(segment) == "text") continue;
        const std::string word = symbolText(segment);
        EXPECT_TRUE(word == "any" || word == "member" || word == "key") << word;
      }
    }
  }
}

// The lect as the check and edit programs take it: tables found through the identifier layer.
TEST(Documents, LectReadsAsTheCheckAndEditProgramsExpect) {
  namespace pg = programs::prelude;
  const Value lect = pg::f_pg_block(proseLect());
  ASSERT_EQ(node::kindOf(lect), "map");
  for (const auto& [table, rows] : std::vector<std::pair<const char*, std::size_t>>{
           {"fixes", 2}, {"refuses", 41}, {"restricts", 4}}) {
    const Value found = pg::f_pg_get(lect, table);
    // Fatal, since the row count and the loop below read the node as a sequence.
    ASSERT_EQ(node::kindOf(found), "seq") << table;
    EXPECT_EQ(found.items().at(1).items().size(), rows) << table;
    for (const Value& row : found.items().at(1).items()) EXPECT_EQ(node::kindOf(pg::f_pg_block(row)), "map");
  }
  // The loops above check only that rows are maps. Here each restricts row must also have the
  // state checked and a sequence of allowed values, and below each refuses row must have a
  // sequence of keys.
  for (const Value& row : pg::f_pg_get(lect, "restricts").items().at(1).items()) {
    EXPECT_EQ(symbolText(pg::f_pg_get(row, "state")), "checked");
    EXPECT_EQ(node::kindOf(pg::f_pg_get(row, "allowed")), "seq");
  }
  for (const Value& row : pg::f_pg_get(lect, "refuses").items().at(1).items())
    EXPECT_EQ(node::kindOf(pg::f_pg_get(row, "keys")), "seq");
  // The pinned defaults: the fixes row refers to the identifier that the lect's defaults carry, and
  // that node, without the identifier, equals the note header's defaults.
  const Value pinned = pg::f_pg_get(pg::f_pg_get(lect, "fixes").items().at(1).items().at(1), "value");
  EXPECT_EQ(std::string(pg::f_pg_ref(pinned).asText()), "prose-defaults");
  // valueOf hands back the stored node as it is, so the identifier layer is still there for
  // layerAnnotations and layerValue to take apart.
  const Value& defaults = valueOf(lect, "defaults");
  EXPECT_TRUE(programs::deepEqual(layerAnnotations(defaults).items().at(1).items().at(0),
                                  node::tagged("70102", node::text("prose-defaults"))));
  // The same defaults line stands in kNoteHeader in contract_validation_test.cpp. A change to the
  // defaults has to reach the lect and both copies.
  const Value header = parseText(
      "defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n");
  EXPECT_TRUE(pg::f_vv_equal(layerValue(defaults), valueOf(header, "defaults")));
}

TEST(Documents, CborRoundTrip) {
  const Value document = parseText(proseLectText()).items().at(1).items().at(0).items().at(1);
  const programs::Bytes bytes = encodeCbor(document);
  ASSERT_FALSE(bytes.empty());
  const Value back = decodeCbor(bytes);
  // Compares against the decoded value and not the original document, because encoding in
  // deterministic order may rearrange a map's pairs. After one round trip the order is settled, so
  // a further one must change neither the tree nor, as checked next, the bytes.
  EXPECT_TRUE(programs::deepEqual(back, decodeCbor(encodeCbor(back))));
  EXPECT_EQ(encodeCbor(back), bytes);
  // A map written in deterministic order comes back equal.
  const Value small = node::map({node::pair(node::text("a"), node::integer("1"))});
  EXPECT_TRUE(programs::deepEqual(decodeCbor(encodeCbor(small)), small));
}

TEST(Documents, CborThatIsNotDeterministicIsRefused) {
  // An integer 1 written in two bytes instead of one.
  const std::vector<std::uint8_t> longForm = {0x18, 0x01};
  // The first byte, 0x18, says that an unsigned integer follows in the next byte. Values up to 23
  // fit in the first byte itself, so 1 has the shorter form 0x01, and deterministic encoding
  // requires the shortest. The refusal is a ProgramError, not the StateError used for missing
  // parts.
  EXPECT_THROW(decodeCbor(longForm), programs::ProgramError);
}

}  // namespace
}  // namespace present
