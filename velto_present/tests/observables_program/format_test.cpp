// The format table: rows by request order, inheritance, styles, lengths in EMU, defaults and facts.

#include <gtest/gtest.h>

#include "program_fixture.hpp"
#include "programs/runtime/errors.hpp"

namespace present::testing {
namespace {

using programs::node::integer;
using programs::node::map;
using programs::node::pair;
using programs::node::seq;
using programs::node::tagged;
using programs::node::text;
using Strings = std::vector<std::string>;

// Wraps the given members in a note document, asks for the format-table op alone and keeps only
// that member of the answer. The undecided facts are dropped here, so tests that check them call
// observe themselves.
Value formatTable(const std::string& more, const std::string& header = kProgramHeader,
                  const Value& context = builtinContext()) {
    return member(observe("format-table", noteDocument(more, header), context), "format-table");
}
// Looks up a row by its path, such as content[0], then a property in it, and gives the value as
// rendered text. Decimals appear there as exponent and digits: 1.5 is dec(-1,15) and 650.0 is
// dec(1,65).
std::string cell(const Value& table, const std::string& row, const std::string& key) {
    return render(member(member(table, row), key));
}

// Pins the order as well as the set of rows. A block comes before its runs, but a link comes after
// the runs inside it, so content[0].content[1].content[0] stands ahead of content[0].content[1].
// The bodies of notes follow the whole content, even though the reference to them sits in it.
TEST(ObservablesFormat, RowOrder) {
    const Value table = formatTable(R"(content [ { block :paragraph, content [ "a", { kind :link, to "u", content [ "b" ] } ] },
      { block :paragraph, content [ { kind :note, to -> @notes.n } ] } ]
  notes { n { doc "n", children [ { block :paragraph, content [ "c" ] } ] } })");
    EXPECT_EQ(keysOf(table), (Strings{"content[0]", "content[0].content[0]", "content[0].content[1].content[0]",
                                      "content[0].content[1]", "content[1]", "content[1].content[0]",
                                      "notes.n.children[0]", "notes.n.children[0].content[0]"}));
    // Two runs merged into one map keep a row each.
    const Value merged = formatTable(R"(content [ { block :paragraph, content [ "a", " b" ] } ])");
    EXPECT_EQ(keysOf(merged), (Strings{"content[0]", "content[0].content[0]", "content[0].content[1]"}));
}

// A point is 12700 EMU, a millimetre 36000 and an inch 914400. So 0.3333 pt is 4232.91 and rounds
// to 4233, 0.00025 pt is 3.175 and rounds to 3, and 0.0005 mm is exactly 18. An em multiplies the
// size in force: 2 em at 10 pt is 2 * 127000 = 254000.
TEST(ObservablesFormat, LengthsInEmu) {
    struct Case {
        const char* name;
        std::string format;  // the paragraph's :format members
        std::string key;
        std::string value;
    } cases[] = {
        {"points", "size pt 10", "size", "127000 :emu"},
        {"a third of a point rounds up", "indent-start pt 0.3333", "indent-start", "4233 :emu"},
        {"a millimetre fraction is exact", "indent-start mm 0.0005", "indent-start", "18 :emu"},
        {"inches", "indent-start in 0.5", "indent-start", "457200 :emu"},
        {"a fraction to the nearest", "indent-start pt 0.00025", "indent-start", "3 :emu"},
        {"ems of the block's own size", "size pt 10, space-before em 2", "space-before", "254000 :emu"},
        {"emu as written", "indent-start emu 7", "indent-start", "7 :emu"},
        {"a size in em stays as written", "size em 1.5", "size", "dec(-1,15) :em"},
        {"a unit that is no length", "indent-start px 3", "indent-start", "3 :px"},
        {"a decimal value in canonical form", "axes { wght 650.0 }", "axes", "{wght: dec(1,65)}"},
        {"lengths inside maps", "columns { count 2, gap mm 5 }", "columns", "{count: 2, gap: 180000 :emu}"},
        {"no extent in a reflowable flow", "indent-start pct 10", "indent-start", "10 :pct"},
    };
    for (const Case& c : cases) {
        // The format stands on the paragraph only; its single run is a bare string with no format
        // of its own, so both rows checked below must show the same value.
        const Value table = formatTable("content [ { block :paragraph, format { " + c.format + " }, content [ \"a\" ] } ]");
        EXPECT_EQ(cell(table, "content[0]", c.key), c.value) << c.name;
        EXPECT_EQ(cell(table, "content[0].content[0]", c.key), c.value) << c.name << ": the plain run reuses the row";
    }
}

// The quote's 12 pt (12 * 12700 = 152400) reaches the paragraph and its plain run by inheritance.
// The two run maps then set sizes of their own, one relative and one absolute, to show what an em
// in the same format resolves against.
TEST(ObservablesFormat, InheritanceAndRunRows) {
    const Value table = formatTable(R"(content [ { block :quote, format { size pt 12 }, children [
      { block :paragraph, content [ "a", { kind :text, text "b", format { size em 1.5, tracking em 0.1 } },
                                    { kind :text, text "c", format { size pt 20, tracking em 0.1 } } ] } ] } ])");
    EXPECT_EQ(cell(table, "content[0].children[0]", "size"), "152400 :emu");
    EXPECT_EQ(cell(table, "content[0].children[0].content[0]", "size"), "152400 :emu");
    // No size is in force for the size itself, so ems of that run stay as written.
    EXPECT_EQ(cell(table, "content[0].children[0].content[1]", "size"), "dec(-1,15) :em");
    // With the run's own size left in ems there is no EMU figure to multiply, so the tracking
    // stays in ems as well.
    EXPECT_EQ(cell(table, "content[0].children[0].content[1]", "tracking"), "dec(-1,1) :em");
    EXPECT_EQ(cell(table, "content[0].children[0].content[2]", "size"), "254000 :emu");
    // The em is taken from the run's own 20 pt, not from the 12 pt it would inherit: 0.1 * 254000
    // = 25400.
    EXPECT_EQ(cell(table, "content[0].children[0].content[2]", "tracking"), "25400 :emu");
}

// Each property is set at a different number of levels, which fixes the precedence: the block's
// own format wins over its style, and a style over the one it is based on. Colour is set only in
// b, weight in b and a, and slant in all three places.
TEST(ObservablesFormat, StylesAndFormat) {
    const std::string styles = R"(
  styles { b { doc "b", properties { weight 300, slant :italic, colour :primary } },
           a { doc "a", based-on -> @styles.b, properties { weight 700, slant :oblique } } })";
    const Value table = formatTable(
        R"(content [ { block :paragraph, style -> @styles.a, format { slant :upright }, content [ "x" ] } ])" + styles);
    EXPECT_EQ(cell(table, "content[0]", "colour"), ":primary");
    EXPECT_EQ(cell(table, "content[0]", "weight"), "700");
    EXPECT_EQ(cell(table, "content[0]", "slant"), ":upright");
}

// Percentages need an extent to be taken of. In the first block 10 percent of the page's 210 - 20
// - 10 = 180 mm is 18 mm, or 648000 EMU; in the table row 10 percent of the table's own 100 mm is
// 10 mm, or 360000 EMU.
TEST(ObservablesFormat, ExtentsOfPercentages) {
    const std::string paged = R"(conforms -> @vocab/rich-document/v0
  title    "Note"
  flow     :paginated
  defaults { size pt 12 }
  pages { main { doc "m", applies-to :all, extent { width mm 210, height mm 297 }, margins { start mm 20, end mm 10 } } }
)";
    const Value table = formatTable(R"(content [ { block :paragraph, format { indent-start pct 10 }, content [ "a" ] },
      { block :table, format { width mm 100 }, children [ { block :table-row, format { indent-start pct 10 }, children [ ] } ] } ])",
                                    paged);
    // The root extent is the first page master's width less its start and end margins: 180 mm.
    EXPECT_EQ(cell(table, "content[0]", "indent-start"), "648000 :emu");
    // A block with a width gives it to its children.
    EXPECT_EQ(cell(table, "content[1].children[0]", "indent-start"), "360000 :emu");
    // The note does not set this property, so the value is a default under the paginated flow.
    EXPECT_EQ(cell(table, "content[0]", "note-placement"), ":foot");
}

// A context whose "properties" table holds one row per default kind.
Value customContext() {
    // Wraps text in the tag that marks a symbol in these values. The difference matters below: a
    // default given as a symbol, such as required, is read by name, while the bare text in row l
    // cannot be read.
    auto sym = [](std::string_view s) { return tagged("70100", text(s)); };
    auto row = [&](std::string_view key, bool inherited, Value d) {
        return map({pair(text("key"), sym(key)), pair(text("inherited"), sym(inherited ? "yes" : "no")),
                    pair(text("default"), std::move(d))});
    };
    // Only g is inherited. Rows b to g hold named defaults, h to k hold plain values that come out
    // unchanged, and l holds one that cannot be read. TableDefaults spells out the result for each
    // row, so a row added or changed here must be matched there.
    const Value properties = seq({
        row("a", false, tagged("70101", seq({seq({sym("mm")}), integer(std::string_view("3"))}))),
        row("b", false, sym("required")),
        row("c", false, sym("default-stops")),
        row("d", false, sym("intrinsic")),
        row("e", false, sym("one-column")),
        row("f", false, sym("by-flow")),
        row("g", true, sym("start")),
        row("h", false, seq({})),
        row("i", false, map({})),
        row("j", false, programs::node::boolean(true)),
        row("k", false, integer(std::string_view("4"))),
        row("l", false, text("unreadable")),
    });
    const Value lengths = seq({map({pair(text("unit"), sym("pt"))})});
    return map({pair(text("tables"), map({pair(text("properties"), properties), pair(text("lengths"), lengths)}))});
}

// Both b and l come out as null, but only l adds an undecided fact, because the symbol required is
// a default the program knows. The run with a format gets a full row of its own, in which a is
// 12700 EMU and the rest are defaults again.
TEST(ObservablesFormat, TableDefaults) {
    const Value answer = observe("format-table", noteDocument(R"(content [ { block :paragraph, content [ "x", { kind :text, text "y", format { a pt 1 } } ] } ])"),
                                 customContext());
    EXPECT_EQ(render(member(member(answer, "format-table"), "content[0]")),
              "{a: 0 :emu, b: null, c: \"default-stops\", d: :content, e: {count: 1, gap: 0 :emu}, f: :inline, g: :start, "
              "h: [], i: {}, j: true, k: 4, l: null}");
    EXPECT_EQ(render(member(member(answer, "format-table"), "content[0].content[1]")),
              "{a: 12700 :emu, b: null, c: \"default-stops\", d: :content, e: {count: 1, gap: 0 :emu}, f: :inline, g: :start, "
              "h: [], i: {}, j: true, k: 4, l: null}");
    // The block row and the run-map row read the unreadable default; the plain run reuses its block's row.
    EXPECT_EQ(render(member(answer, "undecided")),
              R"([{at: ["format-table", "content[0]"], fact: "a property whose default this program does not read"}, {at: ["format-table", "content[0].content[1]"], fact: "a property whose default this program does not read"}])");
    // The same context under a paginated flow: the by-flow default of f turns from :inline to
    // :foot.
    const Value paged = observe("format-table", noteDocument("content [ { block :paragraph } ]", "flow :paginated"), customContext());
    EXPECT_EQ(render(member(member(member(paged, "format-table"), "content[0]"), "f")), ":foot");
}

// The table holds the single property m, inherited and with a default that cannot be read. Three
// rows are worked out on their own (quote, paragraph and formatted run), and each reports the
// fact, although the last two take their value from a parent.
TEST(ObservablesFormat, UnreadableInheritedDefault) {
    auto sym = [](std::string_view s) { return tagged("70100", text(s)); };
    const Value properties = seq({map({pair(text("key"), sym("m")), pair(text("inherited"), sym("yes")),
                                       pair(text("default"), text("unreadable"))})});
    const Value context = map({pair(text("tables"), map({pair(text("properties"), properties)}))});
    const Value answer = observe("format-table", noteDocument(R"(content [ { block :quote, children [
      { block :paragraph, content [ "x", { kind :text, text "y", format { weight 700 } } ] } ] } ])"), context);
    // Rows whose value the parent's replaces read the default too; plain runs reuse their block's row.
    EXPECT_EQ(render(member(answer, "undecided")),
              R"([{at: ["format-table", "content[0]"], fact: "a property whose default this program does not read"}, {at: ["format-table", "content[0].children[0]"], fact: "a property whose default this program does not read"}, {at: ["format-table", "content[0].children[0].content[1]"], fact: "a property whose default this program does not read"}])");
    // The run's weight is not in this context's table, so it adds no cell; it only makes the run
    // have a row of its own.
    EXPECT_EQ(render(member(member(answer, "format-table"), "content[0].children[0].content[1]")), "{m: null}");
}

// `text` with each "%F" written as `with`.
std::string filled(std::string text, const std::string& with) {
    // The search goes on after the inserted text, so a replacement that itself contained the
    // marker would not loop for ever. With an empty replacement it resumes at the same position,
    // where the rest of the text has moved up.
    for (std::size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + with.size())) {
        text.replace(at, 2, with);
    }
    return text;
}

TEST(ObservablesFormat, BlocksAlikeGetTheRowTheirOwnInputsGive) {
    // Each block is written twice: as it is, and with an empty format of its own, which changes
    // no value but makes every block's inputs its own. Both answers are the same, and the cells
    // show that blocks alike in part still differ where their parent or style does.
    const std::string styles = R"(
  styles { b { doc "b", properties { size pt 20, weight 700 } },
           c { doc "c", properties { weight 300 } },
           a { doc "a", based-on -> @styles.b, properties { space-before em 2 } } })";
    struct Cell {
        const char* row;
        const char* key;
        const char* value;
    };
    // The cells follow from the styles: a takes 20 pt from b, so its space-before of 2 em is 2 *
    // 254000 = 508000, while b alone sets no space-before and shows 0. Where neither a style nor a
    // parent sets a size, 12 pt (152400) is in force.
    struct Case {
        const char* name;
        std::string document;
        std::vector<Cell> cells;
        // Only the last case sets this, because it needs property a and the unreadable default l
        // from customContext; the others use the builtin context, where weight, size and
        // space-before are known.
        bool custom = false;
    } cases[] = {
        {"siblings, some styled",
         R"(content [ { block :paragraph, %F content [ "a" ] }, { block :paragraph, %F style -> @styles.a, content [ "b" ] },
      { block :paragraph, %F content [ "c" ] }, { block :paragraph, %F style -> @styles.b, content [ "d" ] },
      { block :paragraph, %F style -> @styles.a, content [ "e" ] }, { block :paragraph, %F style -> @styles.c, content [ "f" ] } ])" + styles,
         {{"content[0]", "size", "152400 :emu"}, {"content[1]", "size", "254000 :emu"},
          {"content[1]", "space-before", "508000 :emu"}, {"content[2]", "weight", "400"},
          {"content[3]", "space-before", "0 :emu"}, {"content[4]", "space-before", "508000 :emu"},
          {"content[5]", "weight", "300"}}},
        {"children of parents that differ",
         R"(content [ { block :quote, format { size pt 10 }, children [ { block :paragraph, %F content [ "a" ] },
                                                          { block :paragraph, %F content [ "b" ] } ] },
      { block :quote, format { size pt 20 }, children [ { block :paragraph, %F content [ "c" ] },
                                                          { block :paragraph, %F style -> @styles.a, content [ "d" ] } ] },
      { block :paragraph, %F content [ "e" ] } ])" + styles,
         {{"content[0].children[1]", "size", "127000 :emu"}, {"content[1].children[0]", "size", "254000 :emu"},
          {"content[1].children[1]", "space-before", "508000 :emu"}, {"content[2]", "size", "152400 :emu"}}},
        {"lists, items and their paragraphs",
         R"(content [ { block :list, %F children [ { block :list-item, %F children [ { block :paragraph, %F content [ "a" ] } ] },
                                   { block :list-item, format { weight 700 }, children [ { block :paragraph, %F content [ "b" ] } ] },
                                   { block :list-item, %F children [ { block :paragraph, %F content [ "c" ] } ] } ] } ])",
         {{"content[0].children[0].children[0]", "weight", "400"}, {"content[0].children[1].children[0]", "weight", "700"},
          {"content[0].children[2].children[0]", "weight", "400"}}},
        {"an unreadable default reported on every row",
         R"(content [ { block :paragraph, %F content [ "x" ] }, { block :paragraph, %F content [ "y" ] },
      { block :paragraph, %F content [ "z", { kind :text, text "w", format { a pt 1 } } ] } ])",
         {{"content[1]", "a", "0 :emu"}, {"content[2].content[1]", "a", "12700 :emu"}},
         true},
    };
    for (const Case& c : cases) {
        const Value context = c.custom ? customContext() : builtinContext();
        const Value alike = observe("observables", noteDocument(filled(c.document, "")), context);
        // The replacement carries its own comma because the marker always stands before another
        // member of the same map.
        const Value own = observe("observables", noteDocument(filled(c.document, "format { },")), context);
        EXPECT_EQ(render(member(alike, "format-table")), render(member(own, "format-table"))) << c.name;
        // Facts are compared too, since a row taken over from an equal block must still report its
        // unreadable default under its own path.
        EXPECT_EQ(render(member(alike, "undecided")), render(member(own, "undecided"))) << c.name;
        // The loop variable hides the helper function cell, so the lookup is written out. Checking
        // the first answer is enough, as its table has just been compared with the second.
        for (const Cell& cell : c.cells) {
            EXPECT_EQ(render(member(member(member(alike, "format-table"), cell.row), cell.key)), cell.value)
                << c.name << ": " << cell.row << " " << cell.key;
        }
    }
}

// Without a properties table there are no cells to fill, yet the paragraph and its run still get a
// row each, and both are empty.
TEST(ObservablesFormat, ContextsWithoutTables) {
    const Value context = map({pair(text("tables"), map({}))});
    EXPECT_EQ(render(formatTable(R"(content [ { block :paragraph, content [ "a" ] } ])", kProgramHeader, context)),
              "{content[0]: {}, content[0].content[0]: {}}");
}

// The document with a :defaults member holding `value` under "features".
Value withFeatures(const Value& value) {
    // The header given here has only a title, so the defaults member is not written in the text
    // but appended below as a value. That lets a test put in a value of any shape, such as the
    // deep nesting of DepthLimitOfValues.
    const Value doc = noteDocument("content [ { block :paragraph } ]", "title \"t\"");
    programs::List entries = programs::prelude::mapEntries(doc);
    entries.push_back(pair(text("defaults"), map({pair(text("features"), value)})));
    return map(std::move(entries));
}

TEST(ObservablesFormat, DepthLimitOfValues) {
    // A value whose innermost item stands at depth `depth` of the canonical form.
    auto nested = [](int depth) {
        // Each pass wraps the value in one more sequence: nested(0) is 1 and nested(2) is [[1]],
        // with the 1 at depth 2.
        Value v = integer(std::string_view("1"));
        for (int i = 0; i < depth; ++i) v = seq({v});
        return v;
    };
    // The two calls sit on either side of the limit: 255 is accepted and leaves nothing undecided,
    // and one level more must throw.
    const Value ok = observe("format-table", withFeatures(nested(255)));
    EXPECT_EQ(render(member(ok, "undecided")), "[]");
    try {
        observe("format-table", withFeatures(nested(256)));
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test by itself.
        ADD_FAILURE() << "a value 256 deep";
    } catch (const programs::ArgumentError& e) {
        EXPECT_EQ(e.message(), "rich-document depth limit");
    }
}

}  // namespace
}  // namespace present::testing
