// insert-note, set-link with its destination readings, and place-figure.

#include "edit_fixture.hpp"

namespace programs::edit::testing {
namespace {

const char* kPlain = R"({ content [ { block :paragraph, content [ "abcdef" ] } ] })";
// Two blocks, for selections that start in one and end in the other.
const char* kTwo = R"({ content [ { block :paragraph, content [ "abc" ] }, { block :paragraph, content [ "def" ] } ] })";

TEST(EditNotes, InsertNote) {
    // In each row the fifth text is either the expected document or the expected message. The
    // first row cuts "abcdef" at 3, and the selection lands at run 2, offset 0, the start of "def"
    // behind the note. The second inserts at offset 0, where no empty text is left in front of the
    // note, and its existing note n is replaced, with the symbol :n working as a name. The note's
    // default doc and paragraph appear only where the payload gives none.
    runCommandCases({
        {"into a document without notes", kPlain, "insert-note", R"({ at [ [ "content", 0 ], "content", 0, 3 ], name "note" })",
         R"({ content [ { block :paragraph, content [ "abc", { kind :note, to -> @notes.note }, "def" ] } ],
             notes { note { doc "a note", children [ { block :paragraph, content [ "" ] } ] } } })",
         R"([ [ [ "content", 0 ], "content", 2, 0 ], [ [ "content", 0 ], "content", 2, 0 ] ])", "none"},
        {"doc and children given, name a symbol, an existing note replaced",
         R"({ notes { n { doc "old" } }, content [ { block :paragraph, content [ "ab" ] } ] })", "insert-note",
         R"({ at [ [ "content", 0 ], "content", 0, 0 ], name :n, doc "mine", children [ { block :paragraph, content [ "x" ] } ] })",
         R"({ notes { n { doc "mine", children [ { block :paragraph, content [ "x" ] } ] } },
             content [ { block :paragraph, content [ { kind :note, to -> @notes.n }, "ab" ] } ] })"},
        {"doc that is no text", kPlain, "insert-note", R"({ at [ [ "content", 0 ] ], name "n", doc 1 })",
         "document-edit: :doc is a text"},
        {"name missing", kPlain, "insert-note", R"({ at [ [ "content", 0 ] ] })", "document-edit: :name is a name"},
    });
    // The position has neither run nor offset, and the note goes to the very start of the
    // paragraph. Only the paragraph made inside the note takes f1; the paragraph that was already
    // there stays unnamed.
    const Value named = apply(velto(kPlain), command("insert-note", R"({ at [ [ "content", 0 ] ], name "n" })"), R"({ fresh [ "f1" ] })");
    EXPECT_TRUE(sameDocument(named, R"({ content [ { block :paragraph, content [ { kind :note, to -> @notes.n }, "abcdef" ] } ],
        notes { n { doc "a note", children [ @f1 { block :paragraph, content [ "" ] } ] } } })"))
        << show(named);
    // An empty :fresh differs from none at all: it asks for names and has none to give. The result
    // is a refusal in the answer, not a thrown error, even though the note itself could be
    // inserted.
    const Value exhausted = apply(velto(kPlain), command("insert-note", R"({ at [ [ "content", 0 ] ], name "n" })"), R"({ fresh [ ] })");
    EXPECT_EQ(refusals(exhausted), std::vector<std::string>{"fresh-exhausted: the host's :fresh identifiers ran out before every "
                                                            "block the command made was named"});
}

TEST(EditLinks, UriTest) {
    // The test looks only at what stands before the first colon: a letter, then letters, digits,
    // "+", "-" or ".". So "x:" passes with nothing after the colon, while a leading digit, a
    // space, an underscore or a non-ASCII letter fails, as does a text without a colon. This
    // decides whether set-link writes a text or a reference.
    const std::vector<std::pair<const char*, bool>> cases{
        {"https://example.org", true}, {"mailto:a@b", true},  {"a+b.c-d:x", true},    {"x:", true},
        {"", false},                   {"1http:x", false},    {"#frag", false},        {"notes.n", false},
        {"my file:x", false},          {"h_t:x", false},      {"\xC3\xA9t:x", false},  {"abc", false},
    };
    for (const auto& [text, uri] : cases) EXPECT_EQ(f_de_is_uri(text), uri) << text;
}

TEST(EditLinks, SetLink) {
    const char* from = R"([ [ "content", 0 ], "content", 0, 1 ])";
    // Builds a payload whose start is fixed after the "a" of "abcdef"; callers add the end, if
    // any, and the destination.
    auto link = [from](const char* rest) { return std::string("{ from ") + from + ", " + rest + " }"; };
    const std::string uri = link(R"(to [ [ "content", 0 ], "content", 0, 4 ], destination "https://example.org/x")");
    // The same range as above with its ends exchanged, 4 to 1 instead of 1 to 4. Both rows share
    // one expected document.
    const std::string backwards = R"({ from [ [ "content", 0 ], "content", 0, 4 ], to [ [ "content", 0 ], "content", 0, 1 ],
        destination "https://example.org/x" })";
    // Offsets 1 to 4 cover "bcd", so the runs become "a", the link and "ef".
    const char* expected = R"({ content [ { block :paragraph, content [ "a", { kind :link, to "https://example.org/x",
        content [ "bcd" ] }, "ef" ] } ] })";
    // The text has a dot but no colon, so it is no URI and is written as the reference
    // sections.intro.
    const std::string place = link(R"(to [ [ "content", 0 ], "content", 0, 2 ], destination "sections.intro")");
    // Without :to the range is empty at offset 1. The link still gets one empty text, so it has
    // content to hold.
    const std::string empty = link(R"(destination -> @here)");
    const std::string given = link(R"(destination "y", content [ "shown" ])");
    // A destination given as a map points into another document: its document text becomes the
    // reference under external, and the fragment is copied beside it.
    const std::string external = link(R"(to [ [ "content", 0 ], "content", 0, 2 ], destination { document "doc-2", fragment -> @p1 })");
    const std::string across = link(R"(to [ [ "content", 1 ], "content", 0, 2 ], destination "https://example.org")");
    // Both ends lie in the same block but under different keys. The offsets count along different
    // run lists, so this is refused just like a range across two blocks.
    const std::string otherKey = link(R"(to [ [ "content", 0 ], "name", 0, 2 ], destination "https://example.org")");
    const std::string bad = link(R"(destination 7)");
    // Two kinds of failure are mixed here: "no-node" is a refusal about the selection, while the
    // "document-edit" messages report a payload that cannot be read. In the first row the
    // selection ends at run 2, offset 0, the start of "ef" behind the link.
    runCommandCases({
        {"inside a text: head and tail stay around the link", kPlain, "set-link", uri.c_str(), expected,
         R"([ [ [ "content", 0 ], "content", 2, 0 ], [ [ "content", 0 ], "content", 2, 0 ] ])", "none"},
        {"backwards gives the same link", kPlain, "set-link", backwards.c_str(), expected},
        {"a text that is no URI becomes a reference", kPlain, "set-link", place.c_str(),
         R"({ content [ { block :paragraph, content [ "a", { kind :link, to -> @sections.intro, content [ "b" ] }, "cdef" ] } ] })"},
        {"an empty range holds one empty text", kPlain, "set-link", empty.c_str(),
         R"({ content [ { block :paragraph, content [ "a", { kind :link, to -> @here, content [ "" ] }, "bcdef" ] } ] })"},
        {"given content replaces the inside", kPlain, "set-link", given.c_str(),
         R"({ content [ { block :paragraph, content [ "a", { kind :link, to -> @y, content [ "shown" ] }, "bcdef" ] } ] })"},
        {"another document with a fragment", kPlain, "set-link", external.c_str(),
         R"({ content [ { block :paragraph, content [ "a", { kind :link, external -> @doc-2, fragment -> @p1, content [ "b" ] },
             "cdef" ] } ] })"},
        // Mended: an offset of another block or key names nothing here.
        {"to in another block", kTwo, "set-link", across.c_str(),
         "no-node: a link covers text of one block, and that selection crosses blocks"},
        {"to under another key", kTwo, "set-link", otherKey.c_str(),
         "no-node: a link covers text of one block, and that selection crosses blocks"},
        {"a destination that is no reference", kPlain, "set-link", bad.c_str(),
         "document-edit: a reference is given as a reference or a text"},
        {"from missing", kPlain, "set-link", R"({ destination "x" })", "document-edit: this command needs :from"},
    });
}

TEST(EditFigures, PlaceFigure) {
    // The selection reports the index where the figure really went, not the one asked for: 9
    // becomes 1 behind the single paragraph, and -3 becomes 0. A decorative figure drops its name,
    // while any other figure without one gets a single empty text. A null source is kept as null,
    // but a number is an error.
    runCommandCases({
        {"decorative ignores the name", kPlain, "place-figure",
         R"({ at [ [ "content", 1 ] ], source "pic", decorative true, name "ignored" })",
         R"({ content [ { block :paragraph, content [ "abcdef" ] }, { block :figure, source -> @pic, decorative true } ] })",
         R"([ [ [ "content", 1 ], "content", 0, 0 ], [ [ "content", 1 ], "content", 0, 0 ] ])", "none"},
        {"a text caption makes a caption block, an index past the end appends", kPlain, "place-figure",
         R"({ at [ [ "content", 9 ] ], source -> @resources.pic, name "A cat", caption "Fig. 1" })",
         R"({ content [ { block :paragraph, content [ "abcdef" ] }, { block :figure, source -> @resources.pic, name [ "A cat" ],
             children [ { block :caption, content [ "Fig. 1" ] } ] } ] })",
         R"([ [ [ "content", 1 ], "content", 0, 0 ], [ [ "content", 1 ], "content", 0, 0 ] ])"},
        {"no name gives one empty text; a negative index inserts at the front", kPlain, "place-figure",
         R"({ at [ [ "content", -3 ] ], source null })",
         R"({ content [ { block :figure, source null, name [ "" ] }, { block :paragraph, content [ "abcdef" ] } ] })",
         R"([ [ [ "content", 0 ], "content", 0, 0 ], [ [ "content", 0 ], "content", 0, 0 ] ])"},
        {"a path that does not end in an index", kPlain, "place-figure", R"({ at [ [ "content" ] ], source "p" })",
         "document-edit: a block is inserted at an index"},
        {"a source that is no reference", kPlain, "place-figure", R"({ at [ [ "content", 0 ] ], source 2 })",
         "document-edit: a reference is given as a reference or a text"},
    });
    // A caption may also be given as a sequence of runs, which is used as the caption's content
    // directly. Identifiers go to the figure first and then to the caption inside it, f1 before
    // f2, and the existing paragraph takes none.
    const Value named = apply(velto(kPlain), command("place-figure", R"({ at [ [ "content", 0 ] ], source "p", caption [ "c" ] })"),
                              R"({ fresh [ "f1", "f2" ] })");
    EXPECT_TRUE(sameDocument(named, R"({ content [ @f1 { block :figure, source -> @p, name [ "" ],
        children [ @f2 { block :caption, content [ "c" ] } ] }, { block :paragraph, content [ "abcdef" ] } ] })"))
        << show(named);
}

}  // namespace
}  // namespace programs::edit::testing
