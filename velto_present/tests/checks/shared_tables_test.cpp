// The whole check reads each table row's members from one listing made for that check: on
// random notes with near misses, under the built-in tables and under damaged copies of them, its
// findings (or the message it stops with) stay those of the groups run one by one.

#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/rich_document/checks.hpp"
#include "programs/runtime/node.hpp"
#include "support/check_outcomes.hpp"
#include "support/structure_check.hpp"

namespace present::testing {
namespace {

namespace node = programs::node;
namespace rd = programs::rich_document;
using programs::List;

// Blocks with near misses of what the tables decide; "#" stands for a small number, so
// identifiers collide.
const char* const kBlocks[] = {
    R"({ block :paragraph, content [ "plain" ] })",
    R"(@p# { block :paragraph, content [ "claimed" ] })",
    R"(@p# { block :section, name [ "S" ], children [ @p# { block :paragraph, content [ "claimed twice" ] } ] })",
    R"({ block :paragraph, style -> @styles.base, content [ "s" ] })",
    R"({ block :paragraph, style -> @styles.missing, content [ "s" ] })",
    R"({ block :paragraph, weight 700, content [ "a property as a key" ] })",
    R"({ block :paragraph, format { weight 700, size pt 9 }, content [ "x" ] })",
    R"({ block :paragraph, format { weight :heavy }, content [ "x" ] })",
    R"({ block :paragraph, format { unheard 1 }, content [ "x" ] })",
    R"({ block :paragraph, numbering -> @numbering.decimal, content [ "a key refused on the kind" ] })",
    R"({ block :paragraph })",
    R"({ block :paragraph, unknown-key 1, content [ "x" ] })",
    R"({ block :code, lines [ "a", "b" ] })",
    R"({ block :list, numbering -> @numbering.decimal, children [ "milk", "bread" ] })",
    R"({ block :list, numbering -> @numbering.none, children [ "x" ] })",
    R"({ block :table, children [ { block :table-row, children [ "a", "b" ] }, { block :table-row, children [ "c" ] } ] })",
    R"({ block :section, role :appendix, name [ "S" ], children [ { block :paragraph, content [ "in" ] } ] })",
    R"({ block :section, role :nonsense, children [ ] })",
    R"({ block :unheard, content [ "x" ] })",
    R"({ block :paragraph, content [ { kind :text, text "t", format { family :serif } } ] })",
    R"({ block :paragraph, content [ { kind :text, text "t", format { family -> @fonts.none } } ] })",
    R"({ block :paragraph, content [ { kind :text, text "t", format { colour -> @inks.none } } ] })",
    R"({ block :paragraph, content [ { kind :unheard, text "t" } ] })",
    R"({ block :paragraph, content [ { kind :link, to -> @p#, content [ "to" ] } ] })",
    R"({ block :paragraph, content [ { kind :reference, to -> @nowhere } ] })",
    R"({ block :paragraph, content [ { kind :text } ] })",
    R"({ block :paragraph, content [ { kind :note, to -> @notes.a } ] })",
    R"({ block :paragraph, only-when -> @variants.print, content [ "v" ] })",
    R"({ block :paragraph, requires [ :colour ], content [ "c" ] })",
    R"({ block :figure, name [ "f" ], content [ ] })",
    R"({ block :contents, of -> @p# })",
    R"("a bare text")",
};

// Header members a note may carry.
const char* const kHeaders[] = {
    R"(styles { base { applies-to :text, properties { size pt 9 } },
    body { applies-to :text, based-on -> @styles.missing, properties { weight 600 } } })",
    R"(numbering { decimal { doc "plain numbers", style :decimal } })",
    R"(inks { red { colour "#ff0000" } })",
    R"(fonts { })",
    R"(variants { print { doc "for print" } })",
    R"(notes { a { children [ { block :paragraph, content [ "n" ] } ] } })",
    "targets [ external -> @lect/rich-document/prose/v0 ]",
};

std::size_t below(std::mt19937& random, std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); }

Value note(std::mt19937& random) {
    std::string more;
    for (const char* header : kHeaders) {
        if (below(random, 2) == 0) more += std::string(header) + "\n  ";
    }
    more += "content [\n";
    for (std::size_t n = 1 + below(random, 8); n > 0; --n) {
        std::string block = kBlocks[below(random, std::size(kBlocks))];
        for (std::size_t at = block.find('#'); at != std::string::npos; at = block.find('#', at)) {
            block.replace(at, 1, std::to_string(below(random, 3)));
        }
        more += "    " + block + "\n";
    }
    return document(more + "  ]");
}

Value annotated(const Value& value) {
    return node::tagged("70101", node::seq({node::seq({node::tagged("70100", node::text("note"))}), value}));
}

// A row as damage `how` leaves it: no map, read through a layer or a malformed one, an entry
// under a key that is no text or an entry that is no pair, a member gone, a member's value under
// a layer or made a text, a member given twice.
Value damagedRow(const Value& row, int how, std::mt19937& random) {
    switch (how) {
    case 0: return node::integer("7");
    case 1: return annotated(row);
    case 2: return node::tagged("70101", node::text("x"));
    default: break;
    }
    if (!row.isList() || row.items().size() < 2 || !row.items()[1].isList() || row.items()[1].items().empty()) return row;
    List entries = row.items()[1].items();
    const std::size_t at = below(random, entries.size());
    switch (how) {
    case 3: {
        // A node of another kind holding the text of the first entry's key: no member of that name.
        const Value key = Value::list({Value::text("label"), entries[0].items()[0].items()[1]});
        entries.insert(entries.begin(), node::pair(key, node::tagged("70100", node::text("paragraph"))));
        break;
    }
    case 4: entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Value::list({node::text("key")})); break;
    case 5: entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at)); break;
    case 6: entries[at] = node::pair(entries[at].items()[0], annotated(entries[at].items()[1])); break;
    case 7: entries[at] = node::pair(entries[at].items()[0], node::text("required")); break;
    case 8:
    case 9:
    case 10:
    case 11: {
        // A member given again before itself, holding a symbol a row of another table could hold.
        const char* symbols[] = {"content", "weight", "all", "required", "paragraph", "kind", "block", "none", "list-item"};
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at),
                       node::pair(entries[at].items()[0], node::tagged("70100", node::text(symbols[below(random, 9)]))));
        break;
    }
    default: break;
    }
    return Value::list({row.items()[0], Value::list(std::move(entries))});
}

// The tables whose rows a whole check reads from its listing.
const char* const kListed[] = {"keys", "locale-keys", "properties", "lengths", "blocks", "block-keys", "derived-use-keys",
                               "block-contract", "generic-families", "section-roles", "run-keys", "derived-destinations"};

// The built-in tables with `count` damages to the listed ones: rows damaged, copied or dropped,
// or once in a while a whole table made no sequence.
Value damagedTables(std::mt19937& random, int count) {
    List tables = richDocumentTables().items()[1].items();
    for (int d = 0; d < count; ++d) {
        const std::string_view wanted = kListed[below(random, std::size(kListed))];
        std::size_t t = 0;
        while (t < tables.size() && tables[t].items()[0].items()[1].asText() != wanted) ++t;
        if (t == tables.size()) continue;
        const Value name = tables[t].items()[0];
        const Value& seq = tables[t].items()[1];
        if (!seq.isList() || seq.items().size() < 2 || !seq.items()[1].isList()) continue;
        List rows = seq.items()[1].items();
        if (rows.empty() || below(random, 40) == 0) {
            tables[t] = node::pair(name, node::text("no rows"));
            continue;
        }
        const std::size_t r = below(random, rows.size());
        const int how = static_cast<int>(below(random, 14));
        if (how == 12) {
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(r), damagedRow(rows[r], 8, random));
        } else if (how == 13) {
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
        } else {
            rows[r] = damagedRow(rows[r], how, random);
        }
        tables[t] = node::pair(name, node::seq(std::move(rows)));
    }
    return Value::list({Value::text("map"), Value::list(std::move(tables))});
}

Value context(const Value& tables) {
    return node::map({node::pair(node::text("name"), node::text("document")),
                      node::pair(node::text("tables"), tables),
                      node::pair(node::text("documents"), node::seq({})),
                      node::pair(node::text("lect"), proseLect())});
}

TEST(RichDocumentCheck, SharedTableReadsAnswerAsTheGroupsRunAloneUnderBuiltInAndDamagedTables) {
    std::set<std::string> seen;
    int stopped = 0, differing = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        const Value doc = note(random);
        const std::vector<std::string> builtIn = groupsRunAlone(doc, context(richDocumentTables()));
        ASSERT_EQ(outcome([&] { return rd::f_pg_rich_document(doc, context(richDocumentTables())); }), builtIn)
            << "seed " << seed;
        for (const std::string& line : builtIn) seen.insert(line.substr(0, line.find(' ')));
        for (int copy = 0; copy < 8; ++copy) {
            const Value ctx = context(damagedTables(random, 1 + static_cast<int>(below(random, 8))));
            const std::vector<std::string> expected = groupsRunAlone(doc, ctx);
            ASSERT_EQ(outcome([&] { return rd::f_pg_rich_document(doc, ctx); }), expected)
                << "seed " << seed << ", damaged copy " << copy;
            if (!expected.empty() && expected[0].starts_with("stopped: ")) ++stopped;
            if (expected != builtIn) ++differing;
        }
    }
    // The notes reach what the tables decide, and the damages change answers and stop checks.
    for (const char* code : {"style-undeclared", "property-as-key", "key-not-for-block", "required-key",
                             "unknown-block", "unknown-run-kind", "unknown-property", "identifier-collision",
                             "family-undeclared", "ink-undeclared", "destination-unresolved", "property-value"}) {
        EXPECT_TRUE(seen.contains(code)) << code << " among " << ::testing::PrintToString(seen);
    }
    EXPECT_GT(stopped, 20);
    EXPECT_GT(differing, 200);
}

}  // namespace
}  // namespace present::testing
