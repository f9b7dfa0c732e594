// The theme and labels, the resolved look's named colours and stacks, and the format table read
// into lengths, colours and text styles.

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "programs/runtime/node.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/node/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// Builds a length the way Format reads one: tag 70101 around a sequence whose first item lists the
// annotation names and whose second is the integer. emuOf gives n back for this shape and nothing
// for a bare integer.
Value emu(std::int64_t n) { return pn::tagged("70101", pn::seq({pn::seq({symbol("emu")}), integer(n)})); }

// Sets the alpha byte to FF, so the colours made here are opaque. Expectations compare the whole
// Colour, alpha included.
Colour c(std::uint32_t rgb) { return Colour::fromArgb(0xFF000000u | rgb); }

// Sets seven colours and leaves the optional ones unset, so looks built from it show the
// fallbacks. The seven values all differ, which makes a mix-up of two roles visible.
ColourScheme scheme() {
    ColourScheme s;
    s.primary = c(0x110000);
    s.onPrimary = c(0x120000);
    s.secondary = c(0x210000);
    s.error = c(0x310000);
    s.surface = c(0x410000);
    s.onSurface = c(0x420000);
    s.onBackground = c(0x510000);
    return s;
}

// Adds the nine optional colours to scheme(), each with a value of its own, so an expectation can
// tell a container or variant from the plain colour it would otherwise fall back to.
ColourScheme fullScheme() {
    ColourScheme s = scheme();
    s.primaryContainer = c(0x110001);
    s.secondaryContainer = c(0x210001);
    s.tertiary = c(0x610000);
    s.tertiaryContainer = c(0x610001);
    s.errorContainer = c(0x310001);
    s.surfaceContainerHighest = c(0x410001);
    s.onSurfaceVariant = c(0x420001);
    s.outline = c(0x710000);
    s.outlineVariant = c(0x710001);
    return s;
}

TEST(DocumentCellTheme, DefaultsAndLabels) {
    const DocumentCellTheme& theme = DocumentCellTheme::of();
    // The same address both times: one theme is shared and not built at each call.
    EXPECT_EQ(&theme, &DocumentCellTheme::of());
    // Depth counts from 0 and the bullets repeat after three, so depth 3 has the bullet of depth
    // 0.
    EXPECT_EQ(theme.bullet(0), "\u2022");
    EXPECT_EQ(theme.bullet(1), "\u25E6");
    EXPECT_EQ(theme.bullet(3), "\u2022");  // four deep starts again
    EXPECT_EQ(theme.gap, 0.6);
    EXPECT_EQ(theme.indent, 1.6);
    const auto labels = theme.labels.all();
    // The count and some positions of all() are pinned, so a label added, dropped or moved shows
    // up here even where its own text is right.
    ASSERT_EQ(labels.size(), 29u);
    EXPECT_EQ(labels.front(), "Figure");
    EXPECT_EQ(labels[2], "cannot draw");
    EXPECT_EQ(labels[14], "https://");
    EXPECT_EQ(labels.back(), "pasted as text");
}

TEST(ResolvedLook, FieldsScalesAndStacks) {
    const ResolvedLook look(scheme(), TextStyle{});
    // A base style without a size gives an em of 14. Further down, a base with size 20 gives 20.
    EXPECT_EQ(look.em(), 14.0);
    // The wash and the selection are scheme colours with their alpha changed, so they follow the
    // scheme and have no setting of their own.
    EXPECT_EQ(look.codeWash, scheme().onSurface.withAlpha(0.08));
    EXPECT_EQ(look.selection, scheme().primary.withAlpha(0.3));
    // With no colour in the base style the ink is the scheme's onSurface; a colour in the base
    // style goes before it, as the 0xabcdef case shows.
    EXPECT_EQ(look.inkColour, scheme().onSurface);
    EXPECT_EQ(look.rule, scheme().onBackground);  // outline variant unset
    EXPECT_EQ(look.headerFill, scheme().surface);
    TextStyle base;
    base.colour = c(0xabcdef);
    base.fontSize = 20;
    EXPECT_EQ(ResolvedLook(scheme(), base).inkColour, c(0xabcdef));
    EXPECT_EQ(ResolvedLook(scheme(), base).em(), 20.0);
    // Levels outside the scale are held to its ends: -1 and 0 read as level 1, which is 1.6, and 4
    // and above all read as 1.0.
    const std::pair<std::int64_t, double> scales[] = {{-1, 1.6}, {0, 1.6}, {1, 1.6}, {2, 1.35}, {3, 1.15}, {4, 1.0}, {6, 1.0}, {7, 1.0}};
    for (const auto& [level, scale] : scales) EXPECT_EQ(look.headingScale(level), scale) << level;
    // The first name is the family and the others are its fallbacks in order. Format::style splits
    // the list this way for a row with family mono.
    EXPECT_EQ(look.family("mono"), (std::vector<std::string>{"IBM Plex Mono", "monospace"}));
    EXPECT_EQ(look.family("serif"), (std::vector<std::string>{"serif", "Georgia", "Times New Roman"}));
    // An empty list: sans names no font here.
    EXPECT_TRUE(look.family("sans").empty());
}

TEST(ResolvedLook, NamedColours) {
    const ColourScheme full = fullScheme();
    const ColourScheme bare = scheme();
    // What one colour name gives as ink and as fill, first under the full scheme and then under
    // the bare one. nullopt means that the name gives no colour.
    struct Case {
        const char* name;
        std::optional<Colour> ink, fill, inkBare, fillBare;
    };
    // The starred members are optionals that fullScheme must set, since reading an empty one is
    // undefined. Without them, warning goes from tertiary to secondary, border from outline to
    // onBackground, and a container to its plain colour. on-surface gives nothing, just like the
    // unknown name sparkle.
    const Case cases[] = {
        {"on-surface", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"surface", full.surface, full.surface, bare.surface, bare.surface},
        {"surface-variant", *full.surfaceContainerHighest, *full.surfaceContainerHighest, bare.surface, bare.surface},
        {"muted", *full.onSurfaceVariant, *full.surfaceContainerHighest, bare.onSurface, bare.surface},
        {"accent", full.primary, *full.primaryContainer, bare.primary, bare.primary},
        {"on-accent", full.onPrimary, std::nullopt, bare.onPrimary, std::nullopt},
        {"danger", full.error, *full.errorContainer, bare.error, bare.error},
        {"warning", *full.tertiary, *full.tertiaryContainer, bare.secondary, bare.secondary},
        {"success", full.secondary, *full.secondaryContainer, bare.secondary, bare.secondary},
        {"info", full.primary, *full.primaryContainer, bare.primary, bare.primary},
        {"border", *full.outline, *full.outline, bare.onBackground, bare.onBackground},
        {"sparkle", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // One table of names is put to two looks, so that each fallback is tested beside the colour it
    // stands in for.
    const ResolvedLook withAll(full, TextStyle{});
    const ResolvedLook without(bare, TextStyle{});
    for (const Case& k : cases) {
        EXPECT_EQ(withAll.ink(k.name), k.ink) << k.name;
        EXPECT_EQ(withAll.fill(k.name), k.fill) << k.name;
        EXPECT_EQ(without.ink(k.name), k.inkBare) << k.name;
        EXPECT_EQ(without.fill(k.name), k.fillBare) << k.name;
    }
}

TEST(Format, ColourLiteralsAndWeights) {
    // Each of three digits is doubled: a becomes aa, which is 170 / 255. The alpha is then 1.
    EXPECT_EQ(colourLiteral("#abc"), (Colour{0xaa / 255.0, 0xbb / 255.0, 0xcc / 255.0, 1.0}));
    // Spaces around the literal are dropped before its digits are counted.
    EXPECT_EQ(colourLiteral("  #102030  "), (Colour{0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1.0}));
    // With eight digits the last two are the alpha: 0x44 is 68, so 68 / 255.
    EXPECT_EQ(colourLiteral("#10203044")->alpha, 0x44 / 255.0);
    // Three, six and eight digits are read above. Four and five digits, a missing hash sign,
    // letters outside hex and empty text all give nothing.
    for (const char* bad : {"#abcd", "#abcde", "abc", "#ggg", "", "#"}) EXPECT_EQ(colourLiteral(bad), std::nullopt) << bad;
    // w is the weight as the table holds it, inherited the one to fall back on, and weight the
    // expected answer.
    struct Case {
        std::int64_t w;
        std::optional<int> inherited;
        int weight;
    };
    // A weight goes to the nearest hundred, halves upwards: 449 gives 400, 450 gives 500. A result
    // off the scale is not clamped: 950 would be 1000 and 49 would be 0, so the inherited weight
    // is taken, or 400 when there is none.
    const Case cases[] = {{449, std::nullopt, 400}, {450, std::nullopt, 500}, {949, std::nullopt, 900},
                          {950, std::nullopt, 400}, {950, 300, 300},         {49, std::nullopt, 400},
                          {49, 700, 700},           {350, std::nullopt, 400}, {1000, 600, 600},
                          {-450, std::nullopt, 400}};
    for (const Case& k : cases) EXPECT_EQ(weightOf(k.w, k.inherited), k.weight) << k.w;
}

TEST(Format, LengthsAndBodySize) {
    const ResolvedLook look(scheme(), TextStyle{});
    // A table without rows still has to answer: the body size has a default, there is no commonest
    // value, and a style is the inherited one unchanged.
    const Format empty(Node::map({}), look);
    EXPECT_EQ(empty.bodySize(), 152400);
    EXPECT_EQ(empty.mode("weight"), std::nullopt);
    TextStyle inherited;
    inherited.weight = 300;
    EXPECT_EQ(empty.style("content[0]", inherited), inherited);
    // Lengths are drawn in proportion to the body size: 152400 is the body here and the look's em
    // is 14, so 76200 / 152400 * 14 = 7.
    EXPECT_EQ(empty.length(emu(76200)), 7.0);
    EXPECT_EQ(empty.length(emu(152400)), 14.0);
    EXPECT_EQ(empty.length(integer(76200)), 0.0);  // no emu annotation: no length
    EXPECT_EQ(empty.length(pn::text("1")), 0.0);
    EXPECT_EQ(empty.length(std::nullopt), 0.0);
    // emuOf gives the raw number, unscaled, and keeps a missing annotation apart from zero, where
    // length() answers 0.0 for both.
    EXPECT_EQ(emuOf(emu(5)), 5);
    EXPECT_EQ(emuOf(integer(5)), std::nullopt);
    // sizes holds one row size per entry, in table order; body is the size that must come out as
    // the commonest.
    struct Case {
        const char* name;
        std::vector<std::int64_t> sizes;
        std::int64_t body;
    };
    // In the first case both sizes stand twice and 152400 wins as the smaller, although 203200
    // comes first. In the last no size is left to count, so the default 152400 is used.
    const Case cases[] = {
        {"the tie takes the smaller", {203200, 152400, 203200, 152400}, 152400},
        {"the commonest", {127000, 203200, 203200}, 203200},
        {"non-positive sizes do not count", {0, -5}, 152400},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<std::string, Value>> rows;
        for (std::size_t i = 0; i < k.sizes.size(); ++i) {
            rows.emplace_back("content[" + std::to_string(i) + "]", Node::map({{"size", emu(k.sizes[i])}}));
        }
        EXPECT_EQ(Format(Node::map(std::move(rows)), look).bodySize(), k.body) << k.name;
    }
}

// A format read from the last one, along random changes of its table (rows gone, come, moved
// to other addresses, made anew with the same value, given another value), is the format read
// afresh, ties included.
TEST(Format, ReadFromTheLastFormatIsTheFormatReadAfresh) {
    const ResolvedLook look(fullScheme(), TextStyle{});
    // Makes a row in which any member may be missing and each has only two values. So few choices
    // make equal counts frequent, which is where counting rows out and in could go wrong.
    const auto rowOf = [](std::mt19937& random) {
        // Picks from 0 to n - 1. n must not be 0, because n - 1 would wrap round in an unsigned
        // type; that is why the changes below first ask whether there are rows.
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<std::pair<std::string, Value>> members;
        if (pick(3)) members.emplace_back("size", emu(pick(2) ? 152400 : 203200));
        if (pick(3)) members.emplace_back("weight", integer(pick(2) ? 400 : 700));
        if (pick(2)) members.emplace_back("slant", symbol(pick(2) ? "italic" : "upright"));
        if (pick(4) == 0) members.emplace_back("colour", pn::text(pick(2) ? "#f00" : "#00f"));
        return Node::map(std::move(members));
    };
    int steps = 0;
    // Small tables tie often (and are read afresh); long ones are counted out and in.
    for (unsigned seed = 1; seed <= 80; ++seed) {
        // Each seed starts its own generator, so a failing seed named in the trace can be run
        // alone and makes the same changes.
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        std::vector<std::pair<std::string, Value>> rows;
        // Seeds 1 to 40 start from 6 rows and seeds 41 to 80 from 80 rows, to reach both ways of
        // reading.
        const int start = seed <= 40 ? 6 : 80;
        for (int i = 0; i < start; ++i) rows.emplace_back("content[" + std::to_string(i) + "]", rowOf(random));
        // Held by pointer because each step moves the old format into the new one and then puts
        // the new one in its place.
        auto last = std::make_unique<Format>(Node::map(rows), look);
        // Filled at each step after the change and never emptied, so an address that goes later is
        // still asked for.
        std::set<std::string> seen;
        for (int step = 0; step < 25; ++step, ++steps) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            // 0 takes rows out, 1 puts rows in, 2 renames one, 3 remakes one and 4 gives new
            // values. With no rows left only 1 does anything, and the other steps compare the
            // empty table.
            const std::size_t change = pick(5);
            // In a long table a run of rows goes or comes in one place, the come ones one value.
            const std::size_t run = start > 6 ? 1 + pick(16) : 1;
            if (change == 0 && !rows.empty()) {
                const std::size_t at = pick(rows.size());
                // The end of the run is cut at the table's end: with 80 rows, a run of 16 from row
                // 75 takes out just five.
                rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at),
                           rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + run)));
            } else if (change == 1) {
                // The + 1 lets rows come after the last one, and makes the pick valid for an empty
                // table.
                const std::size_t at = pick(rows.size() + 1);
                const Value row = rowOf(random);
                for (std::size_t k = 0; k < run; ++k) {
                    // The position is worked out again for each row, since an insert can
                    // invalidate iterators. Adding k keeps the run in order. A step number occurs
                    // once per seed, so the new addresses clash with no others.
                    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at + k),
                                {"new" + std::to_string(step) + "." + std::to_string(k), row});
                }
            } else if (change == 2 && !rows.empty()) {
                auto& row = rows[pick(rows.size())];
                // Only the address changes: the value stays the same node, so the row must be
                // found under the new address and no longer under the old.
                row.first = "moved" + std::to_string(step);
            } else if (change == 3 && !rows.empty()) {
                // The same value made anew shares nothing with the last table.
                auto& row = rows[pick(rows.size())];
                row.second = Node::map(Node::entries(row.second));
            } else if (!rows.empty()) {
                // Rows given other values where they stand.
                const std::size_t at = pick(rows.size());
                // One value is given to the whole run, so several rows then share a node.
                const Value row = rowOf(random);
                for (std::size_t k = at; k < std::min(rows.size(), at + run); ++k) rows[k].second = row;
            }
            const Value table = Node::map(rows);
            // The last format's rows are taken over: addresses gone must read as gone.
            for (const auto& [at, row] : rows) seen.insert(at);
            // The last format is given up here and must not be asked again. It is replaced by the
            // new one at the end of the step, so what is carried over builds up through 25 steps.
            auto read = std::make_unique<Format>(table, look, std::move(*last));
            // The measure for the comparison: the same table and look, read with no earlier
            // format.
            const Format fresh(table, look);
            EXPECT_EQ(read->bodySize(), fresh.bodySize());
            // The rows here never have a family or fill, so for those two keys both formats must
            // agree on a key that no row holds.
            for (const char* key : {"weight", "slant", "family", "colour", "fill"}) EXPECT_EQ(read->mode(key), fresh.mode(key)) << key;
            for (const std::string& at : seen) {
                // Style is compared as well as presence: a row carried over with a stale value
                // would still be present.
                EXPECT_EQ(read->style(at, TextStyle{}), fresh.style(at, TextStyle{})) << at;
                EXPECT_EQ(read->row(at).has_value(), fresh.row(at).has_value()) << at;
            }
            last = std::move(read);
        }
    }
    // 80 seeds of 25 steps. The count shows that no loop was cut short.
    EXPECT_EQ(steps, 2000);
}

// Rows that are the very same node (as a document's plain paragraphs share one row) count as many
// times as they stand: the format reads as over the same rows each made anew, read from the last
// format too, after every step of random changes.
TEST(Format, RowsSharingOneNodeCountAsRowsMadeAnew) {
    const ResolvedLook look(fullScheme(), TextStyle{});
    int steps = 0;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        // Four row nodes for the whole seed. Rows put into the table are taken from here, so many
        // addresses lead to the same node.
        std::vector<Value> pool;
        for (int i = 0; i < 4; ++i) {
            std::vector<std::pair<std::string, Value>> members;
            if (pick(3)) members.emplace_back("size", emu(pick(2) ? 152400 : 203200));
            if (pick(3)) members.emplace_back("weight", integer(pick(2) ? 400 : 700));
            if (pick(2)) members.emplace_back("family", symbol(pick(2) ? "sans" : "serif"));
            if (pick(4) == 0) members.emplace_back("colour", pn::text(pick(2) ? "#f00" : "#00f"));
            pool.push_back(Node::map(std::move(members)));
        }
        std::vector<std::pair<std::string, Value>> rows;
        // Empty for the first step, when there is no earlier format to read from.
        std::unique_ptr<Format> last;
        for (int step = 0; step < 12; ++step, ++steps) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            // A run of one shared row comes at a place, or a run goes.
            const std::size_t run = 1 + pick(seed % 2 ? 40 : 4);
            // One step in three takes a run out and the others put one in, so tables tend to grow.
            // Odd seeds use runs of up to 40, even seeds of up to 4.
            if (pick(3) == 0 && !rows.empty()) {
                const std::size_t at = pick(rows.size());
                rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at),
                           rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + run)));
            } else {
                const std::size_t at = pick(rows.size() + 1);
                const Value& row = pool[pick(pool.size())];
                for (std::size_t k = 0; k < run; ++k) {
                    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at + k),
                                {"r" + std::to_string(step) + "." + std::to_string(k), row});
                }
            }
            // The same addresses and values in the same order, but every row is rebuilt into a
            // node of its own, so nothing can be counted through sharing.
            std::vector<std::pair<std::string, Value>> anew;
            for (const auto& [at, row] : rows) anew.emplace_back(at, Node::map(Node::entries(row)));
            const Value table = Node::map(rows);
            const Format shared(table, look);
            const Format apart(Node::map(anew), look);
            // Reads the table a third way, from the last format, which is moved from here.
            std::unique_ptr<Format> read = last ? std::make_unique<Format>(table, look, std::move(*last)) : nullptr;
            // The cast gives both entries one pointer type, as the braced list needs. The second
            // is null on the first step and is skipped.
            for (const Format* format : {&shared, static_cast<const Format*>(read.get())}) {
                if (!format) continue;
                EXPECT_EQ(format->bodySize(), apart.bodySize());
                for (const char* key : {"weight", "slant", "family", "colour", "fill"})
                    EXPECT_EQ(format->mode(key), apart.mode(key)) << key;
                for (const auto& [at, row] : rows) EXPECT_EQ(format->style(at, TextStyle{}), apart.style(at, TextStyle{})) << at;
            }
            // Made afresh and not taken from read, so each step tests a single reading from a last
            // format, without what earlier ones carried over.
            last = std::make_unique<Format>(table, look);
        }
    }
    // 60 seeds of 12 steps.
    EXPECT_EQ(steps, 720);
}

// The same where, as after an edit of the note, the tables keep the last one's pairs and keys at
// their places but for a few: rows given other values under the same keys, keys changed at a
// place (to a new address, or to one another row holds), rows come or gone at the end.
TEST(Format, ReadFromTheLastFormatWithItsKeysInPlaceIsTheFormatReadAfresh) {
    const ResolvedLook look(fullScheme(), TextStyle{});
    int steps = 0;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        const auto rowOf = [&] {
            return Node::map({{"size", emu(pick(2) ? 152400 : 203200)}, {"weight", integer(pick(2) ? 400 : 700)}});
        };
        // Lives through all the steps of a seed: pairs a step does not touch go into the next
        // table as the same nodes at the same places.
        programs::List pairs;
        std::set<std::string> seen;
        int made = 0;
        // Makes a key with a number not used before in this seed and notes its address, so that
        // the address is still asked for after its row is gone.
        const auto fresh = [&] {
            const std::string at = "content[" + std::to_string(made++) + "]";
            seen.insert(at);
            return pn::text(at);
        };
        // 200 rows are enough for every step: 40 steps take away at most 4 each, so at least 40
        // remain and no pick is made from an empty list.
        for (int i = 0; i < 200; ++i) pairs.push_back(pn::pair(fresh(), rowOf()));
        auto last = std::make_unique<Format>(pn::map(pairs), look);
        for (int step = 0; step < 40; ++step, ++steps) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            const std::size_t change = pick(6);
            const std::size_t run = 1 + pick(4);
            if (change == 0) {
                // Other values under the same keys.
                const std::size_t at = pick(pairs.size());
                const Value row = rowOf();
                // items()[0] is the key node itself, put back unchanged. Only the row beside it
                // differs from the last table.
                for (std::size_t k = at; k < std::min(pairs.size(), at + run); ++k) pairs[k] = pn::pair(pairs[k].items()[0], row);
            } else if (change == 1) {
                // Place and number of rows stay, but the old address goes from this place and a
                // new one comes.
                pairs[pick(pairs.size())] = pn::pair(fresh(), rowOf());
            } else if (change == 2) {
                // An address another row holds: the first row of it must win.
                const std::size_t from = pick(pairs.size());
                // The key's text is its second item. pn::text makes a new key node from it, so the
                // two keys are equal in text but are not one node.
                pairs[pick(pairs.size())] = pn::pair(pn::text(pairs[from].items()[0].items()[1].asText()), rowOf());
            } else if (change == 3) {
                for (std::size_t k = 0; k < run; ++k) pairs.push_back(pn::pair(fresh(), rowOf()));
            } else if (change == 4 && pairs.size() > run) {
                pairs.resize(pairs.size() - run);
            } else {
                // A key made anew with the same text.
                auto& pair = pairs[pick(pairs.size())];
                // The row node is kept, so only the key's identity changes and the answers must
                // not.
                pair = pn::pair(pn::text(pair.items()[0].items()[1].asText()), pair.items()[1]);
            }
            const Value table = pn::map(pairs);
            auto read = std::make_unique<Format>(table, look, std::move(*last));
            const Format afresh(table, look);
            EXPECT_EQ(read->bodySize(), afresh.bodySize());
            for (const char* key : {"weight", "slant", "family", "colour", "fill"}) EXPECT_EQ(read->mode(key), afresh.mode(key)) << key;
            for (const std::string& at : seen) {
                const auto got = read->row(at);
                const auto want = afresh.row(at);
                // Must stop here on a mismatch, since got is dereferenced below whenever want
                // holds a row.
                ASSERT_EQ(got.has_value(), want.has_value()) << at;
                if (want) {
                    // Identity and not value: random rows are often equal, and with an address
                    // held twice an equal value could come from the wrong row.
                    EXPECT_EQ(got->identity(), want->identity()) << at;
                }
            }
            last = std::move(read);
        }
    }
    // 30 seeds of 40 steps.
    EXPECT_EQ(steps, 1200);
}

// Rows by address answer the first row the table holds under it, whether the table is read in
// place or through the node reader, and after rows are let go of and taken back.
TEST(Format, RowsAreTheFirstOfTheirAddress) {
    const ResolvedLook look(fullScheme(), TextStyle{});
    std::mt19937 random(7);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Many rows, addresses met more than once.
    std::vector<std::pair<std::string, Value>> rows;
    // 3000 rows fall on at most 2400 addresses (1200 numbers, with or without the inner part), so
    // at least 600 of them repeat an earlier address.
    for (int i = 0; i < 3000; ++i) {
        const std::string at = "content[" + std::to_string(pick(1200)) + "]" + (pick(2) ? ".content[0]" : "");
        // The size grows with i, so no two rows are equal and a later row cannot pass for the
        // first.
        rows.emplace_back(at, Node::map({{"size", emu(100 + i)}, {"weight", integer(pick(2) ? 400 : 700)}}));
    }
    // The plain answer to compare with: a search from the front that stops at the first match.
    const auto firstOf = [&](const std::string& at) -> std::optional<Value> {
        for (const auto& [a, row] : rows)
            if (a == at) return row;
        return std::nullopt;
    };
    std::vector<std::string> asked;
    // Runs past 1200 on purpose: the addresses from 1200 to 1299 are in no row and must give
    // nothing.
    for (int i = 0; i < 1300; ++i) {
        asked.push_back("content[" + std::to_string(i) + "]");
        asked.push_back("content[" + std::to_string(i) + "].content[0]");
    }
    asked.push_back("");
    programs::List pairs;
    for (const auto& [at, row] : rows) pairs.push_back(pn::pair(pn::text(at), row));
    // A pair keyed by no text: the node reader skips it, and the table is not read in place.
    const Value inPlace = pn::map(pairs);
    pairs.push_back(pn::pair(integer(4), Node::map({{"size", emu(1)}})));
    const Value read = pn::map(pairs);
    for (const Value& table : {inPlace, read}) {
        // Not const, because rows are let go of and taken back on this same format.
        Format format(table, look);
        // kept says which addresses the format should still answer for; for the others nothing is
        // wanted, though the table holds a row.
        const auto check = [&](const auto& kept) {
            for (const std::string& at : asked) {
                const auto want = kept(at) ? firstOf(at) : std::nullopt;
                const auto got = format.row(at);
                ASSERT_EQ(got.has_value(), want.has_value()) << at;
                if (want) {
                    EXPECT_EQ(got->identity(), want->identity()) << at;
                }
            }
        };
        check([](const std::string&) { return true; });
        const std::int64_t body = format.bodySize();
        // Lets go of addresses whose length divides by three: content[123] has 12 characters and
        // goes, content[12] has 11 and stays.
        format.keepRows([](const std::string& at) { return at.size() % 3 != 0; });
        check([](const std::string& at) { return at.size() % 3 != 0; });
        // The body size was counted over the whole table and must not shift when rows are let go
        // of.
        EXPECT_EQ(format.bodySize(), body);
        // The same table is handed in again, and afterwards all the rows must answer as at the
        // start.
        format.restoreRows(table);
        check([](const std::string&) { return true; });
    }
    EXPECT_EQ(Format(read, look).row(std::nullopt), std::nullopt);
}

TEST(Format, StylesSkipTheCommonestValues) {
    const ResolvedLook look(fullScheme(), TextStyle{});
    const Value red = pn::text("#ff0000");
    // The counts decide what is left out: size 152400, the red colour, weight 400, family serif,
    // fill surface and slant upright each stand twice and are the commonest. Rows c and d hold the
    // values that differ. Adding a row here can change which value is commonest and with it the
    // expectations below.
    const Format format(Node::map({
                            {"a", Node::map({{"size", emu(152400)}, {"colour", red}, {"weight", integer(400)}})},
                            {"b", Node::map({{"size", emu(152400)}, {"colour", red}, {"weight", integer(400)}})},
                            {"c", Node::map({{"size", emu(304800)}, {"line-height", emu(457200)}, {"colour", pn::text("#00f")},
                                             {"weight", integer(700)}, {"slant", symbol("italic")},
                                             {"family", symbol("mono")}, {"tracking", emu(15240)},
                                             {"word-spacing", emu(0)}, {"fill", symbol("accent")}})},
                            {"d", Node::map({{"slant", symbol("oblique")}, {"colour", symbol("none")},
                                             {"decoration", pn::seq({Node::map({{"kind", symbol("underline")}, {"colour", symbol("nothing")}}),
                                                                     Node::map({{"kind", symbol("strikethrough")}, {"style", symbol("dashed")},
                                                                                {"colour", symbol("danger")}}),
                                                                     Node::map({{"kind", symbol("blink")}, {"style", symbol("wavy")}})})}})},
                            {"e", Node::map({{"family", symbol("serif")}, {"fill", symbol("surface")}, {"slant", symbol("upright")}})},
                            {"f", Node::map({{"family", symbol("serif")}, {"fill", symbol("surface")}, {"slant", symbol("upright")}})},
                        }),
                        look);
    EXPECT_EQ(format.bodySize(), 152400);
    TextStyle inherited;
    inherited.colour = c(0x123456);
    const TextStyle a = format.style("a", inherited);
    EXPECT_EQ(a.colour, c(0x123456));  // the commonest colour keeps the inherited one
    // 400 is the commonest weight, so the style leaves it unset. The size is still given, as 14.0.
    EXPECT_EQ(a.weight, std::nullopt);
    EXPECT_EQ(a.fontSize, 14.0);
    const TextStyle c1 = format.style("c", inherited);
    // 304800 is twice the body size, so 2 * 14.
    EXPECT_EQ(c1.fontSize, 28.0);
    // Line height is a ratio to the row's own size and not to the body: 457200 / 304800 = 1.5.
    EXPECT_EQ(c1.lineHeight, 1.5);
    EXPECT_EQ(c1.weight, 700);
    EXPECT_EQ(c1.italic, true);
    EXPECT_EQ(c1.family, "IBM Plex Mono");
    EXPECT_EQ(c1.fallbacks, std::vector<std::string>{"monospace"});
    EXPECT_EQ(c1.background, look.codeWash);  // mono in ordinary text is washed
    EXPECT_EQ(c1.colour, (Colour{0, 0, 1, 1}));
    // 15240 / 152400 * 14 = 1.4. Reading the same length by name with lengthAt, below, gives the
    // same number.
    EXPECT_DOUBLE_EQ(*c1.letterSpacing, 1.4);
    EXPECT_EQ(c1.wordSpacing, std::nullopt);  // zero sets nothing
    // Named colours go through the look: accent as a fill is the primary container, not the
    // primary colour.
    EXPECT_EQ(format.fillAt("c"), *fullScheme().primaryContainer);
    EXPECT_EQ(format.fillAt("a"), std::nullopt);
    EXPECT_EQ(format.fillAt("nowhere"), std::nullopt);
    EXPECT_DOUBLE_EQ(format.lengthAt("c", "tracking"), 1.4);
    EXPECT_EQ(format.style("e", inherited).family, std::nullopt);  // the commonest family is not said
    // Row e does have a fill, but surface is the commonest one and so is not answered.
    EXPECT_EQ(format.fillAt("e"), std::nullopt);
    EXPECT_EQ(format.lengthAt("nowhere", "tracking"), 0.0);
    // Inside a code block, whose style already uses the family, no wash.
    TextStyle code;
    code.family = "IBM Plex Mono";
    EXPECT_EQ(format.style("c", code).background, std::nullopt);
    // A run inside a heading drawn at 1.6 em keeps the heading's scale.
    TextStyle heading;
    heading.fontSize = 14 * 1.6;
    // Row a has the body size, a factor of 1, so the heading's 22.4 stays. Setting 14 outright
    // would shrink the run inside its heading.
    EXPECT_DOUBLE_EQ(*format.style("a", heading).fontSize, 14 * 1.6);
    const TextStyle d = format.style("d", inherited);
    // Oblique is not the commonest slant, so it is said, and it is said as not italic.
    EXPECT_EQ(d.italic, false);
    EXPECT_EQ(d.colour, c(0x123456));  // :none leaves the colour
    EXPECT_TRUE(d.underline);
    EXPECT_TRUE(d.strikethrough);
    EXPECT_FALSE(d.overline);
    // The first entry has no style, so the second's dashed is taken, and the wavy of the third
    // does not displace it. The third entry's kind, blink, draws no line.
    EXPECT_EQ(d.decorationStyle, LineStyle::dashed);
    // The name nothing gives no colour, so the search goes on to danger in the second entry, which
    // is the scheme's error colour.
    EXPECT_EQ(d.decorationColour, fullScheme().error);
    EXPECT_EQ(format.row(std::nullopt), std::nullopt);
    EXPECT_TRUE(format.row("d").has_value());
}

TEST(Format, UnderlineWithoutStyleThenDashed) {
    const ResolvedLook look(scheme(), TextStyle{});
    // The second entry has a style but no kind: it adds no line, yet its style still applies to
    // the underline of the first.
    const Format format(Node::map({{"r", Node::map({{"decoration", pn::seq({Node::map({{"kind", symbol("underline")}}),
                                                                           Node::map({{"style", symbol("dashed")}})})}})}}),
                        look);
    TextStyle inherited;
    inherited.overline = true;
    const TextStyle s = format.style("r", inherited);
    EXPECT_TRUE(s.underline);
    EXPECT_TRUE(s.overline);  // inherited lines stay
    EXPECT_EQ(s.decorationStyle, LineStyle::dashed);
    // Neither entry names a colour, so none is set.
    EXPECT_EQ(s.decorationColour, std::nullopt);
}

}  // namespace
}  // namespace present
