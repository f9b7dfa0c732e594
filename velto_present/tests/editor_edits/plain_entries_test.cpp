// A content tree held with stand-ins for its plain paragraphs makes the resolution's tree again,
// and holds a stand-in for exactly the top-level paragraphs of bare texts.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "editor/plain_entries.hpp"
#include "velto_present/observables/observables.hpp"

namespace present::testing {
namespace {

TEST(PlainEntries, HeldTreesMakeTheResolutionsTree) {
    struct Case {
        const char* block;
        bool standsIn;
    };
    const Case cases[] = {
        {R"({ block :paragraph, content [ "plain words" ] })", true},
        {R"({ block :paragraph, content [ "two ", "texts", " and three" ] })", true},
        {R"({ block :paragraph, content [ ] })", true},
        {R"(@p1 { block :paragraph, content [ "with an identifier" ] })", false},
        {R"({ block :paragraph, content [ "one ", { kind :link, to "https://example.org", content [ "two" ] } ] })", false},
        {R"({ block :paragraph, content [ { kind :text, text "bold", format { weight 700 } } ] })", false},
        {R"({ block :paragraph, format { size pt 9 }, content [ "formatted" ] })", false},
        {R"({ block :section, name [ "Top" ], children [ { block :paragraph, content [ "inside" ] } ] })", false},
        {R"({ block :list, children [ "milk", "bread" ] })", false},
        {R"({ block :code, lines [ "a", "b" ] })", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // The block between two plain paragraphs, so addresses before and after it count.
        const Value document = expandSpelling(
            doc(std::string(R"({ block :paragraph, content [ "before" ] }, )") + c.block + R"(, { block :paragraph, content [ "after" ] })"));
        const Observables fresh = resolve(document);
        const Value held = detail::heldTree(fresh.contentTree, document);
        ASSERT_TRUE(programs::deepEqual(detail::fullTree(held), fresh.contentTree));
        const auto items = Node::items(held);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(detail::isStandIn(items[0]));
        EXPECT_EQ(detail::isStandIn(items[1]), c.standsIn);
        EXPECT_TRUE(detail::isStandIn(items[2]));
        EXPECT_EQ(detail::standInAddress(items[2]), "content[2]");
        // Each entry made is the resolution's, item by item; held again, the tree is as held.
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_TRUE(programs::deepEqual(detail::entryOf(items[i]), Node::items(fresh.contentTree)[i])) << i;
        }
        EXPECT_EQ(detail::heldTree(held, document).identity(), held.identity());
    }
}

// A stand-in is held only where the block makes the very entry the resolution gave.
TEST(PlainEntries, AnEntryOtherThanTheBlocksOwnIsKept) {
    const Value document = expandSpelling(doc(R"({ block :paragraph, content [ "a" ] }, { block :paragraph, content [ "b" ] })"));
    const Observables fresh = resolve(document);
    const auto entries = Node::items(fresh.contentTree);
    const auto blocks = Node::items(*valueAt(document, {std::string("content")}));
    // The first block's entry, told as the second block's, or under another address.
    EXPECT_FALSE(detail::isStandIn(detail::held(entries[0], blocks[1], "content[0]")));
    EXPECT_FALSE(detail::isStandIn(detail::held(entries[0], blocks[0], "content[1]")));
    EXPECT_TRUE(detail::isStandIn(detail::held(entries[0], blocks[0], "content[0]")));
}

// Every value one change away: a text longer by a letter, a list short of its last item or with
// it twice, or one item so changed.
std::vector<Value> changedOnce(const Value& value) {
    if (value.isText()) return {Value::text(std::string(value.asText()) + "x")};
    if (!value.isList()) return {};
    const programs::List& items = value.items();
    std::vector<Value> out;
    if (!items.empty()) {
        out.push_back(Value::list(programs::List(items.begin(), items.end() - 1)));
        programs::List twice = items;
        twice.push_back(items.back());
        out.push_back(Value::list(std::move(twice)));
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
        for (Value& item : changedOnce(items[k])) {
            programs::List changed = items;
            changed[k] = std::move(item);
            out.push_back(Value::list(std::move(changed)));
        }
    }
    return out;
}

// Reading an entry in place answers as making the block's entry and comparing it whole: for every
// entry against every block under both addresses, and for every entry one change away.
TEST(PlainEntries, AnEntryReadInPlaceIsTheEntryMade) {
    const Value document = expandSpelling(doc(R"({ block :paragraph, content [ "plain words" ] },
        { block :paragraph, content [ "two ", "texts" ] }, { block :paragraph, content [ ] },
        { block :paragraph, content [ "white  space" ] }, { block :paragraph, content [ "bold", { kind :text, text " run", format { weight 700 } } ] },
        { block :paragraph, content [ "plain words" ] })"));
    const auto entries = Node::items(resolve(document).contentTree);
    const auto blocks = Node::items(*valueAt(document, {std::string("content")}));
    ASSERT_EQ(entries.size(), blocks.size());
    const auto made = [](const Value& entry, const Value& block, const std::string& at) {
        const std::optional<Value> plain = detail::plainEntry(block, at);
        return plain && programs::deepEqual(*plain, entry);
    };
    int plain = 0;
    int changes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = 0; j < blocks.size(); ++j) {
            for (const std::size_t at : i == j ? std::vector<std::size_t>{i} : std::vector<std::size_t>{i, j}) {
                const std::string address = "content[" + std::to_string(at) + "]";
                SCOPED_TRACE("entry " + std::to_string(i) + ", block " + std::to_string(j) + " at " + address);
                EXPECT_EQ(detail::isPlainEntry(entries[i], blocks[j], address), made(entries[i], blocks[j], address));
                if (i != j || !made(entries[i], blocks[j], address)) continue;
                ++plain;
                for (const Value& changed : changedOnce(entries[i])) {
                    ++changes;
                    EXPECT_EQ(detail::isPlainEntry(changed, blocks[j], address), made(changed, blocks[j], address)) << shown(changed);
                }
            }
        }
    }
    // The plain paragraphs (white space the resolution collapses gives another entry).
    EXPECT_EQ(plain, 4);
    EXPECT_GT(changes, 100);
}

}  // namespace
}  // namespace present::testing
