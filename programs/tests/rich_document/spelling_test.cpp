/*
 * Checks the two rewrites of a rich document's spelling, `expand` to the long form and `canonical`
 * to the short one, and what they hand on to later steps. The first tests state results, shared
 * nodes and refusals directly. A second group runs each rewrite against its `_reference`
 * counterpart on written, random and hand-built notes, and demands the same answer, the same
 * refusal and the same sharing. A third group opens PlainParagraphsKept scopes, in which a rewrite
 * leaves its reading of long sequences for a following check, recode or rewrite. There the order
 * counts: the outcome without a scope is taken first, then the scope is opened, then the rewrite
 * runs. Random cases use fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <stdexcept>

#include "fixture.hpp"
#include "generated_notes.hpp"
#include "plain_paragraph_notes.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/nodes.hpp"
#include "support/nodes.hpp"
#include "support/show.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::ParagraphOf;
using testing::Sym;
using testing::UnderIdentifier;

// The request is a list of the command and the document, the form in which the program entry takes
// its input.
Value spell(std::string_view command, const Value& document) {
    return f_rich_document_spelling(Value::list({Value::text(command), document}));
}

// `written` and `expected` are both parsed with `doc` and compared as values, so spacing in the
// texts does not matter, while the order of sequence items does.
struct Rewrite {
    const char* name;
    const char* written;
    const char* expected;
};

TEST(SpellingProgram, CanonicalNarrowsPlainBodies) {
    // Two rules are at work. A holder whose :children is one paragraph with nothing but its
    // :content takes over that content; a style or a second paragraph prevents it. A list or row
    // entry with only :content then becomes its bare runs, and a lone text run becomes the text
    // itself, so [ "two" ] turns into "two" while [ { kind :break } ] stays a sequence. The fully
    // long item passes through both in one request. A header stays a block because a bare entry of
    // a row stands for a cell.
    const std::vector<Rewrite> cases = {
        {"item with one plain paragraph",
         "{ block :list-item, children [ { block :paragraph, content [ \"a\", \"b\" ] } ] }",
         "{ block :list-item, content [ \"a\", \"b\" ] }"},
        {"paragraph with a style stays",
         "{ block :list-item, children [ { block :paragraph, style -> @styles.x, content [ \"a\" ] } ] }",
         "{ block :list-item, children [ { block :paragraph, style -> @styles.x, content [ \"a\" ] } ] }"},
        {"two paragraphs stay",
         "{ block :table-cell, children [ { block :paragraph, content [ \"a\" ] }, { block :paragraph, content [ \"b\" ] } ] }",
         "{ block :table-cell, children [ { block :paragraph, content [ \"a\" ] }, { block :paragraph, content [ \"b\" ] } ] }"},
        {"list entries narrowed to runs and texts",
         "{ block :list, children [ { block :list-item, content [ \"one\" ] }, { block :list-item, content [ { kind :break } ] },"
         " [ \"two\" ], { block :list-item, style -> @styles.x, content [ \"c\" ] } ] }",
         "{ block :list, children [ \"one\", [ { kind :break } ], \"two\", { block :list-item, style -> @styles.x, content [ \"c\" ] } ] }"},
        {"fully long item in one request",
         "{ block :list, children [ { block :list-item, children [ { block :paragraph, content [ \"t\" ] } ] } ] }",
         "{ block :list, children [ \"t\" ] }"},
        {"header in a row stays a block",
         "{ block :table-row, children [ { block :table-header, content [ \"h\" ] }, { block :table-cell, content [ \"c\" ] } ] }",
         "{ block :table-row, children [ { block :table-header, content [ \"h\" ] }, \"c\" ] }"},
        {"annotated entry never narrowed", "{ block :list, children [ @i { block :list-item, content [ \"x\" ] } ] }",
         "{ block :list, children [ @i { block :list-item, content [ \"x\" ] } ] }"},
    };
    for (const Rewrite& c : cases) {
        EXPECT_TRUE(deepEqual(spell("canonical", doc(c.written)), doc(c.expected))) << c.name;
    }
}

TEST(SpellingProgram, ExpandWidensHoldersAndEntries) {
    // Expanding undoes both steps: a bare entry becomes the parent's plain kind, and a holder's
    // :content becomes one paragraph under :children. The new key takes the old key's place,
    // between :style and :format in the definition. Blocks that are no holders, such as a term,
    // keep their :content. An annotated :block value gives this rewrite no kind, so that block is
    // left as it is.
    const std::vector<Rewrite> cases = {
        {"text entry of a list",
         "{ block :list, children [ \"t\" ] }",
         "{ block :list, children [ { block :list-item, children [ { block :paragraph, content [ \"t\" ] } ] } ] }"},
        {"runs entry of a row becomes a cell",
         "{ block :table-row, children [ [ \"a\", \"b\" ] ] }",
         "{ block :table-row, children [ { block :table-cell, children [ { block :paragraph, content [ \"a\", \"b\" ] } ] } ] }"},
        {"children stands where content stood",
         "{ block :definition, style -> @styles.d, content [ \"x\" ], format { } }",
         "{ block :definition, style -> @styles.d, children [ { block :paragraph, content [ \"x\" ] } ], format { } }"},
        {"term untouched", "{ block :term, content [ \"x\" ] }", "{ block :term, content [ \"x\" ] }"},
        {"annotated block value gives no kind", "{ block @k :list-item, content [ \"x\" ] }",
         "{ block @k :list-item, content [ \"x\" ] }"},
    };
    for (const Rewrite& c : cases) EXPECT_TRUE(deepEqual(spell("expand", doc(c.written)), doc(c.expected))) << c.name;
}

TEST(SpellingProgram, RoundTrips) {
    // The document is written in canonical form from the start, so the canonical answer to its
    // expansion must equal it exactly. It mixes entries that widen with ones that stay: an item
    // with two children, a header with a scope, and a quotation, which keeps its paragraph child
    // in both spellings.
    const Value shortDoc = doc(R"({ content [
      { block :list, children [ "a", [ "b", { kind :break } ], { block :list-item, children [ { block :paragraph, content [ "x" ] }, { block :code, lines [ ] } ] } ] }
      { block :table, children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] }, "c" ] } ] }
      @q { block :quotation, children [ { block :paragraph, content [ "q" ] } ] }
    ] })");
    const Value expanded = spell("expand", shortDoc);
    EXPECT_FALSE(deepEqual(expanded, shortDoc));
    EXPECT_TRUE(deepEqual(spell("canonical", expanded), shortDoc));
    EXPECT_TRUE(deepEqual(spell("canonical", shortDoc), shortDoc));
    // The long form is stable as well: going to the short form and back gives the same expansion,
    // so neither direction loses anything of this document.
    EXPECT_TRUE(deepEqual(spell("expand", spell("canonical", expanded)), expanded));
    // f_rst_expand is a separate function for the long spelling. It agrees with the `expand`
    // command here; a later test shows inputs on which the two differ.
    EXPECT_TRUE(deepEqual(f_rst_expand(shortDoc, 0), expanded));
    EXPECT_TRUE(deepEqual(spell("canonical", doc("{ }")), doc("{ }")));
}

// The `i`th block of a document's :content sequence.
const Value& contentBlock(const Value& document, std::size_t i) {
    // Walks the map's pairs and compares the key's text, so :content may stand at any place in the
    // map. The answer is a reference into `document`, which therefore has to outlive it, and `i`
    // must be within the sequence.
    for (const Value& entry : document.items()[1].items()) {
        if (entry.items()[0].items()[1].asText() == "content") return entry.items()[1].items()[1].items()[i];
    }
    throw std::out_of_range("no :content");
}

TEST(SpellingProgram, CanonicalSharesWhatItLeavesAloneAndKeepsTheRequest) {
    const char* written = R"({ content [
      { block :list, children [ { block :list-item, content [ "a" ] } ] }
      { block :quotation, children [ { block :paragraph, content [ "q" ] } ] }
      @q { block :table, children [ { block :table-row, children [ "c" ] } ] }
    ] })";
    // `written` is kept so that the document can be compared later with a new parse of the same
    // text.
    const Value document = doc(written);
    const Value answer = spell("canonical", document);
    EXPECT_TRUE(deepEqual(answer, doc(R"({ content [
      { block :list, children [ "a" ] }
      { block :quotation, children [ { block :paragraph, content [ "q" ] } ] }
      @q { block :table, children [ { block :table-row, children [ "c" ] } ] }
    ] })")));
    // The rewrite must build new nodes for what it changes. Had it written into the request, the
    // document would no longer equal a fresh parse.
    EXPECT_TRUE(deepEqual(document, doc(written)));
    // Only the list is changed, so only it gets a new identity. The quotation and the annotated
    // table come back as the very same lists, even though the sequence around them had to be
    // rebuilt.
    EXPECT_NE(contentBlock(answer, 0).identity(), contentBlock(document, 0).identity());
    EXPECT_EQ(contentBlock(answer, 1).identity(), contentBlock(document, 1).identity());
    EXPECT_EQ(contentBlock(answer, 2).identity(), contentBlock(document, 2).identity());

    const Value canonical = doc("{ content [ { block :list, children [ \"a\", [ { kind :break } ] ] } ] }");
    // With nothing to narrow, the root itself is handed back, so a caller can tell from the
    // identity alone that the document was already canonical.
    EXPECT_EQ(spell("canonical", canonical).identity(), canonical.identity());
}

TEST(SpellingProgram, ExpandSharesWhatIsAlreadyLong) {
    const char* written = R"({ content [
      { block :list, children [ "a" ] }
      { block :quotation, children [ { block :paragraph, content [ "q" ] } ] }
      @q { block :paragraph, content [ "p" ] }
      @r { block :term, content [ "t" ] }
    ] })";
    // Of the four blocks only the first has something to widen: the quotation is long already, and
    // paragraphs and terms are not holders, with or without an annotation.
    const Value document = doc(written);
    const Value answer = spell("expand", document);
    EXPECT_TRUE(deepEqual(answer, doc(R"({ content [
      { block :list, children [ { block :list-item, children [ { block :paragraph, content [ "a" ] } ] } ] }
      { block :quotation, children [ { block :paragraph, content [ "q" ] } ] }
      @q { block :paragraph, content [ "p" ] }
      @r { block :term, content [ "t" ] }
    ] })")));
    EXPECT_TRUE(deepEqual(document, doc(written)));
    EXPECT_NE(contentBlock(answer, 0).identity(), contentBlock(document, 0).identity());
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(contentBlock(answer, i).identity(), contentBlock(document, i).identity()) << i;

    // The change lies two levels down, in a definition inside an annotated quotation. The nodes on
    // the way to it have to be rebuilt, so the outer block may not keep its identity although its
    // own keys stay the same.
    const Value changedInside = doc(R"({ content [ @q { block :quotation, children [ { block :definition, content [ "x" ] } ] } ] })");
    const Value widened = spell("expand", changedInside);
    EXPECT_TRUE(deepEqual(widened, doc(R"({ content [ @q { block :quotation, children [
      { block :definition, children [ { block :paragraph, content [ "x" ] } ] } ] } ] })")));
    EXPECT_NE(contentBlock(widened, 0).identity(), contentBlock(changedInside, 0).identity());

    // Expanding a second time finds nothing to do and must return its argument, not an equal copy.
    const Value expanded = spell("expand", document);
    EXPECT_EQ(spell("expand", expanded).identity(), expanded.identity());
}

// A document whose :content nests `levels` seqs around a text.
Value nested(int levels) {
    // Wraps from the inside out, so the text ends up under exactly `levels` sequences. The refusal
    // tests use this to stand on both sides of the depth limit: 255 levels pass and 256 are
    // refused.
    Value v = node::text("x");
    for (int i = 0; i < levels; ++i) v = node::seq({v});
    return v;
}

// The places (item paths) where two trees of equal value differ in what they share with `written`:
// a list that is one of the written lists in one tree and not in the other.
void sharedAlike(const Value& a, const Value& b, const std::set<const void*>& written, std::string at, std::vector<std::string>& out) {
    // Values that are not lists are skipped, since sharing is judged by the identity of lists.
    if (!a.isList() || !b.isList()) return;
    // `count` is 0 or 1 on a set, so this asks whether exactly one of the two trees reuses a
    // written list at this place. It does not ask whether both reuse the same one.
    if (written.count(a.identity()) != written.count(b.identity())) out.push_back(at);
    // The loop stops at the shorter list. Trees of different size are told apart by the comparison
    // of their texts, which the caller makes first.
    for (std::size_t i = 0; i < a.items().size() && i < b.items().size(); ++i) {
        sharedAlike(a.items()[i], b.items()[i], written, at + "/" + std::to_string(i), out);
    }
}

// Gathers the identity of the value and of every list below it. The identities are plain
// addresses, so the value has to stay alive for as long as the set is used.
void listsOf(const Value& v, std::set<const void*>& out) {
    if (!v.isList()) return;
    out.insert(v.identity());
    for (const Value& item : v.items()) listsOf(item, out);
}

// A rewrite's answer as text, or its refusal; and whether it handed back the node itself.
std::string rewritten(Value (*rewrite)(const Value&, std::int64_t), const Value& node, bool& itself) {
    // Reset first, because a refusal leaves the function before the identity is compared and the
    // caller must then read false. Only ArgumentError becomes text; any other exception goes on to
    // the test.
    itself = false;
    try {
        const Value out = rewrite(node, 0);
        itself = out.identity() == node.identity();
        return testing::show(out);
    } catch (const ArgumentError& e) {
        return "error: " + e.message();
    }
}

// Both rewrites of `note` answer as their copying walks, give the note back alike and share the
// same lists of it; 1 for each that changes it.
int rewritesAsTheCopyingWalks(const Value& note) {
    int narrowed = 0;
    using Rewrite = Value (*)(const Value&, std::int64_t);
    // The first of each pair is the rewrite in use, the second the copying walk it is measured
    // against.
    const std::pair<Rewrite, Rewrite> pairs[] = {{f_rs_canonical, f_rs_canonical_reference}, {f_rs_expand, f_rs_expand_reference}};
    for (const auto& [fast, reference] : pairs) {
        bool fastItself = false, referenceItself = false;
        const std::string answer = rewritten(fast, note, fastItself);
        EXPECT_EQ(answer, rewritten(reference, note, referenceItself)) << testing::show(note);
        EXPECT_EQ(fastItself, referenceItself) << testing::show(note);
        // A refusal is recognised by the "error" prefix that `rewritten` puts before its message.
        // There is no tree to compare in that case.
        if (answer.rfind("error", 0) != 0) {
            std::set<const void*> written;
            listsOf(note, written);
            std::vector<std::string> differ;
            // Both rewrites run a second time because `rewritten` gives back only text. The note
            // stays alive throughout, so the addresses in `written` remain those of its lists.
            sharedAlike(fast(note, 0), reference(note, 0), written, "", differ);
            // The message is evaluated only when the check fails, so differ.front() is not read
            // while the list is empty.
            EXPECT_TRUE(differ.empty()) << differ.front() << " in " << testing::show(note);
        }
        // Counts a rewrite that succeeded and returned something other than the note itself. One
        // note thus adds 0, 1 or 2, and the callers use the sum to make sure their notes are not
        // all left unchanged.
        if (!referenceItself && answer.rfind("error", 0) != 0) ++narrowed;
    }
    return narrowed;
}

TEST(SpellingProgram, RewritesWithoutCopiesAnswerAsTheCopyingWalks) {
    // Fixed notes from the corpus are joined by 60 generated ones, seeds 0 to 59.
    std::vector<Value> notes = testing::corpusNotes();
    for (unsigned seed = 0; seed < 60; ++seed) notes.push_back(doc(testing::Notes(seed).note()));
    // Nodes with more items than their kind holds: the rewrites give them back in their own form.
    const Value extra = Value::text("extra");
    const Value paragraph = doc(R"({ block :paragraph, content [ "a" ] })");
    const Value item = doc(R"({ block :list-item, children [ { block :paragraph, content [ "a" ] } ] })");
    // The four values have one item too many in a tagged node, a sequence, a pair and a map, in
    // that order. Each also holds an item that `expand` or `canonical` would look at, so the odd
    // node lies on the path of the walk.
    notes.push_back(node::seq({Value::list({Value::text("tagged"), Value::text("70100"), node::text("x"), extra}), paragraph}));
    notes.push_back(Value::list({Value::text("seq"), Value::list({item, paragraph}), extra}));
    notes.push_back(Value::list({Value::text("map"), Value::list({Value::list({node::text("content"), node::seq({item}), extra})})}));
    notes.push_back(Value::list({Value::text("map"), Value::list({Value::list({node::text("content"), node::seq({item})})}), extra}));
    // The count is fixed before the loop, which appends to the same vector. Without it the loop
    // would also expand and damage its own additions and would keep running as the vector grows.
    const std::size_t written = notes.size();
    for (std::size_t n = 0; n < written; ++n) {
        // The long spelling of each note too, so canonical has bodies to narrow.
        try {
            // A note the reference refuses has no long spelling, and the empty handler simply goes
            // on. The note itself remains in the list, so its refusal is still compared below.
            notes.push_back(f_rs_expand_reference(notes[n], 0));
        } catch (const ArgumentError&) {
        }
        // A copy: the damaged notes grow the list the note is read from.
        const Value source = notes[n];
        testing::eachDamaged(source, static_cast<unsigned>(n), 4, [&](const Value& d, std::size_t) { notes.push_back(d); });
    }
    int narrowed = 0;
    for (const Value& note : notes) narrowed += rewritesAsTheCopyingWalks(note);
    EXPECT_GT(narrowed, 100);  // the rewrites do change many of the notes
}

// Plain paragraphs, which both rewrites give back as they are, among other blocks and at depths
// about the limit, where the walk fails inside them.
TEST(SpellingProgram, PlainParagraphsRewriteAsTheCopyingWalks) {
    int narrowed = 0;
    // The fixed seed 1615 and the count 200 make the same notes on every run.
    for (const std::string& note : testing::plainParagraphNotes(1615, 200)) narrowed += rewritesAsTheCopyingWalks(doc(note));
    EXPECT_GT(narrowed, 20);
    const Value paragraph = doc(R"({ block :paragraph, content [ "a" ] })");
    const Value empty = doc(R"({ block :paragraph, content [ ] })");
    for (const Value& plain : {paragraph, empty}) {
        // Covers the limit and the six depths below it. The starting value is one sequence
        // already, so depth - 1 further ones are added and the paragraphs sit under exactly
        // `depth` sequences. Their own nodes go deeper still, so the point of refusal moves
        // through the inside of the paragraph from one depth to the next.
        for (std::size_t depth = kRichDocumentDepthLimit - 6; depth <= kRichDocumentDepthLimit; ++depth) {
            Value nested = node::seq({plain, paragraph});
            for (std::size_t d = 1; d < depth; ++d) nested = node::seq({nested});
            rewritesAsTheCopyingWalks(nested);
        }
    }
}

// Plain paragraphs under identifiers, which both rewrites give back as they are, beside layers
// holding more or other annotations and blocks a step from the plain form, in :content and in
// children, and at depths about the limit, where the walk fails inside them.
TEST(SpellingProgram, IdentifiedPlainParagraphsRewriteAsTheCopyingWalks) {
    const char* const blocks[] = {
        R"(@p1 { block :paragraph, content [ "a" ] })",
        R"(@p2 { content [ "a", "b" ], block :paragraph })",
        R"(@p3 { block :paragraph, content [ ] })",
        R"(@p1 @p2 { block :paragraph, content [ "a" ] })",
        R"(@p4 { block :paragraph, content [ { kind :text, text "r" } ] })",
        R"(@p5 { block :paragraph, content "a" })",
        R"(@p6 { block :list-item, content [ "a" ] })",
        R"({ block :list-item, children [ @p7 { block :paragraph, content [ "a" ] } ] })",
        R"({ block :list, children [ @p8 { block :paragraph, content [ "n" ] }, "i" ] })",
        R"({ block :paragraph, content [ "a" ] })",
    };
    // A seeded generator gives the same 200 notes each time. A note has one to eight blocks drawn
    // from the list above, so plain and nearly plain blocks stand side by side in changing order.
    std::mt19937 random(98);
    int narrowed = 0;
    for (int n = 0; n < 200; ++n) {
        std::string note = "{ content [";
        for (int b = 0, count = 1 + static_cast<int>(random() % 8); b < count; ++b) {
            note += "\n";
            note += blocks[random() % std::size(blocks)];
        }
        narrowed += rewritesAsTheCopyingWalks(doc(note + " ] }"));
    }
    // Makes sure that blocks which do change, such as the list item with :content, were drawn
    // often enough for the comparison to say something.
    EXPECT_GT(narrowed, 20);
    // A symbol where the identifier stands, and a layer of two identifiers, built as values.
    const Value paragraph = doc(R"({ block :paragraph, content [ "a" ] })");
    // Builds one annotation layer by hand: the tag around a sequence that holds the annotations
    // first and the paragraph second. The caller may pass any annotations, even none.
    const auto layer = [&](List annotations) {
        return node::tagged(prelude::kAnnotationTag, node::seq({node::seq(std::move(annotations)), paragraph}));
    };
    const Value id = node::tagged(prelude::kIdentifierTag, node::text("p1"));
    const Value identified = layer({id});
    // Three layers a step away from a single identifier: a symbol in its place, two identifiers
    // and an empty list of annotations. Each stands before a proper identified paragraph, so a
    // shortcut wrongly taken for the first or wrongly refused for the second would show.
    for (const Value& odd : {layer({node::tagged(prelude::kSymbolTag, node::text("p1"))}), layer({id, id}), layer({})}) {
        rewritesAsTheCopyingWalks(node::seq({odd, identified}));
    }
    // Starts two levels lower than the test of bare paragraphs, because the annotation layer adds
    // nodes above the paragraph and the refusal is therefore met at a smaller depth.
    for (std::size_t depth = kRichDocumentDepthLimit - 8; depth <= kRichDocumentDepthLimit; ++depth) {
        Value nested = node::seq({identified, paragraph});
        for (std::size_t d = 1; d < depth; ++d) nested = node::seq({nested});
        rewritesAsTheCopyingWalks(nested);
    }
}

// Runs written as maps of texts and symbols, which both rewrites give back as they are, beside
// runs a step from that form (a :block key, a key or value of another kind, a longer node), in
// paragraphs, list items and table cells, and at depths about the limit, where the walk fails
// inside them.
TEST(SpellingProgram, BareRunsRewriteAsTheCopyingWalks) {
    const char* const runs[] = {
        R"({ kind :break })",
        R"({ kind :text, text "r" })",
        R"({ text "r", kind :text, style :bold })",
        R"({ kind :break, block :paragraph })",
        R"({ block :list-item, text "a" })",
        R"({ block :list-item, content [ "a" ] })",
        R"({ block :list, children [ "a", [ "b" ] ] })",
        R"({ kind :text, text [ "r" ] })",
        R"({ kind :text, text 5 })",
        R"({ kind @a :break })",
        R"({ })",
        R"("a")",
    };
    const char* const holders[] = {
        R"({ block :paragraph, content [ RUNS ] })",
        R"({ block :list, children [ [ RUNS ], { block :list-item, content [ RUNS ] } ] })",
        R"({ block :table, children [ { block :table-row, children [ [ RUNS ] ] } ] })",
    };
    // Each note takes one to four holders, and each RUNS mark in them is filled on its own with
    // zero to five runs. An empty run list is therefore among the cases.
    std::mt19937 random(1400);
    int narrowed = 0;
    for (int n = 0; n < 300; ++n) {
        std::string note = "{ content [";
        for (int b = 0, count = 1 + static_cast<int>(random() % 4); b < count; ++b) {
            std::string block = holders[random() % std::size(holders)];
            // Replaces the marks one by one until none is left. This ends because none of the run
            // texts contains the word RUNS; a new entry in that table must keep to this.
            for (std::size_t at; (at = block.find("RUNS")) != std::string::npos;) {
                std::string list;
                for (int r = 0, k = static_cast<int>(random() % 6); r < k; ++r) list += (r ? ", " : "") + std::string(runs[random() % std::size(runs)]);
                block.replace(at, 4, list);
            }
            note += (b ? ",\n" : "\n") + block;
        }
        narrowed += rewritesAsTheCopyingWalks(doc(note + " ] }"));
    }
    EXPECT_GT(narrowed, 50);
    // Built as values: a map node and an entry with an item more, a symbol with one, a key that is
    // a symbol, and a symbol whose name is empty.
    const Value extra = Value::text("extra");
    const Value kind = node::text("kind");
    const Value brk = node::tagged(prelude::kSymbolTag, node::text("break"));
    // Puts the map node together directly, so that entries with three items, or with a value that
    // is no node, can be given as they are.
    const auto map = [](List entries) { return Value::list({Value::text("map"), Value::list(std::move(entries))}); };
    // In order: a map node with an extra item, a pair with an extra item, a symbol with an extra
    // item, a symbol as key, a symbol with an empty name, and a value that is a bare text and no
    // node.
    const Value odd[] = {
        Value::list({Value::text("map"), Value::list({node::pair(kind, brk)}), extra}),
        map({Value::list({kind, brk, extra})}),
        map({node::pair(kind, Value::list({Value::text("tagged"), Value::text("70100"), node::text("break"), extra}))}),
        map({node::pair(brk, brk)}),
        map({node::pair(kind, node::tagged(prelude::kSymbolTag, node::text("")))}),
        map({node::pair(kind, Value::text("bare"))}),
    };
    const Value paragraph = doc(R"({ block :paragraph, content [ "a", { kind :break }, "b" ] })");
    for (const Value& run : odd) {
        // Each odd run goes into a paragraph of its own behind an ordinary one with a proper break
        // run, so the ordinary form and the near miss meet in the same walk.
        narrowed += rewritesAsTheCopyingWalks(node::seq({paragraph, f_rst_block_map("paragraph", node::seq({run}))}));
    }
    // Two nestings are tried at each depth: a whole paragraph with a break run, and the run map
    // standing directly in a sequence. The run has fewer nodes around it, so the limit falls at a
    // different place inside it.
    for (std::size_t depth = kRichDocumentDepthLimit - 6; depth <= kRichDocumentDepthLimit; ++depth) {
        Value nested = node::seq({paragraph});
        for (std::size_t d = 1; d < depth; ++d) nested = node::seq({nested});
        rewritesAsTheCopyingWalks(nested);
        Value runs = node::seq({map({node::pair(kind, brk)}), node::text("a")});
        for (std::size_t d = 1; d < depth; ++d) runs = node::seq({runs});
        rewritesAsTheCopyingWalks(runs);
    }
}

// Notes of about 70 blocks, most of them plain paragraphs, so that their :content is long.
std::vector<std::string> longPlainParagraphNotes(unsigned seed, int count) {
    std::vector<std::string> out;
    // Fourteen short notes are joined into each long one, so count * 14 of them are needed.
    const std::vector<std::string> parts = testing::plainParagraphNotes(seed, count * 14);
    for (int n = 0; n < count; ++n) {
        std::string content;
        for (int p = 0; p < 14; ++p) {
            const std::string& part = parts[static_cast<std::size_t>(n * 14 + p)];
            // Strips the wrapper from each part. The opening "{ content [" has 11 characters and
            // opening and closing together have 15, so the text from position 11 with a length of
            // size - 15 leaves the blocks alone. This holds only while plainParagraphNotes writes
            // exactly that wrapper.
            content += part.substr(std::string("{ content [").size(), part.size() - std::string("{ content [ ] }").size());
            content += "\n";
        }
        out.push_back("{ content [" + content + " ] }");
    }
    return out;
}

// The whole check of a canonical note reads the plain paragraphs the canonical spelling kept as
// it would read them again, also after another note was rewritten and let go in the same scope.
TEST(SpellingProgram, PlainParagraphsKeptForTheCheckAnswerAsReadAgain) {
    const Value args = doc(R"({ tables { blocks [ { block :paragraph }, { block :list } ],
                                         derived-destinations [ { destination :page-number } ] } })");
    std::string plain = "{ content [";
    // Eighty paragraphs make a sequence long enough for the rewrites to keep what they read of it.
    for (int i = 0; i < 80; ++i) plain += "\n{ block :paragraph, content [ \"p\" ] }";
    plain += " ] }";
    int found = 0;
    for (const std::string& note : longPlainParagraphNotes(1616, 40)) {
        const Value document = doc(note);
        // The outcome to compare with is taken before the scope below is opened, so this check
        // reads the paragraphs itself.
        const std::string fresh = testing::outcome([&] { return f_pg_rich_document(f_rs_canonical(document, 0), args); });
        // Opens the scope for the rest of this round. What the rewrites read from here on may be
        // used again by the check, and the scope closes when the round ends.
        const PlainParagraphsKept kept;
        const Value canonical = f_rs_canonical(document, 0);
        // The parsed document is a temporary that is let go at the end of the statement, while the
        // scope stays open. If what was kept of it were taken for the note's own paragraphs, the
        // outcome below would differ.
        f_rs_canonical(doc(plain), 0);
        f_rs_expand(doc(plain), 0);
        EXPECT_EQ(testing::outcome([&] { return f_pg_rich_document(canonical, args); }), fresh) << note;
        // Counts notes whose check reports refusals. Without enough of them the comparison would
        // mostly set one empty result against another.
        if (fresh.find("resolution-refused") != std::string::npos) ++found;
    }
    EXPECT_GT(found, 20);
}

// The recode of a canonical document, with what the canonical spelling read of its long
// sequences and without: the same tree or refusal, the same paragraphs proven, the same parts
// handed back; items read as other forms or not read at all are walked as ever.
struct RecodeOutcome {
    // The shown copy, or "refused: " and the message. Together with the two members below it lets
    // the defaulted comparison cover everything a recode yields.
    std::string answer;
    std::vector<std::string> proven;
    bool handedBack = false;
    bool operator==(const RecodeOutcome&) const = default;
};

RecodeOutcome recodeOutcome(const Value& tree) {
    RecodeOutcome out;
    // The recode fills this list through a reference, so paragraphs proven before a refusal are in
    // it too. It stands outside the try block so that they can be compared in that case as well.
    std::vector<decoder::ProvenParagraph> proven;
    try {
        const Value copy = decoder::f_recode_shared(tree, proven);
        out.handedBack = copy.identity() == tree.identity();
        out.answer = testing::show(copy);
    } catch (const std::exception& e) {
        out.answer = std::string("refused: ") + e.what();
    }
    for (const decoder::ProvenParagraph& p : proven) {
        // The address of the node is part of the text. Two outcomes can therefore be equal only if
        // both were taken from the same tree, not from two equal ones.
        out.proven.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(p.node)) + " " + std::to_string(p.runs) +
                             " " + std::to_string(p.identifierPoints) + (p.identified ? " identified" : ""));
    }
    return out;
}

void expectRecodeAsWalked(const Value& tree, const std::string& label) {
    // Taken first, with no scope opened here. Since the result is canonical already, rewriting it
    // again inside the scope must return the same tree, and then the addresses in both outcomes
    // can be compared.
    const Value fresh = f_rs_canonical(tree, 0);
    const RecodeOutcome walked = recodeOutcome(fresh);
    const PlainParagraphsKept kept;
    const Value canonical = f_rs_canonical(fresh, 0);
    // If the rewrite had made a new tree, the addresses would differ for that reason alone, so the
    // comparison below is not reached.
    ASSERT_EQ(canonical.identity(), fresh.identity()) << label;
    EXPECT_EQ(recodeOutcome(canonical), walked) << label;
}

TEST(SpellingProgram, RecodeTakesTheParagraphsTheCanonicalSpellingReadAsWalked) {
    // The literal is split before the b because a hexadecimal escape takes in every hexadecimal
    // digit that follows, and b is one of them.
    const std::string lone = "a\xED\xA0\x80" "b";  // a lone surrogate, as a text may hold one
    // The same keys as a plain paragraph, but with :content before :block. The order of keys is
    // the only thing that sets it apart.
    const Value contentFirst = node::map({node::pair(node::text("content"), node::seq({node::text("x")})),
                                          node::pair(node::text("block"), Sym("paragraph"))});
    const Value unordered = node::map({node::pair(node::text("content"), node::seq({})),
                                       node::pair(node::text("block"), Sym("heading")),
                                       node::pair(node::text("aa"), node::null())});
    // The rows go from plain paragraphs to forms that must be walked in the ordinary way: runs
    // that are no text, a text with a lone surrogate, keys in another order, identifiers that are
    // long, empty or no text, two identifiers, and a layer under another tag.
    const struct {
        const char* name;
        Value item;
    } cases[] = {
        {"plain", ParagraphOf({node::text("one"), node::text("two")})},
        {"no runs", ParagraphOf({})},
        {"a long run", ParagraphOf({node::text(std::string(300, 'w'))})},
        {"a run with a lone surrogate", ParagraphOf({node::text("one"), node::text(lone)})},
        {"a run of another kind", ParagraphOf({node::text("one"), node::integer("3")})},
        {"content first", contentFirst},
        {"a map out of order", unordered},
        {"identified", UnderIdentifier(node::text("p1"), ParagraphOf({node::text("one")}))},
        {"identified by a long text", UnderIdentifier(node::text(std::string(40, 'i') + "\xC3\xA9"), ParagraphOf({node::text("one")}))},
        {"identified by an empty text", UnderIdentifier(node::text(""), ParagraphOf({node::text("one")}))},
        {"identified by a lone surrogate", UnderIdentifier(node::text(lone), ParagraphOf({node::text("one")}))},
        {"identified, a run with a lone surrogate", UnderIdentifier(node::text("p1"), ParagraphOf({node::text(lone)}))},
        {"identified, content first", UnderIdentifier(node::text("p1"), contentFirst)},
        {"identified, out of order", UnderIdentifier(node::text("p1"), unordered)},
        {"identified by an integer", UnderIdentifier(node::integer("1"), ParagraphOf({}))},
        {"two identifiers", node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text("a")),
                                                                        node::tagged("70102", node::text("b"))}),
                                                             ParagraphOf({})}))},
        {"under another tag", node::tagged("70109", node::seq({node::seq({node::tagged("70102", node::text("p1"))}), ParagraphOf({})}))},
    };
    // One value used at many places, so the same node occurs repeatedly in the sequence, whereas
    // the unidentified paragraphs between are made anew each time.
    const Value filler = UnderIdentifier(node::text("q"), ParagraphOf({node::text("filler")}));
    for (const auto& c : cases) {
        // Long enough that the canonical spelling keeps what it read; the case first, in the
        // middle and last, and a list of them at a depth near the limit.
        for (const std::size_t at : {std::size_t{0}, std::size_t{40}, std::size_t{79}}) {
            // The case stands at `at`. Of the other places, those whose index is divisible by 3
            // get a plain paragraph and the rest the identified filler, so both forms surround the
            // case.
            List items;
            for (std::size_t i = 0; i < 80; ++i) items.push_back(i == at ? c.item : i % 3 ? filler : ParagraphOf({node::text("p")}));
            // Level 0 is the map itself and level 1 a single sequence around it. The last value
            // brings the items close to the depth limit, where a reading carried over has to
            // respect the depth the items now stand at.
            for (const std::size_t levels : {std::size_t{0}, std::size_t{1}, kRichDocumentDepthLimit - 8}) {
                Value tree = node::map({node::pair(node::text("content"), node::seq(items))});
                for (std::size_t l = 0; l < levels; ++l) tree = node::seq({tree});
                expectRecodeAsWalked(tree, std::string(c.name) + " at " + std::to_string(at) + ", " +
                                               std::to_string(levels) + " down");
            }
        }
    }
    for (const std::string& note : longPlainParagraphNotes(2026, 40)) expectRecodeAsWalked(doc(note), note);
}

// What the canonical spelling read is what the recode takes: a paragraph changed in place after
// the read (which nothing may do while the scope is open) is not read again.
TEST(SpellingProgram, RecodeReadsNoNodeOfAParagraphReadBefore) {
    // Paragraphs at even places are bare and those at odd places carry an identifier from p1 to
    // p79, so the two changes below can hit one of each form.
    List items;
    for (int i = 0; i < 80; ++i) {
        const Value paragraph = doc(R"({ block :paragraph, content [ "p" ] })");
        std::string identifier = std::to_string(i);
        identifier.insert(identifier.begin(), 'p');
        items.push_back(i % 2 ? node::tagged("70101", node::seq({node::seq({node::tagged("70102", node::text(identifier))}),
                                                                 paragraph}))
                              : paragraph);
    }
    const Value tree = node::map({node::pair(node::text("content"), node::seq(items))});
    const PlainParagraphsKept kept;
    // This call fills the scope. The identity check also shows that the tree handed to the recode
    // later is the one that was read.
    ASSERT_EQ(f_rs_canonical(tree, 0).identity(), tree.identity());
    const std::string lone = "a\xED\xA0\x80";
    // Item 6 is bare and item 7 identified. The values in `items` are handles on the same lists as
    // those in the tree, so a write through them changes the tree itself.
    for (const std::size_t at : {std::size_t{6}, std::size_t{7}}) {
        const Value& item = items[at];
        // For an identified item the way to the map leads through the tagged node's content at
        // index 2, the list of that sequence, and its second item, which comes after the
        // annotations.
        const Value& map = at % 2 ? item.items()[2].items()[1].items()[1] : item;
        // From the map's entries to the second pair, :content, then to its sequence, the list in
        // it and the first run, whose text is replaced. This relies on `doc` keeping the written
        // order, with :block first.
        map.items()[1].items()[1].items()[1].items()[1].items()[0].mutableItems()[1] = Value::text(lone);
    }
    std::vector<decoder::ProvenParagraph> proven;
    EXPECT_EQ(decoder::f_recode_shared(tree, proven).identity(), tree.identity());
    // All 80 paragraphs are reported as proven, the two changed ones included. A new reading of
    // them would have met the lone surrogate.
    EXPECT_EQ(proven.size(), 80u);
}

// The forms of a sequence a long spelling read in an enclosing scope are taken, for the very
// same items at both ends of a later sequence, by the canonical spelling of the later one: after
// every random step (items replaced, put in, taken out, at the ends or between), what is kept
// equals what reading the items afresh gives, and the recode of it is the one walked afresh.
std::string formsShown(const PlainParagraphsKept::Forms& forms) {
    // Writes out the form number of each item, its identifier if it has one, and what was read for
    // the recode, so two readings can be compared as one text.
    std::string out;
    for (std::size_t i = 0; i < forms.of.size(); ++i) {
        out += std::to_string(forms.of[i]);
        if (const Value* identifier = forms.identifier(i)) out += "@" + testing::show(*identifier);
        // `paragraphs` may be shorter than `of`, since the details for the recode are filled only
        // when they are asked for.
        if (i < forms.paragraphs.size()) {
            const decoder::ReadParagraph& p = forms.paragraphs[i];
            out += "/" + std::to_string(p.form) + "," + std::to_string(p.runs) + "," + std::to_string(p.identifierPoints) +
                   (p.codecTexts ? ",c" : "");
        }
        out += " ";
    }
    return out;
}

TEST(SpellingProgram, FormsReadAlongAnEarlierSequenceAnswerAsReadAgain) {
    const std::string lone = "a\xED\xA0\x80" "b";
    // Each makes a new item, of its own identity.
    const std::vector<std::function<Value()>> kinds = {
        [] { return ParagraphOf({node::text("p")}); },
        [&lone] { return ParagraphOf({node::text("one"), node::text(lone)}); },
        [] { return ParagraphOf({node::text("one"), node::integer("3")}); },
        [] { return UnderIdentifier(node::text("p1"), ParagraphOf({node::text("one")})); },
        [&lone] { return UnderIdentifier(node::text(lone), ParagraphOf({})); },
        [] { return doc(R"({ block :heading, content [ "h" ] })"); },
        [] { return doc(R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "i" ] } ] } ] })"); },
    };
    // The seed fixes the whole series of steps. Each step starts from the sequence the one before
    // ended with, so a failing step can be reached again only by running those before it.
    std::mt19937 random(2046);
    const auto fresh = [&] { return kinds[random() % kinds.size()](); };
    List items;
    for (int i = 0; i < 90; ++i) items.push_back(fresh());
    int along = 0;
    for (int step = 0; step < 300; ++step) {
        List next = items;
        // One step in three works at an end, first or last with equal chance, and the others at a
        // random place. Changes at an end matter because what carries over is found by matching
        // items from both ends.
        const std::size_t at = random() % 3 == 0 ? (random() % 2 ? 0 : next.size() - 1) : random() % next.size();
        switch (random() % 4) {
            case 0: next[at] = fresh(); break;
            // Inserts before `at`, so a new item can come first but not after the last one.
            case 1: next.insert(next.begin() + static_cast<std::ptrdiff_t>(at), fresh()); break;
            // At 70 items or fewer nothing is taken out and the step leaves the sequence
            // unchanged, which keeps it long.
            case 2: if (next.size() > 70) next.erase(next.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default:
                // Replaces a stretch of neighbours. The bound is drawn again on every pass, so the
                // stretch has at least one item and at most five, and the end of the sequence cuts
                // it short.
                for (std::size_t k = at; k < std::min(next.size(), at + 1 + random() % 5); ++k) next[k] = fresh();
        }
        const Value before = node::map({node::pair(node::text("content"), node::seq(items))});
        const Value after = node::map({node::pair(node::text("content"), node::seq(next))});
        const std::string label = "step " + std::to_string(step);
        // Taken before the scopes of this step exist, so the canonical spelling and the recode
        // read every item themselves. The rewrite leaves `after` alive, and its nodes are the ones
        // compared again below.
        const RecodeOutcome walked = recodeOutcome(f_rs_canonical(after, 0));
        // Two nested scopes, and their order matters. `request` receives what the long spelling
        // reads of the earlier sequence; `gate`, opened after it, receives what the canonical
        // spelling keeps of the later one and can draw on the enclosing scope.
        const PlainParagraphsKept request;
        const Value expanded = f_rs_expand(before, 0);
        const PlainParagraphsKept gate;
        const Value canonical = f_rs_canonical(after, 0);
        // The list inside the :content sequence of `after`. A scope is asked for its forms by this
        // list, so it has to be the one in the tree and not the local `next`.
        const List& written = prelude::nodeItem(prelude::mapEntries(after)[0], 1).items()[1].items();
        const PlainParagraphsKept::Forms* kept = gate.formsOf(written);
        ASSERT_NE(kept, nullptr) << label;
        // The forms kept, partly carried over from the earlier sequence, must equal a full reading
        // of the same items, details for the recode included.
        EXPECT_EQ(formsShown(*kept), formsShown(PlainParagraphsKept::read(written, true))) << label;
        EXPECT_EQ(recodeOutcome(canonical), walked) << label;
        // Counts the steps in which the old and the new sequence still share their first or last
        // item, which are the steps where something can be carried over.
        if (items.front().identity() == next.front().identity() || items.back().identity() == next.back().identity()) ++along;
        items = next;
    }
    EXPECT_GT(along, 200);
}

// The forms of a sequence, read a batch of items at a time (decoded items whole, the layers of
// built ones before the paragraphs under them), are each item's as its nodes are read alone:
// random sequences of built and decoded items, near misses among them, across batch ends.
TEST(SpellingProgram, FormsOfASequenceAreEachItemsReadAlone) {
    // Besides proper paragraphs, bare and identified, the kinds hold near misses: keys in reverse
    // order, an empty identifier, a heading under an identifier, a run that is an integer, a
    // symbol as identifier, two identifiers, nested layers, a list and a bare text.
    const std::vector<std::function<Value()>> kinds = {
        [] { return ParagraphOf({node::text("p")}); },
        [] { return node::map({node::pair(node::text("content"), node::seq({node::text("c")})),
                               node::pair(node::text("block"), Sym("paragraph"))}); },
        [] { return UnderIdentifier(node::text("p1"), ParagraphOf({node::text("one"), node::text("two")})); },
        [] { return UnderIdentifier(node::text("p2"), ParagraphOf({})); },
        [] { return UnderIdentifier(node::text(""), ParagraphOf({node::text("empty identifier")})); },
        [] { return UnderIdentifier(node::text("h"), doc(R"({ block :heading, content [ "h" ] })")); },
        [] { return UnderIdentifier(node::text("r"), ParagraphOf({node::text("a"), node::integer("3")})); },
        [] { return UnderIdentifier(Sym("s"), ParagraphOf({node::text("symbol, no identifier")})); },
        [] { return testing::Ann(ParagraphOf({node::text("two")}), {testing::Ident("a"), testing::Ident("b")}); },
        [] { return testing::Ann(UnderIdentifier(node::text("deep"), ParagraphOf({node::text("d")}))); },
        [] { return doc(R"({ block :list, children [ "i" ] })"); },
        [] { return node::text("not a node"); },
    };
    // The form and identifier of one item, read from its nodes.
    const auto alone = [](const Value& item) {
        // Tries the bare form first. A result other than 0 is the whole answer, because such an
        // item has no identifier.
        const int plain = static_cast<int>(detail::plainParagraph(item));
        if (plain != 0) return std::to_string(plain);
        const Value* identifier = nullptr;
        // Sets `identifier` and returns the value under the layer, or returns null if the item is
        // no layer with a single identifier. The conditional after it keeps that null from being
        // followed.
        const Value* inner = detail::identifiedInner(item, identifier);
        const int form = inner ? static_cast<int>(detail::plainParagraph(*inner)) : 0;
        if (form == 0) return std::string("0");
        // An identified paragraph is numbered two above its bare form, so form 1 under an
        // identifier reads as 3. That is why the loop below asks for an identifier from 3 upwards.
        std::string out = std::to_string(form + 2);
        out += "@";
        out += testing::show(*identifier);
        return out;
    };
    const auto paragraphShown = [](const decoder::ReadParagraph& p) {
        return std::to_string(p.form) + "," + std::to_string(p.runs) + "," + std::to_string(p.identifierPoints) +
               (p.codecTexts ? ",c" : "");
    };
    std::mt19937 random(3071);
    int decoded = 0;
    for (int step = 0; step < 200; ++step) {
        List items;
        // Between 0 and 69 items, so the empty sequence and lengths on both sides of a batch end
        // occur.
        const std::size_t count = random() % 70;
        for (std::size_t i = 0; i < count; ++i) {
            Value item = kinds[random() % kinds.size()]();
            // Decoded where the codec takes the item (an identifier tag over a symbol it refuses).
            if (random() % 2) {
                try {
                    // Encoding and decoding gives an equal item whose lists come from the decoder.
                    // If the codec refuses, the assignment does not take place and the built item
                    // goes into the sequence as it was.
                    item = decoder::f_decode(encoder::f_encode(item));
                    decoded += item.frozen();
                } catch (const ProgramError&) {
                }
            }
            items.push_back(std::move(item));
        }
        // Odd steps also ask for the details the recode needs and even steps do not, so the forms
        // are checked under both ways of reading.
        const PlainParagraphsKept::Forms forms = PlainParagraphsKept::read(items, step % 2 == 1);
        ASSERT_EQ(forms.of.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            std::string read = std::to_string(forms.of[i]);
            if (forms.of[i] >= 3) {
                read += "@";
                read += testing::show(*forms.identifier(i));
            }
            EXPECT_EQ(read, alone(items[i])) << "step " << step << ", item " << i << ": " << testing::show(items[i]);
            if (step % 2 == 1) {
                // What the recode needs of it, as a read of the item alone finds it.
                const PlainParagraphsKept::Forms one = PlainParagraphsKept::read(List{items[i]}, true);
                EXPECT_EQ(paragraphShown(forms.paragraphs[i]), paragraphShown(one.paragraphs[0]))
                    << "step " << step << ", item " << i;
            }
        }
    }
    // With about 35 items in each of 200 steps and half of them sent through the codec, roughly
    // 3,450 are tried, so more than 1,000 decoded ones are expected even after refusals.
    EXPECT_GT(decoded, 1000);
}

// What the long spelling read in the enclosing scope is what the canonical spelling takes: a
// paragraph changed in place after that read (which nothing may do while the scope is open) is
// not read again, while one the later sequence does not share with it is.
TEST(SpellingProgram, CanonicalSpellingReadsNoParagraphTheLongSpellingRead) {
    List items;
    for (int i = 0; i < 80; ++i) items.push_back(doc(R"({ block :paragraph, content [ "p" ] })"));
    const Value before = node::map({node::pair(node::text("content"), node::seq(items))});
    const PlainParagraphsKept request;
    // Fills the outer scope. The identity check shows that the expansion left the paragraphs
    // alone, so the handles in `items` still refer to what was read.
    ASSERT_EQ(f_rs_expand(before, 0).identity(), before.identity());
    // Copies the handles, not the paragraphs: 79 items stay the same nodes as before, and only
    // item 40 is replaced by a new one.
    List next = items;
    next[40] = doc(R"({ block :paragraph, content [ "q" ] })");
    const Value after = node::map({node::pair(node::text("content"), node::seq(next))});
    // The form number of a plain paragraph, taken from item 7 before it is changed. It serves
    // below as the expected value for both items.
    const std::uint8_t plain = PlainParagraphsKept::read(next).of[7];
    ASSERT_NE(plain, 0);
    // Shared item 7 now reads as no plain paragraph; the new item 40 is plain.
    items[7].items()[1].mutableItems()[0] = node::pair(node::text("block"), Sym("heading"));
    // Shows that the change is visible through `next` too, and that a fresh reading now gives 0.
    // Without this, the check of item 7 below would prove nothing.
    ASSERT_EQ(PlainParagraphsKept::read(next).of[7], 0);
    const PlainParagraphsKept gate;
    const Value canonical = f_rs_canonical(after, 0);
    const PlainParagraphsKept::Forms* kept = gate.formsOf(prelude::nodeItem(prelude::mapEntries(after)[0], 1).items()[1].items());
    ASSERT_NE(kept, nullptr);
    // The old form of item 7 can come only from the outer scope, as a new reading gives 0. Item 40
    // is not shared with the earlier sequence, so its form has to be read now.
    EXPECT_EQ(kept->of[7], plain);
    EXPECT_EQ(kept->of[40], plain);
}

TEST(SpellingProgram, Refusals) {
    struct Case {
        const char* name;
        Value request;
        std::string expected;
    };
    // An empty expected text means that the call goes through. Commands are compared exactly, so
    // "Expand" is unknown. A holder with both keys and one with neither get the same message, and
    // a request without a document fails when the second item is read. The last two rows stand on
    // either side of the depth limit.
    const std::vector<Case> cases = {
        {"unknown command", Value::list({Value::text("Expand"), doc("{ }")}),
         "rich-document spelling: the commands are expand and canonical"},
        {"holder with both", Value::list({Value::text("expand"), doc("{ block :list-item, content [ ], children [ ] }")}),
         "rich-document: a cell, header, item or definition carries exactly one of :content and :children"},
        {"holder with neither", Value::list({Value::text("expand"), doc("{ block :list-item }")}),
         "rich-document: a cell, header, item or definition carries exactly one of :content and :children"},
        {"list children not a sequence", Value::list({Value::text("expand"), doc("{ block :list, children \"x\" }")}),
         "rich-document: :children is a sequence"},
        {"canonical holder children not a sequence",
         Value::list({Value::text("canonical"), doc("{ block :table-cell, children 3 }")}),
         "rich-document: :children is a sequence"},
        {"short request", Value::list({Value::text("expand")}), "index out of bounds"},
        {"just inside the depth limit", Value::list({Value::text("expand"), nested(255)}), ""},
        {"at the depth limit", Value::list({Value::text("canonical"), nested(256)}), "rich-document depth limit"},
    };
    for (const Case& c : cases) EXPECT_EQ(testing::argumentError([&] { f_rich_document_spelling(c.request); }), c.expected) << c.name;
}

TEST(LongSpelling, ReadsKindsThroughAnnotationsAndDropsChildrenAnnotations) {
    // Here f_rst_expand parts from the `expand` command. It reads the kind through an annotation
    // on :block, leaves a holder with both keys as it is, and keeps children that are no sequence,
    // where the command refuses the last two. An annotation on a list's :children is dropped when
    // the entries are widened, so @c does not appear in the result.
    const std::vector<Rewrite> cases = {
        {"annotated block value still a holder", "{ block @k :list-item, content [ \"x\" ] }",
         "{ block @k :list-item, children [ { block :paragraph, content [ \"x\" ] } ] }"},
        {"annotated children of a list", "{ block :list, children @c [ \"t\" ] }",
         "{ block :list, children [ { block :list-item, children [ { block :paragraph, content [ \"t\" ] } ] } ] }"},
        {"holder with both left alone", "{ block :table-cell, content [ ], children [ ] }",
         "{ block :table-cell, content [ ], children [ ] }"},
        {"number entry stays", "{ block :list, children [ 5 ] }", "{ block :list, children [ 5 ] }"},
        {"children not a sequence kept", "{ block :list, children \"x\" }", "{ block :list, children \"x\" }"},
    };
    for (const Rewrite& c : cases) EXPECT_TRUE(deepEqual(f_rst_expand(doc(c.written), 0), doc(c.expected))) << c.name;
    // The depth limit is the same as for the command: 255 nested sequences pass and 256 are
    // refused with the same message.
    EXPECT_EQ(testing::argumentError([] { f_rst_expand(nested(255), 0); }), "");
    EXPECT_EQ(testing::argumentError([] { f_rst_expand(nested(256), 0); }), "rich-document depth limit");
}

TEST(SpellingProgram, HostEntryExportsTheAnswer) {
    // Goes through runSpelling, the entry for a host, with the same form of request that
    // f_rich_document_spelling takes. The single-run sequence [ "a" ] must come out as the bare
    // text.
    const Value answer = runSpelling(Value::list({Value::text("canonical"), doc("{ block :list, children [ [ \"a\" ] ] }")}));
    EXPECT_TRUE(deepEqual(answer, doc("{ block :list, children [ \"a\" ] }")));
}

}  // namespace
}  // namespace programs::rich_document
