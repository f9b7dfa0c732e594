// Lect paths: parsing, places, matching (against a backtracking matcher), fixed-path exemption.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fixture.hpp"
#include "generated_notes.hpp"
#include "plain_paragraph_notes.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/rich_document/lect.hpp"
#include "programs/runtime/node.hpp"
#include "support/show.hpp"

namespace programs::testing {
namespace {

using rich_document::f_lc_match;
using rich_document::f_lc_parse;
using rich_document::f_lc_places;
using rich_document::f_lc_text;
using rich_document::f_lc_under;

// Checks the path functions against slower, more literal versions of the same work: a backtracking
// matcher, a recursive walk, and a lect check that visits every place. Velto text or a seeded
// generator gives a node tree, the function and its counterpart both run on it, and their results
// meet as text, with a raised message rendered as text too, so failures must agree as well as
// answers. Seeds are fixed, so a mismatch can be run again from the seed or note it prints.
// Counters at the end of the comparing tests keep them from passing on inputs where nothing
// matched or departed.
std::string parsed(std::string_view text) {
    try {
        return show(f_lc_parse(Value::text(text)));
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

TEST(LectPaths, Parsing) {
    // A bad shape is an answer, ["malformed"], but a bad index spelling raises. Which one wins
    // depends on what is met first: "a[007]." raises before its trailing dot matters, while
    // "..a[007]" is malformed by its empty step. A star is a wildcard only as a whole step, so
    // "*[0]" holds a key named "*".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "[\"malformed\"]"},
        {"..", "[\"malformed\"]"},
        {".a", "[\"malformed\"]"},
        {"a.", "[\"malformed\"]"},
        {"a..b", "[\"malformed\"]"},
        {".", "[\"path\",[]]"},
        {"a.b c", "[\"path\",[[\"key\",\"a\"],[\"key\",\"b c\"]]]"},
        {"*.**", "[\"path\",[[\"any\"],[\"deep\"]]]"},
        {"a*.***", "[\"path\",[[\"key\",\"a*\"],[\"key\",\"***\"]]]"},
        {"*[0]", "[\"path\",[[\"key\",\"*\"],[\"index\",0]]]"},
        {"content[2][10].format", "[\"path\",[[\"key\",\"content\"],[\"index\",2],[\"index\",10],[\"key\",\"format\"]]]"},
        {"[3]", "[\"path\",[[\"index\",3]]]"},
        {"a]", "[\"malformed\"]"},
        {"a[", "[\"malformed\"]"},
        {"a[x]", "[\"malformed\"]"},
        {"a[1", "[\"malformed\"]"},
        {"a[1]b", "[\"malformed\"]"},
        {"a[]", "[\"malformed\"]"},
        {"a[007]", "invalid argument: invalid integer spelling"},
        {"a[007].", "invalid argument: invalid integer spelling"},
        {"..a[007]", "[\"malformed\"]"},
        {"a][007]", "invalid argument: invalid integer spelling"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parsed(text), expected) << text;
    // These three bytes encode the surrogate U+D800, which is not a Unicode scalar value, so
    // reading the text raises instead of giving a malformed answer.
    EXPECT_EQ(parsed(std::string("a.\xED\xA0\x80")), "invalid argument: invalid Unicode scalar");
}

// Returns the steps out of ["path", steps]. The text must be well formed, since ["malformed"] has
// no second item. Concrete paths use the same key and index steps, so tests also build places with
// it.
Value pattern(std::string_view text) { return f_lc_parse(Value::text(text)).items()[1]; }

TEST(LectPaths, PlacesComeInPlaceOrder) {
    const Value document = doc(R"({ a { x 1, y [ 2, @i 3 ] }, b note "text" })");
    std::vector<std::string> paths;
    // Each place is a triple: its path, the node as written, and the bare node. A parent comes
    // before what it holds, so index 5 below is a.y[1], the annotated 3.
    const Value places = f_lc_places(document);
    for (const Value& place : places.items()) paths.push_back(f_lc_text(place.items()[0]));
    EXPECT_EQ(paths, (std::vector<std::string>{"", "a", "a.x", "a.y", "a.y[0]", "a.y[1]", "b"}));
    // The written node keeps its annotations; the bare node has none.
    EXPECT_EQ(show(places.items()[5].items()[2]), "[\"int\",\"3\"]");
    EXPECT_NE(show(places.items()[5].items()[1]), show(places.items()[5].items()[2]));
}

// Matching by backtracking over the steps, for comparison.
bool backtrack(const List& pattern, std::size_t p, const List& place, std::size_t q) {
    // With the pattern used up, only a place that is used up too matches; this keeps "a" from
    // matching "a.x".
    if (p == pattern.size()) return q == place.size();
    const std::string_view kind = pattern[p].items()[0].asText();
    if (kind == "deep") {
        // A deep step may take in no steps at all, so k starts at q, and it may take in the whole
        // rest, so k runs up to the size itself. That is how "a.**" matches "a" as well as
        // "a.x.y".
        for (std::size_t k = q; k <= place.size(); ++k) {
            if (backtrack(pattern, p + 1, place, k)) return true;
        }
        return false;
    }
    // Must come before place[q] is read. A deep step was handled above because it can still match
    // at the end of the place; other steps need one to consume.
    if (q == place.size()) return false;
    // The "any" step has no second item, so it has to be accepted before the values are compared.
    // Comparing kinds first keeps the key "0" apart from the index 0.
    const bool admits = kind == "any" || (kind == place[q].items()[0].asText() &&
                                          show(pattern[p].items()[1]) == show(place[q].items()[1]));
    return admits && backtrack(pattern, p + 1, place, q + 1);
}

TEST(LectPaths, MatchingAgreesWithBacktracking) {
    const std::vector<std::string> patterns = {".", "**", "*", "a", "a.*", "a.**", "**.b", "**.b.**", "*.*", "a[0]",
                                               "[0]", "0", "**.*.b", "a.**.b.**.b", "*.**.*"};
    // The key "0" appears beside real sequences, so the patterns "0" and "[0]" each have something
    // to match and something to refuse.
    const Value document = doc(R"({ a [ { b 1, "0" { b [ 2 ] } }, 3 ], b { a { b 4 } }, "0" [ 5 ] })");
    const Value places = f_lc_places(document);
    int matched = 0;
    for (const std::string& text : patterns) {
        const Value p = pattern(text);
        for (const Value& place : places.items()) {
            const bool expected = backtrack(p.items(), 0, place.items()[0].items(), 0);
            EXPECT_EQ(f_lc_match(p, place.items()[0]), expected) << text << " @ " << f_lc_text(place.items()[0]);
            matched += expected;
        }
    }
    EXPECT_GT(matched, 20);
    // The root pattern matches the root only; a key "0" is not the index 0.
    EXPECT_TRUE(f_lc_match(pattern("."), Value::list()));
    EXPECT_FALSE(f_lc_match(pattern("0"), pattern("[0]")));
}

TEST(LectPaths, DeepPlacesMatchAsShortOnes) {
    // Places deeper than the matcher's inline rows, either side of that bound.
    for (const int depth : {62, 63, 64, 65, 90}) {
        std::string text;
        // A depth of 63 gives 63 nested a keys around b, so the longest path has 64 steps, and
        // with the root there are 65 places.
        for (int i = 0; i < depth; ++i) text += "{ a ";
        text += "{ b 1 }";
        for (int i = 0; i < depth; ++i) text += " }";
        const Value places = f_lc_places(doc(text));
        for (const std::string_view written : {"**", "**.b", "a.**.b", "*.**.a", "**.a.b", "a.a.**.a", "**.c"}) {
            const Value p = pattern(written);
            int matched = 0;
            for (const Value& place : places.items()) {
                const bool expected = backtrack(p.items(), 0, place.items()[0].items(), 0);
                EXPECT_EQ(f_lc_match(p, place.items()[0]), expected) << written << " @ depth " << place.items()[0].items().size();
                matched += expected;
            }
            // No key c exists, so "**.c" must match nothing, while every other pattern has to
            // match at least one place at each depth.
            EXPECT_EQ(matched > 0, written != "**.c") << written << " at " << depth;
        }
    }
}

TEST(LectPaths, FixedPathsExemptThePlacesUnderThem) {
    const Value fixed = Value::list({pattern("defaults"), pattern("styles.*.properties")});
    EXPECT_TRUE(f_lc_under(pattern("defaults"), fixed));
    EXPECT_TRUE(f_lc_under(pattern("defaults.size"), fixed));
    EXPECT_TRUE(f_lc_under(pattern("styles.s.properties.size"), fixed));
    // The exemption runs downwards only: styles.s lies above the fixed styles.*.properties and
    // stays subject to the check.
    EXPECT_FALSE(f_lc_under(pattern("styles.s"), fixed));
    // Matching and exempting differ here: "**" matches defaults.size, yet as a fixed path it does
    // not exempt it. The root path "." does cover what lies under it, as the next line shows.
    EXPECT_FALSE(f_lc_under(pattern("defaults.size"), Value::list({pattern("**")})));
    EXPECT_TRUE(f_lc_under(pattern("content[3]"), Value::list({pattern(".")})));
}


// The places of a tree by a plain recursive walk: [path, bare node] in place order.
void placesByRecursion(const Value& written, List& path, std::vector<std::pair<std::string, std::string>>& out) {
    const Value bare = prelude::f_dk_value(written);
    // Path is one list shared by the whole recursion, so it is rendered at once, before deeper
    // calls push to it. Each push below is paired with a pop, which leaves the list as the caller
    // had it.
    out.emplace_back(show(Value::list(path)), show(bare));
    const std::string_view kind = bare.items()[0].asText();
    if (kind == "map") {
        for (const Value& entry : bare.items()[1].items()) {
            const Value& key = entry.items()[0];
        // An entry whose key is not a text node gives no place, and neither does anything under
        // it. The key is tested as written, without stripping annotations from it.
        if (key.items()[0].asText() != "text") continue;
            path.push_back(Value::list({Value::text("key"), key.items()[1]}));
            placesByRecursion(entry.items()[1], path, out);
            path.pop_back();
        }
    } else if (kind == "seq") {
        const List& items = bare.items()[1].items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            path.push_back(Value::list({Value::text("index"), Value::integer(static_cast<std::int64_t>(i))}));
            placesByRecursion(items[i], path, out);
            path.pop_back();
        }
    }
}

TEST(LectPaths, PlacesMadeOnDemandAreThePlacesOfAPlainWalk) {
    const std::vector<std::string> documents = {
        R"({ a { x 1, y [ 2, @i 3 ] }, b note "text" })",
        R"({ content [ { block :paragraph, content [ "a", { run :text, text "b", format { weight 700 } } ] } ], flow :reflowable })",
        R"({ a [ [ [ { b [ ] } ] ], { } ], "7" "seven", c @x { d [ 1, 2, 3 ] } })",
        "a key that is no text",
    };
    for (const std::string& written : documents) {
        // The last string is a marker, not Velto, and selects a map built by hand. Its integer key
        // 7 is skipped with its subtree, but the key node holding the integer 8 is still of kind
        // text, so the walk expects four places: the root, that key, its item 0, and k.
        const Value document =
            written != "a key that is no text"
                ? doc(written)
                : node::map({node::pair(node::integer("7"), node::seq({node::null()})),
                             node::pair(Value::list({node::word("text"), Value::integer(8)}), node::seq({node::null()})),
                             node::pair(node::text("k"), node::null())});
        std::vector<std::pair<std::string, std::string>> expected;
        List path;
        placesByRecursion(document, path, expected);
        rich_document::LectPlaces places(document);
        // An ASSERT, since the loop below indexes expected by the other listing's size and must
        // not run when the two differ.
        ASSERT_EQ(places.size(), expected.size()) << written;
        // Read from the last place up, so each path is made before its parent's: the order of
        // reading changes nothing.
        for (std::size_t i = places.size(); i-- > 0;) {
            EXPECT_EQ(show(places.path(i)), expected[i].first) << written << " #" << i;
            EXPECT_EQ(show(places.bare(i)), expected[i].second) << written << " #" << i;
            const List& steps = places.path(i).items();
            // The root has no steps, so emptiness is tested before back(). There lastKey must be
            // null and lastIsIndex false.
            const Value* key = places.lastKey(i);
            EXPECT_EQ(key != nullptr, !steps.empty() && steps.back().items()[0].asText() == "key") << written << " #" << i;
            if (key) {
                EXPECT_EQ(show(*key), show(steps.back().items()[1]));
            }
            EXPECT_EQ(places.lastIsIndex(i), !steps.empty() && steps.back().items()[0].asText() == "index");
        }
        // f_lc_places lists the same places with the nodes as written.
        const Value listed = f_lc_places(document);
        ASSERT_EQ(listed.items().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(show(listed.items()[i].items()[0]), expected[i].first);
            EXPECT_EQ(show(listed.items()[i].items()[1]), show(places.written(i)));
        }
    }
}

// Lects drawn from a seed: rows of every table at paths of every form (the root, concrete keys and
// indexes, "*" and "**", malformed ones, one that fails to parse, one that is no text), values that
// refer into the lect, refused keys of both forms, enforced rows and rows that are not.
std::string generatedLect(std::mt19937& rng) {
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const char* paths[] = {"\".\"", "\"flow\"", "\"content\"", "\"content[0]\"", "\"content[1].content[0]\"",
                           "\"**.format\"", "\"**.weight\"", "\"**\"", "\"*\"", "\"content.*\"", "\"**.content[0]\"",
                           "\"**.text\"", "\"a..b\"", "\"notes.a\"", "\"**.block\"", "\"content[0].*\"", "7",
                           "\"content[01]\"", "\"**.name[1]\"", "\"missing.key\""};
    const int safe = 17;  // the paths before this one end no call
    // Seven draws in eight stay within the first 17 paths. The eighth ranges over all 20, so
    // "content[01]", whose index spelling raises, turns up about once in 160 rows; more often,
    // errors would crowd out the findings.
    const auto path = [&] { return std::string(paths[pick(pick(8) == 0 ? 20 : safe)]); };
    const char* values[] = {":reflowable", "-> @w", "-> @nobody", "\"plain\"", "{ weight 700 }", "[ \"t\" ]", "@w 700"};
    const char* allowed[] = {"[ 400, 700 ]", "[ ]", "[ \"plain\", :paragraph ]", "null", "[ @w 700 ]"};
    const char* rules[] = {"null", "{ type :text }", "{ type :integer }"};
    const char* states[] = {":checked", ":checked", ":draft", "\"checked\""};
    std::string fixes, refuses, restricts;
    for (int n = pick(4); n > 0; --n) {
        // Each table gets 0 to 3 rows, so empty tables occur too, and about one fixes row in six
        // has no value at all.
        fixes += "{ at " + path() + (pick(6) ? std::string(", value ") + values[pick(7)] : std::string()) + " }, ";
    }
    for (int n = pick(4); n > 0; --n) {
        refuses += "{ at " + path() + ", keys [ :format, \"text\", :weight, :flow, :content ] }, ";
    }
    for (int n = pick(4); n > 0; --n) {
        restricts += "{ at " + path() + ", allowed " + allowed[pick(5)] + ", rule " + rules[pick(3)] + ", state " +
                     states[pick(4)] + " }, ";
    }
    // The identifier @L is what the notes' targets member refers to, and the spare member ensures
    // that "-> @w" has a node to reach even when no row carries @w. Nothing carries @nobody, so
    // that reference stays unresolved.
    return "@L { fixes [ " + fixes + "], refuses [ " + refuses + "], restricts [ " + restricts + "], spare @w 700 }";
}

TEST(LectPaths, GuidedListingFindsWhatEveryPlaceFinds) {
    int departing = 0;
    for (unsigned seed = 0; seed < 120; ++seed) {
        std::mt19937 rng(seed);
        std::string note = Notes(seed).note();
        // Goes in right after the opening brace, hence the leading space and the trailing comma.
        // It names the lect as a target and gives paths such as "flow" and "**.weight" something
        // to meet.
        note.insert(1, " targets [ -> @L ], flow :fixed, format { weight 400 },");
        const Value document = doc(note);
        const Value context = doc("{ lect " + generatedLect(rng) + " }");
        const auto compare = [&](const Value& d, std::size_t at) {
            const std::string guided = outcome([&] { return rich_document::f_pg_rich_document_lect(d, context); });
            const std::string every = outcome([&] { return rich_document::f_pg_rich_document_lect_every_place(d, context); });
            EXPECT_EQ(guided, every) << "seed " << seed << " damaged at " << at << "\n" << show(d) << "\n" << show(context);
            // An error is text too, so an outcome counts as a departure only when it is neither
            // empty nor starts with "error".
            if (!guided.empty() && guided.rfind("error", 0) != 0) ++departing;
        };
        // The whole note is compared under the label 0, which no damaged copy uses, because
        // eachDamaged draws places from 1 up. With six copies each, 120 seeds make 840
        // comparisons.
        compare(document, 0);
        eachDamaged(document, seed, 6, compare);
    }
    EXPECT_GT(departing, 100);  // the lects do find departures
}

// The node a fixed value refers to, found without listing the places, is the first place's that
// gathers the identifier, failing as that listing or gathering fails: generated lects, damaged.
TEST(LectPaths, IdentifiedNodeIsTheFirstListedPlaceCarryingIt) {
    const auto listed = [](const Value& lect, std::string_view written) -> std::optional<Value> {
        rich_document::LectPlaces places(lect);
        for (std::size_t i = 0; i < places.size(); ++i) {
            // Identifiers are gathered place by place up to the first hit, so in this reference
            // one that cannot be written matters only if it comes before the node sought.
            const Value identifiers = prelude::f_dk_identifiers(places.written(i));
            for (const Value& id : identifiers.items()) {
                if (id.asText() == written) return places.written(i);
            }
        }
        return std::nullopt;
    };
    // Folds the three results, a node, nothing or an error, into one string, so a single
    // comparison covers them and the counters below can tell them apart by prefix.
    const auto shown = [](const auto& find) {
        try {
            const std::optional<Value> found = find();
            return found ? show(*found) : std::string("none");
        } catch (const ArgumentError& e) {
            return std::string("error ") + e.what();
        }
    };
    int found = 0, failed = 0;
    for (unsigned seed = 0; seed < 150; ++seed) {
        std::mt19937 rng(seed);
        const Value lect = doc(generatedLect(rng));
        // Besides the usual damages, layers that fail to be read and identifiers that fail to
        // be written.
        const auto failing = [&](const Value& damaged, std::size_t) {
            // Place 0, the root, is never drawn. The range needs at least two nodes, which holds
            // because the first damage also spares the root and leaves a node at the place it hit.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(1, countNodes(damaged) - 1)(rng);
            const int how = static_cast<int>(rng() % 3);
            return replaced(damaged, at, [&](const Value& v) {
                // These malformed nodes are put together from raw lists. The first keeps the value
                // beside an annotation list that holds a text instead of items, the second loses
                // the value, and the third keeps it under an identifier whose text is the integer
                // 1.
                if (how == 0) return node::tagged("70101", node::seq({Value::list({Value::text("seq"), Value::text("x")}), v}));
                if (how == 1) return node::tagged("70101", Value::list({Value::text("seq"), Value::text("x")}));
                return node::tagged("70101", node::seq({node::seq({node::tagged("70102", Value::list({Value::text("text"),
                                                                                                  Value::integer(1)}))}),
                                                        v}));
            });
        };
        eachDamaged(lect, seed, 8, [&](const Value& once, std::size_t at) {
            // About one copy in four is damaged a second time; the others keep the usual damage,
            // so most lookups still end in an answer rather than an error.
            const Value damaged = rng() % 4 ? once : failing(once, at);
            // The lect carries @w and @L itself, @b1 comes in only through the damage that adds an
            // identifier layer, and @nobody has no carrier.
            for (const char* written : {"@w", "@b1", "@L", "@nobody"}) {
                const std::string fresh = shown([&] { return listed(damaged, written); });
                EXPECT_EQ(shown([&] { return rich_document::f_lc_identified(damaged, written); }), fresh)
                    << "seed " << seed << " damaged at " << at << " " << written << "\n" << show(damaged);
                found += fresh.rfind("error", 0) != 0 && fresh != "none";
                failed += fresh.rfind("error", 0) == 0;
            }
        });
    }
    EXPECT_GT(found, 1000);
    EXPECT_GT(failed, 20);
}

// Notes of paragraphs under a layer holding their identifier alone, as pasted lines are, among
// near misses: two identifiers, another key, another block, a run that is no bare text.
std::vector<std::string> identifiedParagraphNotes(unsigned seed, int count) {
    static const char* const blocks[] = {
        R"(@p1 { block :paragraph, content [ "a" ] })",
        R"(@p2 { content [ "a", "b" ], block :paragraph })",
        R"(@p3 { block :paragraph, content [ ] })",
        R"(@p4 @p5 { block :paragraph, content [ "a" ] })",
        R"(@p6 { block :paragraph, content [ "a" ], style -> @styles.none })",
        R"(@p7 { block :heading, content [ "h" ] })",
        R"(@p8 { block :paragraph, content [ { kind :text, text "r" } ] })",
        R"(@p9 { block :paragraph, content "a" })",
        R"({ block :paragraph, content [ "a" ] })",
    };
    std::mt19937 random(seed);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    std::vector<std::string> notes;
    for (int i = 0; i < count; ++i) {
        std::string note = "{ content [";
        // Half the draws take one of the first two blocks, both plain, and the other half any of
        // the nine, so near misses stand among plain paragraphs. A note has 1 to 9 blocks and may
        // repeat an identifier.
        for (std::size_t b = 0, n = 1 + below(9); b < n; ++b) note += std::string("\n") + blocks[below(2) ? below(2) : below(std::size(blocks))];
        notes.push_back(note + " ] }");
    }
    return notes;
}

// Notes of mostly plain paragraphs, bare or identified, which the guided listing passes over
// where no place in them is wanted, under the same generated lects.
TEST(LectPaths, GuidedListingPassesPlainParagraphsAsEveryPlaceDoes) {
    // One generator serves all the notes, so each generated lect depends on the draws before it;
    // adding or removing a note changes the lects of those that follow.
    std::mt19937 rng(1614);
    int departing = 0;
    std::vector<std::string> notes = plainParagraphNotes(1614, 200);
    for (std::string& note : identifiedParagraphNotes(1615, 200)) notes.push_back(std::move(note));
    for (std::string note : notes) {
        note.insert(1, " targets [ -> @L ], flow :fixed, format { weight 400 },");
        const Value document = doc(note);
        // As inside a whole check, where the plain paragraphs are read once for every group.
        const rich_document::detail::SharedRecords shared(document);
        // Besides a generated lect, lects whose rows name a paragraph's own keys.
        const std::string lects[] = {
            generatedLect(rng),
            R"(@L { restricts [ { at "**.content", allowed [ [ "a" ] ], rule null, state :checked } ] })",
            R"(@L { fixes [ { at "**.block", value :heading } ] })",
            R"(@L { refuses [ { at "content[1]", keys [ :style ] } ] })"};
        for (const std::string& lect : lects) {
            const Value context = doc("{ lect " + lect + " }");
            const std::string guided = outcome([&] { return rich_document::f_pg_rich_document_lect(document, context); });
            const std::string every =
                outcome([&] { return rich_document::f_pg_rich_document_lect_every_place(document, context); });
            EXPECT_EQ(guided, every) << note << "\n" << show(context);
            if (!guided.empty() && guided.rfind("error", 0) != 0) ++departing;
        }
    }
    EXPECT_GT(departing, 100);
}

}  // namespace
}  // namespace programs::testing
