// Run maps, drawn texts, destinations, picture sources and the depth limit of runs.

#include <gtest/gtest.h>

#include "program_fixture.hpp"
#include "programs/runtime/errors.hpp"

namespace present::testing {
namespace {

// The run maps of the first block's content.
std::string runsOf(const std::string& runs, const std::string& more = "") {
    // The runs go in as the only block's content, so every path in the answer starts with
    // "content[0].content[n]". `more` comes after the content list, at the note's top level, which
    // is where declarations such as a bibliography have to stand.
    const Value answer = observe("content-tree", noteDocument("content [ { block :paragraph, content [ " + runs + " ] } ]" + more));
    // The maps are compared as rendered text, so the order of the keys and the absence of a key
    // are part of each expectation.
    return render(member(item(member(answer, "content-tree"), 0), "content"));
}

// Merged runs keep the path of their first source run and do not renumber the runs after them. In
// the row with "x", "|" and "y", the first two become "x|" at content[0], and "y" still answers at
// content[2], its index in the source. White space collapses after the merge: "a ", " b", "c"
// joins to "a  bc" and reads "a bc".
TEST(ObservableRunMaps, DrawnTexts) {
    struct Case {
        const char* name;
        // Velto text that `runsOf` puts between the brackets of a content list, so several runs
        // are separated by commas.
        std::string runs;
        std::string maps;
    } cases[] = {
        {"white space collapsed and trimmed", R"("  a  b ")", R"([{run: "text", at: "content[0].content[0]", text: "a b"}])"},
        {"plain texts merge", R"("a ", " b", "c")", R"([{run: "text", at: "content[0].content[0]", text: "a bc"}])"},
        {"an integer text", "{ kind :text, text 42 }", R"([{run: "text", at: "content[0].content[0]", text: "42"}])"},
        {"a boolean text", "{ kind :text, text true }", R"([{run: "text", at: "content[0].content[0]", text: "true"}])"},
        {"a decimal text is empty", "{ kind :text, text 1.5 }", R"([{run: "text", at: "content[0].content[0]", text: ""}])"},
        {"a symbol text", "{ kind :text, text :word }", R"([{run: "text", at: "content[0].content[0]", text: "word"}])"},
        {"actual text of two spaces is left out (and the run merges)",
         R"({ kind :text, text "x", actual-text "  " }, "|", { kind :text, text "y", actual-text " x ", expansion "ex", language "en" })",
         R"([{run: "text", at: "content[0].content[0]", text: "x|"}, {run: "text", at: "content[0].content[2]", text: "y", actualText: " x ", expansion: "ex", language: "en"}])"},
        {"an empty language is left out", R"({ kind :break, language "" })", R"([{run: "break", at: "content[0].content[0]"}])"},
        {"an identified run", R"(@r1 { kind :text, text "x" })", R"([{run: "text", at: "content[0].content[0]", id: "r1", text: "x"}])"},
        {"a run without kind", R"({ text "x" })", R"([{run: null, at: "content[0].content[0]"}])"},
        {"a marker without for", R"({ kind :marker, text "  m  n " })",
         R"([{run: "marker", at: "content[0].content[0]", text: "m n", readingOrder: false}])"},
        {"a marker for a footnote", R"({ kind :marker, for :footnote })",
         R"([{run: "marker", at: "content[0].content[0]", text: "", for: "footnote", readingOrder: false}])"},
        {"an image with a name and a source", R"({ kind :image, decorative true, name [ " n ", "m" ], source -> @resources.logo })",
         R"([{run: "image", at: "content[0].content[0]", decorative: true, name: "n m", source: {kind: "resource", name: "logo"}}])"},
        {"an image without name", R"({ kind :image, decorative false, source -> @other-doc })",
         R"([{run: "image", at: "content[0].content[0]", source: {kind: "document", document: "other-doc"}}])"},
        {"a ruby", R"({ kind :ruby, base [ " b " ], reading [ "r" ] })",
         R"([{run: "ruby", at: "content[0].content[0]", base: [{run: "text", at: "content[0].content[0].base[0]", text: "b"}], reading: [{run: "text", at: "content[0].content[0].reading[0]", text: "r"}]}])"},
        {"a field outside a form", R"({ kind :field, field -> @controls.c })",
         R"([{run: "field", at: "content[0].content[0]", text: "", field: "controls.c"}])"},
    };
    // A failed EXPECT_EQ does not end the test, so each row is still tried, and the name tells
    // which one broke.
    for (const Case& c : cases) EXPECT_EQ(runsOf(c.runs), c.maps) << c.name;
    // Code lines are the exception to the collapsing above: the same "  a  b " keeps its leading,
    // double and trailing blanks. The path has two indices after `lines`, first the line and then
    // the run within it.
    const Value lines = observe("content-tree", noteDocument(R"(content [ { block :code, lines [ [ "  a  b " ] ] } ])"));
    EXPECT_EQ(render(member(item(member(lines, "content-tree"), 0), "lines")),
              R"([[{run: "text", at: "content[0].lines[0][0]", text: "  a  b "}]])");
}

// The key inside `to` tells what kind of destination was found: `uri` for a text, `document` for
// an external one, `internal` for a name in the note, `work` for a bibliography entry and
// `derived` for the document title. An internal name is answered even when nothing declares it, as
// with "nowhere", and a link without `to` has no such key.
TEST(ObservableRunMaps, Destinations) {
    // Each row gets these declarations, but the cite of @smith is the one that draws on them: its
    // text "(Smith 2020)" joins the contributor's name and the year in the author-date style.
    const std::string declared = R"(
  bibliography { smith { kind :book, contributors [ { name "Smith" } ], year 2020 } }
  citations { style :author-date })";
    struct Case {
        const char* name;
        std::string runs;
        std::string maps;
    } cases[] = {
        {"a link to a text", R"({ kind :link, to "https://x.test/", content [ "x" ] })",
         R"([{run: "link", at: "content[0].content[0]", to: {uri: "https://x.test/"}, content: [{run: "text", at: "content[0].content[0].content[0]", text: "x"}]}])"},
        {"another document with a fragment", R"({ kind :link, to external -> @other, fragment -> @f, content [ ] })",
         R"([{run: "link", at: "content[0].content[0]", to: {document: "other", fragment: "f"}, content: []}])"},
        {"another document, empty", R"({ kind :link, to external "", content [ ] })",
         R"([{run: "link", at: "content[0].content[0]", to: {document: null}, content: []}])"},
        {"an internal target", R"({ kind :link, to -> @nowhere, content [ ] })",
         R"([{run: "link", at: "content[0].content[0]", to: {internal: "nowhere"}, content: []}])"},
        {"no destination", R"({ kind :link, content [ ] })", R"([{run: "link", at: "content[0].content[0]", content: []}])"},
        {"the document title", R"({ kind :reference, to -> @document-title })",
         R"([{run: "reference", at: "content[0].content[0]", text: "Note", derived: "document-title", to: {derived: "document-title"}}])"},
        {"a work by its name", R"({ kind :cite, to -> @smith })",
         R"~([{run: "cite", at: "content[0].content[0]", text: "(Smith 2020)", citation: "1", to: {work: "smith"}}])~"},
        {"a cite of no work", R"({ kind :cite, to "x" })", R"([{run: "cite", at: "content[0].content[0]", to: {uri: "x"}}])"},
    };
    for (const Case& c : cases) EXPECT_EQ(runsOf(c.runs, declared), c.maps) << c.name;
}

TEST(ObservableRunMaps, ReferencesAndNotes) {
    // The whole "observables" answer is asked for because both the content tree and the note
    // bodies are read below. The outer section numbers as 1 and its first child @s21 as 1.1. Note
    // x is referenced twice in the content and once more from inside its own body, which must not
    // recurse or take a further number.
    const Value answer = observe("observables", noteDocument(R"(content [
      { block :section, numbering -> @numbering.h, children [ @s21 { block :section, children [ ] }, { block :section, children [ ] } ] },
      @plain { block :paragraph, content [ { kind :note, to -> @notes.x }, { kind :note, to -> @notes.x } ] },
      { block :paragraph, content [ { kind :reference, to -> @s21 }, "|", { kind :reference, to -> @plain }, "|", { kind :reference, to -> @notes.x } ] } ]
  numbering { h { doc "h", levels 2 } }
  notes { x { doc "x", children [ { block :paragraph, content [ { kind :note, to -> @notes.x } ] } ] } })"));
    const Value t = member(answer, "content-tree");
    // Numbers belong to references and not to notes: two references to the same note x count 1 and
    // 2.
    EXPECT_EQ(render(member(item(t, 1), "content")),
              R"([{run: "note", at: "content[1].content[0]", number: "1", note: "x", to: {note: "x"}}, {run: "note", at: "content[1].content[1]", number: "2", note: "x", to: {note: "x"}}])");
    // A section numbered 1.1 gives its number; an unnumbered paragraph none; a note the last reference's.
    EXPECT_EQ(render(member(item(t, 2), "content")),
              R"([{run: "reference", at: "content[2].content[0]", text: "1.1", to: {internal: "s21"}}, {run: "text", at: "content[2].content[1]", text: "|"}, {run: "reference", at: "content[2].content[2]", to: {internal: "plain"}}, {run: "text", at: "content[2].content[3]", text: "|"}, {run: "reference", at: "content[2].content[4]", text: "2", to: {note: "x"}}])");
    // Inside the note body a reference takes the number of the note's first reference.
    EXPECT_EQ(render(member(item(member(item(member(answer, "notes"), 0), "children"), 0), "content")),
              R"([{run: "note", at: "notes.x.children[0].content[0]", number: "1", note: "x", to: {note: "x"}}])");
}

TEST(ObservableRunMaps, ScenesInCanonicalForm) {
    // The inputs are spelled with trailing zeros, a negative zero and an exponent, so that equal
    // numbers written differently have to come out in one form.
    const Value answer = observe("content-tree", noteDocument(
        R"(content [ { block :figure, source { kind :scene, a 2.500, b 1.50, c 1200, d -0.0, e [ 10.0, { f mm 0.0005 } ], g 12e3 } } ])"));
    // In these values dec(e,c) stands for c times ten to the power e, with no trailing zeros left
    // in c: 2.500 gives dec(-1,25), 10.0 gives dec(1,1) and 12e3 gives dec(3,12). Negative zero
    // loses its sign, and the integer 1200 stays an integer.
    EXPECT_EQ(render(member(item(member(answer, "content-tree"), 0), "source")),
              "{kind: \"scene\", scene: {kind: :scene, a: dec(-1,25), b: dec(-1,15), c: 1200, d: dec(0,0), "
              "e: [dec(1,1), {f: dec(-4,5) :mm}], g: dec(3,12)}}");
}

// Runs nested `depth` deep in links: the innermost is a text at depth `depth`.
std::string nestedLinks(int depth) {
    std::string runs = "\"x\"";
    // Starting at 1 leaves the text itself as one level, so depth 3 means two links around "x" and
    // depth 1 means no link.
    for (int i = 1; i < depth; ++i) runs = "{ kind :link, content [ " + runs + " ] }";
    return runs;
}

TEST(ObservableRunMaps, DepthLimit) {
    // The first content[0] is the paragraph, the next two are the links and the last is the text,
    // which confirms how the helper counts before the limit is tried.
    EXPECT_NE(runsOf(nestedLinks(3)).find("content[0].content[0].content[0].content[0]\", text: \"x\""), std::string::npos);
    // 254 links and the text are the deepest nesting accepted; one more link must throw.
    EXPECT_NO_THROW(runsOf(nestedLinks(255)));
    // The exception is caught by hand because its message is checked as well as its type.
    try {
        runsOf(nestedLinks(256));
        ADD_FAILURE() << "runs nested 256 deep";
    } catch (const programs::ArgumentError& e) {
        EXPECT_EQ(e.message(), "rich-document depth limit");
    }
}

}  // namespace
}  // namespace present::testing
