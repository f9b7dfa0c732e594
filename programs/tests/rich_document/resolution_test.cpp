/*
 * Checks how a rich document is resolved against the contract tables and the documents a host
 * supplies. Tests write both as text, parse them with `doc` and `arguments`, and build a context
 * with f_rr_context, which the sequence, holder and derivation functions then read. The context is
 * also mutable state: resolution adds findings to it and sets its include-cycle flag, so a test
 * that needs a clean record builds another context. Resolved sequences are compared as short
 * strings made by `entries`, and findings are read from the context after the call. f_rr_refusals
 * needs no context from the caller: it takes the document and the arguments and returns the
 * findings.
 */
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/resolution_internal.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::findingTexts;
using testing::pathText;

// The three tables resolution reads, as the contract gives them.
constexpr const char* kTables = R"(
  block-contract [ { block :list, plain :list-item }, { block :table-row, plain :table-cell }, { block :paragraph, plain :none } ]
  block-keys [ { key :content, requirement :conditional, applies-to [ :list-item, :table-cell ] },
               { key :content, requirement :required, applies-to [ :paragraph ] } ]
  derived-destinations [ { destination :page-number } ]
)";

// An argument map with the tables and the host documents written in `documents`.
Value arguments(const std::string& documents = "") {
    // Each map written in `documents` becomes one item of the :documents sequence. With the
    // default empty string that sequence is empty, so a test that includes or uses nothing still
    // has a complete argument map.
    return doc("{ tables {" + std::string(kTables) + "}\n documents [ " + documents + " ] }");
}

// "kind depth" (or "id:kind depth") for every entry of a resolved sequence.
std::vector<std::string> entries(const Value& resolved) {
    // A resolved entry is a list of the block, the mode it was reached in and a number. A block
    // whose name is a text gives "kind=name number", such as "paragraph=X 0"; a name that is
    // absent or of another kind, such as a sequence of runs, adds nothing. A block whose :block is
    // no symbol, such as a use left unexpanded, gives an empty kind, so its text is just " -1".
    std::vector<std::string> out;
    for (const Value& e : resolved.items()) {
        const Value block = prelude::f_pg_block(e.items()[0]);
        std::string text = std::string(prelude::f_pg_symbol(prelude::f_pg_get(block, "block")).asText());
        const Value name = prelude::f_pg_get(block, "name");
        if (prelude::hasKind(name, "text")) text.append("=").append(name.items()[1].asText());
        // The number is -1 for a block that stands in the resolved sequence itself and 0 or more
        // for one that an include spliced in.
        text.append(" ").append(std::to_string(e.items()[2].asSmall()));
        out.push_back(std::move(text));
    }
    return out;
}

// A sequence node holds its items in a list at index 1. The value returned is that list from the
// document, so identity checks against the document's own blocks make sense.
Value contentItems(const Value& document) { return prelude::f_pg_get(document, "content").items()[1]; }

TEST(ResolutionContext, TablesAndHostDocuments) {
    // Each row tries one way a host map can or cannot name a document: a conforming entry beside a
    // @presentation one, a plain entry beside a @presentation one, two conforming entries, an
    // entry without an annotation, a text instead of a map, and @libraryish beside @library/y.
    const Value args = arguments(R"(
      { a @lib1 { conforms -> @vocab/rich-document/v0 }, b @presentation/x { } }
      { a @presentation/x { }, b @other { } }
      { a @one { conforms -> @vocab/rich-document/v0 }, b @two { conforms -> @vocab/rich-document/v0 } }
      { a { } }
      "not a map"
      { a @libraryish { }, b @library/y { } })");
    const Value document = doc("{ bibliography { smith { }, jones { } }, content [ ] }");
    const Value ctx = f_rr_context(document, args, Value::list());
    std::vector<std::string> ids;
    for (const Value& d : ctx.items()[context_slot::kDocuments].items()) ids.emplace_back(d.items()[0].asText());
    // Three of the six rows yield an id. The row with two conforming entries gives none, not the
    // first of them, and the rows without an annotation or without a map are passed over without a
    // failure.
    EXPECT_EQ(ids, (std::vector<std::string>{"lib1", "other", "libraryish"}));
    EXPECT_EQ(f_rr_plain_of(ctx, "list").asText(), "list-item");
    // The contract writes :none for the paragraph's plain form, and the lookup answers that with
    // an empty text, not with the word "none".
    EXPECT_EQ(f_rr_plain_of(ctx, "paragraph").asText(), "");
    // The block-keys table makes :content conditional for table cells and required for paragraphs.
    // Only the conditional row makes a kind a holder, that is, a block that may carry :children in
    // place of :content.
    EXPECT_TRUE(f_rr_holds(ctx, "table-cell"));
    EXPECT_FALSE(f_rr_holds(ctx, "paragraph"));
    EXPECT_EQ(ctx.items()[context_slot::kDerivedDestinations].items().size(), 1u);
    EXPECT_EQ(ctx.items()[context_slot::kBibliography].items().size(), 2u);
    // The path leads from the map node to its entries, to the first pair, and to that pair's
    // value, which is the annotated node. An entry under @library counts as carried, whereas
    // @libraryish above was listed as a document, so a shared beginning of the name is not enough.
    EXPECT_TRUE(f_rr_carried(doc("{ x @library { } }").items()[1].items()[0].items()[1]));
}

TEST(ResolutionContext, OwnDerivedDeclarationWins) {
    const Value args = arguments(R"({ a @lib { derived { box { body [ { block :code } ] } } } })");
    const Value document = doc(R"({ uses [ -> @lib ], derived { box { body [ { block :separator } ] } },
                                    content [ { block -> @derived.box } ] })");
    const Value ctx = f_rr_context(document, args, Value::list());
    // Both declarations of `box` stay in the table, one from the library and one from the
    // document. The lookup settles the conflict: the use expands to the document's separator, not
    // to the library's code block.
    EXPECT_EQ(ctx.items()[context_slot::kDerivedDeclarations].items().size(), 2u);
    EXPECT_EQ(entries(f_rr_seq(contentItems(document), documentMode(), 0, ctx)), (std::vector<std::string>{"separator -1"}));
}

TEST(Holders, ChildItemsInLongSpelling) {
    const Value ctx = f_rr_context(doc("{ }"), arguments(), Value::list());
    const Value on = documentMode();
    // A mode is a list of four: a boolean for expanding, a second boolean, an integer for the
    // derivation depth, and a third boolean. With the first one false, cells and list entries keep
    // their short spelling.
    const Value off = Value::list({Value::boolean(false), Value::boolean(false), Value::integer(0), Value::boolean(false)});
    const Value cell = doc("{ block :table-cell, content [ \"c\" ] }");
    EXPECT_TRUE(f_rr_holder(ctx, cell, "table-cell", on));
    EXPECT_FALSE(f_rr_holder(ctx, cell, "table-cell", off));
    // The bare child item is wrapped as block, mode and number so that `entries` can read it. The
    // cell's "c" comes back as a paragraph because expanding turns :content into one paragraph
    // child.
    EXPECT_EQ(entries(Value::list({Value::list({f_rr_child_items(ctx, cell, "table-cell", on).items()[0], on, Value::integer(-1)})})),
              (std::vector<std::string>{"paragraph -1"}));
    // The three children are the forms a list entry may take: a text, a sequence of runs and a
    // written block. Under the expanding mode all three must come back as list items, in the same
    // number.
    const Value list = doc(R"({ block :list, children [ "t", [ "r" ], { block :list-item, content [ ] } ] })");
    const Value items = f_rr_child_items(ctx, list, "list", on);
    ASSERT_EQ(items.items().size(), 3u);
    for (const Value& item : items.items()) EXPECT_EQ(prelude::f_pg_symbol(prelude::f_pg_get(item, "block")).asText(), "list-item");
    // Without expanding, the first child is still the bare text "t".
    EXPECT_EQ(node::kindOf(f_rr_child_items(ctx, list, "list", off).items()[0]), "text");
    // The first slot of the mode holds an integer here. The type is checked when the slot is read,
    // so the call is refused with an argument error and the 1 is not taken as true.
    EXPECT_EQ(testing::argumentError([&] { f_rr_holder(ctx, cell, "table-cell", Value::list({Value::integer(1)})); }),
              "expected boolean");
}

// The walk's own child items, with shared constant parts, against f_rr_child_items, on every mode
// and on blocks whose children take each path; built twice, so the shared parts stay unchanged.
TEST(Holders, WalkedChildItemsEqualTheChildItems) {
    const Value ctx = f_rr_context(doc("{ }"), arguments(), Value::list());
    const auto mode = [](bool expand, bool keep, bool derive) {
        return Value::list({Value::boolean(expand), Value::boolean(keep), Value::integer(0), Value::boolean(derive)});
    };
    // Besides the document's own mode, these cover everything off, expanding alone, and the two
    // other booleans on with expanding off.
    const Value modes[] = {documentMode(), mode(false, false, false), mode(true, false, false), mode(false, true, true)};
    // `kind` is passed to the functions beside the block, so it has to match the :block written in
    // the text. The rows include entries that are neither text, runs nor block (the 5), a cell
    // with both :content and :children, annotated values, children that are no sequence, and a
    // section, which the contract table does not list.
    const struct {
        const char* kind;
        const char* block;
    } blocks[] = {
        {"list", R"({ block :list, children [ "t", [ "r", { kind :break } ], 5, { block :list-item, content [ "i" ] } ] })"},
        {"table-row", R"({ block :table-row, children [ "c", { block :table-header, content [ "h" ] } ] })"},
        {"table-cell", R"({ block :table-cell, content [ "c", { kind :text, text "d" } ] })"},
        {"table-cell", R"({ block :table-cell, content [ "c" ], children [ "x" ] })"},
        {"list-item", R"({ block :list-item, content @a [ "annotated" ] })"},
        {"paragraph", R"({ block :paragraph, content [ "p" ] })"},
        {"list", R"({ block :list, children @c [ "t" ] })"},
        {"list", R"({ block :list, children "not a sequence" })"},
        {"section", R"({ block :section, children [ { block :paragraph, content [ "s" ] }, "plain" ] })"},
    };
    for (const auto& b : blocks) {
        const Value map = doc(b.block);
        for (const Value& m : modes) {
            // walkedChildItems takes the holder answer from its caller, so it is computed here
            // with the same block, kind and mode; a different value could send the walk down
            // another path than f_rr_child_items.
            const bool holder = f_rr_holder(ctx, map, b.kind, m);
            const Value expected = f_rr_child_items(ctx, map, b.kind, m);
            const Value first = detail::walkedChildItems(ctx, map, b.kind, m, holder);
            EXPECT_TRUE(deepEqual(first, expected)) << b.block;
            EXPECT_TRUE(deepEqual(detail::walkedChildItems(ctx, map, b.kind, m, holder), expected)) << b.block;
            // `first` is compared again after the second build. If that build had written into a
            // part the two results share, the earlier result would have changed and this check
            // would fail.
            EXPECT_TRUE(deepEqual(first, expected)) << b.block;
        }
    }
}

// Blocks that name no derived block keep their place and depth, and the derivation depth limit
// still fails past it, as for any block.
TEST(DerivedBlocks, PlainBlocksPassWithTheDepthCheck) {
    const Value ctx = f_rr_context(doc("{ }"), arguments(), Value::list());
    const Value items = contentItems(doc(R"({ content [ { block :paragraph, content [ "a" ] }, "b", { block :section } ] })"));
    // The order of the depths matters, because one context serves all three rounds and findings
    // pile up in it. Depth 0 and the limit itself add none, so the count is still 0 when the last
    // round starts and adds its three.
    for (const std::int64_t depth : {std::int64_t{0}, kDerivationDepthLimit, kDerivationDepthLimit + 1}) {
        const Value m = Value::list({Value::boolean(true), Value::boolean(false), Value::integer(depth), Value::boolean(true)});
        const Value out = Value::list();
        // f_rr_derive returns nothing here; it appends to `out`. The constant handle still refers
        // to a list that can grow, and one call per item gives three entries in the order of the
        // items.
        for (const Value& item : items.items()) f_rr_derive(item, m, ctx, out);
        ASSERT_EQ(out.items().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            // Identity, not equality, is checked: a plain block and its mode must be passed on as
            // the very same lists, without a copy.
            EXPECT_EQ(out.items()[i].items()[0].identity(), items.items()[i].identity());
            EXPECT_EQ(out.items()[i].items()[1].identity(), m.identity());
            EXPECT_EQ(out.items()[i].items()[2].asSmall(), -1);
        }
        const Value failed = ctx.items()[context_slot::kFindings];
        // Past the limit each of the three blocks reports its own finding, yet the entries checked
        // above are still put out. The failure is recorded, not thrown.
        EXPECT_EQ(findingTexts(failed).size(), depth > kDerivationDepthLimit ? 3u : 0u) << depth;
    }
}

TEST(Helpers, PrefixesQualifiersAndLookups) {
    // An empty prefix matches every text, and a text shorter than the prefix does not match. Where
    // the prefix is absent, f_rr_after hands back the text unchanged, so its result alone does not
    // tell whether anything was cut off.
    EXPECT_TRUE(f_rr_starts(Value::text("notes.a"), Value::text("")));
    EXPECT_FALSE(f_rr_starts(Value::text("no"), Value::text("notes.")));
    EXPECT_EQ(f_rr_after(Value::text("notes.a"), Value::text("notes.")).asText(), "a");
    EXPECT_EQ(f_rr_after(Value::text("x"), Value::text("notes.")).asText(), "x");
    EXPECT_EQ(testing::argumentError([] { f_rr_starts(Value::integer(1), Value::text("")); }), "expected text");
    // The annotation holds an identifier and two bare words. Only `external` and `pt` count as
    // qualifiers, in written order, which is why the size is 2 and index 1 is "pt".
    const Value to = doc("{ to @x external pt -> @a }").items()[1].items()[0].items()[1];
    ASSERT_EQ(f_rr_quals(to).items().size(), 2u);
    EXPECT_EQ(f_rr_quals(to).items()[1].asText(), "pt");
    EXPECT_TRUE(f_rr_quals(node::text("x")).items().empty());
    // Two host documents share the id `d`. The lookup returns the later one, with n 2; its answer
    // is a list of id and document, hence index 1. An id that is not found gives an empty list.
    const Value ctx = f_rr_context(doc("{ }"), arguments("{ a @d { n 1 } }, { a @d { n 2 } }"), Value::list());
    EXPECT_EQ(prelude::f_pg_get(f_rr_find(ctx, "d").items()[1], "n").items()[1].asText(), "2");
    EXPECT_TRUE(f_rr_find(ctx, "").items().empty());
}

TEST(ResolvedSequence, ConditionsAndDefaultVariants) {
    // `print` has the default true and `screen` the symbol :yes. Only the boolean counts, so a
    // single variant is selected. The first three blocks name `print` in the three accepted
    // spellings: a symbol in a sequence, a reference and a text.
    const Value document = doc(R"({ variants { print { default true }, screen { default :yes } }, content [
      { block :paragraph, name "sym", only-when [ :print ] }
      { block :paragraph, name "ref", only-when -> @variants.print }
      { block :paragraph, name "text", only-when "print" }
      { block :paragraph, name "other", only-when [ :screen ] }
      { block :paragraph, name "empty", only-when [ ] }
      { block :paragraph, name "null", only-when null }
      { block :paragraph, name "always" } ] })");
    const Value selected = f_rr_selected(document);
    ASSERT_EQ(selected.items().size(), 1u);
    const Value ctx = f_rr_context(document, arguments(), selected);
    // An empty :only-when and a null one both drop the block, while a block without the key stays.
    // Present but empty is therefore not the same as absent.
    EXPECT_EQ(entries(f_rr_seq(contentItems(document), documentMode(), 0, ctx)),
              (std::vector<std::string>{"paragraph=sym -1", "paragraph=ref -1", "paragraph=text -1", "paragraph=always -1"}));
    // In this mode conditions are not applied, so all seven blocks come back, including those with
    // an empty or null condition.
    const Value keepOff = Value::list({Value::boolean(true), Value::boolean(false), Value::integer(0), Value::boolean(false)});
    EXPECT_EQ(f_rr_seq(contentItems(document), keepOff, 0, ctx).items().size(), 7u);
}

TEST(ResolvedSequence, IncludesSpliceFragmentChildren) {
    // The fragment @f is a group, and the include brings in its children, not the group itself. Y
    // carries a condition on a variant that is not selected, to show what happens to conditions
    // inside spliced content.
    const Value args = arguments(R"(
      { main @host { conforms -> @vocab/rich-document/v0, content [ @f { block :group, children [
          { block :paragraph, name "X" }, { block :paragraph, name "Y", only-when [ :never ] } ] } ] } })");
    const Value document = doc(R"({ content [
      { block :paragraph, name "A" }
      { block :include, of-document -> @host, fragment -> @f }
      { block :include, of-document -> @nowhere }
      { block :include }
      { block :include, of-document -> @host }
      { block :paragraph, name "B" } ] })");
    const Value ctx = f_rr_context(document, args, Value::list());
    // The three refused includes leave no entry, and A and B keep their places around the two
    // spliced blocks. Y is present although :never is not selected: the splice does not filter
    // fragment children by their conditions.
    EXPECT_EQ(entries(f_rr_seq(contentItems(document), documentMode(), 0, ctx)),
              (std::vector<std::string>{"paragraph=A -1", "paragraph=X 0", "paragraph=Y 0", "paragraph=B -1"}));
    // The findings follow the order of the blocks. An include without :of-document is reported
    // like an unknown one, with an empty name after the colon, and a known document without a
    // :fragment gets the message about fragments.
    EXPECT_EQ(findingTexts(ctx.items()[context_slot::kFindings]),
              (std::vector<std::string>{
                  "resolution-refused @ include: an :include whose :of-document cannot be resolved: nowhere",
                  "resolution-refused @ include: an :include whose :of-document cannot be resolved: ",
                  "resolution-refused @ include: an :include naming a :fragment the document does not declare: "}));
}

TEST(ResolvedSequence, SelfIncludeStopsAtTheDepthLimit) {
    const Value args = arguments(R"({ main @host { conforms -> @vocab/rich-document/v0, content [
      @f { block :group, children [ { block :include, of-document -> @host, fragment -> @f } ] } ] } })");
    // The path goes from the map node through its first pair to the list inside the sequence, so
    // `items` is the raw list f_rr_seq expects. Its one include leads to a fragment that holds the
    // same include again.
    const Value items = doc("{ c [ { block :include, of-document -> @host, fragment -> @f } ] }").items()[1].items()[0].items()[1].items()[1];
    const Value ctx = f_rr_context(doc("{ }"), args, Value::list());
    // Splicing starts at depth 0, and each splice uncovers the next include. The splices numbered
    // 0 to 32 are carried out, 33 in all; the include uncovered by the last one is kept as an
    // entry, and the cycle flag is set.
    EXPECT_EQ(entries(f_rr_seq(items, documentMode(), 0, ctx)), (std::vector<std::string>{"include 32"}));
    EXPECT_TRUE(ctx.items()[context_slot::kIncludeCycle].items()[0].asBool());
    // The flag lives in the context and was just set, so the second run needs a new one. Starting
    // at depth 33 nothing is spliced: the include stays with -1 and the flag remains false.
    const Value fresh = f_rr_context(doc("{ }"), args, Value::list());
    EXPECT_EQ(entries(f_rr_seq(items, documentMode(), 33, fresh)), (std::vector<std::string>{"include -1"}));
    EXPECT_FALSE(fresh.items()[context_slot::kIncludeCycle].items()[0].asBool());
}

TEST(DerivedBlocks, ExpansionBindingAndIdentifiers) {
    // Each use reaches a different outcome: `note` gets an undeclared argument and reads an
    // undeclared parameter, `bare` lacks a required argument, `empty` expands to nothing,
    // `unknown` has no declaration and `self` uses itself.
    const Value document = doc(R"({ derived {
        note { parameters { body :blocks, title { type :runs, default [ "T" ] } },
               body [ { block :section, name -> @params.title, children -> @params.body }, -> @params.body, { block :separator, x -> @params.missing } ] }
        bare { parameters { need :text }, body [ { block :code } ] }
        empty { body [ ] }
        self { body [ { block -> @self } ] } }
      content [
        @u { block -> @derived.note, with { body [ { block :paragraph, name "p1" }, { block :paragraph, name "p2" } ], extra 1 } }
        { block -> @bare }
        @lost { block -> @empty }
        { block -> @unknown }
        { block -> @self } ] })");
    const Value ctx = f_rr_context(document, arguments(), Value::list());
    const Value resolved = f_rr_seq(contentItems(document), documentMode(), 0, ctx);
    std::vector<std::string> got = entries(resolved);
    // The five uses give four, one, zero, one and one entries. `note` yields its section, then the
    // two paragraphs spliced where the body parameter stands, then the separator. The section
    // shows no name because its title is a sequence of runs. The two entries without a kind are
    // the uses of `unknown` and `self`, left unexpanded.
    EXPECT_EQ(got, (std::vector<std::string>{"section -1", "paragraph=p1 -1", "paragraph=p2 -1", "separator -1", "code -1",
                                             " -1", " -1"}));
    // The identifier of the use moves to the first block of the expansion and to no other, so it
    // does not appear twice in the result.
    EXPECT_EQ(f_rd_identifier(resolved.items()[0].items()[0]).asText(), "u");
    EXPECT_EQ(f_rd_identifier(resolved.items()[1].items()[0]).asText(), "");
    // The third slot of the mode counts derivations. The use of `self` was expanded again and
    // again until this count reached 65, where it was given up and reported as a cycle.
    EXPECT_EQ(resolved.items()[6].items()[1].items()[2].asSmall(), 65);
    // None of these findings stops the expansion: `bare` still yields its code block without the
    // argument. The use of `unknown` is left in place and adds no finding.
    EXPECT_EQ(findingTexts(ctx.items()[context_slot::kFindings]),
              (std::vector<std::string>{
                  "resolution-refused @ derived: note declares no parameter extra, and the use gives it an argument",
                  "resolution-refused @ derived: note reads parameter missing, which it does not declare",
                  "resolution-refused @ derived: bare requires an argument for need, which has no default",
                  "resolution-refused @ derived: a cycle among derived blocks"}));
}

TEST(DerivedBlocks, SequenceParameterRefusesAScalar) {
    const Value document = doc(R"({ derived { d { parameters { b :blocks }, body [ -> @params.b ] } },
                                    content [ { block -> @d, with { b "no" } } ] })");
    const Value ctx = f_rr_context(document, arguments(), Value::list());
    const Value resolved = f_rr_seq(contentItems(document), documentMode(), 0, ctx);
    // One mistake gives two findings. The text "no" is refused for a parameter of kind :blocks, so
    // `b` ends up unbound, and reading it in the body is then reported as a read of an undeclared
    // parameter.
    EXPECT_EQ(findingTexts(ctx.items()[context_slot::kFindings]),
              (std::vector<std::string>{"resolution-refused @ derived: d: the argument for b is a blocks parameter and takes a sequence",
                                        "resolution-refused @ derived: d reads parameter b, which it does not declare"}));
    EXPECT_EQ(resolved.items().size(), 1u);
}

TEST(DerivedBlocks, ExponentialExpansionIsBounded) {
    // Each level uses the next twice: 2^40 blocks unbounded.
    std::string derived;
    // The loop writes d0 to d39, each with two uses of its successor; d40, added afterwards, ends
    // the chain with a plain separator. The chain is short, so the bound on the number of blocks
    // has to stop the growth, not the one on depth.
    for (int i = 0; i < 40; ++i) {
        const std::string next = std::to_string(i + 1);
        derived.append("d").append(std::to_string(i)).append(" { body [ { block -> @d").append(next);
        derived.append(" }, { block -> @d").append(next).append(" } ] }\n");
    }
    derived += "d40 { body [ { block :separator } ] }\n";
    const Value document = doc("{ derived { " + derived + " }\n content [ { block -> @d0 } ] }");
    const Value ctx = f_rr_context(document, arguments(), Value::list());
    const Value resolved = f_rr_seq(contentItems(document), documentMode(), 0, ctx);
    EXPECT_LE(static_cast<std::int64_t>(resolved.items().size()), kDerivedBlockLimit);
    // The bound is reported once for the whole resolution, not once for each use that is cut off.
    EXPECT_EQ(findingTexts(ctx.items()[context_slot::kFindings]),
              (std::vector<std::string>{"resolution-refused @ derived: " + std::string(kDerivedBlockLimitMessage)}));
}

TEST(DerivedBlocks, SubstitutionDepthLimit) {
    // The result is a plain list with one node in it, as a derived body is, and not a sequence
    // node. The node is a text wrapped in `levels` sequences.
    auto nestedBody = [](int levels) {
        Value v = node::text("x");
        for (int i = 0; i < levels; ++i) v = node::seq({v});
        return Value::list({v});
    };
    const Value ctx = f_rr_context(doc("{ }"), arguments(), Value::list());
    // The body list at 0, each seq level adds 2: 127 levels reach 254, 128 reach 256.
    EXPECT_EQ(testing::argumentError([&] { f_rr_subst_items(nestedBody(127), Value::list(), "d", ctx, 0); }), "");
    EXPECT_EQ(testing::argumentError([&] { f_rr_subst_items(nestedBody(128), Value::list(), "d", ctx, 0); }),
              "rich-document depth limit");
}

// The include chain passes through a written block, so include depth restarts at every turn:
// only the splice bound ends it, reported as a cycle.
TEST(Refusals, ReferencesUsesAndCycles) {
    // s1 and s2 both declare the style `body`, which sets up the conflict, and s1 alone declares
    // the numbering `n` that the section and the list below refer to.
    const Value args = arguments(R"(
      { a @s1 { conforms -> @vocab/rich-document/v0, styles { body { } }, numbering { n { } } } }
      { a @s2 { conforms -> @vocab/rich-document/v0, styles { body { } } } }
      { a @loop { conforms -> @vocab/rich-document/v0, content [
          @f { block :group, children [ { block :section, children [ { block :group, children [
            { block :include, of-document -> @loop, fragment -> @f } ] } ] } ] } ] } })");
    // The references mix targets that hold with targets that fail. Those accepted are a figure, a
    // bibliography entry, a name under `notes`, an external target, a plain text, the derived
    // destination from the tables, a numbered section and an item of a numbered list.
    const Value document = doc(R"({ uses [ -> @s1, -> @s2, -> @gone ], bibliography { smith { } }, content [
      @fig { block :figure }
      @para { block :paragraph, content [ { kind :reference, to -> @fig }, { kind :reference, to -> @para },
          { kind :reference, to -> @nothing }, { kind :reference, to -> @smith }, { kind :reference, to -> @notes.x },
          { kind :reference, to external -> @elsewhere }, { kind :reference, to "text" }, { kind :reference, to -> @page-number },
          { kind :reference, to -> @sec } ] }
      @sec { block :section, numbering -> @numbering.n }
      { block :list, numbering -> @numbering.n, children [ @li { block :list-item, content [ { kind :reference, to -> @li } ] } ] }
      { block :paragraph, instead [ @hidden { block :figure } ], content [ { kind :reference, to -> @hidden } ] }
      { block :include, of-document -> @loop, fragment -> @f } ] })");
    // Findings come in the order uses, includes, references. A path counts from 0, so
    // content.1.content.1 is the second run of the second block, the paragraph that refers to
    // itself and has no number. @hidden stands under :instead, which does not make it a target in
    // the document.
    EXPECT_EQ(findingTexts(f_rr_refusals(document, args)),
              (std::vector<std::string>{
                  "resolution-refused @ uses: two libraries declare styles.body",
                  "resolution-refused @ uses: uses names a document this host was not given",
                  "resolution-refused @ include: a cycle among includes",
                  "resolution-refused @ content.1.content.1: a :reference to @para, which has no number of the kind the reference needs",
                  "resolution-refused @ content.1.content.2: a :reference to @nothing, which is not in this document",
                  "resolution-refused @ content.4.content.0: a :reference to @hidden, which is not in this document"}));
}

TEST(Refusals, NullVariantKeyIsAFinding) {
    // The maps are built as nodes so that a null can stand as a key beside the ordinary key
    // `print`. Both variants have the default true.
    const Value variants = node::map({node::pair(node::null(), doc("{ default true }")),
                                      node::pair(node::text("print"), doc("{ default true }"))});
    const Value document = node::map({node::pair(node::text("variants"), variants),
                                      node::pair(node::text("content"), node::seq({}))});
    // Selecting variants does not fail on the null key: one of the two variants is counted. The
    // key itself surfaces as a finding from f_rr_refusals, not as an exception.
    EXPECT_EQ(f_rr_selected(document).items().size(), 1u);
    EXPECT_EQ(findingTexts(f_rr_refusals(document, arguments())),
              (std::vector<std::string>{"resolution-refused @ variants: " + std::string(kVariantKeyMessage)}));
}

}  // namespace
}  // namespace programs::rich_document
