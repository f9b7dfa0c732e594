// The observables service: the answer read into Observables, with the real program.

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/runtime/node.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/node/node.hpp"
#include "velto_present/editor/editing.hpp"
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

// A text node ["text", s], of the text s when one is given.
bool isTextNode(const Value& v, std::optional<std::string_view> s) {
    if (!v.isList() || v.items().size() != 2 || !v.items()[0].isText() || v.items()[0].asText() != "text") return false;
    return v.items()[1].isText() && (!s || v.items()[1].asText() == *s);
}

// The same tree list by list, none of it frozen.
Value thawed(const Value& value) {
    if (!value.isList()) return value;
    programs::List items;
    for (const Value& item : value.items()) items.push_back(thawed(item));
    return Value::list(std::move(items));
}

void framesOf(const Value& value, std::set<const void*>& out) {
    if (!value.isList() || !out.insert(value.identity()).second) return;
    for (const Value& item : value.items()) framesOf(item, out);
}

// A decoded note's resolution holds the note's own text node for every run text it leaves as it
// is, and one node for each path that both the content tree and the format table name; it
// answers as the resolution of the same note unfrozen, which shares nothing with it.
TEST(Resolve, ADecodedNotesResolutionHoldsItsOwnTextsAndAnswersAsAFreshOne) {
    const struct {
        const char* blocks;
        int ownTexts;  // run texts the resolution leaves as the note spells them
    } kCases[] = {
        {R"({ block :paragraph, content [ "plain words" ] })", 1},
        {R"({ block :paragraph, content [ "two ", "texts" ] })", 0},  // merged into one run
        {R"({ block :paragraph, content [ " spaced  out " ] })", 0},
        {R"({ block :paragraph, content [ "one ", " two" ] })", 0},
        {R"({ block :paragraph, content [ "one ", { kind :link, to "https://example.org", content [ "two" ] } ] })", 2},
        {R"({ block :paragraph, content [ { kind :text, text "formatted", format { weight 700 } } ] })", 0},
        {R"(@s1 { block :section, name [ "Top" ], children [ { block :paragraph, content [ "inside" ] } ] })", 2},
        {R"({ block :code, lines [ "a  b", " c" ] })", 0},
        {R"({ block :paragraph, content [ "same" ] }, { block :paragraph, content [ "same" ] })", 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.blocks);
        const Value written = note("content [ " + std::string(c.blocks) + " ]");
        const Value document = expandSpelling(decodeCbor(encodeCbor(canonicalSpelling(written))));
        ASSERT_TRUE(document.frozen());
        const Observables shared = resolve(document);
        const Value fresh = thawed(document);
        const Observables alone = resolve(fresh);
        EXPECT_TRUE(programs::deepEqual(shared.contentTree, alone.contentTree));
        EXPECT_TRUE(programs::deepEqual(shared.formatTable, alone.formatTable));
        std::set<const void*> freshLists;
        framesOf(fresh, freshLists);
        framesOf(alone.contentTree, freshLists);
        framesOf(alone.formatTable, freshLists);
        std::set<const void*> sharedLists;
        framesOf(shared.contentTree, sharedLists);
        for (const void* list : sharedLists) ASSERT_EQ(freshLists.count(list), 0u);
        // The note's text nodes held by the content tree.
        std::set<const void*> noteLists;
        framesOf(document, noteLists);
        int own = 0;
        std::vector<Value> work{shared.contentTree};
        while (!work.empty()) {
            const Value v = work.back();
            work.pop_back();
            if (!v.isList()) continue;
            if (v.items().size() == 2 && isTextNode(v.items()[0], "text") && isTextNode(v.items()[1], {}))
                own += noteLists.count(v.items()[1].identity()) ? 1 : 0;
            for (const Value& item : v.items()) work.push_back(item);
        }
        EXPECT_EQ(own, c.ownTexts);
        // Each format table key is the node the content tree names the same place with.
        std::map<std::string, const void*> places;
        work = {shared.contentTree};
        while (!work.empty()) {
            const Value v = work.back();
            work.pop_back();
            if (!v.isList()) continue;
            if (v.items().size() == 2 && isTextNode(v.items()[0], "at"))
                places.emplace(*Node::text(v.items()[1]), v.items()[1].identity());
            for (const Value& item : v.items()) work.push_back(item);
        }
        std::size_t named = 0;
        for (const Value& pair : shared.formatTable.items()[1].items()) {
            const auto place = places.find(*Node::text(pair.items()[0]));
            if (place == places.end()) continue;  // a run merged into the one before it
            ++named;
            EXPECT_EQ(place->second, pair.items()[0].identity()) << place->first;
        }
        EXPECT_GT(named, 0u);
    }
}

}  // namespace
}  // namespace present::testing
