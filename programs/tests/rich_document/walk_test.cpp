/*
 * Checks the readers that flatten a rich document into block and run records, and the small
 * helpers for identifiers, tables, declarations and paths. Documents are parsed from text, or
 * built node by node where the shape is one the tests need to be annotated or malformed. Block
 * records come first, and a run walk then starts from one of them, so its records point back to
 * that block. Most expectations are lists of short strings, which pin the order of the walk as
 * well as its contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"
#include "support/show.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::pathText;

// "path kind id parent" for every block record.
std::vector<std::string> blocks(const Value& records) {
    std::vector<std::string> out;
    for (const Value& r : records.items()) {
        // Kind and identifier are printed even when they are empty, so the spaces stay in place: a
        // loose text with neither reads "content.0", three spaces, then -1 for no parent.
        out.push_back(pathText(r.items()[block_record::kPath]) + " " + std::string(r.items()[block_record::kKind].asText()) +
                      " " + std::string(r.items()[block_record::kIdentifier].asText()) + " " +
                      std::to_string(r.items()[block_record::kParent].asSmall()));
    }
    return out;
}

// The parent number is a position in the record list itself. The section is record 1, so its
// group, code and figure carry 1; the group is record 2, so the paragraph inside it carries 2.
TEST(BlockWalk, PreOrderWithChildrenBeforeInstead) {
    const Value d = doc(R"({
      content [
        "loose"
        @b { block :section, children [ { block :group, children [ @g { block :paragraph } ] }, { block :code } ],
             instead [ { block :figure } ] }
      ]
      notes { n1 { children [ { block :paragraph } ] }, n2 "not a map", n3 { children "none" } }
      pages { p { background [ { block :separator } ], header [ { block :contents } ] } }
    })");
    // Pages give header before background although the document writes background first, so the
    // walk follows its own order of regions. Notes whose value is no map, or whose children are no
    // list, add no record and raise no error.
    EXPECT_EQ(blocks(f_rd_blocks(d)),
              (std::vector<std::string>{"content.0   -1", "content.1 section b -1", "content.1.children.0 group  1",
                                        "content.1.children.0.children.0 paragraph g 2", "content.1.children.1 code  1",
                                        "content.1.instead.0 figure  1", "notes.n1.children.0 paragraph  -1",
                                        "pages.p.header.0 contents  -1", "pages.p.background.0 separator  -1"}));
    // The content walk stops before notes and pages: of the nine records above it gives the first
    // six, the figure under instead included.
    EXPECT_EQ(f_rd_content_blocks(d).items().size(), 6u);
    // A loose text has a record of its own but no block map, so code reading the map of a record
    // must allow for an absent one.
    EXPECT_TRUE(prelude::isAbsent(f_rd_blocks(d).items()[0].items()[block_record::kMap]));
}

// The same document without the annotation layer would give one block. The layer hides it even
// though its list of annotations is empty.
TEST(BlockWalk, AnnotatedDocumentHasNoBlocks) {
    const Value d = doc("{ content [ { block :paragraph } ] }");
    const Value annotated = node::tagged("70101", node::seq({node::seq({}), d}));
    EXPECT_TRUE(f_rd_blocks(annotated).items().empty());
    EXPECT_TRUE(f_rd_blocks(doc("{ title \"x\" }")).items().empty());
}

// Identifiers are looked for in the outermost annotation layer alone, and the first one there
// wins.
TEST(Identifier, OutermostLayerFirstIdentifier) {
    const Value id = node::tagged("70102", node::text("a"));
    const Value id2 = node::tagged("70102", node::text("b"));
    const Value sym = node::tagged("70100", node::text("pt"));
    // An annotation layer is a tagged pair: the list of annotations first, then the value they
    // apply to.
    auto layer = [](Value v, List anns) { return node::tagged("70101", node::seq({node::seq(std::move(anns)), std::move(v)})); };
    const Value inner = layer(node::map({}), {id});
    struct Case {
        const char* name;
        Value node;
        std::string expected;
    };
    // In the second case the outer layer holds just a symbol while the inner one holds "a"; the
    // answer is empty, so the search does not go on inward. The last case shows that the annotated
    // value need not be a map.
    const std::vector<Case> cases = {
        {"first of two", layer(node::map({}), {sym, id, id2}), "a"},
        {"inner layer only", layer(inner, {sym}), ""},
        {"not annotated", node::map({}), ""},
        {"text value", layer(node::text("x"), {id}), "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(f_rd_identifier(c.node).asText(), c.expected) << c.name;
    // The first element of a layer has to be a list node. A text there and a null there fail with
    // different messages, and both are pinned.
    const Value badElement = node::tagged("70101", node::seq({node::text("x"), node::map({})}));
    EXPECT_EQ(testing::argumentError([&] { f_rd_identifier(badElement); }), "expected list");
    const Value nullElement = node::tagged("70101", node::seq({node::null(), node::map({})}));
    EXPECT_EQ(testing::argumentError([&] { f_rd_identifier(nullElement); }), "index out of bounds");
}

// Inside the ruby the document writes base, reading, content, yet the records come as content,
// base, reading. The name of the code block comes before its lines.
TEST(RunWalk, ContentThenBaseThenReadingAndLines) {
    const Value d = doc(R"({ content [ { block :code, name [ "n" ],
        lines [ [ "a" ], "not runs", [ { kind :ruby, base [ "b" ], reading [ "r" ], content [ @x { kind :text, text "c" } ] } ] ] } ] })");
    const Value records = f_rd_blocks(d);
    const Value runs = f_rd_runs(records.items()[0]);
    std::vector<std::string> seen;
    for (const Value& r : runs.items()) {
        seen.push_back(pathText(r.items()[run_record::kPath]) + " " + std::string(r.items()[run_record::kKind].asText()) +
                       " " + std::string(r.items()[run_record::kIdentifier].asText()) +
                       (prelude::isAbsent(r.items()[run_record::kTextNode]) ? "" : " text"));
        // Identity rather than equality: each run must refer to the very block record it was read
        // from, not to an equal copy.
        EXPECT_EQ(r.items()[run_record::kOwner].identity(), records.items()[0].identity());
    }
    // The second line is no list of runs and gives no record, but it still counts as a position,
    // so the third line keeps the index 2.
    EXPECT_EQ(seen, (std::vector<std::string>{"content.0.name.0   text", "content.0.lines.0.0   text",
                                              "content.0.lines.2.0 ruby ", "content.0.lines.2.0.content.0 text x",
                                              "content.0.lines.2.0.base.0   text", "content.0.lines.2.0.reading.0   text"}));
}

// These readers answer missing or wrongly shaped members with something empty, so their callers
// can iterate without checking first.
TEST(Readers, TablesDeclarationsAndPaths) {
    const Value args = testing::withTables("{ blocks [ { block :paragraph } ], other \"x\" }");
    EXPECT_EQ(f_rd_table(args, "blocks").items().size(), 1u);
    // A member that is there but is a text reads as an empty table, the same as a missing member
    // or a tables entry that is no map.
    EXPECT_TRUE(f_rd_table(args, "other").items().empty());
    EXPECT_TRUE(f_rd_table(node::map({}), "blocks").items().empty());
    EXPECT_TRUE(f_rd_table(testing::doc("{ tables \"no\" }"), "blocks").items().empty());
    EXPECT_EQ(node::kindOf(f_rd_declared(doc("{ derived \"x\" }"), "derived")), "map");
    EXPECT_TRUE(f_rd_declared(doc("{ }"), "derived").items()[1].items().empty());
    const Value path = Value::list();
    const Value longer = f_rd_index(f_rd_key(path, "content"), 3);
    // Extending a path gives a new value. The empty path used as the start is checked afterwards
    // and is still empty.
    EXPECT_TRUE(path.items().empty());
    EXPECT_EQ(pathText(longer), "content.3");
    EXPECT_TRUE(f_rd_is_seq(doc("{ x [ ] }").items()[1].items()[0].items()[1]));
}


TEST(Readers, IndexStepsAreTheirNumberOnEitherSideOfTheSharedOnes) {
    // Steps of the first items are shared constants, made a run at a time from two threads at
    // once here; every step reads as its own number.
    const std::vector<std::int64_t> numbers = {0, 1, 63, 64, 65, 127, 128, 511, 960, 1023, 1024, 1025, 4096, 123456};
    // One vector for each thread, so the threads share no result storage and need no lock here.
    std::vector<std::string> seen[2];
    auto read = [&](std::vector<std::string>& out) {
        // Highest number first, so the large steps are requested before the small ones rather than
        // in the order a growing cache would meet them.
        for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
            const Value path = f_rd_index(f_rd_key(Value::list(), "content"), *it);
            out.push_back(testing::show(path));
        }
    };
    std::thread a([&] { read(seen[0]); });
    std::thread b([&] { read(seen[1]); });
    // Both threads must be finished before their vectors are read below.
    a.join();
    b.join();
    // The results are in reverse order of the numbers, hence the mirrored index: result 0 belongs
    // to the last number, 123456.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::string expected =
            "[[\"key\",[\"text\",\"content\"]],[\"index\"," + std::to_string(numbers[numbers.size() - 1 - i]) + "]]";
        EXPECT_EQ(seen[0][i], expected);
        EXPECT_EQ(seen[1][i], expected);
    }
    // A path built on a shared step is a path of its own.
    const Value first = f_rd_index(Value::list(), 700);
    // The same step is used twice here. If appending changed the first path in place, the first
    // check below would show two steps instead of one.
    const Value second = f_rd_index(first, 700);
    EXPECT_EQ(testing::show(first), "[[\"index\",700]]");
    EXPECT_EQ(testing::show(second), "[[\"index\",700],[\"index\",700]]");
}


// The exact messages matter: the walk has to fail on a malformed entry with the error that looking
// the member up would give.
TEST(BlockWalk, AMalformedEntryFailsAsTheMemberLookupsFailOnIt) {
    const auto P = [](std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); };
    const Value paragraph = node::map({P("block", node::tagged("70100", node::text("paragraph"))), P("content", node::seq({}))});
    // Puts the block after a sound paragraph and returns either the number of records or the text
    // of the exception, so success and failure compare as strings.
    const auto blocksOf = [&](const Value& block) -> std::string {
        const Value document = node::map({P("content", node::seq({paragraph, block}))});
        try {
            return std::to_string(f_rd_content_blocks(document).items().size()) + " blocks";
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    // Past the members the walk reads, an entry that is no list fails the lookup of a member the
    // block lacks; a key of a list kind fails the comparison of kinds.
    const Value noList = Value::list({Value::text("map"), Value::list({P("block", node::tagged("70100", node::text("paragraph"))), Value::text("x")})});
    const Value listKind = node::map({P("block", node::tagged("70100", node::text("quote"))),
                                      node::pair(Value::list({Value::list(), Value::text("k")}), node::null())});
    // The sound paragraph twice is the control: it shows that the failures below come from the
    // malformed block and not from the document around it.
    EXPECT_EQ(blocksOf(paragraph), "2 blocks");
    EXPECT_EQ(blocksOf(noList), "invalid argument: index requires list or bytes");
    EXPECT_EQ(blocksOf(listKind), "invalid argument: equality requires scalar operands");
}

}  // namespace
}  // namespace programs::rich_document
