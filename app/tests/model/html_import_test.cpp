/*
 * Checks how NoteBody::fromHtml turns HTML into note blocks, and how character references are
 * replaced in text. The helpers build the expected block values by hand, and blocksOf takes the
 * actual ones out of a body's content. Block ids are compared too, which fixes the numbering
 * order: b1 goes to the first block finished, not the first one opened. Separate tests cover
 * numbering on the note, nested lists, heading sections and the nesting limit.
 */
#include "model/html_import.hpp"

#include <gtest/gtest.h>

#include "model/note_body.hpp"
#include "model/value_tree.hpp"

namespace oskel {
namespace {

using namespace hollet;

VValue sym(const char* name) { return VSymbol(name); }

VValue withId(const char* id, VValue v) { return VAnnotated({IdentifierAnnotation(id)}, std::move(v)); }

VValue para(const char* id, std::vector<VValue> runs) {
    return withId(id, VMap({{"block", sym("paragraph")}, {"content", VSeq(std::move(runs))}}));
}

VValue formatted(const char* text, std::vector<VEntry> format) {
    return VMap({{"kind", sym("text")}, {"text", VText(text)}, {"format", VMap(std::move(format))}});
}

// Needs a body that has a content list, since the lookups are dereferenced unchecked. The blocks
// come back as a copy, so the result may outlive the body.
std::vector<VValue> blocksOf(const NoteBody& body) {
    return bare(*entryOf(body.value(), "content")).as<VSeq>()->items();
}

// Looks at the note's own entry, not at a list block, because an ordered list makes the note
// itself carry the numbering definition.
bool isNumbered(const NoteBody& body) { return entryOf(body.value(), "numbering") != nullptr; }

TEST(HtmlImport, Blocks) {
    const VValue brk = VMap({{"kind", sym("break")}});
    struct Case {
        const char* name;
        const char* html;
        std::vector<VValue> blocks;
    };
    // Runs are not merged across an unknown tag, a comment or a dropped angle bracket, hence the
    // separate texts in some cases. Text inside a link that is not closed is lost, while an
    // unknown tag, script included, keeps its text. With text between list items, the stray
    // paragraph ends first and takes b1, so the list gets b2.
    const Case cases[] = {
        {"empty", "", {}},
        {"only blank paragraphs", " <p> </p><div>\n</div> ", {}},
        {"two paragraphs", "<p>a</p><p>b</p>", {para("b1", {VText("a")}), para("b2", {VText("b")})}},
        {"bold and italic", "a <b>b</b> <i>c</i>",
         {para("b1", {VText("a "), formatted("b", {{"weight", VInt(700)}}), VText(" "),
                      formatted("c", {{"slant", sym("italic")}})})}},
        {"all formats", "<strong><em><code>x</code></em></strong>",
         {para("b1", {formatted("x", {{"weight", VInt(700)}, {"slant", sym("italic")}, {"family", sym("mono")}})})}},
        {"line break", "x<br>y", {para("b1", {VText("x"), brk, VText("y")})}},
        {"unordered list", "<ul><li>x</li><li><b>y</b></li></ul>",
         {withId("b1", VMap({{"block", sym("list")},
                             {"children", VSeq({VText("x"), VSeq({formatted("y", {{"weight", VInt(700)}})})})}}))}},
        {"pre", "<pre>  a\n  b</pre>", {withId("b1", VMap({{"block", sym("code")}, {"lines", VSeq({VText("  a"), VText("  b")})}}))}},
        {"empty pre", "<pre></pre>", {}},
        {"pre of spaces", "<pre>   </pre>", {withId("b1", VMap({{"block", sym("code")}, {"lines", VSeq({VText("   ")})}}))}},
        {"pre keeps breaks and ignores code", "<pre><code>a<br>b</code></pre>",
         {withId("b1", VMap({{"block", sym("code")}, {"lines", VSeq({VText("a"), VText("b")})}}))}},
        {"link", "<a href=\"u\">go</a>",
         {para("b1", {VMap({{"kind", sym("link")}, {"to", VText("u")}, {"content", VSeq({VText("go")})}})})}},
        {"link target in any case and quotes", "<a class=x HREF = 'v&amp;w'>go</a>",
         {para("b1", {VMap({{"kind", sym("link")}, {"to", VText("v&w")}, {"content", VSeq({VText("go")})}})})}},
        {"link without target", "<a>go</a>", {para("b1", {VText("go")})}},
        {"link never closed", "<p>a<a href=\"u\">lost</p>", {para("b1", {VText("a")})}},
        {"text between list items", "<ul><li>x</li>mid<li>y</li></ul>",
         {withId("b2", VMap({{"block", sym("list")}, {"children", VSeq({VText("x"), para("b1", {VText("mid")}), VText("y")})}}))}},
        {"unknown tags and stray angle", "<span>a</span> < b <script>c</script>",
         {para("b1", {VText("a"), VText(" "), VText(" b "), VText("c")})}},
        {"comment", "a<!-- <p>no</p> -->b", {para("b1", {VText("a"), VText("b")})}},
        {"spaces and no-break spaces collapse", "x&nbsp;&nbsp;\n y", {para("b1", {VText("x y")})}},
        {"no-break spaces stay inside pre", "<pre>x&nbsp;&nbsp;y</pre>",
         {withId("b1", VMap({{"block", sym("code")}, {"lines", VSeq({VText("x\xC2\xA0\xC2\xA0y")})}}))}},
        {"unbalanced closings", "</b></i></code></ul></pre>t", {para("b1", {VText("t")})}},
    };
    for (const Case& c : cases) {
        const NoteBody body = NoteBody::fromHtml(c.html);
        EXPECT_EQ(VValue(VSeq(blocksOf(body))), VValue(VSeq(c.blocks))) << c.name;
        EXPECT_FALSE(isNumbered(body)) << c.name;
    }
}

TEST(HtmlImport, OrderedListsNumberTheNote) {
    const NoteBody body = NoteBody::fromHtml("<ol><li>one</li></ol>");
    EXPECT_TRUE(isNumbered(body));
    EXPECT_EQ(blocksOf(body), std::vector<VValue>{withId("b1", VMap({{"block", sym("list")},
                                                                     {"numbering", VReference("numbering.numbered")},
                                                                     {"children", VSeq({VText("one")})}}))});
    // The numbering entry follows from the ol tag itself: it stays although a list without items
    // yields no block.
    const NoteBody empty = NoteBody::fromHtml("<ol></ol>");
    EXPECT_TRUE(isNumbered(empty));
    EXPECT_TRUE(blocksOf(empty).empty());
}

TEST(HtmlImport, NestedListLandsAmongTheOuterItems) {
    // The inner list closes first and takes b1, then joins the outer list as an item after "a"
    // rather than inside it. The outer list closes last and takes b2.
    const NoteBody body = NoteBody::fromHtml("<ul><li>a<ul><li>b</li></ul></li></ul>");
    EXPECT_EQ(blocksOf(body),
              std::vector<VValue>{withId("b2", VMap({{"block", sym("list")},
                                                     {"children", VSeq({VText("a"), withId("b1", VMap({{"block", sym("list")}, {"children", VSeq({VText("b")})}}))})}}))});
}

TEST(HtmlImport, HeadingsNestSections) {
    // The second h1 closes the open sections from the inside out, B as b3 and then A as b4, after
    // the paragraphs p and q took b1 and b2. The empty h3 adds no section, so C has no children.
    const NoteBody body = NoteBody::fromHtml("<h1>A</h1>p<h2>B</h2>q<h1>C</h1><h3></h3>");
    auto section = [](const char* id, const char* name, std::vector<VValue> children) {
        return withId(id, VMap({{"block", sym("section")}, {"name", VSeq({VText(name)})}, {"children", VSeq(std::move(children))}}));
    };
    const std::vector<VValue> expected{
        section("b4", "A", {para("b1", {VText("p")}), section("b3", "B", {para("b2", {VText("q")})})}),
        section("b5", "C", {}),
    };
    EXPECT_EQ(blocksOf(body), expected);
}

TEST(HtmlImport, CharacterReferences) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Names and the x of a hexadecimal reference match in lower case only. Replaced text is not
    // scanned again, so &amp;amp; becomes &amp; and not a bare ampersand. Some numbers sit at the
    // edges: 57343 is 0xDFFF, the last surrogate, and 0x110000 is one past the last code point.
    const Case cases[] = {
        {"&lt;tag&gt;", "<tag>"},
        {"&amp;amp;", "&amp;"},
        {"&copy; &AMP;", "&copy; &AMP;"},
        {"&quot;&apos;", "\"'"},
        {"&#65;&#x42;&#x6a;", "ABj"},
        {"&#X41;", "&#X41;"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"a&#0;b&#x0;c", "abc"},                 // NUL is dropped
        {"a&#xD800;b&#57343;c", "abc"},          // surrogates are dropped
        {"&#x110000;&#99999999999;", "&#x110000;&#99999999999;"},  // no code point: kept
        {"&#0000000065;", "A"},
        {"& ; &x &;", "& ; &x &;"},
    };
    for (const Case& c : cases) EXPECT_EQ(replaceCharacterReferences(c.in), c.out) << c.in;
    // A body made from such references stays savable.
    EXPECT_NO_THROW(NoteBody::fromHtml("<p>&#0;&#xDC00;ok</p>").bytes());
}

TEST(HtmlImport, ListNestingLimit) {
    auto nested = [](std::size_t depth) {
        std::string html;
        for (std::size_t i = 0; i < depth; ++i) html += "<ul><li>x";
        for (std::size_t i = 0; i < depth; ++i) html += "</li></ul>";
        return html;
    };
    // Counts lists from the first block downwards by following an item that has children of its
    // own, until a list holds none. The body must have at least one block, or at(0) throws.
    auto listDepth = [](const NoteBody& body) {
        std::size_t depth = 0;
        const std::vector<VValue> blocks = blocksOf(body);
        const VValue* at = &blocks.at(0);
        while (true) {
            const VValue* children = entryOf(*at, "children");
            if (children == nullptr) break;
            ++depth;
            const VValue* inner = nullptr;
            for (const VValue& item : bare(*children).as<VSeq>()->items()) {
                if (entryOf(item, "children") != nullptr) inner = &item;
            }
            if (inner == nullptr) break;
            at = inner;
        }
        return depth;
    };
    const NoteBody inside = NoteBody::fromHtml(nested(kHtmlListDepthLimit));
    EXPECT_EQ(listDepth(inside), kHtmlListDepthLimit);
    // One level past the limit still gives a tree of exactly the limit.
    const NoteBody outside = NoteBody::fromHtml(nested(kHtmlListDepthLimit + 1));
    EXPECT_EQ(listDepth(outside), kHtmlListDepthLimit);
    // Encoding is part of the check: 1000 levels of markup must still give a body whose bytes can
    // be made.
    EXPECT_NO_THROW(NoteBody::fromHtml(nested(1000)).bytes());
}

}  // namespace
}  // namespace oskel
