// Clashing note cards merged by the rich-document services (the merger used by default), end to
// end through mergeBoards with a base; notes the board writes pass the whole check.

#include <gtest/gtest.h>

#include <programs/runtime/node.hpp>
#include <velto_present/check/check.hpp>

#include "board/board_merge.hpp"
#include "support/builders.hpp"

namespace oskel {
namespace {

using hollet::VSeq;
using hollet::VText;
using hollet::VValue;
using testing::board;
using testing::card;
using testing::cards;

// Each call starts a new generator with the same numbers, so a body depends only on its text and
// on the previous body it was edited from.
NoteBody body(const std::string& text, const std::optional<NoteBody>& previous = std::nullopt) {
    testing::ScriptedRandom random({3, 1, 4, 1, 5, 9, 2, 6});
    return NoteBody::fromText(text, previous, &random);
}

// The id is a parameter because one test merges two notes on the same board.
OskelCard note(const char* id, std::int64_t m, const char* by, const char* title, const NoteBody& b) {
    return card(id, CardKind::note, m, by).copyWith({.title = std::string(title), .body = Change<NoteBody>(b)});
}

// Both sides edit the same base, at stamps 5 and 7 on devices a and b, so the remote card wins.
// The base must stay the first member: members are initialized in the order of declaration, and
// the three cards are built from it.
struct Clash {
    NoteBody base = body("one\n\ntwo\n\nthree");
    OskelCard before;
    OskelCard mine;
    OskelCard theirs;

    Clash(const std::string& mineText, const std::string& theirsText, const char* mineTitle = "T",
          const char* theirsTitle = "T")
        : before(note("n", 1, "a", "T", base)),
          mine(note("n", 5, "a", mineTitle, body(mineText, base))),
          theirs(note("n", 7, "b", theirsTitle, body(theirsText, base))) {}

    // No merger is passed, which is what selects the default one.
    MergeResult run() const {
        return mergeBoards(board("b", cards({mine})), board("b", cards({theirs})), board("b", cards({before})));
    }
};

using Texts = std::vector<std::string>;

// Against the base, the local side changed the first paragraph and the remote side the third, so
// both edits fit into one body and no conflict is left.
TEST(NoteMerge, DifferentParagraphsGiveOneCardWithBothEdits) {
    const Clash clash("one!\n\ntwo\n\nthree", "one\n\ntwo\n\nthree?");
    const MergeResult result = clash.run();
    EXPECT_TRUE(result.conflicts.empty());
    const OskelCard& kept = *result.board->nodes.find("n");
    EXPECT_EQ(kept.noteBody().paragraphs(), (Texts{"one!", "two", "three?"}));
    EXPECT_EQ(kept->m, 8);  // one above the winner
    EXPECT_EQ(kept->by, "a");  // joined on the local side
}

TEST(NoteMerge, TheSameParagraphGivesTheMergedCardAndAConflictCopyWithTheirs) {
    const Clash clash("one!\n\ntwo\n\nthree", "one?\n\ntwo\n\nthree");
    const MergeResult result = clash.run();
    // The remote card wins the stamps, so the merge takes its side by default.
    EXPECT_EQ(result.board->nodes.find("n")->noteBody().paragraphs(), (Texts{"one?", "two", "three"}));
    // The local text is not lost: it becomes the conflict copy and keeps its own stamp 5.
    ASSERT_EQ(result.conflicts.size(), 1u);
    EXPECT_EQ(result.conflicts[0].noteBody().paragraphs(), (Texts{"one!", "two", "three"}));
    EXPECT_EQ(result.conflicts[0]->m, 5);
}

// The bodies merge without a conflict, but both titles differ from the base title T. The conflict
// copy is there for its title alone and carries the same joined text as the card on the board.
TEST(NoteMerge, ATitleClashKeepsTheMergedBodyOnBothCards) {
    const Clash clash("one!\n\ntwo\n\nthree", "one\n\ntwo\n\nthree?", "Mine", "Theirs");
    const MergeResult result = clash.run();
    const OskelCard& kept = *result.board->nodes.find("n");
    EXPECT_EQ(kept->title, "Theirs");
    EXPECT_EQ(kept.noteBody().paragraphs(), (Texts{"one!", "two", "three?"}));
    ASSERT_EQ(result.conflicts.size(), 1u);
    EXPECT_EQ(result.conflicts[0]->title, "Mine");
    EXPECT_EQ(result.conflicts[0].noteBody().paragraphs(), (Texts{"one!", "two", "three?"}));
}

// A body the programs cannot read or check counts as not mergeable: that note becomes a
// conflict copy and the rest of the board still merges.
TEST(NoteMerge, AnUnreadableBodyBecomesAConflictCopyAndTheRestMerges) {
    // Each pass wraps the value in a sequence of one item, so the text ends up 500 levels down.
    VValue deep = VText("x");
    for (int i = 0; i < 500; ++i) deep = VSeq(std::vector<VValue>{deep});
    struct Case {
        const char* name;
        NoteBody broken;
    };
    const Case cases[] = {
        {"not a document", NoteBody(VText("plain"))},
        {"nested past the depth limit", NoteBody::of({deep})},
    };
    for (const Case& c : cases) {
        // The second note, n, can be merged. It shares the board with the broken note x to show
        // that a failure stays with its own card.
        const Clash other("one!\n\ntwo\n\nthree", "one\n\ntwo\n\nthree?");
        const OskelCard before = note("x", 1, "a", "T", other.base);
        const OskelCard mine = note("x", 5, "a", "T", c.broken);
        const OskelCard theirs = note("x", 7, "b", "T", body("one\n\ntwo\n\nfour", other.base));
        const MergeResult result =
            mergeBoards(board("b", cards({mine, other.mine})), board("b", cards({theirs, other.theirs})),
                        board("b", cards({before, other.before})));
        // Exactly one conflict: x falls back to the stamps, where 7 beats 5, and its local card is
        // reported unchanged, while n is joined without one.
        ASSERT_EQ(result.conflicts.size(), 1u) << c.name;
        EXPECT_TRUE(result.conflicts[0].sameAs(mine)) << c.name;
        EXPECT_TRUE(result.board->nodes.find("x")->sameAs(theirs)) << c.name;
        EXPECT_EQ(result.board->nodes.find("n")->noteBody().paragraphs(), (Texts{"one!", "two", "three?"})) << c.name;
    }
}

// Covers the three ways a body is made here: empty, from plain text and from HTML. The HTML has
// inline marks, a link, a list, a heading, code of two lines and a quote, so that many kinds of
// block go through the check.
TEST(NoteMerge, NotesTheBoardWritesPassTheWholeCheck) {
    const NoteBody bodies[] = {
        NoteBody::empty(),
        body("one\n\ntwo"),
        NoteBody::fromHtml("<p>Hello <b>bold</b> <a href=\"https://example.org\">link</a></p><ul><li>a</li><li>b</li></ul>"
                           "<h2>Head</h2><pre>code\nlines</pre><blockquote>quote</blockquote>"),
    };
    for (const NoteBody& b : bodies) {
        const NodeTree& tree = b.node();
        // The check takes the tree together with a root that holds it, so the body is put under
        // the key "document" first.
        const NodeTree root = programs::node::map({programs::node::pair(programs::node::text("document"), tree)});
        const present::Checked checked = present::checkRichDocument(tree, root, present::proseLect());
        // The first finding becomes the failure message; the test for an empty list keeps the
        // index valid if there is none.
        EXPECT_TRUE(checked.conforms()) << (checked.findings.empty() ? "" : checked.findings[0].text());
    }
}

}  // namespace
}  // namespace oskel
