// Observable runs: kind readings, destinations, fields, merging and white space.

#include <gtest/gtest.h>

#include "observables_fixture.hpp"

namespace present::testing {
namespace {

using Strings = std::vector<std::string>;

Value valueOf(const std::string& text) { return programs::prelude::f_vv_get(document("x " + text, ""), "x"); }

// An empty part still gets its bar once something precedes it: document, other and an empty
// fragment print as document|other|. A destination without parts prints as the empty text.
std::string dest(const RunDestination& d) {
    std::string out;
    for (const std::string& part : d) out += (out.empty() ? "" : "|") + part;
    return out;
}

// The content holder of the first paragraph.
std::string contentOf(const std::string& runs, const std::string& more = "") {
    const ObservablesState s = build("content [ { block :paragraph, content [ " + runs + " ] } ]" + more);
    // The result shows a run as its kind and its text in quotes, with inner runs in parentheses
    // after it. A dash in the quotes means the run has no text, as for a break; empty quotes mean
    // a text that is empty.
    return holderOf(s, 0, "content");
}

TEST(ObservableRuns, RecordsAndPaths) {
    const ObservablesState s = build(R"(content [ { block :paragraph, content [ 42, "a", @i "b", @m { kind :text, text "c" }, { kind :link, to "u", content [ @in { kind :text, text "d" } ] } ] } ])");
    const RunList runs = *f_ck_runs_under(s.blocks[0], "content");
    ASSERT_EQ(runs.size(), 4u) << "42 makes no record; the identified text is never merged";
    // The list holds ids, so a run is fetched from s.runs by runs[n], not by n. Paths count source
    // items: 42 takes index 0 although it makes no record, which puts a at index 1.
    EXPECT_EQ(s.runs[runs[0]].pathText, "content[0].content[1]");
    EXPECT_EQ(s.runs[runs[1]].identifier, "i");
    EXPECT_EQ(s.runs[runs[2]].identifier, "m");
    Strings entries;
    for (const IdentifierEntry& e : s.identifiers) entries.push_back(e.identifier + " " + e.kind + " " + std::to_string(e.ownerNode));
    // Map runs register their identifiers, nested ones included, with the block that owns them.
    // The identifier i on a plain string stays in its run and is not listed.
    EXPECT_EQ(entries, (Strings{"m run:text 0", "in run:text 0", }) );
    Strings events;
    for (const DocumentEvent& e : s.events) events.push_back(e.form + " " + e.pathText);
    // The event of the link follows that of its contents, so a consumer meets
    // content[4].content[0] before content[4].
    EXPECT_EQ(events, (Strings{"block ", "string content[0].content[1]", "string content[0].content[2]",
                               "run content[0].content[3]", "run content[0].content[4].content[0]",
                               "run content[0].content[4]"}));
}

// In a text run an integer, boolean or symbol becomes its written form, and null or a missing text
// becomes empty. A marker is stricter and turns 3 into an empty text. A kind written as a string
// does not count as a kind.
TEST(ObservableRuns, KindReadings) {
    struct Case {
        const char* name;
        std::string runs;
        std::string observed;
    } cases[] = {
        {"white space outside lines", "\"  a\\tb  \"", "text'a b'"},
        {"int text", "{ kind :text, text 12 }", "text'12'"},
        {"bool text", "{ kind :text, text true }", "text'true'"},
        {"null text", "{ kind :text, text null }", "text''"},
        {"missing text", "{ kind :text }", "text''"},
        {"symbol text", "{ kind :text, text :word }", "text'word'"},
        {"marker", "{ kind :marker, text \" a  b \" }", "marker'a b'"},
        {"marker without text", "{ kind :marker, text 3 }", "marker''"},
        {"kind that is no symbol", "{ kind \"text\", text \"x\" }", "'-'"},
        {"break and tab", "{ kind :break }, { kind :tab }", "break'-' tab'-'"},
        {"image and ruby", "{ kind :image, name [ \" n \" ] }, { kind :ruby, base [ \" b \" ], reading [ \"r\" ] }",
         "image'-' ruby'-'(text'b')"},
        {"field outside a form", "{ kind :field, field -> @controls.c }", "field''"},
    };
    for (const Case& c : cases) EXPECT_EQ(contentOf(c.runs), c.observed) << c.name;

    ObservablesState s = build(R"(content [ { block :paragraph, content [ { kind :text, text 1.5 } ] },
      { block :paragraph, content [ { kind :text, text "x", actual-text "  " }, { kind :text, text "y", actual-text "x", language "en" } ] } ])");
    EXPECT_TRUE(s.blocks[0].unsupportedText);
    EXPECT_FALSE(s.blocks[1].unsupportedText);
    const RunList runs = *f_ck_runs_under(s.blocks[1], "content");
    // The actual-text and language of the second run keep it apart from the first, whose blank
    // actual-text counts as none.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(s.runs[runs[0]].hasActualText);
    EXPECT_TRUE(s.runs[runs[1]].hasActualText);
    EXPECT_EQ(show(s.runs[runs[1]].language), "en");
    const ObservablesState images = build(R"(content [ { block :paragraph, content [ { kind :image, name [ ] }, { kind :image } ] } ])");
    const RunList pics = *f_ck_runs_under(images.blocks[0], "content");
    // An empty name and a missing one differ: name [ ] gives one empty run list, no name gives no
    // list. Test the outer size before reading name[0].
    EXPECT_EQ(images.runs[pics[0]].name.size(), 1u);
    EXPECT_TRUE(images.runs[pics[0]].name[0].empty());
    EXPECT_TRUE(images.runs[pics[1]].name.empty());
}

// Overlapping names show which reading wins. smith is a bibliography key and becomes a work with
// or without the prefix; document-title is a key too but resolves as derived; sec matches neither
// and becomes internal, although no block here has that identifier.
TEST(ObservableRuns, Destinations) {
    struct Case {
        const char* name;
        std::string to;
        std::string destination;
    } cases[] = {
        {"note", "to -> @notes.first", "note|first"},
        {"uri", "to \"https://example.org\"", "uri|https://example.org"},
        {"external with fragment", "to external -> @other, fragment -> @f", "document|other|f"},
        {"external without fragment", "to external -> @other", "document|other|"},
        {"bibliography prefix", "to -> @bibliography.smith", "work|smith"},
        {"bibliography key", "to -> @smith", "work|smith"},
        {"derived destination wins over a key", "to -> @document-title", "derived|document-title"},
        {"internal", "to -> @sec", "internal|sec"},
        {"no to", "", ""},
        {"a to of another kind", "to 3", ""},
    };
    for (const Case& c : cases) {
        const ObservablesState s = build("content [ { block :paragraph, content [ { kind :link, " + c.to + ", content [ ] } ] } ]\n"
                                         "  bibliography { smith { kind :book }, document-title { kind :book } }");
        const RunList runs = *f_ck_runs_under(s.blocks[0], "content");
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(dest(s.runs[runs[0]].destination), c.destination) << c.name;
    }
    const ObservablesState notes = build(R"(content [ { block :paragraph, content [ { kind :link, to -> @notes.first, content [ ] },
        { kind :note, to -> @notes.first }, { kind :note, to "x" } ] } ])");
    // Neither the link to a note nor the note whose target is a string is recorded as a note; the
    // one that is recorded loses the notes prefix from its name.
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_EQ(notes.notes[0].name, "first");
}

// A field shows the initial value of the state its control is bound to. Numbers have room for
// fifteen characters, sign included: 123456789012345 is shown, but -123456789012345 and the
// sixteen-digit number come out empty. So do a boolean and a control that does not exist.
TEST(ObservableRuns, FieldValues) {
    // The text ends inside state, so the states of a case must supply the closing brace.
    const std::string form = R"(content [ { block :form, controls { c { kind :text-input, value -> @state.v }, d { value -> @state.w }, e { value -> @state.n } },
      children [ { block :paragraph, content [ { kind :field, field -> @controls.c }, "|", { kind :field, field -> @d }, "|",
                                               { kind :field, field -> @controls.e }, "|", { kind :field, field -> @controls.none } ] } ] } ]
  state { v { initial " spaced " }, )";
    struct Case {
        const char* name;
        std::string states;
        std::string text;
    } cases[] = {
        {"texts and fifteen digits", "w { initial 123456789012345 }, n { initial -12 } }", "spaced |123456789012345|-12|"},
        {"sixteen digits and a negative fifteen", "w { initial 1234567890123456 }, n { initial -123456789012345 } }", "spaced |||"},
        {"an initial of another kind", "w { initial true } }", "spaced |||"},
    };
    for (const Case& c : cases) {
        ObservablesState s = build(form + c.states);
        const RunList runs = *f_ck_runs_under(s.blocks[1], "content");
        EXPECT_EQ(f_ck_runs_text(s, runs), "|||") << "fields add nothing to the run text";
        std::string shown;
        // The first value " spaced " loses its leading space at the start of the holder and keeps
        // the trailing one because a bar follows.
        for (RunId id : runs) shown += std::string(programs::prelude::textOf(s.runs[id].text));
        EXPECT_EQ(shown, c.text) << c.name;
    }
}

// Neighbours with equal properties are joined, and white space is collapsed across run borders by
// looking at the run just before. 72 pt and 1 in are both 914400 EMU, so those runs join. In the
// link case y keeps both its spaces, and the leading one of z goes. A run without text stops the
// look-back: after "a " the lone space is emptied, and the next run, " b", keeps its space. An
// image or an empty field at the start has the same effect.
TEST(ObservableRuns, MergingAndWhiteSpace) {
    struct Case {
        const char* name;
        std::string runs;
        std::string observed;
    } cases[] = {
        {"plain runs merge", "\"a \", \" b\"", "text'a b'"},
        {"three plain runs", "\"a\", \"b\", \"c\"", "text'abc'"},
        {"map runs of one format", "{ kind :text, text \"a\", format { weight 700 } }, { kind :text, text \"b\", format { weight 700 } }",
         "text'ab'"},
        {"map runs of two formats", "{ kind :text, text \"a\", format { weight 700 } }, { kind :text, text \"b\", format { weight 400 } }",
         "text'a' text'b'"},
        {"same value in other units", "{ kind :text, text \"a\", format { size pt 72 } }, { kind :text, text \"b\", format { size in 1 } }",
         "text'ab'"},
        {"different languages", "{ kind :text, text \"a\", language \"en\" }, { kind :text, text \"b\", language \"de\" }",
         "text'a' text'b'"},
        {"one language", "{ kind :text, text \"a\", language \"en\" }, { kind :text, text \"b\" }", "text'a' text'b'"},
        {"an expansion keeps runs apart", "\"a\", { kind :text, text \"b\", expansion \"bee\" }", "text'a' text'b'"},
        {"a blank expansion does not", "\"a\", { kind :text, text \"b\", expansion \" \" }", "text'ab'"},
        {"plain and map runs of the holder's format", "\"x\", { kind :text, text \"y\" }", "text'xy'"},
        {"a note between", "\"a\", { kind :note, to -> @notes.n }, \"b\"", "text'a' note'-' text'b'"},
        {"link contents take part", "\" x\", { kind :link, to \"u\", content [ \" y \" ] }, \" z \"", "text'x' link'-'(text' y ') text'z'"},
        {"an emptied middle run", "\"a \", { kind :text, text \" \", language \"en\" }, { kind :text, text \" b\", language \"de\" }",
         "text'a ' text'' text' b'"},
        {"an image first keeps the space", "{ kind :image }, \" a\"", "image'-' text' a'"},
        {"an empty field first: the next run keeps its space", "{ kind :field, field -> @controls.c }, \" a\"", "field'' text' a'"},
        {"a no-break space stays", "\"a\xC2\xA0 b\\r\\n\\tc\"", "text'a\xC2\xA0 b c'"},
        {"empty holder", "", ""},
    };
    // The no-break space does not count as white space here, while carriage return, line feed and
    // tab in a row shrink to one space.
    for (const Case& c : cases) EXPECT_EQ(contentOf(c.runs), c.observed) << c.name;

    // A holder that sets a property which is not inherited keeps plain and map runs apart.
    const ObservablesState s = build(R"(content [ { block :paragraph, format { width mm 30 }, content [ "x", { kind :text, text "y" } ] } ])");
    EXPECT_EQ(holderOf(s, 0, "content"), "text'x' text'y'");
}

TEST(ObservableRuns, Lines) {
    const ObservablesState s = build(R"(content [ { block :code, lines [ [ "a  ", "b", { kind :marker, text " m  n " },
        { kind :link, to "u", content [ " l  ", " k" ] } ] ] } ])");
    // In a code line plain strings keep their spaces and stay apart. The marker is still collapsed
    // and trimmed, and the two strings inside the link are joined with single spaces.
    EXPECT_EQ(runsOf(s, s.blocks[0].lines[0]), "text'a  ' text'b' marker'm n' link'-'(text' l k')");
}

TEST(ObservableRuns, DeepLinksUseNoRecursion) {
    using namespace programs::node;
    // Two levels of nesting per link: the codec's depth bound admits some 2,000 links.
    constexpr std::size_t kLinks = 2000;
    // The nesting is built from the inside out, each pass wrapping the run so far as the last
    // content of a new link.
    Value run = text("deep");
    for (std::size_t i = 0; i < kLinks; ++i) {
        run = map({pair(text("kind"), tagged("70100", text("link"))), pair(text("to"), text("u")),
                   pair(text("content"), seq({text(" a "), run}))});
    }
    const Value doc = map({pair(text("content"), seq({map({pair(text("block"), tagged("70100", text("paragraph"))),
                                                          pair(text("content"), seq({run}))})}))});
    ObservablesState s = f_ck_build(doc, builtinArguments(), f_rr_selected(doc));
    const std::string observed = f_ck_runs_text(s, *f_ck_runs_under(s.blocks[0], "content"));
    // Each link leaves an a and one space, 2000 times 2, and deep adds 4, which makes 4004
    // characters. The two spaces that meet where one link opens inside another shrink to one
    // across the nesting.
    EXPECT_EQ(observed.size(), kLinks * 2 + 4) << "one space between the a's, none at the ends";
    EXPECT_EQ(observed.substr(0, 4), "a a ");
}

}  // namespace
}  // namespace present::testing

namespace present::testing {
namespace {

// f_ck_run makes a single run outside the build: 0 is the owning block, the flag keeps white space
// as written, and the path is taken as given. Trimming belongs to the whole holder, so a lone run
// keeps one space at either end.
TEST(ObservableRuns, OneRunUnderItsOwnPath) {
    ObservablesState s = build("content [ { block :paragraph, content [ ] } ]");
    const Value path = programs::rich_document::f_rd_index(programs::rich_document::f_rd_key(Value::list(), "x"), 4);
    const std::optional<RunId> plain = f_ck_run(s, programs::node::text("  a  b "), 0, false, path);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(s.runs[*plain].pathText, "x[4]");
    EXPECT_EQ(show(s.runs[*plain].text), " a b ") << "collapsed, not trimmed";
    const std::optional<RunId> kept = f_ck_run(s, programs::node::text("  a "), 0, true, path);
    EXPECT_EQ(show(s.runs[*kept].text), "  a ");
    EXPECT_FALSE(f_ck_run(s, programs::node::integer(std::string_view("42")), 0, false, path).has_value());
    const std::size_t events = s.events.size();
    const std::optional<RunId> link = f_ck_run(s, valueOf(R"({ kind :link, to "u", content [ " in ", "side" ] })"), 0, false, path);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(runsOf(s, {*link}), "link'-'(text' in side')") << "merged, not normalised on its own";
    // Two strings and the link make three events although the strings end up in one run, so events
    // cannot be matched to runs by count.
    EXPECT_EQ(s.events.size(), events + 3);
    EXPECT_EQ(s.events.back().pathText, "x[4]");
}

TEST(ObservableRuns, SelectedVariants) {
    const std::string more = R"(variants { print { doc "p", default true }, screen { doc "s", default false } }
  content [ { block :paragraph, only-when [ :print ], content [ "p" ] }, { block :paragraph, only-when [ :screen ], content [ "s" ] } ])";
    const Value doc = document(more);
    // With no explicit choice the default variant, print, is selected, and the block meant for
    // screen gets no record.
    const ObservablesState byDefault = f_ck_build(doc, builtinArguments(), f_rr_selected(doc));
    ASSERT_EQ(byDefault.blocks.size(), 1u);
    EXPECT_EQ(holderOf(byDefault, 0, "content"), "text'p'");
    // The second source item becomes content[0] once the first is filtered out, so the same path
    // can mean different blocks in builds with different variants.
    const ObservablesState screen = f_ck_build(doc, builtinArguments(), Value::list({Value::text("screen")}));
    ASSERT_EQ(screen.blocks.size(), 1u);
    EXPECT_EQ(holderOf(screen, 0, "content"), "text's'");
    EXPECT_EQ(screen.blocks[0].pathText, "content[0]") << "paths count the resolved items";
}

}  // namespace
}  // namespace present::testing
