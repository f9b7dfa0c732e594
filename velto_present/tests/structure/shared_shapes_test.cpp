// Items of one shape inside a whole check: the quick walks' verdict for the first item of a shape
// stands for the others. On notes whose blocks recur with other texts and with the changes a
// shape must tell apart (kinds, symbols, numbers, references, keys, annotation layers), the whole
// check and the dispatcher answer as they do when every item is walked.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/vocabulary/vocabulary.hpp"
#include "support/structure_check.hpp"
#include "velto_present/check/check.hpp"

namespace present::testing {
namespace {

namespace rd = programs::rich_document;
namespace node = programs::node;

// Blocks with places for a text ("$") and for a choice among words ("~a|b~").
const char* const kTemplates[] = {
    R"({ block :paragraph, content [ "$", { kind :text, text "$", format { weight ~700|750~ } }, "$" ] })",
    R"({ block :list, children [ "$", [ "$ ", { kind :text, text "$" } ], { block :list-item, content [ "$" ], style -> @styles.~s|none|b~ } ] })",
    R"({ block :table, name [ "$" ], children [ { block :table-row, children [ { block :table-header, scope :~column|diagonal~, content [ "$" ] }, "$" ] } ] })",
    R"({ block :paragraph, content [ { kind :link, to ~"https://x"|-> @page-number|-> @p1|-> @nowhere~, content [ "$" ] } ] })",
    R"({ block :~paragraph|sidebar|heading|caption~, content [ "$" ] })",
    R"({ block :paragraph, format { size ~pt 9|3~ }, content [ "$", "$" ] })",
    R"({ block :code, lines [ "$", [ "$" ] ] })",
    R"(~@p1 |@r2 |~{ block :paragraph, content [ "$" ] })",
    R"({ block :paragraph, content [ "a", ~@r1 |~{ kind :text, text "$" } ] })",
    R"({ block :list, ~numbering -> @numbering.x, |numbering -> @numbering.no, |~children [ "$", [ "$" ] ] })",
    R"({ block :list, children [ { block :list-item, ~content|lines~ [ "$" ] } ] })",
    R"({ block :paragraph, content [ { kind :~text|bogus|reference~, text "$", to -> @p1 } ] })",
    R"({ block :section, role :~bogus|chapter~, children [ { block :paragraph, content [ "$" ] } ] })",
    R"({ block :paragraph, content [ { kind :text, text "$", format { family :~nobody|serif~ } } ] })",
    R"({ block :paragraph, content [ "$" ], ~only-when { variant :v }|instead [ "$" ]~ })",
    R"({ block :paragraph, content [ { kind :link, to -> @p1, content [ "$", { kind :reference, to -> @~p1|r2~ } ] } ] })",
};

class Blocks {
public:
    explicit Blocks(unsigned seed) : _random(seed) {}

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

    // The template with each choice made and each text filled in at random.
    std::string block(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '$') {
                static const char* const kWords[] = {"a", "one two", "", "a longer text than any key of a map", "x"};
                out += kWords[below(std::size(kWords))];
            } else if (text[i] == '~') {
                const std::size_t end = text.find('~', i + 1);
                std::vector<std::string_view> options;
                for (std::size_t at = i + 1; at <= end;) {
                    const std::size_t bar = std::min(text.find('|', at), end);
                    options.push_back(text.substr(at, bar - at));
                    at = bar + 1;
                }
                out += options[below(options.size())];
                i = end;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    // A note of a few templates, each written many times over with other choices now and then.
    Value note() {
        std::vector<std::string_view> chosen;
        for (std::size_t i = 0, n = 1 + below(4); i < n; ++i) chosen.push_back(kTemplates[below(std::size(kTemplates))]);
        std::string content = "content [";
        for (std::size_t i = 0, n = 2 + below(14); i < n; ++i) content += "\n    " + block(chosen[below(chosen.size())]);
        content += " ]";
        if (below(2) == 0) content += "\n  styles { s { applies-to :text }, b { applies-to :block } }";
        if (below(3) == 0) content += "\n  numbering { x { style :decimal } }";
        if (below(4) == 0) content += "\n  variants { v { default true } }";
        return document(content);
    }

private:
    std::mt19937 _random;
};

// The whole check's findings as text, or its error.
std::vector<std::string> whole(const Value& document, bool shared) {
    rd::detail::setSharedShapes(shared);
    std::vector<std::string> out;
    try {
        out = findingTexts(rd::f_pg_rich_document(document, builtinArguments()));
    } catch (const std::exception& e) {
        out = {std::string("error: ") + e.what()};
    }
    rd::detail::setSharedShapes(true);
    return out;
}

TEST(SharedShapes, WholeCheckAnswersAsWhenEveryItemIsWalked) {
    Blocks blocks(2026);
    for (int i = 0; i < 400; ++i) {
        const Value note = blocks.note();
        const std::vector<std::string> walked = whole(note, false);
        EXPECT_EQ(whole(note, true), walked) << "note " << i;
    }
}

// Each template written twice with its choices and texts made at random, the second written twice:
// items of nearly one shape side by side, so a shape that told too little apart would pass one
// of them unwalked.
TEST(SharedShapes, NeighboursOfNearlyOneShapeAreEachWalked) {
    Blocks blocks(7);
    for (const char* text : kTemplates) {
        for (int i = 0; i < 24; ++i) {
            const std::string first = blocks.block(text);
            const std::string second = blocks.block(text);
            const Value note = document("content [ " + first + "\n " + second + "\n " + second + " ]");
            EXPECT_EQ(whole(note, true), whole(note, false)) << first << "\n" << second;
        }
    }
}

// The dispatcher's request as the host's check service sends it runs the same whole check.
TEST(SharedShapes, DispatcherAnswersAsWhenEveryItemIsWalked) {
    Blocks blocks(311);
    for (int i = 0; i < 60; ++i) {
        const Value note = blocks.note();
        programs::IdentityMap shared;
        const Value root = programs::r_import(node::map({node::pair(node::text("document"), note)}), shared);
        const Value block = programs::r_import(note, shared);
        const Value context = present::detail::nativeCheckContext(root, present::detail::checkProseLect());
        const Value request = Value::list({Value::text("@vocab/rich-document/v0"), block, context});
        const auto answer = [&](bool on) {
            rd::detail::setSharedShapes(on);
            Value out;
            try {
                out = programs::vocabulary::f_vocabulary_programs(request);
            } catch (const std::exception& e) {
                out = Value::text(std::string("error: ") + e.what());
            }
            rd::detail::setSharedShapes(true);
            return out;
        };
        EXPECT_TRUE(programs::deepEqual(answer(true), answer(false))) << "note " << i;
    }
}

}  // namespace
}  // namespace present::testing
