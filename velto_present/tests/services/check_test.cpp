// The check service over the vocabulary entry: its context, findings as typed values and their text.

#include <gtest/gtest.h>

#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "services_fixture.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/node/node.hpp"

namespace present::testing {
namespace {

namespace pn = programs::node;

// Without a lect the entry is left out altogether rather than written empty, so the comparison
// covers the number of keys as well as their order.
TEST(CheckContext, FourEntriesWithoutALectAndTheLectLast) {
    const Value root = rootOf(paragraphs({{"a", "one"}}));
    std::vector<std::string> keys;
    for (const auto& [key, value] : Node::entries(detail::checkContext(root, std::nullopt))) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "document", "documents", "tables"}));
    // Adding a lect must not move the first four entries, because they are read here by index: 0
    // is the name, 2 the documents, which are empty, and 3 the tables.
    const auto withLect = Node::entries(detail::checkContext(root, proseLect()));
    ASSERT_EQ(withLect.size(), 5u);
    EXPECT_EQ(withLect[4].first, "lect");
    EXPECT_EQ(Node::text(withLect[0].second), "document");
    EXPECT_TRUE(Node::items(withLect[2].second).empty());
    EXPECT_TRUE(programs::deepEqual(withLect[3].second, richDocumentTables()));
}

TEST(CheckRichDocument, ConformingNotesWithAndWithoutTheLect) {
    // The link in @a points at @b, which the same note holds as a section, so its destination
    // resolves.
    const Value doc = note(R"(content [ @a { block :paragraph, content [ "one ", { kind :link, to -> @b, content [ "see" ] } ] },
      @b { block :section, name [ "Head" ], children [ { block :paragraph, content [ "two" ] } ] } ])");
    for (const std::optional<Value>& lect : {std::optional<Value>(), std::optional<Value>(proseLect())}) {
        const Checked checked = checkRichDocument(doc, rootOf(doc), lect);
        // The first finding is put in the failure message, and the empty test keeps that index
        // valid if the check fails without listing one.
        EXPECT_TRUE(checked.conforms()) << (checked.findings.empty() ? "" : checked.findings[0].text());
    }
}

TEST(CheckRichDocument, FindingsInTheProgramsOrder) {
    // Two independent faults: @gone names no block of this note, and :nothing is no block kind.
    // One must not hide the other.
    const Value doc = note(R"(content [ @a { block :paragraph, content [ { kind :link, to -> @gone, content [ "x" ] } ] },
      { block :nothing } ])");
    const Checked checked = checkRichDocument(doc, rootOf(doc), proseLect());
    ASSERT_FALSE(checked.conforms());
    std::vector<std::string> codes;
    for (const Finding& f : checked.findings) codes.push_back(f.code);
    // The codes are looked up by presence, so further findings beside these two do not fail the
    // test.
    EXPECT_NE(std::find(codes.begin(), codes.end(), "unknown-block"), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), "destination-unresolved"), codes.end());
    for (const Finding& f : checked.findings) {
        EXPECT_TRUE(f.path.isList());
        EXPECT_FALSE(f.message.empty());
    }
}

// The tables and the prose lect the check keeps are the ones a fresh build gives, put in the
// codec's order once, so the collection reads them without a copy and its context is the one
// fresh values make.
TEST(CheckTables, KeptInTheCodecsOrderAndEqualToFreshValues) {
    // Both members are functions, not values: kept is called again below to see whether it hands
    // out the same object each time.
    struct Case {
        const char* name;
        const Value& (*kept)();
        const Value& (*host)();
    };
    const Case cases[] = {{"tables", detail::checkTables, richDocumentTables}, {"prose lect", detail::checkProseLect, proseLect}};
    for (const Case& c : cases) {
        const Value& kept = c.kept();
        // Comparing addresses shows that the value is stored once; a function that rebuilt it into
        // fresh storage would still pass the equality test two lines down.
        EXPECT_EQ(&kept, &c.kept()) << c.name;
        EXPECT_TRUE(programs::decoder::f_recode_keeps(kept)) << c.name;
        EXPECT_TRUE(programs::deepEqual(kept, programs::decoder::f_recode(programs::toNative(c.host())))) << c.name;
        // Recoding a value already in the codec's order must give back the very same node. Equal
        // content in a new node would mean the copy that the stored order is there to spare.
        EXPECT_TRUE(programs::decoder::f_recode_shared(kept).identity() == kept.identity()) << c.name;
    }

    // The same root is held in two forms, because nativeCheckContext starts from a native root
    // while checkContext starts from the host one and is converted as a whole afterwards.
    const Value host = rootOf(paragraphs({{"a", "one"}, {"b", "two"}}));
    const Value root = programs::toNative(host);
    const std::pair<std::optional<Value>, std::optional<Value>> lects[] = {{std::nullopt, std::nullopt},
                                                                           {detail::checkProseLect(), proseLect()}};
    for (const auto& [kept, fresh] : lects) {
        // Both contexts go through a recode before they are compared, so the order in which each
        // was built does not matter, only what it holds.
        const Value read = programs::decoder::f_recode_shared(detail::nativeCheckContext(root, kept));
        EXPECT_TRUE(programs::deepEqual(read, programs::decoder::f_recode(programs::toNative(detail::checkContext(host, fresh)))));
    }
}

// The collection's answer through the check with the kept tables, and with tables built afresh
// for the request, as finding texts.
std::vector<std::string> keptAnswer(const Value& doc, const std::optional<Value>& lect) {
    std::vector<std::string> out;
    // A finding's text spells its code, path and message, so comparing the lists of texts compares
    // all three, and the order of the findings too.
    for (const Finding& f : checkRichDocument(doc, rootOf(doc), lect).findings) out.push_back(f.text());
    return out;
}

std::vector<std::string> freshAnswer(const Value& doc, const std::optional<Value>& lect) {
    // One identity map serves both imports, because the context is built from the root of the same
    // note that is then imported on its own.
    programs::IdentityMap shared;
    const Value context = programs::r_import(detail::checkContext(rootOf(doc), lect), shared);
    const Value block = programs::r_import(doc, shared);
    const Value answer = programs::fromNative(
        programs::vocabulary::f_vocabulary_programs(Value::list({Value::text("@vocab/rich-document/v0"), block, context})));
    std::vector<std::string> out;
    // The answer's first item is the list of findings, each a triple of code, path and message.
    // They are put into a Finding so that the same text() writes both answers.
    for (const Value& f : answer.items().at(0).items()) {
        out.push_back(Finding{std::string(f.items().at(0).asText()), f.items().at(1), std::string(f.items().at(2).asText())}.text());
    }
    return out;
}

TEST(CheckTables, AnswersEqualThoseWithFreshTables) {
    // The contents range from a conforming note to an empty one, with a dangling link, an unknown
    // block and an unusual member between them. Each is run with and without the lect.
    const char* const contents[] = {
        R"(content [ @a { block :paragraph, content [ "one ", { kind :link, to -> @b, content [ "see" ] } ] },
          @b { block :section, name [ "Head" ], children [ { block :paragraph, content [ "two" ] } ] } ])",
        R"(content [ @a { block :paragraph, content [ { kind :link, to -> @gone, content [ "x" ] } ] }, { block :nothing } ])",
        R"(content [ { block :paragraph, content [ "a" ], colour :nowhere }, { block :section, children [ ] } ])",
        R"(content [ ])",
    };
    for (const char* content : contents) {
        const Value doc = note(content);
        for (const std::optional<Value>& lect : {std::optional<Value>(), std::optional<Value>(proseLect())}) {
            EXPECT_EQ(keptAnswer(doc, lect), freshAnswer(doc, lect)) << content;
        }
    }
}

TEST(Finding, TextWritesNestedPathsAsBracketedLists) {
    // Texts inside a path are written bare and integers as digits, so these two steps read [[key,
    // content], [index, 2]].
    const Value path = Value::list({Value::list({Value::text("key"), Value::text("content")}),
                                    Value::list({Value::text("index"), Value::bigInteger(mpz_class(2))})});
    struct Case {
        Finding finding;
        std::string text;
    };
    // The edge cases are an empty path, written [], and an empty message, which still leaves the
    // colon and the space after it.
    const Case cases[] = {
        {{"unknown-block", path, "no such block"}, "unknown-block at [[key, content], [index, 2]]: no such block"},
        {{"root", Value::list(), "m"}, "root at []: m"},
        {{"deep", Value::list({Value::list({Value::list({})})}), ""}, "deep at [[[]]]: "},
    };
    for (const Case& c : cases) EXPECT_EQ(c.finding.text(), c.text);
}

}  // namespace
}  // namespace present::testing
