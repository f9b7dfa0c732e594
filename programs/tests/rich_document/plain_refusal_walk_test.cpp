// The refusal check's walk on the document's own nodes against the full resolution and walk, on
// generated notes, written notes and damaged copies of both.

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/resolution_internal.hpp"

namespace programs::rich_document {
namespace {

using testing::doc;
using testing::findingTexts;

// The resolution tables of the built-in contract, and one that reads no short forms.
constexpr const char* kTables = R"({ tables {
  block-contract [ { block :list, plain :list-item }, { block :table-row, plain :table-cell }, { block :paragraph, plain :none } ]
  block-keys [ { key :content, requirement :conditional, applies-to [ :list-item, :table-cell, :table-header, :definition ] } ]
  derived-destinations [ { destination :page-number } ] } })";
constexpr const char* kNoShortForms = R"({ tables { derived-destinations [ { destination :page-number } ] } })";

// The answer of a check, or the message it stopped with.
template <class Check>
std::string outcome(Check&& check) {
    try {
        const Value findings = check();
        std::string out;
        for (const std::string& f : findingTexts(findings)) out += f + "\n";
        return out;
    } catch (const ArgumentError& e) {
        return "error: " + e.message();
    } catch (const ProgramError& e) {
        return "error: " + e.message();
    }
}

// Whether the walk on the document's nodes answers for this document (rather than the full walk).
bool walkedPlainly(const Value& document, const Value& args) {
    const Value context = f_rr_context(document, args, f_rr_selected(document));
    const Value content = prelude::f_pg_get(document, "content");
    return prelude::hasKind(content, "seq") && detail::walkUnresolved(content.items()[1], context);
}

// Notes written in Velto text from a seed: blocks of the kinds the walk reads, short forms,
// identifiers from a small pool (so they repeat), references to them and past them, nested runs;
// now and then a condition, a derived use or an include, which the full walk must take.
class Notes {
public:
    explicit Notes(unsigned seed) : _rng(seed) {}

    std::string note() {
        std::string out = "{ content [ " + blocks(3) + " ]";
        if (chance(10)) out += ", variants { print { default true } }";
        if (chance(10)) out += ", derived { box { body [ { block :paragraph, content [ \"d\" ] } ] } }";
        if (chance(10)) out += ", bibliography { smith { } }";
        return out + " }";
    }

private:
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(_rng) < percent; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }
    std::string id(char prefix) { return std::string("@") + prefix + std::to_string(pick(6)) + " "; }

    std::string blocks(int depth) {
        std::string out;
        for (int n = pick(4); n >= 0; --n) out += (out.empty() ? "" : ", ") + block(depth);
        return out;
    }

    std::string runs(int depth) {
        std::string out;
        for (int n = pick(4); n >= 0; --n) out += (out.empty() ? "" : ", ") + run(depth);
        return "[ " + out + " ]";
    }

    std::string run(int depth) {
        const std::string own = chance(20) ? id('r') : "";
        switch (depth > 0 ? pick(9) : pick(4)) {
            case 0: return "\"plain\"";
            case 1: return own + "{ kind :text, text \"t\" }";
            case 2: return own + "{ kind :reference, to -> " + (chance(70) ? id('b') : id('r')) + "}";
            case 3: {
                const char* to[] = {"to external -> @x", "to -> @notes.a", "to -> @page-number", "to \"text\"",
                                    "to -> @smith", "to -> @bibliography.smith"};
                return own + "{ kind :reference, " + to[pick(6)] + " }";
            }
            case 4: return own + "{ kind :link, to -> @x, content " + runs(depth - 1) + " }";
            case 5: return own + "{ kind :image, name " + runs(depth - 1) + " }";
            case 6: return own + "{ kind :image, name \"n\" }";
            case 7: return own + "{ kind :ruby, base " + runs(depth - 1) + ", reading " + runs(depth - 1) + " }";
            default: return own + "{ kind :link, content \"c\" }";
        }
    }

    std::string block(int depth) {
        const std::string own = chance(40) ? id('b') : "";
        std::string members;
        const auto add = [&](const std::string& member) { members += ", " + member; };
        if (chance(3)) add("only-when :print");
        if (chance(15)) add("name " + runs(depth));
        if (chance(10)) add("description " + runs(depth));
        if (chance(5)) add("source " + runs(depth));
        if (chance(8)) add("lines [ " + runs(depth) + ", \"x\", " + runs(depth) + " ]");
        if (depth > 0 && chance(8)) add("instead [ " + blocks(depth - 1) + "]");
        const std::string content = "content " + runs(depth);
        const std::string children = depth > 0 ? "children [ " + blocks(depth - 1) + "]" : "children [ ]";
        std::string kind;
        switch (pick(depth > 0 ? 12 : 6)) {
            case 0: kind = ":paragraph"; add(content); break;
            case 1: kind = ":figure"; add(content); break;
            case 2: kind = ":list-item"; add(content); break;
            case 3: kind = ":table-cell"; add(chance(30) ? "content \"short\"" : content); break;
            case 4: kind = ":section"; if (chance(50)) add("numbering -> @numbering.n"); add(content); break;
            case 5: kind = ":definition"; add(content); if (chance(30)) add(children); break;
            case 6: kind = ":section"; if (chance(50)) add("numbering -> @numbering.n"); add(children); break;
            case 7: {
                kind = ":list";
                if (chance(50)) add("numbering -> @numbering.n");
                add("children [ \"first\", [ \"second \", " + run(depth - 1) + " ], " + block(depth - 1) + " ]");
                break;
            }
            case 8: kind = ":table-row"; add("children [ \"cell\", " + runs(depth - 1) + ", " + block(depth - 1) + " ]"); break;
            case 9: kind = ":table"; add(children); break;
            case 10: {
                const char* odd[] = {":include, of-document -> @lib, fragment -> @f", "-> @derived.box", "-> @nothing",
                                     "\"not a symbol\""};
                kind = odd[pick(4)];
                break;
            }
            default: kind = ":group"; add(children); break;
        }
        return own + "{ block " + kind + members + " }";
    }

    std::mt19937 _rng;
};

bool isNode(const Value& v) { return v.isList() && !v.items().empty() && v.items()[0].isText(); }

// A copy of the tree with the node at `target` (nodes counted in pre-order) replaced by what
// `with` makes of it.
Value replaced(const Value& tree, std::size_t target, const std::function<Value(const Value&)>& with) {
    std::size_t at = 0;
    std::function<Value(const Value&)> rebuild = [&](const Value& v) -> Value {
        if (!v.isList()) return v;
        if (isNode(v) && at++ == target) return with(v);
        List items;
        for (const Value& item : v.items()) items.push_back(rebuild(item));
        return Value::list(std::move(items));
    };
    return rebuild(tree);
}

std::size_t countNodes(const Value& v) {
    if (!v.isList()) return 0;
    std::size_t n = isNode(v) ? 1 : 0;
    for (const Value& item : v.items()) n += countNodes(item);
    return n;
}

// What a damaged node becomes, in the node forms a decoding gives: other kinds, annotation
// elements of other shapes, annotation layers as written and past the layers an unwrap strips.
Value damage(const Value& node, int how) {
    const auto annotated = [](const Value& value, const Value& annotation) {
        return node::tagged("70101", node::seq({node::seq({annotation}), value}));
    };
    switch (how) {
        case 0: return node::integer("7");
        case 1: return node::text("x");
        case 2: return node::null();
        case 3: return node::tagged("70101", node::seq({node}));
        case 4: return node::tagged("70101", node::text("x"));
        case 5: return annotated(node, node::tagged("70102", node::text("b1")));
        case 6: return annotated(node, node::tagged("70100", node::text("external")));
        case 7: return node::seq({node});
        case 8: return node::map({node::pair(node::text("block"), node::tagged("70100", node::text("paragraph"))),
                                  node::pair(node::text("content"), node)});
        default: {
            Value deep = node;
            for (int i = 0; i < 17; ++i) deep = annotated(deep, node::tagged("70100", node::text("s")));
            return deep;
        }
    }
}

void expectSameAnswers(const Value& document, const Value& args, const std::string& label) {
    EXPECT_EQ(outcome([&] { return f_rr_refusals(document, args); }),
              outcome([&] { return detail::refusalsByTheFullWalk(document, args); }))
        << label;
}

TEST(PlainRefusalWalk, GeneratedAndDamagedNotesAnswerAsTheFullWalk) {
    const Value tables[] = {doc(kTables), doc(kNoShortForms)};
    int plain = 0, refused = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        Notes notes(seed);
        const Value document = doc(notes.note());
        const Value& args = tables[seed % 2];
        const std::string label = "note " + std::to_string(seed);
        expectSameAnswers(document, args, label);
        if (walkedPlainly(document, args)) ++plain;
        if (!f_rr_refusals(document, args).items().empty()) ++refused;
        std::mt19937 rng(seed);
        const std::size_t nodes = countNodes(document);
        for (int d = 0; d < 6; ++d) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(1, nodes - 1)(rng);
            const int how = static_cast<int>(rng() % 10);
            const Value damaged = replaced(document, at, [&](const Value& v) { return damage(v, how); });
            expectSameAnswers(damaged, args, label + " damaged at " + std::to_string(at));
        }
    }
    // The cases reach both walks and the findings they give.
    EXPECT_GT(plain, 100);
    EXPECT_LT(plain, 290);
    EXPECT_GT(refused, 100);
}

// Written notes: each case the full walk answers with findings the walk on the nodes must repeat
// (or leaves to the full walk).
TEST(PlainRefusalWalk, WrittenNotesAnswerAsTheFullWalk) {
    const Value args = doc(kTables);
    const char* notes[] = {
        // Destinations the last of which decides, numbered and not, from blocks and runs.
        R"({ content [ @a { block :figure }, @a { block :paragraph, content [ { kind :reference, to -> @a } ] } ] })",
        R"({ content [ @a { block :paragraph }, @a { block :table, children [ ] }, { block :paragraph, content [ { kind :reference, to -> @a } ] } ] })",
        // A numbered list's items, a section's numbering inherited by its children.
        R"({ content [ { block :list, numbering -> @numbering.n, children [ @li { block :list-item, content [ { kind :reference, to -> @li } ] }, "x" ] },
                       { block :section, numbering -> @numbering.n, children [ @s { block :section, content [ { kind :reference, to -> @s } ] } ] } ] })",
        // Short forms: a holder's content and plain children reached under children.0.
        R"({ content [ { block :list, children [ [ { kind :reference, to -> @gone } ], { block :list-item, content [ { kind :reference, to -> @gone2 } ] } ] },
                       { block :table-row, children [ [ "a", { kind :reference, to -> @gone3 } ] ] } ] })",
        // Runs nested in links, images and rubies; an identified run registered after its own runs.
        R"({ content [ { block :paragraph, content [ @r { kind :link, content [ { kind :reference, to -> @r } ] },
                       { kind :ruby, base [ @b { kind :text } ], reading [ { kind :reference, to -> @b } ] },
                       { kind :image, name [ { kind :reference, to -> @none } ] } ] } ] })",
        // Blocks in :instead register nothing; :lines are walked.
        R"({ content [ { block :paragraph, instead [ @h { block :figure } ], lines [ [ { kind :reference, to -> @h } ] ] } ] })",
        // A block outside the walk's reach: a condition, a derived use, an include.
        R"({ variants { print { default true } }, content [ { block :paragraph, only-when :screen, content [ { kind :reference, to -> @x } ] } ] })",
        R"({ derived { box { body [ @d { block :figure } ] } }, content [ { block -> @derived.box }, { block :paragraph, content [ { kind :reference, to -> @d } ] } ] })",
        R"({ content [ { block :group, children [ { block :include, of-document -> @lib, fragment -> @f } ] } ] })",
    };
    for (const char* note : notes) expectSameAnswers(doc(note), args, note);
    // The first six stay within the walk on the nodes, the last three leave it.
    for (std::size_t i = 0; i < std::size(notes); ++i) EXPECT_EQ(walkedPlainly(doc(notes[i]), args), i < 6) << notes[i];
}

}  // namespace
}  // namespace programs::rich_document
