/*
 * Checks the note body: its fixed header, making it from plain text, reading text and pictures out
 * of it, rewriting asset ids, and comparing and encoding it. Many tests build a body with of,
 * fromText or a changed copy of the empty note's value, then look into it through small helpers.
 * Several rest on the difference between equality, which compares content, and sameAs, which asks
 * for the very same body. The last two cover the decoded tree, which may be shared, kept or made
 * again, and the check that a body fits a board's nesting limit.
 */
#include "model/note_body.hpp"

#include <functional>
#include <regex>

#include <gtest/gtest.h>
#include <hollet_store/cbor/canonical_cbor.hpp>
#include <programs/runtime/node.hpp>
#include <programs/runtime/value.hpp>
#include <velto/velto.hpp>

#include "model/value_read.hpp"
#include "model/value_tree.hpp"
#include "model/velto_bridge.hpp"
#include "support/builders.hpp"

namespace oskel {
namespace {

using namespace hollet;

VValue idBlock(const std::string& id, VValue map) { return VAnnotated({IdentifierAnnotation(id)}, std::move(map)); }

VValue paragraph(std::vector<VValue> runs) {
    return VMap({{"block", VSymbol("paragraph")}, {"content", VSeq(std::move(runs))}});
}

// Returns a reference into the body's value, so the body must stay alive while it is used. The
// body must have a content list, as nothing is checked.
const VSeq& contentOf(const NoteBody& body) { return *bare(*entryOf(body.value(), "content")).as<VSeq>(); }

std::vector<VValue> runsOf(const NoteBody& body, std::size_t block) {
    return bare(*entryOf(contentOf(body).items()[block], "content")).as<VSeq>()->items();
}

std::vector<std::string> idsOf(const NoteBody& body) {
    std::vector<std::string> ids;
    // A block without an id becomes "?", which keeps the result in step with the block positions.
    for (const VValue& block : contentOf(body).items()) ids.push_back(identifierOf(block).value_or("?"));
    return ids;
}

TEST(NoteHeader, EntriesOfBothVariants) {
    for (bool numbered : {false, true}) {
        // The 22 characters are the whole first line with its newline, the same for numbered and
        // plain notes.
        EXPECT_EQ(noteHeaderText(numbered).substr(0, 22), "%velto 0 note/body/v0\n");
    }
    const VMap& plain = *NoteBody::empty().value().as<VMap>();
    std::vector<std::string> keys;
    for (const VEntry& e : plain.entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"conforms", "targets", "title", "status", "at", "locale", "flow",
                                              "defaults", "content"}));
    EXPECT_EQ(*plain["conforms"], VValue(VReference("vocab/rich-document/v0")));
    EXPECT_EQ(*plain["targets"],
              VValue(VSeq({VAnnotated({SymbolAnnotation("external")}, VReference("lect/rich-document/prose/v0"))})));
    EXPECT_EQ(*plain["title"], VValue(VText("Note")));
    EXPECT_EQ(*plain["status"], VValue(VSymbol("draft")));
    EXPECT_EQ(*plain["at"], VValue(VTimestamp("2026-10-04")));
    EXPECT_EQ(*plain["locale"], VValue(VMap({{"language", VText("en")}, {"direction", VSymbol("ltr")}})));
    EXPECT_EQ(*plain["flow"], VValue(VSymbol("reflowable")));
    // Decimals are given as exponent and digits, so -1 and 14 stand for 1.4 em.
    EXPECT_EQ(*plain["defaults"], VValue(VMap({{"family", VSymbol("sans")},
                                                {"size", VAnnotated({SymbolAnnotation("pt")}, VInt(12))},
                                                {"weight", VInt(400)},
                                                {"colour", VSymbol("on-surface")},
                                                {"line-height", VAnnotated({SymbolAnnotation("em")}, VDecimal(-1, 14))}})));
    EXPECT_EQ(*plain["content"], VValue(VSeq({})));
    EXPECT_EQ(plain["numbering"], nullptr);
    const NoteBody numberedNote = NoteBody::of({}, true);
    const VMap& numbered = *numberedNote.value().as<VMap>();
    EXPECT_EQ(*numbered["numbering"],
              VValue(VMap({{"numbered", VMap({{"doc", VText("a numbered list")}, {"style", VSymbol("decimal")}})}})));
    // Numbering goes in ahead of content, which stays the last entry.
    EXPECT_EQ(numbered.entries().back().key, "content");
}

TEST(NoteBody, FromTextParagraphsAndBreaks) {
    // The carriage return and newline count as one line break, which becomes a break run, and the
    // blank line starts a new paragraph. The spaces round c are trimmed because they are at the
    // paragraph's ends.
    const NoteBody body = NoteBody::fromText("a\r\nb\n\n c ");
    ASSERT_EQ(contentOf(body).size(), 2u);
    EXPECT_EQ(runsOf(body, 0), (std::vector<VValue>{VText("a"), VMap({{"kind", VSymbol("break")}}), VText("b")}));
    EXPECT_EQ(runsOf(body, 1), std::vector<VValue>{VText("c")});
    EXPECT_EQ(body.paragraphs(), (std::vector<std::string>{"a\nb", "c"}));
    // Fresh ids are p_ and four characters from 0-9 and a-z; no random source is passed here, so
    // only their shape is compared.
    const std::regex shape("p_[0-9a-z]{4}");
    for (const std::string& id : idsOf(body)) EXPECT_TRUE(std::regex_match(id, shape)) << id;
}

TEST(NoteBody, FromTextSplitting) {
    struct Case {
        const char* text;
        std::vector<std::string> paragraphs;
    };
    // A run of blank lines, with or without spaces and tabs in them, splits once, so no empty
    // paragraphs arise. Spaces at the start of a later line inside a paragraph are kept.
    const Case cases[] = {
        {"", {}},
        {" \t\n\n \n", {}},
        {"x\n\n\n\ny", {"x", "y"}},
        {"x\n \t \ny", {"x", "y"}},
        {"x\ny", {"x\ny"}},
        {"x\n   \n", {"x"}},
        {"x\n   y", {"x\n   y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteBody::fromText(c.text).paragraphs(), c.paragraphs) << c.text;
    EXPECT_EQ(NoteBody::fromText(""), NoteBody::empty());
    EXPECT_EQ(NoteBody::fromText(" \n\t\n"), NoteBody::empty());
    // A line of spaces inside a paragraph stays a text run of spaces.
    const NoteBody spaced = NoteBody::fromText("a\n  \tb");
    EXPECT_EQ(runsOf(spaced, 0)[2], VValue(VText("  \tb")));
}

TEST(NoteBody, FromTextReusesIds) {
    // Ids go by equal text first, then by place. In the text x, z the z takes p_2 from the second
    // place, which no equal text claimed; with a third paragraph the counts differ and z gets a
    // fresh id. Ids thus stay steady when one paragraph is edited or paragraphs are moved.
    const NoteBody previous = NoteBody::of({idBlock("p_1", paragraph({VText("x")})), idBlock("p_2", paragraph({VText("y")}))});
    struct Case {
        const char* text;
        std::vector<std::string> ids;  // "*" for a fresh id
    };
    const Case cases[] = {
        {"y\n\nx", {"p_2", "p_1"}},
        {"x\n\nz", {"p_1", "p_2"}},
        {"x\n\nz\n\nw", {"p_1", "*", "*"}},
        {"q\n\nx", {"*", "p_1"}},  // the pair at q's own place went to x
    };
    for (const Case& c : cases) {
        const std::vector<std::string> ids = idsOf(NoteBody::fromText(c.text, previous));
        // Stops here on a wrong count, since the loop below indexes both lists.
        ASSERT_EQ(ids.size(), c.ids.size()) << c.text;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (c.ids[i] == "*") {
                EXPECT_NE(ids[i], "p_1");
                EXPECT_NE(ids[i], "p_2");
            } else {
                EXPECT_EQ(ids[i], c.ids[i]) << c.text << " #" << i;
            }
        }
    }
}

TEST(NoteBody, FreshIdsAreDrawnAgainOnCollision) {
    // The previous note holds p_0000 on a text that is not reused; the first draw repeats it.
    const NoteBody previous = NoteBody::of({idBlock("p_0000", paragraph({VText("gone")}))});
    // Four digits make one id, so the script holds 0000, 0000, 1111 and 2222. The first two are
    // both refused because the previous note has p_0000, even though its paragraph is gone from
    // the new text.
    testing::ScriptedRandom random({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2});
    const NoteBody body = NoteBody::fromText("new\n\nother", previous, &random);
    EXPECT_EQ(idsOf(body), (std::vector<std::string>{"p_1111", "p_2222"}));
}

TEST(NoteBody, Emptiness) {
    struct Case {
        const char* name;
        NoteBody body;
        bool empty;
    };
    // Blank text and missing content count as empty, but a line break or a code block does not,
    // even with no text in it.
    const Case cases[] = {
        {"empty note", NoteBody::empty(), true},
        {"spaces only", NoteBody::of({paragraph({VText("   ")})}), true},
        {"paragraph without content", NoteBody::of({VMap({{"block", VSymbol("paragraph")}})}), true},
        {"line break", NoteBody::of({paragraph({VMap({{"kind", VSymbol("break")}})})}), false},
        {"empty code block", NoteBody::of({VMap({{"block", VSymbol("code")}, {"lines", VSeq({})}})}), false},
        {"no content at all", NoteBody(VMap()), true},
        {"text", NoteBody::fromText("x"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.body.isEmpty(), c.empty) << c.name;
}

TEST(NoteBody, ParagraphsAndSearchText) {
    const VValue code = VMap({{"block", VSymbol("code")}, {"lines", VSeq({VText("a"), VText("b")})}});
    const VValue emptyCode = VMap({{"block", VSymbol("code")}, {"lines", VSeq({})}});
    const VValue section = VMap({{"block", VSymbol("section")},
                                 {"name", VSeq({VText("Head")})},
                                 {"children", VSeq({paragraph({VMap({{"kind", VSymbol("text")}, {"text", VText("bold")}}),
                                                               VMap({{"kind", VSymbol("link")},
                                                                     {"content", VSeq({VText(" link")})}})})})}});
    // The section gives its name and then its children as separate entries. Code lines are joined
    // with a newline, an empty code block still leaves an empty string, and the runs of a
    // paragraph join without a separator, as in "bold link".
    const NoteBody body = NoteBody::of({code, emptyCode, section, VText("loose")});
    EXPECT_EQ(body.paragraphs(), (std::vector<std::string>{"a\nb", "", "Head", "bold link", "loose"}));
    // The text of the notes follows the main text after a blank line. The entries n2 and n3 have
    // the wrong shape and must be passed over without an error.
    const NoteBody withNotes(withEntry(NoteBody::fromText("main").value(), "notes",
                                       VMap({{"n1", VMap({{"children", VSeq({paragraph({VText("foot")})})}})},
                                             {"n2", VMap({{"children", VText("odd")}})},
                                             {"n3", VText("not a note")}})));
    EXPECT_EQ(withNotes.searchText(), "main\n\nfoot");
}

VValue picture(std::vector<VEntry> entries) { return VMap(std::move(entries)); }

VValue unit(const char* name, VValue number) { return VAnnotated({SymbolAnnotation(name)}, std::move(number)); }

NoteBody withResources(std::vector<VEntry> resources) {
    return NoteBody(withEntry(NoteBody::empty().value(), "resources", VMap(std::move(resources))));
}

VValue asset(const std::string& id) { return VAnnotated({SymbolAnnotation("external")}, VReference("oskel/asset/" + id)); }

TEST(NoteBody, PictureSizes) {
    // A size is the length in inches times the resolution: 72 pt is one inch, which at 144 per
    // inch gives 144. A length with no unit, or in px, gives no size but still leaves a picture.
    // An empty asset id, a reference elsewhere or a value that is no map gives no picture at all.
    const NoteBody body = withResources({
        {"hi", picture({{"external", asset("a1")},
                        {"resolution", VInt(144)},
                        {"extent", VMap({{"width", unit("pt", VInt(72))}, {"height", unit("in", VInt(1))}})}})},
        {"plain", picture({{"external", asset("a2")}, {"extent", VMap({{"width", unit("mm", VDecimal(-1, 254))}, {"height", VInt(3)}})}})},
        {"odd", picture({{"external", asset("a3")}, {"extent", VMap({{"width", unit("px", VInt(3))}})}})},
        {"bare", picture({{"external", VReference("oskel/asset/")}})},
        {"elsewhere", picture({{"external", VReference("other/a4")}})},
        {"text", VText("not a map")},
    });
    const auto hi = body.pictureOf("hi");
    ASSERT_TRUE(hi);
    EXPECT_EQ(hi->assetId, "a1");
    EXPECT_EQ(hi->width, 144.0);
    EXPECT_EQ(hi->height, 144.0);
    const auto plain = body.pictureOf("plain");
    ASSERT_TRUE(plain);
    EXPECT_DOUBLE_EQ(*plain->width, 96.0);  // 25.4 mm at the default 96 per inch
    EXPECT_EQ(plain->height, std::nullopt);
    EXPECT_EQ(body.pictureOf("odd")->width, std::nullopt);
    EXPECT_EQ(body.pictureOf("bare"), std::nullopt);
    EXPECT_EQ(body.pictureOf("elsewhere"), std::nullopt);
    EXPECT_EQ(body.pictureOf("text"), std::nullopt);
    EXPECT_EQ(body.pictureOf("missing"), std::nullopt);
    EXPECT_EQ(NoteBody::empty().pictureOf("hi"), std::nullopt);
    // A picture without a usable width still counts as using its asset, so a3 is listed.
    EXPECT_EQ(body.assetIds(), (std::set<std::string>{"a1", "a2", "a3"}));
}

TEST(NoteBody, AssetRenames) {
    const VValue layered = VAnnotated({IdentifierAnnotation("r1")}, picture({{"external", asset("a1")}, {"resolution", VInt(72)}}));
    const NoteBody body = withResources({{"one", layered}, {"two", picture({{"external", asset("a2")}})}});
    // With nothing to rename, the same body must come back rather than an equal copy, whether the
    // function returns the id unchanged, returns nothing, or there is no asset to rename.
    EXPECT_TRUE(body.withAssets([](const std::string& id) { return id; }).sameAs(body));
    EXPECT_TRUE(body.withAssets([](const std::string&) { return std::nullopt; }).sameAs(body));
    EXPECT_TRUE(NoteBody::empty().withAssets([](const std::string&) { return "x"; }).sameAs(NoteBody::empty()));
    const NoteBody renamed = body.withAssets(
        [](const std::string& id) { return id == "a1" ? std::optional<std::string>("b1") : std::nullopt; });
    EXPECT_EQ(renamed.assetIds(), (std::set<std::string>{"b1", "a2"}));
    const VValue& one = *bare(*entryOf(renamed.value(), "resources")).as<VMap>()->operator[]("one");
    EXPECT_EQ(identifierOf(one), "r1");  // the resource keeps its layers
    EXPECT_EQ(*entryOf(one, "resolution"), VValue(VInt(72)));
    std::vector<std::string> keys;
    for (const VEntry& e : bare(*entryOf(renamed.value(), "resources")).as<VMap>()->entries()) keys.push_back(e.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"one", "two"}));
    // A card carrying the body rewrites it the same way.
    const OskelCard note = testing::card("n").copyWith({.body = Change<NoteBody>(body)});
    EXPECT_EQ(note.assetIds(), (std::set<std::string>{"a1", "a2"}));
    EXPECT_EQ(note.withAssets([](const std::string& id) { return id + "x"; }).assetIds(),
              (std::set<std::string>{"a1x", "a2x"}));
}

TEST(NoteBody, CurrentLectAndFormerPlaceholder) {
    const VValue former = VAnnotated({SymbolAnnotation("external")}, VReference("rd/profile/prose/v0"));
    // The former reference sits beside an unrelated one to show that only the old target is
    // replaced, in its own place.
    const NoteBody old(withEntry(NoteBody::empty().value(), "targets", VSeq({former, VReference("other")})));
    const NoteBody current = old.withCurrentLect();
    EXPECT_EQ(*entryOf(current.value(), "targets"),
              VValue(VSeq({VAnnotated({SymbolAnnotation("external")}, VReference("lect/rich-document/prose/v0")),
                           VReference("other")})));
    EXPECT_TRUE(NoteBody::empty().withCurrentLect().sameAs(NoteBody::empty()));
    // A body whose root is no map has no targets and passes through unchanged.
    EXPECT_TRUE(NoteBody(VInt(3)).withCurrentLect().value() == VValue(VInt(3)));

    // The placeholder is recognised despite spaces around it, but only as the note's sole
    // paragraph; similar wording, or the same words followed by another paragraph, must be left
    // alone.
    const NoteBody placeholder = NoteBody::of({paragraph({VText("  Double-click to begin writing. ")})});
    EXPECT_TRUE(placeholder.withoutFormerPlaceholder().sameAs(NoteBody::empty()));
    const NoteBody other = NoteBody::fromText("Double-click to start.");
    EXPECT_TRUE(other.withoutFormerPlaceholder().sameAs(other));
    const NoteBody two = NoteBody::fromText("Double-click to begin writing.\n\nmore");
    EXPECT_TRUE(two.withoutFormerPlaceholder().sameAs(two));
}

TEST(NoteBody, EqualityByBytesAndHash) {
    // The first two are built apart with the same id and text, so they are equal without being the
    // same. The id is part of the content: p_2 alone makes c unequal.
    const NoteBody a = NoteBody::of({idBlock("p_1", paragraph({VText("same")}))});
    const NoteBody b = NoteBody::of({idBlock("p_1", paragraph({VText("same")}))});
    const NoteBody c = NoteBody::of({idBlock("p_2", paragraph({VText("same")}))});
    EXPECT_FALSE(a.sameAs(b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_NE(a, c);
    EXPECT_EQ(a.bytes().size(), b.bytes().size());
}

TEST(NoteBody, NodeTreeIsTheDecodedBytes) {
    const NoteBody body = NoteBody::fromText("hello");
    const NodeTree& node = body.node();
    EXPECT_EQ(programs::node::kindOf(node), "map");
    EXPECT_EQ(&body.node(), &node);  // computed once
    // Bytes that are no document raise the decoder's error.
    EXPECT_ANY_THROW(decodeCbor(Bytes{0xff}));
}

// A note of the header's members followed by `members` in Velto text.
NoteBody veltoNote(const std::string& members) {
    std::string text(noteHeaderText(false));
    const std::string noContent = "  content []\n";
    // The content line is looked for exactly as the header writes it. If that text changed, find
    // would give npos and replace would throw instead of building a wrong note.
    text.replace(text.find(noContent), noContent.size(), members + "\n");
    const hollet::VValue root = toStoreValue(velto::parse(text).root());
    // The parsed root is a map whose first entry holds the body, so that entry's value is what the
    // NoteBody wraps.
    return NoteBody(VValueRead::asMap(root).entries().at(0).value);
}

TEST(NoteBody, ADecodingLetGoOfIsMadeAgainEqualToTheKeptOne) {
    struct Case {
        const char* what;
        std::function<NoteBody()> make;
    };
    const Case cases[] = {
        {"empty", [] { return NoteBody::of({}); }},
        {"paragraphs with a break", [] { return NoteBody::fromText("One\ntwo\n\nthree"); }},
        {"numbered", [] { return NoteBody::of({idBlock("p_1", paragraph({VText("first")}))}, true); }},
        {"every block kind", [] {
             return veltoNote(R"(  content [
    { block :section, name [ "Heading" ], children [
        { block :paragraph, content [ "plain ", { kind :text, text "bold", format { weight 700 } },
            { kind :link, to "https://example.org", content [ "a link" ] }, { kind :break },
            { kind :note, to -> @notes.n1 } ] } ] },
    { block :list, children [ "plain item", [ "runs", { kind :break } ], { block :list-item, content [ "item" ] } ] },
    { block :code, lines [ [ "km = 12.5" ], [ "up = 840" ] ] },
    { block :quotation, children [ { block :paragraph, content [ "Quoted." ] } ] },
    { block :table, children [
        { block :table-row, children [ { block :table-header, content [ "Item" ] }, { block :table-header, content [ "Cost" ] } ] },
        { block :table-row, children [ { block :table-cell, content [ "Tent" ] }, { block :table-cell, content [ "120" ] } ] } ] },
    { block :definition-list, children [ { block :term, content [ "t" ] }, { block :definition, content [ "d" ] } ] },
    { block :figure, name [ "A picture" ], source -> @resources.r, children [ ] } ]
  notes { n1 { doc "a note", children [ { block :paragraph, content [ "noted" ] } ] } }
  resources { r { doc "r", media-type "image/png", external -> @oskel/asset/a1 } })");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NoteBody body = c.make();
        // In this test node() is called on kept only. Calling it on body would make body keep its
        // decoding, and the expiry check below could no longer pass.
        const NoteBody kept(body.value());  // equal, with a state of its own
        const Bytes bytes = body.bytes();
        // Not held by the body once its holders let go of it.
        const std::weak_ptr<const NodeTree> first = body.decoded();
        // The shared pointer returned by decoded() was a temporary and the only owner, so the tree
        // is gone by this statement.
        EXPECT_TRUE(first.expired());
        // Shared while held: no second decoding.
        std::shared_ptr<const NodeTree> held = body.decoded();
        EXPECT_EQ(body.decoded(), held);
        // Drops the last owner, so the next call has to decode once more.
        held.reset();
        const std::shared_ptr<const NodeTree> again = body.decoded();
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(programs::deepEqual(*again, kept.node()));
        EXPECT_TRUE(programs::deepEqual(*again, decodeCbor(bytes)));
        // Once kept, the decoding handed out is the kept one.
        EXPECT_EQ(kept.decoded().get(), &kept.node());
        EXPECT_EQ(body.bytes(), bytes);
        EXPECT_EQ(body, kept);
        EXPECT_EQ(body.hash(), kept.hash());
    }
}

TEST(NoteBody, TheBoardCheckIsTakenFromItsPartsOnlyWhereBothPass) {
    // Wraps a null in count lists: a count of 2 gives [[null]]. The finished value is moved into
    // the next list, so each round adds one level.
    const auto seqs = [](int count) {
        VValue inner = VNull{};
        for (int i = 0; i < count; ++i) {
            std::vector<VValue> items;
            items.push_back(std::move(inner));
            inner = VSeq(std::move(items));
        }
        return inner;
    };
    // A block that a board can hold in a note's content, and one a level too deep for it.
    const VValue shallow = paragraph({VText("fits")});
    // Were the nesting limit 64 and the body level 10, deep would have 52 lists and tooDeep 53;
    // that one level decides between fitting and refusal.
    const VValue deep = seqs(hollet::kMaxNesting - kCardBodyLevel - 2);
    const VValue tooDeep = seqs(hollet::kMaxNesting - kCardBodyLevel - 1);
    const auto note = [](std::vector<VValue> blocks) { return NoteBody::of(std::move(blocks)); };
    // Turns the check into a string, empty when it passes and otherwise the message, so that
    // outcomes can be compared directly.
    const auto refusal = [](const NoteBody& body) -> std::string {
        try {
            body.ensureStorableInBoard();
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    };
    // The blocks of made come from before or rest, but need not be all of them: the first case
    // leaves out the shallow block of before. In the others made is both parts joined.
    const struct {
        const char* name;
        std::vector<VValue> before;
        std::vector<VValue> rest;
        std::vector<VValue> made;
    } cases[] = {
        {"both parts fit", {shallow, deep}, {shallow}, {deep, shallow}},
        {"the part before does not fit", {tooDeep}, {shallow}, {tooDeep, shallow}},
        {"the rest does not fit", {shallow}, {tooDeep}, {shallow, tooDeep}},
        {"neither fits", {tooDeep}, {tooDeep}, {tooDeep, tooDeep}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteBody before = note(c.before), rest = note(c.rest), made = note(c.made);
        // Found on a separate body with the same blocks, so the full check has not yet run on made
        // itself.
        const std::string expected = refusal(note(c.made));
        // Guards the table: in each case the whole must fit exactly when both parts do.
        ASSERT_EQ(expected.empty(), refusal(before).empty() && refusal(rest).empty());
        // A part that does not fit gives false, and the full check on made must then still supply
        // the message.
        EXPECT_EQ(made.storableInBoardBeside(before, rest.value()), expected.empty());
        // Taken or not, the answer is the whole check's, message and all.
        EXPECT_EQ(refusal(made), expected);
    }
}

}  // namespace
}  // namespace oskel
