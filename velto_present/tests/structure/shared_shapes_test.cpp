// Items of one shape inside a whole check: the quick walks' verdict for the first item of a shape
// stands for the others. On notes whose blocks recur with other texts and with the changes a
// shape must tell apart (kinds, symbols, numbers, references, keys, annotation layers), the whole
// check and the dispatcher answer as they do when every item is walked.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/spelling.hpp"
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

// Blocks of the identified notes below: an identifier is written in front of each.
const char* const kIdentifiedTemplates[] = {
    R"({ block :paragraph, content [ "$" ] })",
    R"({ content [ "$", "$" ], block :paragraph })",
    R"({ block :~paragraph|heading|sidebar|bogus~, content [ "$" ] })",
    R"({ block :section, ~numbering -> @numbering.x, |~children [ { block :paragraph, content [ "$" ] } ] })",
    R"({ block :paragraph, content [ { kind :link, to -> @~p1|p2|q9|page-number~, content [ "$" ] } ] })",
    R"({ block :paragraph, content [ "$", { kind :reference, to -> @~p0|p3|nowhere~ } ] })",
    R"({ block :paragraph, content [ "$" ], only-when { variant :~v|w~ } })",
    R"({ block :paragraph, content [ "$" ], format { weight ~700|750~ } })",
    R"({ block :list, children [ "$", { block :list-item, content [ "$" ] } ] })",
    R"({ block :table, children [ { block :table-row, children [ "$", "$" ] } ] })",
};

// The layer of an identified item made into one the identifier readers take otherwise or refuse:
// an identifier of another type or none, two annotations, a layer around no block, two layers.
Value damagedLayer(const Value& item, std::size_t how) {
    namespace pre = programs::prelude;
    const Value& inner = item.items()[2].items()[1].items()[1];
    const Value& identifier = item.items()[2].items()[1].items()[0].items()[1].items()[0];
    const auto layer = [](programs::List elements, const Value& value) {
        return node::tagged(pre::kAnnotationTag, node::seq({node::seq(std::move(elements)), value}));
    };
    switch (how % 9) {
        case 0: return layer({node::tagged(pre::kIdentifierTag, node::integer("5"))}, inner);
        case 1: return layer({node::tagged(pre::kIdentifierTag, node::text(""))}, inner);
        case 2: return layer({identifier, node::tagged(pre::kIdentifierTag, node::text("p2"))}, inner);
        case 3: return layer({node::text("p1")}, inner);
        case 4: return layer({identifier}, node::text("a run where a block stands"));
        case 5: return layer({identifier}, item);
        case 6: return layer({node::tagged(pre::kIdentifierTag, Value::list({Value::text("text"), Value::integer(3)}))}, inner);
        case 7: return node::tagged(pre::kAnnotationTag, node::seq({node::map({}), inner}));
        default: return layer({}, inner);
    }
}

// Notes of many items of a few kinds, each under an identifier: from a pool small enough to
// repeat, reserved for a derived destination, or each its own, with now and then a layer damaged.
class IdentifiedNotes {
public:
    explicit IdentifiedNotes(unsigned seed) : _blocks(seed) {}

    Value note() {
        std::vector<std::string_view> chosen;
        for (std::size_t i = 0, n = 1 + _blocks.below(3); i < n; ++i) {
            chosen.push_back(kIdentifiedTemplates[_blocks.below(std::size(kIdentifiedTemplates))]);
        }
        const std::size_t pool = _blocks.below(3) == 0 ? 4 : 1000;
        const bool damaged = _blocks.below(3) == 0;
        std::string content = "content [";
        const std::size_t count = 2 + _blocks.below(40);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t pick = _blocks.below(40);
            content += "\n    ";
            if (pick == 0) {
                content += "@page-number ";
            } else if (pick != 1) {
                content += "@p";
                content += std::to_string(pool == 4 ? _blocks.below(pool) : i);
                content += ' ';
            }
            content += _blocks.block(chosen[_blocks.below(chosen.size())]);
        }
        content += " ]";
        if (_blocks.below(2) == 0) content += "\n  numbering { x { style :decimal } }";
        if (_blocks.below(3) == 0) content += "\n  variants { v { default true } }";
        Value note = document(content);
        if (!damaged) return note;
        // The :content items, some of their layers damaged.
        programs::List& entries = note.mutableItems()[1].mutableItems();
        for (Value& entry : entries) {
            if (entry.items()[0].items()[1].asText() != "content") continue;
            for (Value& item : entry.mutableItems()[1].mutableItems()[1].mutableItems()) {
                const bool layered = item.isList() && item.items().size() == 3 &&
                                     item.items()[1].isText() && item.items()[1].asText() == programs::prelude::kAnnotationTag;
                if (layered && _blocks.below(6) == 0) {
                    item = damagedLayer(item, _blocks.below(9));
                }
            }
        }
        return note;
    }

private:
    Blocks _blocks;
};

// The whole check's findings as text, or its error, with the quick walks on or off.
std::vector<std::string> walkedFully(const Value& document) {
    rd::detail::setQuickWalks(false);
    std::vector<std::string> out = whole(document, false);
    rd::detail::setQuickWalks(true);
    return out;
}

// Items under identifiers share what the walks found of the blocks under them and each claims
// and records its own identifier: duplicates, reserved names, references to them and damaged
// layers are found with the messages and paths of the walks of every item and of the full walk.
TEST(SharedShapes, IdentifiedItemsAnswerAsWhenEveryItemIsWalked) {
    IdentifiedNotes notes(98);
    int findings = 0;
    for (int i = 0; i < 600; ++i) {
        const Value note = notes.note();
        const std::vector<std::string> walked = whole(note, false);
        EXPECT_EQ(whole(note, true), walked) << "note " << i;
        if (i % 4 == 0) {
            EXPECT_EQ(walkedFully(note), walked) << "note " << i;
        }
        findings += walked.empty() ? 0 : 1;
    }
    // The notes find something often enough to tell the answers apart.
    EXPECT_GT(findings, 200);
}

// Small notes where an item of an identified shape must claim or record its own identifier as
// the item walked before it did, or must not: each answers as when every item is walked, and as
// the full walk does, finding what the comment says.
TEST(SharedShapes, EachIdentifiedItemClaimsItsOwnIdentifier) {
    const struct {
        const char* content;
        const char* found;  // a finding the answer holds, or "" for none in :content
    } cases[] = {
        {R"(@p1 { block :paragraph, content [ "a" ] }
            @p2 { block :paragraph, content [ "b" ] }
            @p1 { block :paragraph, content [ "c" ] })", "identifier-collision @ content.2"},
        {R"(@p1 { block :paragraph, content [ "a" ] }
            @page-number { block :paragraph, content [ "b" ] })", "identifier-reserved @ content.1"},
        {R"(@p1 { block :bogus, content [ "a" ] }
            @p2 { block :bogus, content [ "b" ] }
            { block :paragraph, content [ { kind :link, to -> @p2, content [ "x" ] } ] })", "destination-unresolved"},
        {R"(@p1 { block :paragraph, content [ "a" ] }
            @p2 { block :paragraph, content [ "b" ] }
            { block :paragraph, content [ { kind :link, to -> @p2, content [ "x" ] } ] })", ""},
        {R"(@s1 { block :section, name [ "S" ], numbering -> @numbering.x, children [ { block :paragraph, content [ "a" ] } ] }
            @s2 { block :section, name [ "T" ], numbering -> @numbering.x, children [ { block :paragraph, content [ "b" ] } ] }
            { block :paragraph, content [ { kind :reference, to -> @s2 } ] })", ""},
        {R"(@p1 { block :paragraph, content [ "a" ], only-when { variant :w } }
            @p2 { block :paragraph, content [ "b" ], only-when { variant :w } }
            { block :paragraph, content [ { kind :reference, to -> @p2 } ] })", "resolution-refused"},
        {R"(@p1 { block :paragraph, content [ "a" ] }
            @p2 { block :paragraph, content [ "b" ] }
            @p3 { block :paragraph, content [ { kind :link, to -> @p2, content [ "x" ] } ] })", ""},
    };
    for (const auto& c : cases) {
        const Value note = document(std::string("numbering { x { style :decimal, doc \"x\" } }\n  variants { v { default true, doc \"v\" }, "
                                                "w { default false, doc \"w\" } }\n  content [ ") + c.content + " ]");
        const std::vector<std::string> shared = whole(note, true);
        EXPECT_EQ(shared, whole(note, false)) << c.content;
        EXPECT_EQ(shared, walkedFully(note)) << c.content;
        std::string all;
        for (const std::string& f : shared) all += f + "\n";
        EXPECT_NE(all.find(*c.found ? c.found : ""), std::string::npos) << c.content << "\n" << all;
        if (!*c.found) {
            EXPECT_EQ(all.find("@ content"), std::string::npos) << c.content << "\n" << all;
        }
    }
}

// Long notes of blocks under identifiers, most of them plain paragraphs, some identifiers met
// again or reserved, among plain paragraphs and runs under identifiers: the claims outgrow the
// few that are scanned. Each collision and reserved name is found where a list of the names met
// so far says, and the answer is the same with shapes shared or not, decoded from the note's
// bytes, and under the forms the canonical spelling kept (the edit gate's way).
TEST(SharedShapes, EveryIdentifierOfALongNoteIsClaimedWhereItStands) {
    std::mt19937 random(4242);
    const auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int n = 0; n < 30; ++n) {
        const std::size_t count = 30 + below(n % 3 == 0 ? 2000 : 200);
        std::string content = "content [";
        std::vector<std::string> expected;
        std::vector<std::string> met;
        std::set<std::string> seen;
        const auto claim = [&](const std::string& name, const std::string& path) {
            if (name == "page-number") {
                expected.push_back("identifier-reserved @ " + path);
            } else if (!seen.insert(name).second) {
                expected.push_back("identifier-collision @ " + path);
            } else {
                met.push_back(name);
            }
        };
        for (std::size_t i = 0; i < count; ++i) {
            const std::string at = "content." + std::to_string(i);
            const std::size_t kind = below(20);
            if (kind == 0) {
                content += "\n    { block :paragraph, content [ \"plain\" ] }";
                continue;
            }
            if (kind == 1) {
                std::string run = "r";
                run += std::to_string(i);
                content += "\n    { block :paragraph, content [ \"a\", @" + run + " { kind :text, text \"b\" } ] }";
                claim(run, at + ".content.1");
                continue;
            }
            const std::size_t how = below(40);
            std::string name = "p";
            name += std::to_string(i);
            if (how == 0) name = "page-number";
            if (how == 1 && !met.empty()) name = met[below(met.size())];
            content += "\n    @" + name + " ";
            if (kind == 2) {
                content += "{ block :list, children [ \"x\", \"y\" ] }";
            } else if (kind == 3) {
                content += "{ content [ \"line " + std::to_string(i) + "\" ], block :paragraph }";
            } else {
                content += "{ block :paragraph, content [ \"line " + std::to_string(i) + "\" ] }";
            }
            claim(name, at);
        }
        content += " ]";
        const Value note = document(content);
        const std::vector<std::string> shared = whole(note, true);
        EXPECT_EQ(shared, whole(note, false)) << "note " << n;
        std::vector<std::string> claims;
        for (const std::string& finding : shared) {
            if (finding.rfind("identifier-", 0) == 0) claims.push_back(finding.substr(0, finding.find(':')));
        }
        EXPECT_EQ(claims, expected) << "note " << n;
        // Decoded from its stored bytes, as the app holds a note.
        EXPECT_EQ(whole(programs::decoder::f_decode(programs::encoder::f_encode(note)), true), shared) << "note " << n;
        const Value canonical = rd::f_rs_canonical(note, 0);
        const std::vector<std::string> fresh = whole(canonical, false);
        const rd::PlainParagraphsKept kept;
        EXPECT_EQ(whole(rd::f_rs_canonical(note, 0), true), fresh) << "note " << n;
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
