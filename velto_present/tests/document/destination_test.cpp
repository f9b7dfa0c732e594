// Destinations read from run and contents-entry nodes, their equality and text, and the anchors.

#include <gtest/gtest.h>

#include <unordered_set>

#include "programs/runtime/node.hpp"
#include "velto_present/document/destination.hpp"
#include "velto_present/node/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;

// Entries whose value is not a text are passed over rather than ending the search, so a null
// `internal` followed by a text `note` gives the note. When no entry decides, or the value is no
// map, there is no destination.
TEST(Destination, OfRunTakesTheFirstDecidingTextEntry) {
    struct Case {
        const char* name;
        std::optional<Value> to;
        std::optional<std::string> text;
    };
    // A layer is a tagged pair with the value as its second item; the text must be found through
    // it.
    const Value layered = pn::tagged("70101", pn::seq({pn::seq({}), pn::text("n1")}));
    // A fragment decides nothing by itself: {fragment f, document d} gives `d#f`, so it is kept
    // until the document is known.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"internal", Node::map({{"internal", pn::text("p1")}}), "ToIdentifier(p1)"},
        {"note through a layer", Node::map({{"note", layered}}), "ToNote(n1)"},
        {"work", Node::map({{"work", pn::text("w")}}), "ToWork(w)"},
        {"uri before internal", Node::map({{"uri", pn::text("https://x")}, {"internal", pn::text("p")}}), "ToUri(https://x)"},
        {"derived", Node::map({{"derived", pn::text("toc")}}), "ToDerived(toc)"},
        {"fragment first, then document", Node::map({{"fragment", pn::text("f")}, {"document", pn::text("d")}}),
         "ToDocument(d#f)"},
        {"document without fragment", Node::map({{"document", pn::text("d")}}), "ToDocument(d)"},
        {"non-text values skipped", Node::map({{"internal", pn::null()}, {"note", pn::text("n")}}), "ToNote(n)"},
        {"other keys only", Node::map({{"x", pn::text("a")}, {"internal", pn::seq({})}}), std::nullopt},
        {"not a map", pn::text("p"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto d = Destination::ofRun(c.to);
        // Turning the result into an optional text lets one comparison cover both outcomes, and
        // toString is called only when there is a destination.
        EXPECT_EQ(d ? std::optional<std::string>(d->toString()) : std::nullopt, c.text) << c.name;
    }
}

// Here a destination may also be a text or a reference. The prefix of a reference picks the kind
// and is dropped, so `notes.n` becomes ToNote(n); a map is read as ofRun reads it.
TEST(Destination, OfDocumentRunReadsTheDocumentsOwnForm) {
    struct Case {
        const char* name;
        std::optional<Value> to;
        std::optional<std::string> text;
    };
    const auto reference = [](const char* name) { return pn::tagged("70103", pn::text(name)); };
    // The mark in the first item changes the kind: a bare reference to `other` would be an
    // identifier, as `p1` is below.
    const Value external = pn::tagged("70101", pn::seq({pn::seq({pn::tagged("70100", pn::text("external"))}), reference("other")}));
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"a text is an outside address", pn::text("https://example.org/a"), "ToUri(https://example.org/a)"},
        {"an empty text", pn::text(""), std::nullopt},
        {"a note reference", reference("notes.n"), "ToNote(n)"},
        {"a work reference", reference("bibliography.w"), "ToWork(w)"},
        {"any other reference", reference("p1"), "ToIdentifier(p1)"},
        {"a reference marked external", external, "ToDocument(other)"},
        {"a map as resolved", Node::map({{"uri", pn::text("https://x")}}), "ToUri(https://x)"},
    };
    for (const Case& c : cases) {
        const auto d = Destination::ofDocumentRun(c.to);
        EXPECT_EQ(d ? std::optional<std::string>(d->toString()) : std::nullopt, c.text) << c.name;
    }
}

// An entry's destination is plain text, split by its prefix. The dot belongs to the prefix, so
// `notes` alone is an identifier. Empty text, null and an absent value all give nothing.
TEST(Destination, OfEntry) {
    struct Case {
        std::optional<Value> to;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {pn::text("notes.first"), "ToNote(first)"},
        {pn::text("bibliography.work"), "ToWork(work)"},
        {pn::text("notes"), "ToIdentifier(notes)"},
        {pn::text("p7"), "ToIdentifier(p7)"},
        {pn::text(""), std::nullopt},
        {pn::null(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto d = Destination::ofEntry(c.to);
        EXPECT_EQ(d ? std::optional<std::string>(d->toString()) : std::nullopt, c.text);
    }
}

TEST(Destination, EqualityAndHashing) {
    const Destination with(ToDocument{"d", "f"});
    const Destination without(ToDocument{"d", std::nullopt});
    EXPECT_NE(with, without);
    // The kind takes part in equality, not just the text held.
    EXPECT_NE(Destination(ToNote{"a"}), Destination(ToNoteAnchor{"a"}));
    EXPECT_EQ(Destination(ToNote{"a"}), Destination(ToNote{"a"}));
    // The third element equals the first and must be dropped, which needs equal destinations to
    // hash alike.
    std::unordered_set<Destination> set{with, without, Destination(ToDocument{"d", "f"})};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(Destination(ToNoteAnchor{"n"}).toString(), "ToNoteAnchor(n)");
}

// The steps depend on each other: a key is made once per destination and outlives its box, while a
// box lasts only as long as its owner holds the place.
TEST(DocumentAnchors, KeysAndMountedBoxes) {
    DocumentAnchors anchors;
    const Destination p(ToIdentifier{"p"});
    EXPECT_EQ(anchors.contextOf(p), std::nullopt);  // never registered
    const AnchorKey& key = anchors.keyFor(p);
    EXPECT_EQ(key.label, "ToIdentifier(p)");
    // Compares addresses: an equal destination built separately must get the very same key object.
    EXPECT_EQ(&anchors.keyFor(Destination(ToIdentifier{"p"})), &key);
    EXPECT_EQ(anchors.contextOf(p), std::nullopt);  // registered, nothing mounted
    // Two owners, told apart by address; their values play no part.
    int first = 0, second = 0;
    EXPECT_TRUE(anchors.place(p, &first, {0, 10, 100, 20}));
    // Two drawn blocks under one destination: the first keeps the key.
    EXPECT_FALSE(anchors.place(p, &second, {0, 50, 100, 20}));
    EXPECT_EQ(anchors.contextOf(p), (AnchorBox{0, 10, 100, 20}));
    // The owner may place again, which moves its box from 10 to 12.
    EXPECT_TRUE(anchors.place(p, &first, {0, 12, 100, 20}));
    EXPECT_EQ(anchors.contextOf(p), (AnchorBox{0, 12, 100, 20}));
    anchors.release(&first);
    EXPECT_EQ(anchors.contextOf(p), std::nullopt);  // its view left the tree
    // The call refused earlier succeeds now that the first owner has let go.
    EXPECT_TRUE(anchors.place(p, &second, {0, 50, 100, 20}));
    EXPECT_EQ(&anchors.keyFor(p), &key);
}

}  // namespace
}  // namespace present
