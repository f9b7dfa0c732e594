// The check service over the vocabulary entry: its context, findings as typed values and their text.

#include <gtest/gtest.h>

#include "services_fixture.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/node/node.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

TEST(CheckContext, FourEntriesWithoutALectAndTheLectLast) {
    const Value root = rootOf(paragraphs({{"a", "one"}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : Node::entries(detail::checkContext(root, std::nullopt))) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "document", "documents", "tables"}));
    const auto withLect = Node::entries(detail::checkContext(root, proseLect()));
    ASSERT_EQ(withLect.size(), 5u);
    EXPECT_EQ(withLect[4].first, "lect");
    EXPECT_EQ(Node::text(withLect[0].second), "document");
    EXPECT_TRUE(Node::items(withLect[2].second).empty());
    EXPECT_TRUE(programs::deepEqual(withLect[3].second, richDocumentTables()));
}

TEST(CheckRichDocument, ConformingNotesWithAndWithoutTheLect) {
    const Value doc = note(R"(content [ @a { block :paragraph, content [ "one ", { kind :link, to -> @b, content [ "see" ] } ] },
      @b { block :section, name [ "Head" ], children [ { block :paragraph, content [ "two" ] } ] } ])");
    for (const std::optional<Value>& lect : {std::optional<Value>(), std::optional<Value>(proseLect())}) {
        const Checked checked = checkRichDocument(doc, rootOf(doc), lect);
        EXPECT_TRUE(checked.conforms()) << (checked.findings.empty() ? "" : checked.findings[0].text());
    }
}

TEST(CheckRichDocument, FindingsInTheProgramsOrder) {
    const Value doc = note(R"(content [ @a { block :paragraph, content [ { kind :link, to -> @gone, content [ "x" ] } ] },
      { block :nothing } ])");
    const Checked checked = checkRichDocument(doc, rootOf(doc), proseLect());
    ASSERT_FALSE(checked.conforms());
    std::vector<std::string> codes;
    for (const Finding& f : checked.findings) codes.push_back(f.code);
    EXPECT_NE(std::find(codes.begin(), codes.end(), "unknown-block"), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "destination-unresolved"), codes.end());
    for (const Finding& f : checked.findings) {
        EXPECT_TRUE(f.path.isList());
        EXPECT_FALSE(f.message.empty());
    }
}

TEST(Finding, TextWritesNestedPathsAsBracketedLists) {
    const Value path = Value::list({Value::list({Value::text("key"), Value::text("content")}),
                                    Value::list({Value::text("index"), Value::bigInteger(mpz_class(2))})});
    struct Case {
        Finding finding;
        std::string text;
    };
    const Case cases[] = {
        {{"unknown-block", path, "no such block"}, "unknown-block at [[key, content], [index, 2]]: no such block"},
        {{"root", Value::list(), "m"}, "root at []: m"},
        {{"deep", Value::list({Value::list({Value::list({})})}), ""}, "deep at [[[]]]: "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.finding.text(), c.text);
}

}  // namespace
}  // namespace present::testing
