// The stored form kept from the editor's documents: after every step of random edits it is the body
// the whole round trip (canonical spelling, encoding, decoding) gives, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <hollet_store/cbor/canonical_cbor.hpp>

#include <programs/runtime/node.hpp>

#include "ui/note/note_form.hpp"
#include "velto_present/documents/documents.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"
#include "velto_present/node/node.hpp"
#include "velto_present/observables/observables.hpp"

namespace oskel {
namespace {

programs::Value documentOf(const std::string& content) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                             "  flow :reflowable\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n"
                             "  content [ " + content + " ]\n}\n";
    return present::expandSpelling(present::parseText(text).items().at(1).items().at(0).items().at(1));
}

std::string paragraphs(int count, bool identified) {
    std::string blocks;
    for (int i = 0; i < count; ++i) {
        blocks += i ? ", " : "";
        if (identified) blocks += "@p" + std::to_string(i) + " ";
        blocks += R"({ block :paragraph, content [ "Paragraph )" + std::to_string(i) + R"( of the note." ] })";
    }
    return blocks;
}

void expectRoundTrip(const NoteBody& kept, const programs::Value& document, const std::string& step) {
    const NoteBody fresh = noteBodyByRoundTrip(document);
    ASSERT_EQ(kept.bytes(), fresh.bytes()) << step;
    EXPECT_TRUE(kept.value() == fresh.value()) << step;
    // The kept value is the one its bytes stand for, not only one carrying them.
    EXPECT_EQ(hollet::encodeCanonicalCbor(kept.value()), fresh.bytes()) << step;
}

std::u16string piece(std::mt19937& random) {
    static const std::u16string letters = u"abc xyz \u00e9\u4e2d";
    std::u16string out;
    const int length = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < length; ++i) out += letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
    return out;
}

std::size_t blockCount(const programs::Value& document) {
    const std::optional<programs::Value> content = present::Node::member(present::Node::bare(document), "content");
    return content ? present::Node::items(*content).size() : 0;
}

/// One random edit of a top-level block's text as typing makes them: an insertion, a deletion or a
/// split. False (the document unchanged) where the block has no text or the document refuses it.
bool randomEdit(programs::Value& document, std::mt19937& random, int& fresh, std::optional<std::size_t> block = std::nullopt) {
    const std::size_t at = block && *block < blockCount(document)
                               ? *block
                               : std::uniform_int_distribution<std::size_t>(0, blockCount(document) - 1)(random);
    const present::FieldModel model = present::FieldModel::of(document, {"content", static_cast<std::int64_t>(at)}, "content");
    if (model.missing) return false;
    const std::size_t length = model.text.str().size();
    const std::size_t from = std::uniform_int_distribution<std::size_t>(0, length)(random);
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    std::vector<programs::Value> commands;
    if (kind < 6) {
        commands = model.commandsFor(from, from, piece(random));
    } else if (kind < 8) {
        commands = model.commandsFor(from, std::min(length, from + 3), u"");
    } else {
        commands = model.splitCommands(document, from).commands;
    }
    std::vector<std::string> ids;
    for (int i = 0; i < 8; ++i) {
        std::string id = "f";
        id += std::to_string(fresh++);
        ids.push_back(std::move(id));
    }
    const present::EditAnswer answer = present::applyCommands(document, commands, present::editContext(ids, present::proseLect()));
    if (!answer.document) return false;
    document = *answer.document;
    return true;
}

TEST(NoteFormKeeper, EveryBodyAfterRandomEditsIsTheRoundTripsOne) {
    struct Case {
        const char* name;
        std::string content;
    };
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += std::string(i ? ", { kind :break }, " : "") + "\"line " + std::to_string(i) + "\"";
    std::string mixed;
    for (int i = 0; i < 12; ++i)
        mixed += std::string(i ? ", { kind :break }, " : "") + "\"run " + std::to_string(i) +
                 R"(", { kind :text, text "bold", format { weight 700 } }, { kind :tab }, "more")";
    const std::vector<Case> cases = {
        {"plain paragraphs", paragraphs(30, false)},
        {"identified paragraphs", paragraphs(30, true)},
        {"one paragraph of line breaks", "{ block :paragraph, content [ " + lines + " ] }"},
        {"a list and a section among paragraphs",
         paragraphs(4, false) + R"(, { block :section, name [ "A heading" ], children [ { block :paragraph, content [ "under it" ] } ] }, )" +
             R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "an item" ] } ] } ] }, )" +
             paragraphs(3, true)},
        {"formatted runs across line breaks among other blocks",
         paragraphs(3, false) + ", { block :paragraph, content [ " + mixed + R"( ] }, )" +
             paragraphs(2, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        programs::Value document = documentOf(c.content);
        NoteFormKeeper keeper;
        expectRoundTrip(keeper.bodyOf(document), document, "at the start");
        int fresh = 0;
        std::size_t kept = 0, spelled = 0, held = 0, keptRuns = 0, applied = 0;
        for (int step = 0; step < 150; ++step) {
            if (blockCount(document) == 0) break;
            if (!randomEdit(document, random, fresh)) continue;
            ++applied;
            expectRoundTrip(keeper.bodyOf(document), document, "after step " + std::to_string(step));
            kept += keeper.keptBlocks();
            spelled += keeper.spelledBlocks();
            held += keeper.keptBlocks() + keeper.decodedBlocks();
            keptRuns += keeper.keptRuns();
            if (HasFatalFailure()) return;
        }
        // Most random edits are ones the document admits, so the steps above are checked at all.
        EXPECT_GT(applied, 75u);
        // The shortcuts are taken: most blocks come from the answer before, and are not spelled again.
        EXPECT_GT(kept, 0u);
        if (c.content.find(":break") == std::string::npos) {
            EXPECT_LT(spelled * 2, held);
        } else {
            // A long paragraph's unchanged runs come from the answer before as well.
            EXPECT_GT(keptRuns, 0u);
        }
    }
}

/// The document with another title: its content and blocks are the very same.
programs::Value withTitle(const programs::Value& document, const std::string& title) {
    programs::List pairs = document.items()[1].items();
    for (programs::Value& pair : pairs) {
        const programs::Value* key = programs::node::bareText(pair.items()[0]);
        if (key && key->asText() == "title") pair = programs::node::pair(pair.items()[0], programs::node::text(title));
    }
    return programs::Value::list({document.items()[0], programs::Value::list(std::move(pairs))});
}

// Only the changed items are decoded where the bytes around them are those decoded before; a note whose
// own entries change between edits (its title here) is decoded around them again.
TEST(NoteFormKeeper, TheBytesAroundTheChangedItemsAreDecodedAgainWhenTheyChange) {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += std::string(i ? ", { kind :break }, " : "") + "\"line " + std::to_string(i) + "\"";
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"plain paragraphs", paragraphs(30, false)},
        {"one paragraph of line breaks", "{ block :paragraph, content [ " + lines + " ] }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(5);
        programs::Value document = documentOf(c.content);
        NoteFormKeeper keeper;
        expectRoundTrip(keeper.bodyOf(document), document, "at the start");
        int fresh = 0, alone = 0, retitled = 0;
        for (int step = 0; step < 120; ++step) {
            if (step % 4 == 3) {
                document = withTitle(document, "Title " + std::to_string(random() % 1000));
                ++retitled;
            }
            if (!randomEdit(document, random, fresh)) continue;
            expectRoundTrip(keeper.bodyOf(document), document, "after step " + std::to_string(step));
            alone += keeper.decodedAlone() ? 1 : 0;
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(retitled, 20);
        EXPECT_GT(alone, 40);
    }
}

// Where a long paragraph holds its items is taken from the answer before only when that answer made it
// for that paragraph: between keys in one of two long paragraphs come keys in the other, in the short
// ones around them, splits, new titles, undos to an earlier document and a note from elsewhere.
TEST(NoteFormKeeper, WhereALongParagraphHoldsItsItemsIsKeptOnlyForTheAnswerThatMadeIt) {
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += std::string(i ? ", { kind :break }, " : "") + "\"line " + std::to_string(i) + "\"";
    const std::string longParagraph = "{ block :paragraph, content [ " + lines + " ] }";
    const std::string content = paragraphs(2, false) + ", " + longParagraph + ", " + paragraphs(2, true) + ", " + longParagraph;
    std::mt19937 random(11);
    programs::Value document = documentOf(content);
    NoteFormKeeper keeper;
    expectRoundTrip(keeper.bodyOf(document), document, "at the start");
    std::vector<programs::Value> earlier{document};
    int fresh = 0, keptPlace = 0;
    std::set<std::string> kinds;
    for (int step = 0; step < 400; ++step) {
        const int kind = std::uniform_int_distribution<int>(0, 19)(random);
        std::string what;
        if (kind < 9) {
            what = "a key in the first long paragraph";
            if (!randomEdit(document, random, fresh, 2)) continue;
        } else if (kind < 13) {
            what = "a key in the last block";
            if (!randomEdit(document, random, fresh, blockCount(document) - 1)) continue;
        } else if (kind < 16) {
            what = "a key in any block";
            if (!randomEdit(document, random, fresh)) continue;
        } else if (kind < 17) {
            what = "a new title";
            document = withTitle(document, "Title " + std::to_string(random() % 1000));
        } else if (kind < 19) {
            what = "an undo";
            const std::size_t back = std::min<std::size_t>(earlier.size(), 1 + random() % 3);
            document = earlier[earlier.size() - back];
        } else {
            what = "a note from elsewhere";
            document = documentOf(longParagraph + ", " + paragraphs(1 + static_cast<int>(random() % 3), false) + ", " + longParagraph);
        }
        kinds.insert(what);
        earlier.push_back(document);
        expectRoundTrip(keeper.bodyOf(document), document, "after step " + std::to_string(step) + ", " + what);
        keptPlace += keeper.keptRunsPlace() ? 1 : 0;
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(kinds.size(), 6u);
    // The place is taken at all: many keys follow a key in the same paragraph.
    EXPECT_GT(keptPlace, 20);
}

// A kept answer makes its value only when asked, from the answers before it: every answer of a long
// run of edits, asked only after all of them and newest first, then the rest in a shuffled order, is
// the round trip's, and so is one asked from several threads at once.
TEST(NoteFormKeeper, BodiesMakeTheirValuesWhenAskedInAnyOrder) {
    for (const bool identified : {false, true}) {
        SCOPED_TRACE(identified ? "identified paragraphs" : "plain paragraphs");
        std::mt19937 random(11);
        programs::Value document = documentOf(paragraphs(40, identified));
        NoteFormKeeper keeper;
        std::vector<std::pair<NoteBody, programs::Value>> answers{{keeper.bodyOf(document), document}};
        int fresh = 0;
        std::size_t waiting = 0;
        for (int step = 0; step < 200; ++step) {
            if (!randomEdit(document, random, fresh)) continue;
            answers.emplace_back(keeper.bodyOf(document), document);
            waiting += answers.back().first.holdsValue() ? 0 : 1;
        }
        // Far more answers than the chain of replacements is long, most of them without a value yet.
        ASSERT_GT(answers.size(), 150u);
        EXPECT_GT(waiting * 10, answers.size() * 9);
        std::vector<std::size_t> order;
        for (std::size_t i = answers.size(); i-- > answers.size() / 2;) order.push_back(i);
        std::vector<std::size_t> rest(answers.size() / 2);
        for (std::size_t i = 0; i < rest.size(); ++i) rest[i] = i;
        std::shuffle(rest.begin(), rest.end(), random);
        order.insert(order.end(), rest.begin(), rest.end());
        for (const std::size_t i : order) {
            expectRoundTrip(answers[i].first, answers[i].second, "answer " + std::to_string(i));
            EXPECT_TRUE(answers[i].first.holdsValue());
            if (HasFatalFailure()) return;
        }
        // The next answer, its value made on several threads at once.
        ASSERT_TRUE(randomEdit(document, random, fresh) || randomEdit(document, random, fresh));
        const NoteBody body = keeper.bodyOf(document);
        ASSERT_FALSE(body.holdsValue());
        std::vector<hollet::VValue> made(4);
        std::vector<std::thread> threads;
        for (hollet::VValue& value : made) threads.emplace_back([&body, &value] { value = body.value(); });
        for (std::thread& thread : threads) thread.join();
        for (const hollet::VValue& value : made) EXPECT_EQ(value.identity(), made.front().identity());
        expectRoundTrip(body, document, "the answer made on several threads");
    }
}

}  // namespace
}  // namespace oskel
