// The whole check shares one build of the block and run records between its groups: along random
// edit sequences on generated notes, its findings stay those of the groups run one by one.

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/codec/codec.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/node.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "support/check_outcomes.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

namespace node = programs::node;
namespace rd = programs::rich_document;

// Blocks that reach every group; "#" stands for a small number, so identifiers collide or resolve.
const char* const kBlocks[] = {
    R"({ block :paragraph, content [ "plain" ] })",
    R"(@p# { block :paragraph, content [ "one ", { kind :link, to -> @s#, content [ "two" ] }, { kind :text, text " three", format { weight 700 } } ] })",
    R"({ block :paragraph, content [ { kind :link, to "https://example.org", content [ "x" ] }, @r# { kind :text, text "r" } ] })",
    R"({ block :paragraph, content [ { kind :link, to -> @r#, content [ "to a run" ] } ] })",
    R"({ block :code, lines [ "a", "b" ] })",
    R"({ block :paragraph, style -> @styles.base, content [ "s" ] })",
    R"({ block :paragraph, style -> @styles.none, content [ { kind :text, text "t", style -> @styles.body } ] })",
    R"({ block :paragraph, format { size pt 9 }, content [ "x" ] })",
    R"({ block :table, children [ { block :table-row, children [ "a", "b" ] }, { block :table-row, children [ "c" ] } ] })",
    R"({ block :table, children [ { block :table-row, children [ "a", "b" ] } ] })",
    R"({ block :list, numbering -> @numbering.decimal, children [ "milk", "bread" ] })",
    R"({ block :list, numbering -> @numbering.roman, children [ "x" ] })",
    R"({ block :include, of-document -> @other, fragment -> @frag })",
    R"({ block :include, of-document -> @other, fragment -> @f# })",
    R"({ block :include, of-document -> @nobody })",
    R"({ block :contents, of -> @s# })",
    R"({ block :contents, of -> @p# })",
    R"({ block :paragraph, only-when -> @variants.print, content [ "v" ] })",
    R"({ block :figure, content [ ] })",
    R"({ block :paragraph, requires [ :colour ], content [ "c" ] })",
    R"({ block :sidebar })",
    R"("a bare text")",
    R"({ block :list, children [ { block :list-item, content [ "long" ] }, [ "one" ] ] })",
    R"(@s# { block :paragraph, content [ "plain under an identifier" ] })",
};

// Header members a note may carry.
const char* const kHeaders[] = {
    R"(styles { base { applies-to :text, properties { size pt 9 } },
    body { applies-to :text, based-on -> @styles.base, properties { weight 600 } } })",
    R"(numbering { decimal { doc "plain numbers", style :decimal } })",
    "targets [ -> @lect/t ]",
    "fonts { }",
    R"(variants { print { doc "for print" } })",
};

class Notes {
public:
    explicit Notes(unsigned seed) : _random(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

    std::string block() {
        std::string text = kBlocks[below(std::size(kBlocks))];
        for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
            text.replace(at, 1, std::to_string(below(4)));
        }
        return text;
    }

    std::vector<std::string> blocks(std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(block());
        return out;
    }

    std::vector<bool> headers() {
        std::vector<bool> out;
        for (std::size_t i = 0; i < std::size(kHeaders); ++i) out.push_back(below(2) == 0);
        return out;
    }

    // One random edit: replace, insert or remove a block, wrap one in a section, or toggle a header member.
    void edit(std::vector<std::string>& blocks, std::vector<bool>& headers) {
        const std::size_t at = blocks.empty() ? 0 : below(blocks.size());
        switch (blocks.empty() ? 1 : below(5)) {
        case 0: blocks[at] = block(); break;
        case 1: blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), block()); break;
        case 2: blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(at)); break;
        case 3:
            blocks[at] = "@s" + std::to_string(below(4)) + " { block :section, name [ \"Top\" ], children [ " + blocks[at] +
                         " ] }";
            break;
        default: {
            const std::size_t h = below(headers.size());
            headers[h] = !headers[h];
        }
        }
    }

private:
    std::mt19937 _random;
};

Value note(const std::vector<std::string>& blocks, const std::vector<bool>& headers) {
    std::string more;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (headers[i]) more += std::string(kHeaders[i]) + "\n  ";
    }
    more += "content [\n";
    for (const std::string& b : blocks) more += "    " + b + "\n";
    return document(more + "  ]");
}

// Two contexts: another document to include from and a lect on its fonts; the prose lect and a profile.
Value context(unsigned seed) {
    if (seed % 2 == 0) {
        const Value other = valueOf(R"(@other { conforms -> @vocab/rich-document/v0, content [
      @frag { block :paragraph, style -> @styles.body, content [ "f" ] }
      @f1 { block :section, name [ "F" ], children [ { block :paragraph, style -> @styles.base, content [ "g" ] } ] } ] })");
        return node::map({node::pair(node::text("name"), node::text("document")),
                          node::pair(node::text("tables"), richDocumentTables()),
                          node::pair(node::text("documents"), node::seq({node::map({node::pair(node::text("other"), other)})})),
                          node::pair(node::text("lect"), valueOf("@lect/t { refuses [| at keys\n | \".\" [ :fonts ]\n ] }"))});
    }
    return node::map({node::pair(node::text("tables"), richDocumentTables()),
                      node::pair(node::text("lect"), proseLect()),
                      node::pair(node::text("profile"), valueOf("{ capabilities [ ], refuses-licences [ \"x\" ] }"))});
}

// The whole check's findings, one line each, or the message it stopped with.
std::vector<std::string> whole(const Value& doc, const Value& ctx) {
    return outcome([&] { return rd::f_pg_rich_document(doc, ctx); });
}

// Along random edits, the whole check of a note, built or decoded, answers as its groups run alone.
TEST(RichDocumentCheck, SharedRecordsAnswerAsTheGroupsRunAloneAlongRandomEdits) {
    std::set<std::string> seen;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        Notes notes(seed);
        std::vector<std::string> blocks = notes.blocks(1 + notes.below(12));
        std::vector<bool> headers = notes.headers();
        const Value ctx = context(seed);
        for (int step = 0; step < 25; ++step) {
            const Value doc = note(blocks, headers);
            const std::vector<std::string> expected = groupsRunAlone(doc, ctx);
            ASSERT_EQ(whole(doc, ctx), expected) << "seed " << seed << ", step " << step;
            // The same note decoded from its bytes, as the app opens it: its nodes frozen.
            const Value decoded = programs::decoder::f_decode(programs::encoder::f_encode(doc));
            ASSERT_EQ(whole(decoded, ctx), expected) << "decoded, seed " << seed << ", step " << step;
            for (const std::string& line : expected) seen.insert(line.substr(0, line.find(' ')));
            notes.edit(blocks, headers);
        }
    }
    // The notes reach the groups that share the records.
    for (const char* code : {"style-undeclared", "table-ragged", "numbering-undeclared", "destination-unresolved",
                             "include-unresolved", "include-style", "contents-of", "identifier-collision",
                             "capability-refused", "plain-written-long", "entry-one-string"}) {
        EXPECT_TRUE(seen.contains(code)) << code << " among " << ::testing::PrintToString(seen);
    }
}

// The dispatcher reads the context in codec order, sharing what is already in it: along random
// edits of notes sent as the host sends them, its answers stay those of the check over a full
// canonical copy, and the request it was handed stays as it was built.
TEST(RichDocumentCheck, TheDispatchersSharedContextAnswersAsACopyAndChangesNothing) {
    // Findings as text, then the decided codes, or the message the check stopped with.
    const auto lines = [](const auto& findingsAndCodes) {
        try {
            const auto [findings, codes] = findingsAndCodes();
            std::vector<std::string> out = findingTexts(findings);
            for (const Value& code : codes.items()) out.emplace_back(code.asText());
            return out;
        } catch (const std::exception& stop) {
            return std::vector<std::string>{std::string("stopped: ") + stop.what()};
        }
    };
    for (unsigned seed = 1; seed <= 12; ++seed) {
        Notes notes(seed);
        std::vector<std::string> blocks = notes.blocks(1 + notes.below(10));
        std::vector<bool> headers = notes.headers();
        for (int step = 0; step < 10; ++step) {
            const Value doc = note(blocks, headers);
            // The request as the host sends it, in the programs' own values.
            const auto requestOf = [&] {
                return programs::toNative(Value::list({Value::text("@vocab/rich-document/v0"), doc,
                                    node::map({node::pair(node::text("name"), node::text("document")),
                                               node::pair(node::text("document"), node::map({node::pair(node::text("document"), doc)})),
                                               node::pair(node::text("documents"), node::seq({})),
                                               node::pair(node::text("tables"), richDocumentTables()),
                                               node::pair(node::text("lect"), proseLect())})}));
            };
            const Value request = requestOf();
            const Value& block = request.items()[1];
            const std::vector<std::string> expected = lines([&] {
                const Value copied = programs::decoder::f_recode(request.items()[2]);
                return std::pair{rd::f_pg_rich_document(block, copied), rd::f_pg_rich_document_decided_for(block, copied)};
            });
            const std::vector<std::string> got = lines([&] {
                const Value answer = programs::vocabulary::f_vocabulary_programs(request);
                return std::pair{answer.items()[0], answer.items()[1]};
            });
            ASSERT_EQ(got, expected) << "seed " << seed << ", step " << step;
            EXPECT_TRUE(programs::deepEqual(request, requestOf())) << "seed " << seed << ", step " << step;
            notes.edit(blocks, headers);
        }
    }
}

}  // namespace
}  // namespace present::testing
