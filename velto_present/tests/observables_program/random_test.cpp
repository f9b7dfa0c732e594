// Seeded random documents: every fact's `at` resolves inside the answer, the three ops agree with
// the full answer, every block has a format row, and the program answers alike when run again
// and from several threads.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "program_fixture.hpp"

namespace present::testing {
namespace {

using programs::node::integer;
using programs::node::map;
using programs::node::pair;
using programs::node::seq;
using programs::node::tagged;
using programs::node::text;
using programs::prelude::isAbsent;
using programs::prelude::mapEntries;
using programs::prelude::seqItems;
using programs::prelude::textOf;

Value sym(std::string_view s) { return tagged("70100", text(s)); }
Value ref(std::string_view s) { return tagged("70103", text(s)); }
// The value comes second, after a seq of annotations. This is the layout that render looks for
// when it writes a number followed by its unit.
Value unit(std::string_view u, Value n) { return tagged("70101", seq({seq({sym(u)}), std::move(n)})); }
// The exponent comes first: dec(-2, 150) is 150 times ten to the power of minus two, which is 1.5.
Value dec(int e, int m) { return tagged("4", seq({integer(std::to_string(e)), integer(std::to_string(m))})); }
// Uses the same outer tag as a unit, with an identifier in place of the symbol, and wraps the
// whole block map instead of a number.
Value withId(std::string_view id, Value v) {
    return tagged("70101", seq({seq({tagged("70102", text(id))}), std::move(v)}));
}

// Builds documents directly as nodes, without going through the parser. One random engine feeds
// all choices, so adding, removing or moving a draw changes everything generated after it and
// gives old seeds new documents. Nesting is bounded by the depth arguments, which shrink on the
// way down.
class Generator {
public:
    explicit Generator(unsigned seed) : _rng(seed) {}

    Value document() {
        programs::List members{pair(text("title"), text("Random")),
                               pair(text("flow"), sym(pick({"reflowable", "paginated"}))),
                               pair(text("defaults"), map({pair(text("size"), unit("pt", integer("12")))})),
                               pair(text("numbering"), map({pair(text("h"), map({pair(text("levels"), integer(pick({"0", "3"})))}))})),
                               pair(text("content"), blocks(2))};
        programs::List notes;
        for (const char* n : {"a", "b"}) {
            // Each note is present in about half the documents, so references to notes.a and
            // notes.b sometimes lead nowhere, and notes.c is never declared.
            if (chance(2)) notes.push_back(pair(text(n), map({pair(text("children"), blocks(1))})));
        }
        members.push_back(pair(text("notes"), map(std::move(notes))));
        if (chance(3)) {
            members.push_back(pair(text("citations"), map({pair(text("style"), sym("numeric")), pair(text("sort"), sym("author"))})));
            // Two works are needed here, since sorting a single one by author leaves nothing
            // undecided.
            members.push_back(pair(text("bibliography"), map({pair(text("w1"), map({})), pair(text("w2"), map({}))})));
        }
        if (chance(2)) {
            members.push_back(pair(text("pages"), map({pair(text("m"), map({pair(text("applies-to"), sym("all")),
                pair(text("extent"), map({pair(text("width"), unit("mm", integer("200")))}))}))})));
        }
        return map(std::move(members));
    }

private:
    // True once in n draws on average; chance(1) is always true, and n must be at least 1.
    bool chance(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng) == 0; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }
    const char* pick(std::initializer_list<const char*> xs) { return xs.begin()[below(static_cast<int>(xs.size()))]; }

    Value number() {
        switch (below(4)) {
            // Gives integers from -5 to 24, so negative and zero sizes occur. The next case gives
            // decimals with up to three places and either sign.
            case 0: return integer(std::to_string(below(30) - 5));
            case 1: return dec(-below(4), below(2000) - 1000);
            case 2: return unit(pick({"pt", "mm", "em", "pct", "emu", "px"}), dec(-below(3), below(300)));
            default: return unit(pick({"pt", "in"}), integer(std::to_string(below(50))));
        }
    }

    Value format() {
        programs::List m;
        for (const char* key : {"size", "indent-start", "tracking", "width", "space-before"}) {
            if (chance(4)) m.push_back(pair(text(key), number()));
        }
        return map(std::move(m));
    }

    Value run(int depth) {
        // The two kinds that contain further runs are cases 7 and 8, which can be drawn only while
        // depth is above zero. That is what ends the recursion between run and runs.
        switch (below(depth > 0 ? 9 : 7)) {
            case 0: return text(pick({" a  b ", "c", "", "  "}));
            // Half of these runs have a number in place of a text, and those that are not integers
            // become facts.
            case 1: return map({pair(text("kind"), sym("text")), pair(text("text"), chance(2) ? number() : text("t")),
                                pair(text("format"), format())});
            case 2: return map({pair(text("kind"), sym("note")), pair(text("to"), ref(pick({"notes.a", "notes.b", "notes.c"})))});
            case 3: return map({pair(text("kind"), sym("reference")), pair(text("to"), ref(pick({"s1", "document-title", "notes.a", "x"})))});
            case 4: return map({pair(text("kind"), sym("cite")), pair(text("to"), ref(pick({"w1", "bibliography.w2"})))});
            case 5: return map({pair(text("kind"), sym("image")), pair(text("name"), seq({text("n")})),
                                pair(text("source"), ref(pick({"resources.r", "doc", ""})))});
            case 6: return map({pair(text("kind"), sym("marker")), pair(text("text"), text(" m "))});
            case 7: return map({pair(text("kind"), sym("link")), pair(text("to"), text("u")), pair(text("content"), runs(depth - 1))});
            default: return map({pair(text("kind"), sym("ruby")), pair(text("base"), runs(depth - 1)), pair(text("reading"), runs(depth - 1))});
        }
    }

    Value runs(int depth) {
        programs::List out;
        // Gives zero to three runs, so empty names, contents and link bodies are covered too.
        for (int i = below(4); i > 0; --i) out.push_back(run(depth));
        return seq(std::move(out));
    }

    Value block(int depth) {
        const char* kind = pick({"paragraph", "section", "table", "figure", "contents", "code", "list", "quote"});
        programs::List m{pair(text("block"), sym(kind))};
        if (chance(3)) m.push_back(pair(text("format"), format()));
        if (std::string_view(kind) == "paragraph" || std::string_view(kind) == "section") {
            m.push_back(pair(text(chance(2) ? "content" : "name"), runs(2)));
        }
        if (std::string_view(kind) == "section") {
            if (chance(2)) m.push_back(pair(text("numbering"), ref("numbering.h")));
            if (chance(3)) m.push_back(pair(text("role"), sym("appendix")));
        }
        if (std::string_view(kind) == "figure") {
            // One source is a map holding a decimal and a member whose value is an absent node;
            // the other is a reference to a resource that the document does not declare.
            m.push_back(pair(text("source"), chance(2) ? map({pair(text("w"), dec(-2, 150)), pair(text("gone"), programs::prelude::absentNode())})
                                                       : ref("resources.x")));
            m.push_back(pair(text("decorative"), programs::node::boolean(chance(2))));
            m.push_back(pair(text("description"), runs(1)));
        }
        // Covers three ways to write a line: as runs, as a bare text and as something that is
        // neither.
        if (std::string_view(kind) == "code") m.push_back(pair(text("lines"), seq({runs(0), text("x  y"), integer("3")})));
        if (std::string_view(kind) == "contents") {
            m.push_back(pair(text("over"), sym(pick({"sections", "figures", "tables", "notes", "landmarks", "bibliography"}))));
            if (chance(3)) m.push_back(pair(text("depth"), integer("1")));
        }
        if (std::string_view(kind) == "table") {
            programs::List rows;
            for (int r = below(3); r > 0; --r) {
                programs::List cells;
                for (int c = below(3); c > 0; --c) {
                    programs::List span;
                    // Columns range from -1 to 2 and rows from 0 to 2, so spans that are negative,
                    // zero or larger than the table all turn up.
                    if (chance(2)) span.push_back(pair(text("columns"), integer(std::to_string(below(4) - 1))));
                    if (chance(2)) span.push_back(pair(text("rows"), integer(std::to_string(below(3)))));
                    cells.push_back(map({pair(text("block"), sym(pick({"table-cell", "table-header"}))),
                                         pair(text("span"), map(std::move(span))), pair(text("content"), runs(1)),
                                         pair(text("headers"), seq({ref("h"), text("x")}))}));
                }
                rows.push_back(map({pair(text("block"), sym("table-row")), pair(text("children"), seq(std::move(cells)))}));
            }
            // A table gets its rows whatever the depth, and is kept out of the branch below so
            // that it does not receive a second children member.
            m.push_back(pair(text("children"), seq(std::move(rows))));
        } else if (depth > 0 && std::string_view(kind) != "paragraph" && chance(2)) {
            m.push_back(pair(text("children"), blocks(depth - 1)));
        }
        Value b = map(std::move(m));
        // Identifiers come from a pool of three, so one may occur on several blocks of a document
        // or on none, and a reference to it may have many targets or no target.
        return chance(4) ? withId(pick({"s1", "h", "x"}), b) : b;
    }

    Value blocks(int depth) {
        programs::List out;
        for (int i = below(4) + 1; i > 0; --i) out.push_back(block(depth));
        return seq(std::move(out));
    }

    std::mt19937 _rng;
};

// The node the steps of `at` lead to in the answer, or an absent node.
Value follow(const Value& answer, const Value& at) {
    // An empty path leads to the answer itself.
    Value here = answer;
    for (const Value& step : seqItems(at)) {
        const std::string_view kind = programs::prelude::nodeKind(step);
        // A name must meet a map and a number must meet a seq. Any other pairing gives an absent
        // node, so a path of the wrong shape fails the test in the same way as one that leads
        // nowhere.
        if (kind == "text" && programs::prelude::nodeKind(here) == "map") {
            here = member(here, textOf(step));
        } else if (kind == "int" && programs::prelude::nodeKind(here) == "seq") {
            const std::size_t i = std::stoul(std::string(step.items()[1].asText()));
            // Checked first because item throws on an index past the end, which would hide the
            // seed and the fact from the failure message.
            if (i >= seqItems(here).size()) return programs::prelude::absentNode();
            here = item(here, i);
        } else {
            return programs::prelude::absentNode();
        }
        if (isAbsent(here)) return here;
    }
    return here;
}

void blockPaths(const Value& blocks, std::vector<std::string>& out) {
    for (const Value& b : seqItems(blocks)) {
        out.emplace_back(textOf(member(b, "at")));
        if (const Value c = member(b, "children"); !isAbsent(c)) blockPaths(c, out);
    }
}

TEST(ObservablesRandom, FactsResolveAndOpsAgree) {
    int facts = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const Value doc = Generator(seed).document();
        const Value all = observe("observables", doc);
        const Value undecided = member(all, "undecided");
        for (const Value& f : seqItems(undecided)) {
            ++facts;
            EXPECT_FALSE(isAbsent(follow(all, member(f, "at")))) << "seed " << seed << ": " << render(f);
        }
        const Value tree = observe("content-tree", doc);
        const Value format = observe("format-table", doc);
        // Answers are compared as rendered text, so a mismatch shows up readably, and the order of
        // members counts.
        EXPECT_EQ(render(member(tree, "content-tree")), render(member(all, "content-tree"))) << seed;
        EXPECT_EQ(render(member(format, "format-table")), render(member(all, "format-table"))) << seed;
        // Facts of the content tree come first, then those of the format table, then the notes'.
        const programs::List& a = seqItems(undecided);
        const programs::List& t = seqItems(member(tree, "undecided"));
        const programs::List& ft = seqItems(member(format, "undecided"));
        // Guards the indexing below and ends the test if it fails. With two tree facts and one
        // format fact, a[0] and a[1] are matched with the tree and a[2] with the format table;
        // whatever follows is left to the notes and is not compared.
        ASSERT_GE(a.size(), t.size() + ft.size()) << seed;
        for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(render(a[i]), render(t[i])) << seed;
        for (std::size_t i = 0; i < ft.size(); ++i) EXPECT_EQ(render(a[t.size() + i]), render(ft[i])) << seed;
        // Every block, of the main content and of the note bodies, has a row.
        std::vector<std::string> paths;
        blockPaths(member(all, "content-tree"), paths);
        for (const Value& n : seqItems(member(all, "notes"))) blockPaths(member(n, "children"), paths);
        const Value rows = member(all, "format-table");
        for (const std::string& p : paths) EXPECT_FALSE(isAbsent(member(rows, p))) << seed << " " << p;
        EXPECT_EQ(render(observe("observables", doc)), render(all)) << seed;
    }
    // The checks on facts sit inside a loop that passes when it has nothing to visit. This bound
    // fails the test if a change to the generator makes facts rare.
    EXPECT_GT(facts, 50) << "the generator makes facts";
}

TEST(ObservablesRandom, Reentrant) {
    std::vector<Value> docs;
    std::vector<std::string> expected;
    for (unsigned seed = 1000; seed < 1016; ++seed) {
        docs.push_back(Generator(seed).document());
        // The expected answers are computed on one thread before the others start.
        expected.push_back(render(observe("observables", docs.back())));
    }
    // Sized before the threads start and not resized afterwards. Each thread appends only to its
    // own element and the documents are only read, so no lock is needed here.
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t) {
        // The index is captured by value because the loop goes on changing it; the vectors are
        // captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (const Value& d : docs) got[t].push_back(render(observe("observables", d)));
        });
    }
    // All threads must have finished before their results are read, and the comparison is made on
    // the main thread.
    for (std::thread& th : threads) th.join();
    for (const auto& g : got) EXPECT_EQ(g, expected);
}

}  // namespace
}  // namespace present::testing
