// Note numbers, citations and their texts, and the note bodies walked after the main content.

#include <gtest/gtest.h>

#include "observables_fixture.hpp"

namespace present::testing {
namespace {

using Strings = std::vector<std::string>;

std::string note(const std::string& name) { return "{ kind :note, to -> @notes." + name + " }"; }
// The locator member is written only when one is given, so a plain call makes a citation without
// any.
std::string cite(const std::string& name, const std::string& locator = "") {
    return "{ kind :cite, to -> @bibliography." + name + (locator.empty() ? "" : ", locator \"" + locator + "\"") + " }";
}
std::string para(const std::string& runs) { return "{ block :paragraph, content [ " + runs + " ] }"; }

Strings noteNumbers(const ObservablesState& s) {
    Strings out;
    // The number is kept on the run, and the call refers to it by run id, so the name comes from
    // one and the number from the other.
    for (const NoteCall& c : s.notes) out.push_back(c.name + "=" + show(s.runs[c.run].number));
    return out;
}

Strings citationTexts(const ObservablesState& s) {
    Strings out;
    // Number, then text; "-|-" stands for a citation that got neither.
    for (RunId id : s.citations) out.push_back(show(s.runs[id].number) + "|" + show(s.runs[id].text));
    return out;
}

TEST(ObservablesNotes, Numbers) {
    // Each call in the content moves one shared counter, even a repeated one, so the second "a" is
    // 3. A note's own scheme changes the style but not the count: b is the second call and takes
    // the second symbol, †. If its own scheme is not declared, b is written as 2, not as ii from
    // the notes scheme. A note run that points at a text is no call and leaves the counter alone.
    struct Case {
        const char* name;
        std::string more;
        Strings numbers;
    } cases[] = {
        {"no schemes", "content [ " + para(note("a") + ", " + note("b") + ", " + note("a")) + " ]",
         {"a=1", "b=2", "a=3"}},
        {"a notes scheme", "content [ " + para(note("a") + ", " + note("b") + ", " + note("c")) +
                               " ]\n  numbering { notes { doc \"n\", style :lower-roman } }",
         {"a=i", "b=ii", "c=iii"}},
        {"a note with its own scheme",
         "content [ " + para(note("a") + ", " + note("b") + ", " + note("c")) + R"( ]
  numbering { notes { doc "n", style :lower-roman }, marks { doc "m", style :symbol, symbols [ "*", "†", "‡" ] } }
  notes { b { doc "b", numbering -> @numbering.marks, children [ ] } })",
         {"a=i", "b=†", "c=iii"}},
        {"an own scheme that is not declared",
         "content [ " + para(note("a") + ", " + note("b")) + R"( ]
  numbering { notes { doc "n", style :lower-roman } }
  notes { b { doc "b", numbering -> @numbering.missing, children [ ] } })",
         {"a=i", "b=2"}},
        {"a start", "content [ " + para(note("a") + ", " + note("b")) + "]\n  numbering { notes { doc \"n\", start 5 } }",
         {"a=5", "b=6"}},
        {"a note run whose target is a text", "content [ " + para("{ kind :note, to \"x\" }, " + note("a")) + " ]",
         {"a=1"}},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build(c.more);
        EXPECT_EQ(noteNumbers(s), c.numbers) << c.name;
    }
    const ObservablesState s = build("content [ " + para(note("a") + ", " + note("b") + ", " + note("a")) + " ]");
    // The first call to a has number 1, while the identifier entry below holds 3, that of the last
    // call. A limit of 0 leaves no call to find, which gives null just as an unknown name does.
    EXPECT_EQ(show(f_ck_first_number(s, "a", 3)), "1");
    EXPECT_EQ(show(f_ck_first_number(s, "a", 0)), "null");
    EXPECT_EQ(show(f_ck_first_number(s, "z", 3)), "null");
    ASSERT_NE(f_ck_lookup(s, "notes.a"), nullptr);
    EXPECT_EQ(show(f_ck_lookup(s, "notes.a")->number), "3");
    // The owner is the block that holds the call, here the single paragraph at index 0.
    EXPECT_EQ(f_ck_lookup(s, "notes.a")->ownerNode, 0);
    EXPECT_EQ(f_ck_lookup(s, "notes.a")->kind, "note");
    const ObservablesState none = build("content [ " + para("\"x\"") + " ]");
    EXPECT_TRUE(none.identifiers.empty());
}

TEST(ObservablesNotes, Citations) {
    const std::string works = R"(
  bibliography { A { kind :book, year 2001, contributors [ { role :editor }, { name "Smith", role :author } ] },
                 B { kind :book }, C { kind :book }, D "not a map" })";
    // Works are numbered by first citation, and a repeat keeps its number: A, X, B, A gives 1, 2,
    // 3, 1. X is not in the bibliography, so it uses up 2 but is not listed; the uncited C and D
    // follow as 4 and 5. In author-date the nameless editor is passed over for Smith, and a work
    // without author and year shows its own name. A citation that points at a link has no work and
    // takes no number.
    struct Case {
        const char* name;
        std::string more;
        Strings citations;
        Strings listed;
    } cases[] = {
        {"no citations map", "content [ " + para(cite("A")) + " ]" + works, {"-|-"}, {}},
        {"numeric in order of first citation",
         "content [ " + para(cite("A") + ", " + cite("X") + ", " + cite("B", "p. 12") + ", " + cite("A")) +
             " ]\n  citations { style :numeric }" + works,
         {"1|[1]", "2|[2]", "3|[3] (p. 12)", "1|[1]"},
         {"A=1", "B=3", "C=4", "D=5"}},
        {"author-date",
         "content [ " + para(cite("A", "p. 7") + ", " + cite("handbook", "p. 7") + ", " + cite("D")) +
             " ]\n  citations { style :author-date }" + works,
         {"1|(Smith 2001, p. 7)", "2|(handbook, p. 7)", "3|(D)"},
         {"A=1", "D=3", "B=4", "C=5"}},
        {"note style and a numbering scheme",
         "content [ " + para(cite("A") + ", " + cite("B", "x")) +
             " ]\n  citations { style :note, numbering -> @numbering.c }\n  numbering { c { doc \"c\", style :lower-alpha } }" +
             works,
         {"a|Smith", "b|B, x"},
         {"A=a", "B=b", "C=c", "D=d"}},
        {"a citation without a work", "content [ " + para("{ kind :cite, to \"https://x\" }, " + cite("B")) +
                                          " ]\n  citations { style :numeric }",
         {"-|-", "1|[1]"},
         {}},
        {"a bare work name that the bibliography declares", "content [ " + para("{ kind :cite, to -> @C }") +
                                                                " ]\n  citations { style :numeric }" + works,
         {"1|[1]"},
         {"C=1", "A=2", "B=3", "D=4"}},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build(c.more);
        EXPECT_EQ(citationTexts(s), c.citations) << c.name;
        Strings listed;
        for (const ListedWork& w : s.listedWorks) listed.push_back(w.work + "=" + w.numberText);
        EXPECT_EQ(listed, c.listed) << c.name;
    }
    const ObservablesState one = build("content [ ]\n  citations { sort :author }\n  bibliography { A { kind :book } }");
    // One work needs no ordering, so sorting by author raises the flag only with the larger
    // bibliography.
    EXPECT_FALSE(one.authorSortUnsupported);
    const ObservablesState two = build("content [ ]\n  citations { sort :author }" + works);
    EXPECT_TRUE(two.authorSortUnsupported);
}

TEST(ObservablesNotes, NoteBodies) {
    const std::string declared = R"(
  notes { a { doc "a", children [ { block :paragraph, content [ "in a" ] } ] },
          b { doc "b", children [ { block :paragraph, content [ "in b" ] } ] },
          c { doc "c", children [ { block :paragraph, content [ "in c" ] }, { block :paragraph, content [ "more" ] } ] } })";
    const ObservablesState s = build("content [ " + para(note("b") + ", " + note("a") + ", " + note("b") + ", " + note("z")) + " ]" + declared);
    Strings bodies;
    for (const NoteBodyRange& b : s.noteBodies) {
        // The range is half-open, from the first record of the body up to but not including the
        // last index.
        bodies.push_back(b.name + " " + show(b.number) + " " + std::to_string(b.firstNode) + "-" + std::to_string(b.endNode));
    }
    // Bodies come in order of first call, each once and with the number of that call: b keeps 1
    // although it is called again as 3. The undeclared z has an empty range, 3-3. The uncalled c
    // comes last, with a null number and two paragraphs, 3-5.
    EXPECT_EQ(bodies, (Strings{"b 1 1-2", "a 2 2-3", "z 4 3-3", "c null 3-5"}));
    EXPECT_EQ(s.mainBlockCount, 1);
    EXPECT_EQ(s.blocks[1].pathText, "notes.b.children[0]");
    EXPECT_EQ(s.blocks[1].parent, -1);

    const ObservablesState empty = build("content [ " + para("\"x\"") + " ]");
    EXPECT_TRUE(empty.noteBodies.empty());
    EXPECT_EQ(empty.mainBlockCount, 1);
    ASSERT_TRUE(empty.mainCounts.has_value());

    const ObservablesState noContent = build(declared);
    // With no content there are still three bodies, whose paragraphs make 1 + 1 + 2 = 4 records.
    EXPECT_EQ(noContent.mainBlockCount, 0);
    EXPECT_EQ(noContent.noteBodies.size(), 3u);
    EXPECT_EQ(noContent.blocks.size(), 4u);
}

TEST(ObservablesNotes, InsideNoteBodies) {
    const ObservablesState s = build("content [ " + para(note("x") + ", " + note("a") + ", " + cite("W")) + R"( ]
  citations { style :numeric }
  bibliography { W { kind :book }, V { kind :book } }
  numbering { h { doc "h" } }
  notes { a { doc "a", children [ { block :paragraph, content [ { kind :note, to -> @notes.a }, { kind :note, to -> @notes.b } ] },
                                  { block :section, name [ "s" ], numbering -> @numbering.h, children [ ] } ] },
          b { doc "b", children [ { block :paragraph, content [ { kind :cite, to -> @bibliography.W }, { kind :cite, to -> @bibliography.V },
                                                              { kind :cite, to -> @bibliography.U } ] } ] } })");
    // Inside a body, a call to a note already numbered in the content repeats its number, so a is
    // 2 again, and b, called only from a body, gets none.
    EXPECT_EQ(noteNumbers(s), (Strings{"x=1", "a=2", "a=2", "b=-"}));
    // The content cites only W. V still has 2 in a body because uncited works of the bibliography
    // are numbered after the cited ones, while U is in neither and stays without number and text.
    EXPECT_EQ(citationTexts(s), (Strings{"1|[1]", "1|[1]", "2|[2]", "-|-"}));
    EXPECT_EQ(numbersOf(s, "section"), (Strings{"1"}));
    EXPECT_EQ(s.identifiers.size(), 2u) << "calls inside note bodies get no entries";
}

TEST(ObservablesNotes, BodiesContinueTheCounters) {
    const ObservablesState s = build(R"(content [
      { block :section, name [ "1" ], numbering -> @numbering.h, children [ { block :paragraph, content [ { kind :note, to -> @notes.n } ] } ] },
      { block :section, name [ "2" ], numbering -> @numbering.h, children [ ] },
      { block :section, name [ "3" ], numbering -> @numbering.h, children [ ] } ]
  numbering { h { doc "h" } }
  notes { n { doc "n", children [ { block :section, name [ "4" ], numbering -> @numbering.h, children [ ] },
                                  { block :figure, children [ ] } ] } })");
    EXPECT_EQ(numbersOf(s, "section"), (Strings{"1", "2", "3", "4"}));
    EXPECT_EQ(numbersOf(s, "figure"), (Strings{"1"}));
    // The counts are taken before the note bodies are walked: three sections and one note call,
    // without the fourth section and the figure from the body.
    EXPECT_EQ((*s.mainCounts), (std::array<std::int64_t, 4>{3, 0, 0, 1}));
}

}  // namespace
}  // namespace present::testing
