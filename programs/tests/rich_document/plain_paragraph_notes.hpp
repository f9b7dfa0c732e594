#pragma once

// Notes of mostly plain paragraphs ({block :paragraph, content [texts]}), which the quick walks
// pass over by their form, among blocks a step away from that form and blocks whose findings and
// references carry the places after them.

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace programs::testing {

inline std::vector<std::string> plainParagraphNotes(unsigned seed, int count) {
    static const char* const blocks[] = {
        R"({ block :paragraph, content [ "a" ] })",
        R"({ content [ "a", "b" ], block :paragraph })",
        R"({ block :paragraph, content [ ] })",
        R"({ block :paragraph, content [ "a" ], style -> @styles.none })",
        R"({ block :paragraph, content [ { kind :text, text "r" } ] })",
        R"({ block :paragraph, content "a" })",
        R"({ block :paragraph })",
        R"({ block :heading, content [ "h" ] })",
        R"(@p1 { block :paragraph, content [ "a" ] })",
        R"({ block :figure, name [ "f" ] })",
        R"(@f1 { block :figure, name [ "f" ] })",
        R"({ block :paragraph, content [ { kind :reference, to -> @p1 } ] })",
        R"({ block :paragraph, content [ { kind :reference, to -> @f1 } ] })",
        R"({ block :paragraph, content [ { kind :reference, to -> @nowhere } ] })",
        R"({ block :paragraph, content [ { kind :link, to -> @nowhere, content [ "l" ] } ] })",
        R"({ block :list, children [ { block :paragraph, content [ "n" ] }, "i" ] })",
        R"({ block :paragraph, content [ "a" ], instead [ { block :paragraph, content [ "b" ] }, { block :paragraph, content [ { kind :reference, to -> @gone } ] } ] })",
    };
    std::mt19937 random(seed);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i) {
        std::string note = "{ content [";
        for (std::size_t b = 0, n = 1 + below(9); b < n; ++b) {
            note += "\n";
            note += blocks[below(2) ? below(2) : below(std::size(blocks))];
        }
        notes.push_back(note + " ] }");
    }
    return notes;
}

}  // namespace programs::testing
