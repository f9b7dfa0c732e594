// The observables service: the answer read into Observables, with the real program.

#include <gtest/gtest.h>

#include "programs/runtime/node.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/node/node.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

TEST(ObservablesOf, MissingMembersGiveEmptyValues) {
    const Observables none = detail::observablesOf(pn::map({}));
    EXPECT_TRUE(programs::deepEqual(none.contentTree, pn::seq({})));
    EXPECT_TRUE(programs::deepEqual(none.formatTable, pn::map({})));
    EXPECT_TRUE(none.undecided.empty());
    EXPECT_TRUE(none.notes.empty());
}

TEST(ObservablesOf, NotesAndFactsInTheAnswersOrder) {
    const Value answer = Node::map({
        {"undecided", pn::seq({Node::map({{"fact", pn::text("first")}, {"at", pn::seq({})}}),
                                Node::map({{"fact", pn::seq({})}}), Node::map({{"fact", pn::text("third")}})})},
        {"notes", pn::seq({Node::map({{"name", pn::text("n1")}, {"number", pn::text("1")},
                                      {"children", pn::seq({pn::text("a"), pn::text("b")})}}),
                           Node::map({{"number", pn::seq({})}}), Node::map({{"name", pn::text("n3")}})})},
        {"content-tree", pn::seq({pn::null()})},
        {"format-table", Node::map({{"content[0]", pn::map({})}})},
    });
    const Observables o = detail::observablesOf(answer);
    ASSERT_EQ(o.undecided.size(), 3u);
    EXPECT_EQ(o.undecided[0].fact, "first");
    EXPECT_EQ(o.undecided[1].fact, "");  // not a text
    EXPECT_EQ(o.undecided[2].fact, "third");
    ASSERT_EQ(o.notes.size(), 3u);
    EXPECT_EQ(o.notes[0].name, "n1");
    EXPECT_EQ(o.notes[0].number, "1");
    EXPECT_EQ(o.notes[0].children.size(), 2u);
    EXPECT_EQ(o.notes[1].name, "");
    EXPECT_EQ(o.notes[1].number, std::nullopt);
    EXPECT_TRUE(o.notes[2].children.empty());
    EXPECT_EQ(Node::items(o.contentTree).size(), 1u);
    EXPECT_EQ(Node::entries(o.formatTable).size(), 1u);
}

TEST(Resolve, ANoteResolvesWithItsBlocksAndFormats) {
    const Observables o = resolve(paragraphs({{"a", "one"}, {"b", "two"}}));
    EXPECT_EQ(Node::items(o.contentTree).size(), 2u);
    EXPECT_FALSE(Node::entries(o.formatTable).empty());
    // A document the program refuses reaches the caller as its error.
    EXPECT_ANY_THROW(resolve(pn::text("no document")));
}

}  // namespace
}  // namespace present::testing
