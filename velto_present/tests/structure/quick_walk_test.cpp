// The quick walks of the structure, styles and layout checks against the full walks: on generated notes,
// the corpus and randomly damaged notes, each check answers with its quick walk as without it
// (the same findings in the same order, or the same error), alone and inside the whole check.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/structure.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

namespace fs = std::filesystem;
namespace node = programs::node;
namespace rd = programs::rich_document;
using programs::List;

// Findings as text, or the error.
template <class Check>
std::vector<std::string> outcome(Check&& check) {
    // A throw turns into one line starting with "error: ", so a walk that fails and one that
    // answers compare as different lists instead of ending the test. findingTexts runs inside the
    // try as well, so findings it cannot render count as an error too.
    try {
        return findingTexts(check());
    } catch (const std::exception& e) {
        return {std::string("error: ") + e.what()};
    }
}

// What the three checks and the whole check answered for one document under one setting of the
// quick walks. outcomes fills the members by position, so their order must match its initialiser.
struct Outcomes {
    std::vector<std::string> structure;
    std::vector<std::string> styles;
    std::vector<std::string> layout;
    std::vector<std::string> whole;
};

// The switch is state shared by the checks, so the four calls stand between the two setQuickWalks
// calls. outcome turns a std::exception into text, which is why the reset is still reached when a
// check fails.
Outcomes outcomes(const Value& document, bool quick, const Value& arguments = builtinArguments()) {
    rd::detail::setQuickWalks(quick);
    Outcomes out{outcome([&] { return rd::f_pg_rich_document_structure(document, arguments); }),
                 outcome([&] { return rd::f_pg_rich_document_styles(document, arguments); }),
                 outcome([&] { return rd::f_pg_rich_document_layout(document, arguments); }),
                 outcome([&] { return rd::f_pg_rich_document(document, arguments); })};
    // Ends up on whatever `quick` was, rather than going back to an earlier value, so a later test
    // starts with the quick walks on.
    rd::detail::setQuickWalks(true);
    return out;
}

// Blocks in the forms the quick walk reads and out of them; "#" stands for a small number, so
// identifiers collide.
const char* const kBlocks[] = {
    R"({ block :paragraph, content [ "Some plain text of a note, ", { kind :text, text "bold", format { weight 700 } }, " and more." ] })",
    R"({ block :list, children [ "first item", [ "second ", { kind :text, text "item" } ], { block :list-item, content [ "third" ], style -> @styles.s } ] })",
    R"({ block :table, name [ "T" ], children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] }, "cell" ] } ] })",
    R"(@p# { block :paragraph, content [ "one ", @r# { kind :text, text "two" }, { kind :link, to "https://x", content [ "u" ] } ] })",
    R"(@page-number { block :paragraph, content [ "reserved" ] })",
    R"({ block :paragraph, content [ { kind :text, text "w", format { weight 750 } } ] })",
    R"({ block :paragraph, content [ { kind :text, text "s", format { size 3 } } ] })",
    R"({ block :paragraph, format { size pt 9 }, content [ "x" ] })",
    R"({ block :paragraph, format { bogus 1 }, content [ "x" ] })",
    R"({ block :paragraph, size pt 9, content [ "x" ] })",
    R"({ block :paragraph, scope :column, content [ "x" ] })",
    R"({ block :table-header, scope :diagonal, content [ "h" ] })",
    R"({ block :list, children [ { block :list-item, content [ "long" ] }, [ "one" ] ] })",
    R"({ block :list-item, content [ "c" ], children [ ] })",
    R"({ block :definition, children [ { block :paragraph, content [ "d" ] } ] })",
    R"({ block :definition-list, children [ { block :term, content [ "t" ] }, { block :definition, content [ "d" ] } ] })",
    R"({ block :figure, children [ { block :caption, content [ "f" ] } ] })",
    R"({ block :code, lines [ "a", "b" ] })",
    R"({ block :section, children [ { block :paragraph, content [ "in" ] }, "refused" ] })",
    R"({ block :paragraph, requires [ :colour ], content [ "c" ] })",
    R"({ block :sidebar })",
    R"({ block :paragraph })",
    R"({ content [ "no kind" ] })",
    R"("a bare text")",
    R"({ block :paragraph, content [ { text "only text" }, { kind :bogus }, 5, @a "annotated" ] })",
    R"({ block :paragraph, content [ { kind :ruby, base [ "b" ], reading [ "r" ] }, { kind :break } ] })",
    R"({ block :list, children @c [ "t" ] })",
    R"({ block :list, children [ "a", @l "b", [ "c", @m "d" ] ] })",
    R"({ block :table, children [ { block :table-row, children [ "x" ] }, { block :caption, content [ "c" ] } ] })",
    R"({ block :paragraph, content [ "x" ], instead [ { block :paragraph, content [ "y" ] } ] })",
    R"({ block :paragraph, content [ { kind :text, text "t", block :list, children [ "z" ] } ] })",
    R"({ block :paragraph, style -> @styles.s, content [ { kind :text, text "t", style -> @styles.s } ] })",
    R"({ block :paragraph, style -> @styles.none, content [ { kind :text, text "t", style -> @styles.b } ] })",
    R"({ block :paragraph, content [ { kind :text, text "c", format { colour :nope, family :nobody } } ] })",
    R"({ block :paragraph, content [ { kind :image, source -> @resources.r, name [ "i" ] } ] })",
    R"({ block :section, role :bogus, children [ { block :paragraph, content [ "r" ] } ] })",
    R"({ block :list, children [ [ "s ", { kind :text, text "styled", style -> @styles.none } ], "plain" ] })",
    R"({ block :table-row, children [ { block :table-cell, content [ "c" ], format { weight 700 } } ] })",
    R"({ block :paragraph, content [ { kind :ruby, base [ { kind :text, text "b", style -> @styles.none } ],
         reading [ { kind :text, text "r", style -> @styles.none } ] }, { kind :text, text "x", style -> @styles.none } ] })",
    R"(@l# { block :list, numbering -> @numbering.x, children [ "a" ] })",
    R"(@l# { block :list, continues -> @l#, children [ "b" ] })",
    R"({ block :section, master -> @pages.m, children [ { block :paragraph, content [ "s" ] } ] })",
    R"({ block :contents, over :figures })",
    R"({ block :contents, of -> @p# })",
    R"({ block :table, children [ { block :table-row, children [ { block :table-cell, span { columns 2 }, content [ "w" ] } ] },
         { block :table-row, children [ "n" ] } ] })",
    R"({ block :table-cell, headers [ -> @h1 ], content [ "c" ] })",
    R"({ block :table, children [ { block :table-row, children [ "a", "b" ] }, { block :table-row, children [ "c" ] } ] })",
    R"({ block :table, children [ { block :table-row, children [ "a" ] }, @t# { block :table-row, children [ "b", "c" ] } ] })",
    R"({ block :table, children [ { block :table-row, children [ "a" ] }, { block :table-row, repeat true, children [ "b" ] } ] })",
    R"({ block :table, children [ { block :table-row, children [ { block :table-cell, span { rows 2 }, content [ "a" ] } ] },
         { block :table-row, children [ "b" ] } ] })",
    R"({ block :paragraph, format { line-numbers { numbering -> @numbering.no } }, content [ "ln" ] })",
    R"({ block :paragraph, format { note-placement :foot }, content [ "f" ] })",
    R"({ block :paragraph, content [ { kind :link, to -> @page-number, content [ "p" ] } ] })",
    R"({ block :paragraph, content [ { kind :text, text "t", format { line-numbers { numbering -> @numbering.x } } } ] })",
    R"({ block :list, children [ [ { kind :link, to -> @page-count, content [ "q" ] } ] ] })",
};

// Makes notes and damages them from one random engine. The methods draw from it in turn, so a draw
// added or moved changes the notes that follow under the same seed.
class Notes {
public:
    explicit Notes(unsigned seed) : _random(seed) {}

    // Gives 0 to n - 1. n must be at least 1: with 0 the upper bound wraps round to the largest
    // std::size_t and the callers would index out of range.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(_random); }

    std::string block() {
        std::string text = kBlocks[below(std::size(kBlocks))];
        // The marks are drawn one by one from 0 to 3, so the two in "@l# { ... continues -> @l#
        // ... }" may become @l2 and @l0, a reference to another list or to nothing, or @l2 twice,
        // a list that continues itself. The search resumes at the replaced place, which now holds
        // a digit.
        for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at)) {
            text.replace(at, 1, std::to_string(below(4)));
        }
        return text;
    }

    Value note(std::size_t blocks) {
        std::string content = "content [";
        for (std::size_t i = 0; i < blocks; ++i) content += "\n    " + block();
        content += " ]";
        // The parts after :content come at random, so a template's reference such as @numbering.x
        // has its target in some notes and not in others. @styles.none and @numbering.no are
        // declared in none of them.
        if (below(4) == 0) content += "\n  notes { n { children [ " + block() + " ] } }";
        if (below(2) == 0) content += "\n  styles { s { applies-to :text, properties { size pt 9 } }, b { applies-to :block } }";
        if (below(4) == 0) content += "\n  numbering { x { style :decimal } }";
        // The spans point at @p1 and @r2, which exist only when the template with @p# and @r# was
        // drawn with those digits.
        if (below(6) == 0) content += "\n  narration { r { spans [ { at -> @p1 }, { at -> @r2 } ] } }";
        return document(content);
    }

    // A copy of `tree` with one node, chosen at random, replaced, dropped or doubled.
    Value damaged(const Value& tree) {
        const std::size_t nodes = count(tree);
        // The root counts as node 0, so the whole note may be what gets damaged. The number has
        // its own variable because replaced counts it down through a reference.
        std::size_t target = below(nodes);
        return replaced(tree, target);
    }

private:
    // Counts a node and what lies below it, by the same steps that replaced follows. The two must
    // agree on what a node is, or a number drawn from this count would lead replaced to another
    // place or past the end.
    static std::size_t count(const Value& v) {
        std::size_t n = 1;
        for (const Value* child : children(v)) n += count(*child);
        return n;
    }

    // The nodes directly inside a node: a map's keys and values, a sequence's items, a tag's value.
    static std::vector<const Value*> children(const Value& v) {
        std::vector<const Value*> out;
        // A node is a list headed by its kind as text. Values not in that form, and scalar nodes,
        // give no children and count as leaves, which lets a later round walk a tree that an
        // earlier one damaged. The pointers lead into `v` and hold only as long as it does.
        if (!v.isList() || v.items().empty() || !v.items()[0].isText()) return out;
        const std::string_view kind = v.items()[0].asText();
        if (kind == "map" && v.items().size() == 2 && v.items()[1].isList()) {
            for (const Value& entry : v.items()[1].items()) {
                // An entry that is not a list gets no number. replaced skips the same entries,
                // which keeps the numbering equal on both sides.
                if (!entry.isList()) continue;
                for (const Value& part : entry.items()) out.push_back(&part);
            }
        } else if (kind == "seq" && v.items().size() == 2 && v.items()[1].isList()) {
            for (const Value& item : v.items()[1].items()) out.push_back(&item);
        } else if (kind == "tagged" && v.items().size() == 3) {
            // A tagged node holds its kind, the tag and the value. The tag gets no number, so it
            // is not damaged by itself.
            out.push_back(&v.items()[2]);
        }
        return out;
    }

    // Gives what takes the place of `v`: another value (0 to 4 and 7), `v` wrapped in a layer or a
    // sequence (5 and 6), or, for a map with entries, `v` with one entry changed (8 to 10). Other
    // nodes draw from 0 to 7 and so do not reach the entry code.
    Value damage(const Value& v) {
        static const char* const kKinds[] = {"paragraph", "list", "list-item", "table-row", "table-cell", "table-header",
                                             "definition", "caption", "figure", "code", "bogus", "text", "link",
                                             "section", "contents", "table"};
        static const char* const kKeys[] = {"block", "content", "children", "kind", "text", "format", "style", "scope",
                                            "name", "instead", "lines", "requires", "size", "weight", "reading",
                                            "numbering", "continues", "master", "note-placement", "line-numbers",
                                            "to", "headers", "span"};
        static const Value identified = valueOf(R"(@i1 { block :paragraph })");
        // An empty map is left out because the entry code draws below(entries.size()), which needs
        // at least one entry.
        const bool map = v.isList() && v.items().size() == 2 && v.items()[0].isText() && v.items()[0].asText() == "map" &&
                         v.items()[1].isList() && !v.items()[1].items().empty();
        switch (below(map ? 11 : 8)) {
        case 0: return node::text("x");
        case 1: return node::integer("5");
        case 2: return node::map({});
        case 3: return node::seq({});
        case 4: return node::tagged("70100", node::text(kKinds[below(std::size(kKinds))]));
        // The chain of items() steps from the tagged node to its sequence and then to the first
        // item there, the annotation elements. With `v` as the second item, `v` stands under the
        // identifier i1, and two such rounds on one note can make i1 collide.
        case 5: return node::tagged("70101", node::seq({identified.items()[2].items()[1].items()[0], v}));
        case 6: return node::seq({v});
        case 7: return node::seq({node::text("one")});
        default: break;
        }
        List entries = v.items()[1].items();
        const std::size_t at = below(entries.size());
        // Doubling gives the map one key twice, dropping a sole entry leaves it empty, and
        // renaming keeps the value under a key that may already be present or that calls for
        // another kind of value.
        switch (below(3)) {
        case 0: entries.push_back(entries[at]); break;
        case 1: entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default:
            // An entry that is not a pair stays as it is, and the map then comes back unchanged.
            if (entries[at].isList() && entries[at].items().size() == 2) {
                entries[at] = node::pair(node::text(kKeys[below(std::size(kKeys))]), entries[at].items()[1]);
            }
        }
        return node::map(std::move(entries));
    }

    // `tree` with node number `target` (pre-order) damaged; the original is left as it is.
    Value replaced(const Value& tree, std::size_t& target) {
        // `target` is at most count(tree) - 1 and is shared down the recursion, which takes off
        // the nodes it passes. In [ "a" { k "v" } ] the numbers are sequence 0, "a" 1, map 2, k 3,
        // "v" 4. For 3, what is left is 2 after the sequence, 1 after "a" and 0 after the map, so
        // k is damaged.
        if (target == 0) return damage(tree);
        --target;
        const std::vector<const Value*> inside = children(tree);
        // With a number in range, a leaf is met only at 0, which is handled above. The return also
        // guards the reads below, which need a node with a kind.
        if (inside.empty()) return tree;
        const std::string_view kind = tree.items()[0].asText();
        // The one child takes in all the numbers that are left, so nothing is subtracted here; the
        // kind and the tag are kept.
        if (kind == "tagged") return Value::list({tree.items()[0], tree.items()[1], replaced(tree.items()[2], target)});
        List items = tree.items()[1].items();
        for (Value& item : items) {
            if (kind == "seq") {
                const std::size_t size = count(item);
                if (target < size) {
                    item = replaced(item, target);
                    // More than a shortcut: the recursion has counted `target` down to 0, so going
                    // on would damage the next item as well.
                    break;
                }
                target -= size;
                continue;
            }
            if (!item.isList()) continue;
            List parts = item.items();
            bool done = false;
            // Key and value are numbered separately, so the damage can also turn a key into a map,
            // a number or a symbol.
            for (Value& part : parts) {
                const std::size_t size = count(part);
                if (target < size) {
                    part = replaced(part, target);
                    done = true;
                    break;
                }
                target -= size;
            }
            // The break above leaves just the loop over the parts. This one ends the loop over the
            // entries, again because `target` is now 0 and the next entry would be hit too.
            if (done) {
                item = Value::list(std::move(parts));
                break;
            }
        }
        return Value::list({tree.items()[0], Value::list(std::move(items))});
    }

    std::mt19937 _random;
};

// The full walk's answer is the standard and the quick walk's is compared with it. EXPECT rather
// than ASSERT lets a difference in one check be reported beside those in the others, and lets the
// callers' loops go on to the next note.
void expectSameAnswers(const Value& document, const std::string& name, const Value& arguments = builtinArguments()) {
    const Outcomes full = outcomes(document, false, arguments);
    const Outcomes quick = outcomes(document, true, arguments);
    EXPECT_EQ(quick.structure, full.structure) << name;
    EXPECT_EQ(quick.styles, full.styles) << name;
    EXPECT_EQ(quick.layout, full.layout) << name;
    EXPECT_EQ(quick.whole, full.whole) << name;
}

TEST(QuickWalks, AnswersAsTheFullWalkOnGeneratedNotes) {
    Notes notes(76);
    for (int i = 0; i < 150; ++i) expectSameAnswers(notes.note(1 + notes.below(12)), "note " + std::to_string(i));
    // Each block alone, and the bench's unit many times over.
    for (std::string block : kBlocks) {
        // Here each mark becomes 1, so names and references written with marks meet: a list that
        // continues @l# continues itself. The narration's @p1 and @r1 exist in the one template
        // that declares them and have no target in the others.
        for (std::size_t at = block.find('#'); at != std::string::npos; at = block.find('#', at)) block[at] = '1';
        expectSameAnswers(document("content [ " + block + " ]"), block);
        const std::string narration = "\nnarration { r { spans [ { at -> @p1 }, { at -> @r1 } ] } }";
        expectSameAnswers(document("content [ " + block + " ]" + narration), block + " with a narration");
    }
    std::string units = "content [";
    // Makes 120 blocks of three shapes, none under an identifier. The first three templates are
    // taken by index here and in the malformed-table test, so new ones belong further down the
    // array.
    for (int i = 0; i < 40; ++i) units += std::string("\n") + kBlocks[0] + "\n" + kBlocks[1] + "\n" + kBlocks[2];
    expectSameAnswers(document(units + " ]"), "units");
}

// A note whose :content holds `blocks`.
Value noteOf(List blocks) {
    // Takes the other entries from a note made by document() and puts its own :content last. As
    // the blocks are values and not text, they may hold what the notation cannot spell.
    const Value header = document("content [ ]");
    List entries;
    for (const Value& entry : header.items()[1].items()) {
        // The key of an entry is itself a node, its kind first and then its text, hence the second
        // step into items().
        if (entry.items()[0].items()[1].asText() != "content") entries.push_back(entry);
    }
    entries.push_back(node::pair(node::text("content"), node::seq(std::move(blocks))));
    return node::map(std::move(entries));
}

// Values that neither check reads but the expansion walks: too deep, they fail the check.
TEST(QuickWalks, FailsOnValuesTooDeepForTheExpansion) {
    const auto pairOf = [](std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); };
    // Puts `levels` maps one inside the other around a text: nested(2) is { a { a "x" } }.
    const auto nested = [](int levels) {
        Value v = node::text("x");
        for (int i = 0; i < levels; ++i) v = node::map({node::pair(node::text("a"), v)});
        return v;
    };
    const Value symbol = node::tagged("70100", node::text("paragraph"));
    const Value run = node::map({pairOf("kind", node::tagged("70100", node::text("text"))), pairOf("text", node::text("t")),
                                 pairOf("style", nested(260))});
    // The same depth under a block's :style, a run's :style and a key inside :format. A quick walk
    // that passed over one of them without noticing the depth would answer where the full walk
    // fails.
    const struct {
        const char* name;
        Value block;
    } cases[] = {
        {"a block's member", node::map({pairOf("block", symbol), pairOf("content", node::seq({node::text("x")})),
                                        pairOf("style", nested(260))})},
        {"a run's member", node::map({pairOf("block", symbol), pairOf("content", node::seq({run}))})},
        {"a :format map", node::map({pairOf("block", symbol), pairOf("content", node::seq({node::text("x")})),
                                     pairOf("format", node::map({pairOf("size", nested(260))}))})},
    };
    for (const auto& c : cases) {
        const Value note = noteOf({c.block});
        const Outcomes full = outcomes(note, false);
        // Fixes the full walk's answer first. Without this the case would also pass if 260 levels
        // were no longer too deep and both walks merely found the same things.
        ASSERT_EQ(full.structure, std::vector<std::string>{"error: invalid argument: rich-document depth limit"}) << c.name;
        expectSameAnswers(note, c.name);
    }
}

// Annotation layers the identifier reader cannot read: the checks fail, quick walks on or off.
TEST(QuickWalks, FailsOnAnnotationsTheIdentifierReaderCannotRead) {
    const auto pairOf = [](std::string_view key, Value value) { return node::pair(node::text(key), std::move(value)); };
    const Value paragraph = node::map({pairOf("block", node::tagged("70100", node::text("paragraph"))),
                                       pairOf("content", node::seq({node::text("x")}))});
    // An identifier's elements stand in a sequence of nodes, each a list headed by its kind as
    // text. The cases break this one level further down each time: no sequence, an item that is no
    // list, a list whose first item is not a text.
    const struct {
        const char* name;
        Value elements;
    } cases[] = {
        {"elements not a node", node::text("x")},
        {"an element that is not a list", node::seq({Value::text("x")})},
        {"an element whose kind is a list", node::seq({Value::list({Value::list()})})},
    };
    for (const auto& c : cases) {
        // The same layer as damage builds in its case 5: the tag around a sequence of the elements
        // and then the block.
        const Value note = noteOf({node::tagged("70101", node::seq({c.elements, paragraph}))});
        const Outcomes full = outcomes(note, false);
        // The message is left open and only the failure is required. The size is tested first
        // because the next line reads layout[0], and an answer without findings is an empty list.
        ASSERT_EQ(full.layout.size(), 1u) << c.name;
        ASSERT_EQ(full.layout[0].rfind("error: ", 0), 0u) << c.name;
        expectSameAnswers(note, c.name);
    }
}

// The built-in arguments with one table replaced.
Value withTable(std::string_view name, const Value& table) {
    // Copies a map with the value under `key` replaced where it stands, or with a new entry at the
    // end when the key is missing.
    const auto replacedIn = [](const Value& map, std::string_view key, const Value& value) {
        List entries;
        bool found = false;
        for (const Value& entry : map.items()[1].items()) {
            const bool same = entry.items()[0].items()[1].asText() == key;
            entries.push_back(same ? node::pair(node::text(key), value) : entry);
            found = found || same;
        }
        if (!found) entries.push_back(node::pair(node::text(key), value));
        return node::map(std::move(entries));
    };
    const Value& arguments = builtinArguments();
    // The pointer is used without a test, so the built-in arguments must hold "tables". The inner
    // call then makes the changed tables and the outer one puts them into a copy of the arguments.
    const Value* tables = programs::prelude::vvFind(arguments, "tables");
    return replacedIn(arguments, "tables", replacedIn(*tables, name, table));
}

// Tables a caller may pass malformed: each check answers with its quick walks as it does with
// the full ones, whether the malformed table stops it or not.
TEST(QuickWalks, AnswerAsTheFullWalkUnderMalformedTables) {
    const Value note = noteOf({valueOf(kBlocks[0]), valueOf(kBlocks[1]), valueOf(kBlocks[2])});
    const Value badRow = node::seq({node::text("not a row")});
    const Value rowOfText = node::seq({node::map({node::pair(node::text("block"), node::text("paragraph"))})});
    // Five tables by three values, 15 comparisons. The values are malformed at three depths: the
    // table itself, a row in it, and the :block of a row, which is a text where a symbol belongs.
    for (const char* table : {"blocks", "block-contract", "derived-destinations", "properties", "run-keys"}) {
        for (const auto& [what, value] : {std::pair{"a text", node::text("x")}, std::pair{"a row that is a text", badRow},
                                          std::pair{"a row whose symbol is a text", rowOfText}}) {
            expectSameAnswers(note, std::string(table) + " as " + what, withTable(table, value));
        }
    }
}

// Plain paragraphs, which every quick walk passes over by their form alone, among blocks a step
// away from that form and blocks whose findings or references carry the places after them; under
// the built-in tables and under tables that know no paragraph (each plain paragraph then found).
TEST(QuickWalks, PlainParagraphsAnswerAsTheFullWalk) {
    // The draw below takes index 0 or 1 for its plain blocks, so the first two places must stay
    // plain paragraphs.
    const char* const blocks[] = {
        R"({ block :paragraph, content [ "a" ] })",
        R"({ content [ "a", "b" ], block :paragraph })",
        R"({ block :paragraph, content [ ] })",
        R"({ block :paragraph, content [ "a" ], style -> @styles.none })",
        R"({ block :paragraph, content [ "a" ], format { weight 700 } })",
        R"({ block :paragraph, content [ { kind :text, text "r", style -> @styles.none } ] })",
        R"({ block :paragraph, content [ "a", { kind :text, text "b" } ] })",
        R"({ block :paragraph, content "a" })",
        R"({ block :paragraph })",
        R"({ block :heading, content [ "h" ] })",
        R"({ block :paragraph, kind :text, content [ "a" ] })",
        R"(@p1 { block :paragraph, content [ "a" ] })",
        R"({ block :paragraph, content [ { kind :reference, to -> @p1 } ] })",
        R"({ block :paragraph, content [ { kind :reference, to -> @nowhere } ] })",
        R"({ block :paragraph, content [ { kind :link, to -> @nowhere, content [ "l" ] } ] })",
        R"({ block :paragraph, content [ { kind :link, to -> @p1, content [ "l" ] } ] })",
        R"({ block :list, children [ { block :paragraph, content [ "n" ] }, "i" ] })",
        R"({ block :paragraph, content [ "a" ], instead [ { block :paragraph, content [ "b" ] } ] })",
    };
    // The built-in blocks table without its paragraph row.
    const Value& tables = *programs::prelude::vvFind(builtinArguments(), "tables");
    List rows;
    for (const Value& row : programs::prelude::vvFind(tables, "blocks")->items()[1].items()) {
        const Value* kind = programs::prelude::vvFind(programs::prelude::f_pg_unwrapped(row), "block");
        // A row without :block is kept. The null test must come first, as the symbol is read
        // through the pointer.
        if (!kind || programs::prelude::f_pg_symbol(*kind).asText() != "paragraph") rows.push_back(row);
    }
    const Value noParagraph = withTable("blocks", node::seq(std::move(rows)));
    std::mt19937 random(1610);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    List made;
    for (const char* block : blocks) made.push_back(valueOf(block));
    // A paragraph whose :content is written twice, which no text spells.
    List twice = made[0].items()[1].items();
    // Relies on index 0 having :content as its last entry; written in the other order, :block
    // would be doubled instead.
    twice.push_back(twice.back());
    made.push_back(node::map(std::move(twice)));
    for (int i = 0; i < 160; ++i) {
        List chosen;
        // The name goes on to list the indices drawn, as in "note 3: 0 18 1", so a failing note
        // can be put together again. Index 18 is the paragraph with the doubled :content.
        std::string name = "note " + std::to_string(i) + ":";
        for (std::size_t b = 0, n = 1 + below(9); b < n; ++b) {
            // Most blocks plain, so that runs of them lie between the others.
            const std::size_t at = below(2) ? below(2) : below(made.size());
            // Half of the draws take one of the first two blocks and the rest take one of all 19,
            // so about 55 in 100 are plain (1/2 + 1/2 * 2/19).
            chosen.push_back(made[at]);
            name += ' ';
            name += std::to_string(at);
        }
        const Value note = noteOf(std::move(chosen));
        for (const Value* arguments : {&builtinArguments(), &noParagraph}) expectSameAnswers(note, name, *arguments);
    }
}

TEST(QuickWalks, AnswersAsTheFullWalkOnDamagedNotes) {
    Notes notes(1017);
    for (int i = 0; i < 600; ++i) {
        Value note = notes.note(1 + notes.below(6));
        // One to three rounds, their number drawn once before the first. A round numbers the nodes
        // of the tree as the last one left it, and a hit on node 0 can leave a bare text or number
        // as the note.
        for (std::size_t d = 0, n = 1 + notes.below(3); d < n; ++d) note = notes.damaged(note);
        expectSameAnswers(note, "damaged note " + std::to_string(i));
    }
}

TEST(QuickWalks, AnswersAsTheFullWalkOnTheCorpus) {
    const fs::path data = fs::path(OSKEL_TEST_DATA);
    std::size_t read = 0;
    for (const char* folder : {"structure_corpus", "observables_program"}) {
        // The files come in no set order, which does not matter as each is compared alone. A
        // missing folder throws and so fails the test.
        for (const auto& entry : fs::directory_iterator(data / folder)) {
            if (entry.path().extension() != ".velto") continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            const Value root = parseText(text.str());
            // Steps from the file's root map to its entries, the first entry and that entry's
            // value, which is the note. at() throws on a file of another form instead of reading
            // out of range.
            expectSameAnswers(root.items().at(1).items().at(0).items().at(1), entry.path().filename().string());
            ++read;
        }
    }
    // Keeps the test from passing with little or nothing compared, for instance when files have
    // moved or lost their .velto extension.
    EXPECT_GE(read, 15u);
}

}  // namespace
}  // namespace present::testing
