// Pasted HTML to blocks: the converter's cases as a table of HTML and the expected blocks in
// Velto text, the word-processor lists, tables and their spans, the boxes, and the limits.

#include <gtest/gtest.h>

#include <sstream>

#include "paste/paste_fixture.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/html.hpp"

namespace present::paste_testing {
namespace {

// One row of a conversion table: the HTML goes in, and the blocks that must come out are written
// as Velto text.
struct HtmlCase {
    const char* name;
    std::string html;
    // A complete list in Velto text, brackets included; "[ ]" means that the HTML leaves no block
    // at all.
    std::string blocks;
};

// Runs each row through the converter and compares values. The two try blocks keep a converter
// that throws apart from an expected text that does not parse, and each ends in `continue`, so one
// bad row does not hide the others.
void expectCases(const std::vector<HtmlCase>& cases) {
    for (const HtmlCase& c : cases) {
        std::vector<Value> got;
        try {
            got = blocksFromHtml(c.html);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": " << e.what();
            continue;
        }
        Value want;
        try {
            want = velto(c.blocks);
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.name << ": the expected blocks do not read: " << e.what();
            continue;
        }
        // Both sides are compared as parsed values, so the spacing of the expected text does not
        // matter. The converter returns a vector, which is wrapped in a sequence because the
        // expected text reads as one list.
        EXPECT_TRUE(programs::deepEqual(programs::node::seq(programs::List(got)), want)) << c.name << "\n got:  " << shown(got) << "\n want: " << shown(want);
    }
}

// The run for a bold "b", as Velto text to splice into larger expectations. Rows that use it need
// exactly the letter b in their HTML.
const std::string kBold = R"({ kind :text, text "b", format { weight 700 } })";

// Writes a paragraph block around runs that are already Velto text, so strings must arrive with
// their quotes and several runs with commas between them.
std::string para(const std::string& runs) { return "{ block :paragraph, content [ " + runs + " ] }"; }

// Text on either side of dropped markup stays in separate runs: an empty o:p between a and b gives
// "a", "b", not "ab". A blank between two formatted runs survives as a run of its own, and the
// innermost weight wins, so normal weight inside bold gives a plain string. Breaks alone outside a
// block give nothing, while a break inside a paragraph keeps that paragraph.
TEST(HtmlBlocks, TextFormattingAndReferences) {
    // For named references in text, the longest legacy name at the start counts even without a
    // semicolon: "&ampx;" reads "&x;" and "&notit;" reads "¬it;". Names are case-sensitive, so
    // "&AMP;" is read and "&Amp;" stays as typed. The clipboard header is cut only when it has a
    // StartHTML line; otherwise its lines are ordinary text.
    expectCases({
        {"empty", "", "[ ]"},
        {"blank", " \n\t ", "[ ]"},
        {"header removed", "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:00000170\r\n<html><body><p>Hi</p></body></html>",
         "[ " + para(R"("Hi")") + " ]"},
        {"header kept without StartHTML", "Version:1.0\nOther:1\n<p>Hi</p>",
         "[ " + para(R"("Version:1.0 Other:1 ")") + ", " + para(R"("Hi")") + " ]"},
        {"mixed runs", "<p>a <b>b</b> <i>c</i></p>",
         "[ " + para(R"("a ", )" + kBold + R"(, " ", { kind :text, text "c", format { slant :italic } })") + " ]"},
        {"normal weight inside bold", R"(<b><span style="font-weight:normal">x</span></b>)", "[ " + para(R"("x")") + " ]"},
        {"family by style", R"(<span style="FONT-FAMILY: Consolas">x</span>)",
         "[ " + para(R"({ kind :text, text "x", format { family :mono } })") + " ]"},
        {"family by face", R"(<font face="Courier New">x</font>)",
         "[ " + para(R"({ kind :text, text "x", format { family :mono } })") + " ]"},
        {"bold set to 400", R"(<b style="font-weight: 400">x</b>)", "[ " + para(R"("x")") + " ]"},
        {"span weight 700", R"(<span style='font-weight:700'>x</span>)",
         "[ " + para(R"({ kind :text, text "x", format { weight 700 } })") + " ]"},
        {"oblique", R"(<span style="font-style:oblique">x</span>)",
         "[ " + para(R"({ kind :text, text "x", format { slant :italic } })") + " ]"},
        {"all three in order", "<code><i><strong>x</strong></i></code>",
         "[ " + para(R"({ kind :text, text "x", format { weight 700, slant :italic, family :mono } })") + " ]"},
        {"white space collapses", "<p>a \n\t b\u00A0\u00A0c</p>", "[ " + para(R"("a b c")") + " ]"},
        {"no-break space alone is blank", "<p>\u00A0</p><p>&nbsp;</p>", "[ ]"},
        {"copyright three ways", "<p>&copy;&#169;&#xa9;</p>", "[ " + para(R"("©©©")") + " ]"},
        {"unknown name kept", "<p>&nosuch; &Amp; &#X41; &#x;</p>", "[ " + para(R"("&nosuch; &Amp; &#X41; &#x;")") + " ]"},
        {"names are the standard's, capitals and digits included", "<p>&AMP;&eacute;&frac12;&NotEqualTilde;</p>",
         "[ " + para("\"&\u00E9\u00BD\u2242\u0338\"") + " ]"},
        {"a legacy name needs no semicolon in text", "<p>&copy 2024 AT&T &ampx; &notit;</p>",
         "[ " + para("\"\u00A9 2024 AT&T &x; \u00ACit;\"") + " ]"},
        {"two nbsp give one space", "<p>a&nbsp;&nbsp;b</p>", "[ " + para(R"("a b")") + " ]"},
        {"quotes and dashes", "<p>&ldquo;&mdash;&rdquo;&shy;&hellip;</p>", "[ " + para(R"("“—”…")") + " ]"},
        {"stray less-than lost", "<p>a < b</p>", "[ " + para(R"("a ", " b")") + " ]"},
        {"comments, declarations, instructions", "<?xml version=\"1.0\"?><!DOCTYPE html><!-- <p>no</p> --><p>ok</p>",
         "[ " + para(R"("ok")") + " ]"},
        {"word-processor markup", "<p class=MsoNormal>a<o:p></o:p><![if !supportLists]>b<![endif]></p>",
         "[ " + para(R"("a", "b")") + " ]"},
        {"skipped elements",
         "<head><title>T</title><style>p{}</style></head><script>x</script><template>t</template><xml>x</xml>"
         "<noscript>n</noscript><p>ok</p>",
         "[ " + para(R"("ok")") + " ]"},
        {"elements a browser does not show", "<datalist><option>d</option></datalist><noembed>e</noembed>"
         "<noframes>f</noframes><p>ok</p>", "[ " + para(R"("ok")") + " ]"},
        {"ruby without its fallback parentheses", "<p><ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby></p>",
         "[ " + para(R"("漢", "kan")") + " ]"},
        {"ruby whose rp end tags are left out", "<p><ruby>漢<rp>(<rt>kan<rp>)</ruby>!</p>",
         "[ " + para(R"("漢", "kan", "!")") + " ]"},
        {"self-closing style does not skip", "<style/><p>ok</p>", "[ " + para(R"("ok")") + " ]"},
        {"img alt", R"(<p><img src="a.png" alt="a &amp; b"></p>)", "[ " + para(R"("a & b")") + " ]"},
        {"img without alt", R"(<p><img src="a.png"></p><p><img alt=" "></p>)", "[ ]"},
        {"two breaks outside blocks", "<br><br>", "[ ]"},
        {"a break in a paragraph", "<p><br></p>", "[ " + para("{ kind :break }") + " ]"},
        {"text and a break outside blocks", "a<br>b", "[ " + para(R"("a", { kind :break }, "b")") + " ]"},
    });
}

// Only destinations worth keeping make a link: for a script or a fragment the text stays and the
// link goes, and a link without content vanishes. Headings build a tree by level, so h2 B lands in
// h1 A and the next h1 C closes both. Inside a quotation a heading is just a paragraph.
TEST(HtmlBlocks, LinksAndBlocks) {
    // The HTML writes "&amp;" in the destination, and the expected link has a single "&", so
    // references are decoded in attributes too. The formatting sits on the run inside the link,
    // not on the link.
    const std::string link = R"({ kind :link, to "https://e.org/?a=1&b=2", content [ )" + kBold + " ] }";
    // Attributes follow a stricter rule than text for names without a semicolon: "&copy=2" and
    // "&copyc" stay because = or a letter follows, while the "&lt" at the very end becomes "<". In
    // a pre, a line break, a br and "\r\n" each end one line, and formatting is dropped.
    expectCases({
        {"javascript link", R"x(<a href="  JavaScript:alert(1)">x</a>)x", "[ " + para(R"("x")") + " ]"},
        {"fragment link", "<a href='#top'>x</a>", "[ " + para(R"("x")") + " ]"},
        {"link around bold", R"(<p><a href="https://e.org/?a=1&amp;b=2"><b>b</b></a></p>)", "[ " + para(link) + " ]"},
        {"a legacy name in a destination stays before = or a letter",
         R"(<p><a href="https://e.org/?a=1&copy=2&amp;b&copyc&lt">x</a></p>)",
         "[ " + para(R"({ kind :link, to "https://e.org/?a=1&copy=2&b&copyc<", content [ "x" ] })") + " ]"},
        {"unquoted destination", "<a class=x href=https://e.org>y</a>",
         "[ " + para(R"({ kind :link, to "https://e.org", content [ "y" ] })") + " ]"},
        {"attribute name is a whole word", R"(<a data-href="https://e.org">y</a>)", "[ " + para(R"("y")") + " ]"},
        {"empty link", R"(<p>a<a href="https://e.org"></a></p>)", "[ " + para(R"("a")") + " ]"},
        {"sections",
         "<h1>A</h1><p>x</p><h2>B</h2><p>y</p><h1>C</h1>",
         R"([ { block :section, name [ "A" ], children [ )" + para(R"("x")") +
             R"(, { block :section, name [ "B" ], children [ )" + para(R"("y")") +
             R"( ] } ] }, { block :section, name [ "C" ], children [ ] } ])"},
        {"heading in a quotation is a paragraph", "<blockquote><h1>A</h1></blockquote>",
         R"([ { block :quotation, source [ "" ], children [ )" + para(R"("A")") + " ] } ]"},
        {"pre keeps lines", "<pre>a\n  b</pre>", R"([ { block :code, lines [ "a", "  b" ] } ])"},
        {"pre starting with a line break", "<pre>\nx</pre>", R"([ { block :code, lines [ "", "x" ] } ])"},
        {"pre with a break and formatting", "<pre><b>a</b><br>b\r\nc</pre>", R"([ { block :code, lines [ "a", "b", "c" ] } ])"},
        {"div and paragraph", "<div>a<p>b</p>c</div>", "[ " + para(R"("a")") + ", " + para(R"("b")") + ", " + para(R"("c")") + " ]"},
        {"quotation takes in order", "<blockquote>a<p>b</p>c</blockquote>",
         R"([ { block :quotation, source [ "" ], children [ )" + para(R"("a")") + ", " + para(R"("b")") + ", " +
             para(R"("c")") + " ] } ]"},
        {"empty quotation", "<blockquote> </blockquote>", "[ ]"},
    });
}

// An entry takes the shortest form that holds it: a bare string for plain text, a sequence for
// formatted runs, and a list-item with children once it holds several blocks or a nested list. A
// change to one form therefore shows up in rows that seem to be about something else.
TEST(HtmlBlocks, Lists) {
    // A list placed directly inside another list joins the entry before it, so "a" turns from a
    // bare string into a list-item holding a paragraph and the nested list. With no entry before
    // it, the nested list gets an entry of its own. Items outside a list become paragraphs.
    expectCases({
        {"items short and long", "<ul><li>one</li><li><p>a</p><p>b</p></li></ul>",
         R"([ { block :list, children [ "one", { block :list-item, children [ )" + para(R"("a")") + ", " +
             para(R"("b")") + " ] } ] } ]"},
        {"ordered", "<ol><li>x</li></ol>", R"([ { block :list, numbering -> @numbering.numbered, children [ "x" ] } ])"},
        {"formatted item is a sequence", "<ul><li>a<b>b</b></li></ul>",
         R"([ { block :list, children [ [ "a", )" + kBold + " ] ] } ]"},
        {"nested list after an item", "<ul><li>a</li><ul><li>b</li></ul></ul>",
         R"([ { block :list, children [ { block :list-item, children [ )" + para(R"("a")") +
             R"(, { block :list, children [ "b" ] } ] } ] } ])"},
        {"nested list inside an item", "<ul><li>a<ul><li>b</li></ul></li></ul>",
         R"([ { block :list, children [ { block :list-item, children [ )" + para(R"("a")") +
             R"(, { block :list, children [ "b" ] } ] } ] } ])"},
        {"nested list before any item", "<ul><ul><li>b</li></ul><li>a</li></ul>",
         R"([ { block :list, children [ { block :list-item, children [ { block :list, children [ "b" ] } ] }, "a" ] } ])"},
        {"nested list joins a long item", "<ul><li><p>a</p><p>b</p></li><ul><li>c</li></ul></ul>",
         R"([ { block :list, children [ { block :list-item, children [ )" + para(R"("a")") + ", " + para(R"("b")") +
             R"(, { block :list, children [ "c" ] } ] } ] } ])"},
        {"paragraph directly in a list", "<ul><p>x</p></ul>", R"([ { block :list, children [ "x" ] } ])"},
        {"quotation directly in a list", "<ul><blockquote>q</blockquote></ul>",
         R"([ { block :list, children [ { block :list-item, children [ { block :quotation, source [ "" ], children [ )" +
             para(R"("q")") + " ] } ] } ] } ]"},
        // A heading opens a section wherever no cell, quotation or item is open, also in a bare list.
        {"heading directly in a list", "<ul><h2>T</h2><li>a</li></ul>",
         R"([ { block :section, name [ "T" ], children [ { block :list, children [ "a" ] } ] } ])"},
        {"item outside a list", "<li>a</li><li><p>b</p></li>", "[ " + para(R"("a")") + ", " + para(R"("b")") + " ]"},
        {"empty list", "<ul><li> </li></ul>", "[ ]"},
    });
}

// Builds one list paragraph in word-processor markup. Such a list has no ul or li: the `mso-list`
// style carries the list identifier and the level, and the marker is ordinary text inside a span
// styled `mso-list:Ignore`.
std::string wordParagraph(const std::string& list, int level, const std::string& marker, const std::string& text) {
    // The marker is followed by no-break spaces in a nested span, all within the ignored one, so a
    // converter that skips only the marker's own text would leave blanks at the start of the
    // entry. The quoted font name and the trailing o:p are there to be read past as well.
    return "<p class=MsoListParagraph style='margin-left:36pt;mso-list:" + list + " level" + std::to_string(level) +
           " lfo1'><![if !supportLists]><span style='font-family:Symbol;mso-fareast-font-family:Symbol'><span "
           "style='mso-list:Ignore'>" +
           marker + "<span style='font:7.0pt \"Times New Roman\"'>&nbsp;&nbsp; </span></span></span><![endif]>" + text +
           "<o:p></o:p></p>\r\n";
}

// The kind of list is taken from the marker of its first paragraph: "1.", "(iv)" and "b)" make it
// numbered, "·" makes it bulleted. A later "2." in a bulleted list changes nothing. Consecutive
// paragraphs form one list as long as the identifier stays the same.
TEST(HtmlBlocks, WordProcessorLists) {
    const std::string one = wordParagraph("l0", 1, "1.", "A");
    // The second-level row shows the nesting: A opens the list, B at level 2 turns A's entry into
    // a list-item with a list inside, and C at level 1 goes back to the outer list as a plain
    // entry.
    expectCases({
        {"numbered by its first marker", one + wordParagraph("l0", 1, "2.", "B"),
         R"([ { block :list, numbering -> @numbering.numbered, children [ "A", "B" ] } ])"},
        {"roman and parenthesised markers", wordParagraph("l0", 1, "(iv)", "A"),
         R"([ { block :list, numbering -> @numbering.numbered, children [ "A" ] } ])"},
        {"letter marker", wordParagraph("l0", 1, "b)", "A"),
         R"([ { block :list, numbering -> @numbering.numbered, children [ "A" ] } ])"},
        {"bulleted", wordParagraph("l0", 1, "·", "A") + wordParagraph("l0", 1, "·", "B"),
         R"([ { block :list, children [ "A", "B" ] } ])"},
        {"a second level nests under the first entry",
         wordParagraph("l0", 1, "·", "A") + wordParagraph("l0", 2, "o", "B") + wordParagraph("l0", 1, "·", "C"),
         R"([ { block :list, children [ { block :list-item, children [ )" + para(R"("A")") +
             R"(, { block :list, children [ "B" ] } ] }, "C" ] } ])"},
        {"an ordinary paragraph ends the list", wordParagraph("l0", 1, "·", "A") + "<p class=MsoNormal>D</p>",
         R"([ { block :list, children [ "A" ] }, )" + para(R"("D")") + " ]"},
        {"another list identifier starts another list", wordParagraph("l0", 1, "·", "A") + wordParagraph("l1", 1, "1.", "B"),
         R"([ { block :list, children [ "A" ] }, { block :list, numbering -> @numbering.numbered, children [ "B" ] } ])"},
        {"only the first marker decides", wordParagraph("l0", 1, "·", "A") + wordParagraph("l0", 1, "2.", "B"),
         R"([ { block :list, children [ "A", "B" ] } ])"},
        {"mso-list none is an ordinary paragraph", "<p style='mso-list:none'>x</p>", "[ " + para(R"("x")") + " ]"},
    });
}

// Rows are padded with empty cells to the widest row, counted in columns and not in cells. In the
// first row of this table, c takes one column and d two, so the width is 3: the header row gains
// one "" and the row with e gains two.
TEST(HtmlBlocks, Tables) {
    // Both cells have column scope because the first row holds nothing but headers. The c below
    // them shares its row with data and gets row scope.
    const std::string headerCells = R"({ block :table-header, scope :column, content [ "a" ] }, { block :table-header, scope :column, content [ "b" ] })";
    // Blocks that stand between rows cannot stay in the table, so "between" is moved behind it,
    // ahead of the text that follows. Without any row there is no table, and the loose blocks
    // remain by themselves. An open list ends with its cell, so the next td starts a new cell and
    // not a list entry.
    expectCases({
        {"header cells, spans and padding",
         "<table><tr><th>a</th><th>b</th></tr><tr><th>c</th><td colspan=\"2\">d</td></tr><tr><td>e</td></tr></table>",
         R"([ { block :table, name [ "" ], children [ { block :table-row, children [ )" + headerCells +
             R"(, "" ] }, { block :table-row, children [ { block :table-header, scope :row, content [ "c" ] }, )"
             R"({ block :table-cell, span { columns 2 }, content [ "d" ] } ] }, { block :table-row, children [ "e", "", "" ] } ] } ])"},
        {"header section keeps column scope",
         "<table><thead><tr><th>a</th></tr><tr><th>b</th></tr></thead><tbody><tr><th>c</th></tr></tbody></table>",
         R"([ { block :table, name [ "" ], children [ { block :table-row, children [ { block :table-header, scope :column, content [ "a" ] } ] }, )"
         R"({ block :table-row, children [ { block :table-header, scope :column, content [ "b" ] } ] }, )"
         R"({ block :table-row, children [ { block :table-header, scope :row, content [ "c" ] } ] } ] } ])"},
        {"caption, empty and long cells",
         "<table><caption>Cap</caption><tr><td></td><td>a<p>b</p></td><td><b>b</b></td></tr></table>",
         R"([ { block :table, name [ "Cap" ], children [ { block :table-row, children [ "", { block :table-cell, children [ )" +
             para(R"("a")") + ", " + para(R"("b")") + R"( ] }, [ )" + kBold + " ] ] } ] } ]"},
        {"cells without end tags", "<table><tr><td>a<td>b<tr><td>c</table>",
         R"([ { block :table, name [ "" ], children [ { block :table-row, children [ "a", "b" ] }, { block :table-row, children [ "c", "" ] } ] } ])"},
        {"a block between rows follows the table", "<table><tr><td>a</td></tr>between<tr><td>b</td></tr></table>after",
         R"([ { block :table, name [ "" ], children [ { block :table-row, children [ "a" ] }, { block :table-row, children [ "b" ] } ] }, )" +
             para(R"("between")") + ", " + para(R"("after")") + " ]"},
        {"a table without rows keeps its loose blocks", "<table>loose</table>", "[ " + para(R"("loose")") + " ]"},
        {"cells outside a table", "<td>a</td><tr><td>b</td>", "[ " + para(R"("a")") + ", " + para(R"("b")") + " ]"},
        {"nested table in a cell", "<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>",
         R"([ { block :table, name [ "" ], children [ { block :table-row, children [ { block :table-cell, children [ )"
         R"({ block :table, name [ "" ], children [ { block :table-row, children [ "x" ] } ] } ] } ] } ] } ])"},
        {"caption outside a table is a paragraph", "<caption>c</caption>", "[ " + para(R"("c")") + " ]"},
        {"list in a cell ends with the cell", "<table><tr><td><ul><li>a</td><td>b</td></tr></table>",
         R"([ { block :table, name [ "" ], children [ { block :table-row, children [ { block :table-cell, children [ { block :list, children [ "a" ] } ] }, "b" ] } ] } ])"},
    });
}

// The column span of the one cell of a one-row table.
std::optional<std::int64_t> spanOfCell(const std::string& colspan) {
    // The value goes into the tag as given, without quotes around it, so callers can supply quoted
    // and unquoted spellings alike.
    const auto blocks = blocksFromHtml("<table><tr><td colspan=" + colspan + "><p>x</p></td></tr></table>");
    // The path is fixed by the HTML above: the first block is the table, its first child the row,
    // and that row's first child the cell.
    const Value row = Node::items(*Node::member(blocks.at(0), "children")).at(0);
    const Value cell = Node::items(*Node::member(row, "children")).at(0);
    const auto span = Node::member(cell, "span");
    // A cell one column wide carries no span at all, so the result tells "absent" apart from any
    // number.
    if (!span) return std::nullopt;
    return Node::integer(*Node::member(*span, "columns"));
}

// The texts a reader sees in pasted blocks, one per paragraph, heading, caption, code line, cell
// and list entry, in document order, with every run of white space as one blank.
void visibleTexts(const Value& node, std::vector<std::string>& out);

// Flattens runs into one line of words. The result is already trimmed and collapsed, and nested
// content passes through the same function, so blanks that separate a link from its neighbours are
// counted when they stand outside the link, as in "Home | About".
std::string runsText(const std::vector<Value>& runs) {
    std::string text;
    for (const Value& run : runs) {
        // A plain run is a bare text without members, so it is tried before any lookup by key.
        if (const auto t = Node::text(run)) {
            text += *t;
        } else if (Node::symbol(Node::member(run, "kind").value_or(Value())) == "break") {
            // A break counts as a blank: "Jon<br>Visit" reads "Jon Visit", in one entry and with
            // its words apart.
            text += ' ';
        } else if (const auto content = Node::member(run, "content")) {
            // Runs that hold other runs, such as links, contribute the text of their content by
            // recursion.
            text += runsText(Node::items(*content));
        } else if (const auto inner = Node::member(run, "text")) {
            // What remains is a text run with formatting, whose string sits under `text`; a value
            // that is not a text adds nothing.
            text += Node::text(*inner).value_or("");
        }
    }
    std::string words;
    std::istringstream split(text);
    // Extraction with >> splits at white space and skips it at both ends, so joining the words
    // with one blank collapses everything in a single pass. The separator is added only once a
    // word is there, which avoids a leading blank.
    for (std::string word; split >> word;) words += (words.empty() ? "" : " ") + word;
    return words;
}

// Leaves out texts that are empty after collapsing. Without that, the empty caption of a table,
// the empty source of a quotation and each padding cell would add an entry that no reader sees.
void addText(const std::vector<Value>& runs, std::vector<std::string>& out) {
    const std::string text = runsText(runs);
    if (!text.empty()) out.push_back(text);
}

// Walks a block depth first, adding its own texts before those of its children, so a caption comes
// before the cells and a section's heading before its paragraphs.
void visibleTexts(const Value& node, std::vector<std::string>& out) {
    if (Node::text(node)) return addText({node}, out);  // a short-form list entry or cell
    // A sequence is a list entry or cell with formatted runs. It is one text, so its runs are
    // joined and not visited one by one.
    if (Node::kind(node) == "seq") return addText(Node::items(node), out);
    // The expected order depends on this list: a name is read before content, and both before the
    // children handled below.
    for (const char* key : {"name", "content", "source"}) {
        if (const auto runs = Node::member(node, key)) addText(Node::items(*runs), out);
    }
    if (const auto lines = Node::member(node, "lines")) {
        // Each code line becomes an entry of its own, and its indentation is lost in the
        // collapsing: "  return" is expected without its two blanks.
        for (const Value& line : Node::items(*lines)) addText({line}, out);
    }
    // The recursion ends at blocks without children; short entries and cells return at the top of
    // the function.
    if (const auto children = Node::member(node, "children")) {
        for (const Value& child : Node::items(*children)) visibleTexts(child, out);
    }
}

// Clipboard HTML as documents, spreadsheets, mail and web pages put it there: the paragraphs'
// texts are the lines a browser shows for it, word for word. No two words that a browser shows
// apart are joined, every named reference reads as its character, and unknown elements are
// inline as a browser has them.
TEST(HtmlBlocks, RealClipboardFragmentsReadAsABrowserShowsThem) {
    // Compared with the tables of expected blocks, these rows ignore structure and check only
    // which texts come out, in what order and how they are divided.
    const struct {
        const char* name;
        std::string html;
        // One entry for each visible text; an empty paragraph or cell in the HTML has no entry
        // here.
        std::vector<std::string> shown;
    } cases[] = {
        {"a word processor in the browser",
         R"(<meta charset="utf-8"><b style="font-weight:normal;" id="docs-internal-guid-5c1"><p dir="ltr" style="line-height:1.38;margin-top:0pt;margin-bottom:0pt;"><span style="font-size:11pt;font-family:Arial;color:#000000;font-weight:400;">Caf&eacute; au lait</span></p><br><p dir="ltr" style="line-height:1.38;"><span style="font-size:11pt;">Second paragraph &ndash; with a dash</span></p></b>)",
         {"Café au lait", "Second paragraph – with a dash"}},
        {"a desktop word processor",
         "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000400\r\n<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><head><style>p.MsoNormal{margin:0}</style></head><body lang=EN-US><div class=WordSection1><p class=MsoNormal>Na&iuml;ve r&eacute;sum&eacute;<o:p></o:p></p><p class=MsoNormal><o:p>&nbsp;</o:p></p><p class=MsoNormal>Second &sect;&nbsp;2<o:p></o:p></p></div></body></html>",
         {"Naïve résumé", "Second § 2"}},
        {"a clipboard fragment with its markers",
         "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000199\r\n<html><body><!--StartFragment--><p>&Eacute;cole &amp; coll&egrave;ge</p><!--EndFragment--></body></html>",
         {"École & collège"}},
        {"a spreadsheet range",
         R"(<google-sheets-html-origin><table xmlns="http://www.w3.org/1999/xhtml" cellspacing="0" cellpadding="0" dir="ltr" border="1"><colgroup><col width="100"><col width="100"></colgroup><tbody><tr style="height:21px;"><td>Name</td><td>Price</td></tr><tr style="height:21px;"><td>Cr&egrave;me br&ucirc;l&eacute;e</td><td style="text-align:right;">&pound;4.50</td></tr></tbody></table></google-sheets-html-origin>)",
         {"Name", "Price", "Crème brûlée", "£4.50"}},
        {"a desktop spreadsheet",
         "<html><body><table border=0 cellpadding=0 cellspacing=0 width=128><tr height=20><td height=20 width=64>Qty</td><td width=64>Unit&nbsp;cost</td></tr><tr height=20><td height=20 align=right>3</td><td align=right>&yen;120</td></tr></table></body></html>",
         {"Qty", "Unit cost", "3", "¥120"}},
        {"a web mail message",
         R"(<div dir="ltr">Hi Anna,<div><br></div><div>See you at the caf&eacute;.</div><div><br></div><div>&mdash; Ben</div></div>)",
         {"Hi Anna,", "See you at the café.", "— Ben"}},
        {"a desktop mail message",
         R"(<div class=WordSection1><p class=MsoNormal>Dear team,<o:p></o:p></p><p class=MsoNormal>The caf&eacute; opens at 9&nbsp;am &ndash; don&rsquo;t be late.<o:p></o:p></p></div>)",
         {"Dear team,", "The café opens at 9 am – don’t be late."}},
        {"a quoted reply",
         R"(<blockquote type="cite"><div>On Mon, Ann wrote:</div><div>&gt; Are we on?</div></blockquote><div>Yes!</div>)",
         {"On Mon, Ann wrote:", "> Are we on?", "Yes!"}},
        {"a chat message",
         R"(<div><b>Ann</b> 10:42</div><div>Meeting moved to 3&nbsp;pm &#x1F44D;</div>)",
         {"Ann 10:42", "Meeting moved to 3 pm 👍"}},
        {"a definition list",
         "<dl><dt>Term one</dt><dd>Definition one</dd><dt>Term two</dt><dd>Definition two</dd></dl>",
         {"Term one", "Definition one", "Term two", "Definition two"}},
        {"a definition list without end tags",
         "<dl><dt>Beast of Bodmin<dd>A large feline inhabiting Bodmin Moor.<dt>Morgawr<dd>A sea serpent.</dl>",
         {"Beast of Bodmin", "A large feline inhabiting Bodmin Moor.", "Morgawr", "A sea serpent."}},
        {"an article with a header and a footer",
         "<article><header>Posted by Ann</header>Body text<footer>Comments (3)</footer></article>",
         {"Posted by Ann", "Body text", "Comments (3)"}},
        {"sections side by side", "<section>One</section><section>Two</section><section><p>Three</p></section>",
         {"One", "Two", "Three"}},
        {"a page's navigation, main part and aside",
         R"(<nav><a href="/">Home</a> | <a href="/about">About</a></nav><main><h1>Title</h1><p>Body</p></main><aside>Related</aside>)",
         {"Home | About", "Title", "Body", "Related"}},
        {"a form", "<form><fieldset><legend>Contact</legend><label>Email</label> <input type=email></fieldset></form>",
         {"Contact", "Email"}},
        {"a choice of options",
         "<label>Size</label><select><option>Small</option><option>Medium</option><option selected>Large</option></select>",
         {"Size", "Small", "Medium", "Large"}},
        {"a figure and its caption",
         "<figure><blockquote>Stay hungry.</blockquote><figcaption>&mdash; A speaker</figcaption></figure><p>After</p>",
         {"Stay hungry.", "— A speaker", "After"}},
        {"an address", "<address>Written by Jon<br>Visit us at:<br>Example.com</address><p>Next</p>",
         {"Written by Jon Visit us at: Example.com", "Next"}},
        {"a rule between two texts", "Above<hr>Below", {"Above", "Below"}},
        {"open details", "<details open><summary>More info</summary>Shown text</details>", {"More info", "Shown text"}},
        {"a web page with named references",
         "<p>&copy; 2024 Acme&trade; &mdash; &frac12; price &hearts; &hellip;</p><p>x &le; y &ne; z &rarr; &infin;</p>",
         {"© 2024 Acme™ — ½ price ♥ …", "x ≤ y ≠ z → ∞"}},
        {"letters of other alphabets", "<p>&alpha;&beta;&gamma; &Omega; &ntilde; &szlig; &aelig;&oslash;&aring;</p>",
         {"αβγ Ω ñ ß æøå"}},
        {"an encyclopedia paragraph",
         R"(<p><b>Z&uuml;rich</b> (<span>German: </span><i lang="de">Z&uuml;ri</i>) is the largest city in Switzerland.<sup id="cite_ref-1"><a href="#cite_note-1">[1]</a></sup></p>)",
         {"Zürich (German: Züri) is the largest city in Switzerland.[1]"}},
        {"code in a pre", "<pre><code>if (a &lt; b) {\n  return &quot;x&quot;;\n}</code></pre>",
         {"if (a < b) {", "return \"x\";", "}"}},
        {"inline code", "<p>Run <code>npm&nbsp;install</code> first.</p>", {"Run npm install first."}},
        {"nested lists", "<ul><li>One<ul><li>One &amp; a half</li></ul></li><li>Two</li></ul>",
         {"One", "One & a half", "Two"}},
        {"a table with a caption and a header",
         "<table><caption>Q1 results</caption><thead><tr><th>Region</th><th>Sales</th></tr></thead><tbody><tr><td>North</td><td>&euro;1,200</td></tr></tbody></table>",
         {"Q1 results", "Region", "Sales", "North", "€1,200"}},
        {"unclosed paragraphs", "<p>Unclosed <b>bold<p>Next para", {"Unclosed bold", "Next para"}},
        {"stray end tags", "</div></span>Text after stray tags<br>", {"Text after stray tags"}},
        {"an unknown element inside a paragraph", "<p>Hello <my-widget>world</my-widget>!</p>", {"Hello world!"}},
        {"unknown elements are inline", "<x-card>Alpha</x-card><x-card>Beta</x-card>", {"AlphaBeta"}},
        {"a notes app", R"(<div><span style="font-family: Helvetica">Ma&ntilde;ana</span></div><div><span>Stra&szlig;e</span></div>)",
         {"Mañana", "Straße"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        // All blocks of a fragment add to the same list, so a row does not say where one block
        // ends and the next begins, only where one text does.
        for (const Value& block : blocksFromHtml(c.html)) visibleTexts(block, shown);
        // Comparing whole vectors catches a text that is missing, doubled, joined to its neighbour
        // or out of order.
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(HtmlBlocks, ColumnSpansAreReadAndCapped) {
    // Values that give no span are 1, which is the default width, and those that name no positive
    // count: 0, -3, abc and 0x10, which is not taken as sixteen. Quotes, blanks and a plus sign
    // are accepted. 999 passes unchanged, 1001 is cut to the limit, and the 23-digit number, too
    // large for 64 bits, gives the limit too instead of overflowing.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1", std::nullopt},    {"0", std::nullopt},     {"-3", std::nullopt},         {"abc", std::nullopt},
        {"0x10", std::nullopt}, {"2", 2},                {"'3'", 3},                   {"\" 4 \"", 4},
        {"+5", 5},              {"999", 999},            {"1000", kHtmlColumnSpanLimit}, {"1001", kHtmlColumnSpanLimit},
        {"99999999999999999999999", kHtmlColumnSpanLimit},
    };
    for (const auto& [colspan, span] : cases) EXPECT_EQ(spanOfCell(colspan), span) << colspan;

    // The width follows the capped span: a second row is padded to 1,000 cells, not more.
    const auto blocks = blocksFromHtml("<table><tr><td colspan=5000000>a</td></tr><tr><td>b</td></tr></table>");
    const auto rows = Node::items(*Node::member(blocks.at(0), "children"));
    // The second row has one real cell, b, so 999 of its cells are padding. A width taken from the
    // raw 5000000 would build millions of them.
    EXPECT_EQ(Node::items(*Node::member(rows.at(1), "children")).size(), static_cast<std::size_t>(kHtmlColumnSpanLimit));
}

// Out-of-range numbers must neither end the paste nor produce text that is not valid Unicode, so
// each one turns into U+FFFD while the characters around it stay.
TEST(HtmlBlocks, NumericReferencesAsABrowserReadsThem) {
    expectCases({
        {"NUL, surrogates and numbers past the last code point are replacement characters",
         "<p>a&#0;b&#xD800;c&#57343;d&#x110000;e&#1114112;f&#99999999999999999999999999;g</p>",
         "[ " + para("\"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDg\"") + " ]"},
        {"the last code point stays", "<p>&#x10FFFF;&#1114111;</p>", "[ " + para("\"\U0010FFFF\U0010FFFF\"") + " ]"},
        {"0x80 to 0x9F name windows-1252 characters", "<p>&#150;&#146;&#128;&#x9f;&#x8a;&#153;</p>",
         "[ " + para("\"\u2013\u2019\u20AC\u0178\u0160\u2122\"") + " ]"},
        {"the five bytes windows-1252 leaves open stay as they are", "<p>&#x81;&#x8D;&#x8F;&#x90;&#x9D;</p>",
         "[ " + para("\"\u0081\u008D\u008F\u0090\u009D\"") + " ]"},
        {"either side of the table", "<p>&#127;&#161;</p>", "[ " + para("\"\u007F\u00A1\"") + " ]"},
        {"the rest of the paste keeps its form",
         "<ul><li><b>x&#x110000;</b></li><li>y</li></ul><p><a href='https://e.org/&#xFFFFFFFFFFFFFFFFFFFF;'>l</a>"
         "<img alt='&#150;'></p>",
         "[ { block :list, children [ [ { kind :text, text \"x\uFFFD\", format { weight 700 } } ], \"y\" ] }, " +
             para("{ kind :link, to \"https://e.org/\uFFFD\", content [ \"l\" ] }, \"\u2013\"") + " ]"},
    });
}

// Covers input that is broken below the level of HTML, in UTF-16 and in bytes, where the result
// still has to be well-formed text.
TEST(HtmlBlocks, TextIsKeptSavable) {
    const std::u16string lone = u"<p>a\xD800z</p>";
    EXPECT_TRUE(sameItems(blocksFromHtml(lone), "[ " + para("\"a\uFFFDz\"") + " ]"));
    // A proper pair must not be treated as two lone halves: D83D and DE00 combine to U+1F600.
    const std::u16string pair = u"<p>\xD83D\xDE00</p>";
    EXPECT_TRUE(sameItems(blocksFromHtml(pair), "[ " + para("\"\U0001F600\"") + " ]"));
    // The literal is cut into pieces because a hex escape takes in every hex digit after it:
    // "\xFFb" and "\x80c" would each be read as one escape. The lengths are given explicitly so
    // that the NUL does not end the last piece; its 6 bytes are the NUL, d and the closing tag.
    const std::string bytes = std::string("<p>a\xFF") + std::string("b\xED\xA0\x80", 4) + std::string("c", 1) +
                              std::string("\0d</p>", 6);
    // The byte FF gives one replacement character, and ED A0 80, a surrogate encoded as three
    // bytes, also gives one and not three. The NUL is dropped without a trace, so c and d end up
    // side by side.
    EXPECT_TRUE(sameItems(blocksFromHtml(bytes), "[ " + para("\"a\uFFFDb\uFFFDcd\"") + " ]")) << shown(blocksFromHtml(bytes));
}

// The depth of blocks nested through `children`.
std::size_t nesting(const Value& block) {
    std::size_t depth = 0;
    std::optional<Value> current = block;
    while (current) {
        ++depth;
        const auto children = Node::member(*current, "children");
        // Stops at a block without children or with an empty list of them, which also keeps
        // `back()` from being called on an empty list.
        current = children && !Node::items(*children).empty() ? std::optional(Node::items(*children).back()) : std::nullopt;
    }
    return depth;
}

std::string repeated(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The limit bounds how deep the blocks nest, not what is kept: text beyond it lands in the deepest
// box allowed, and what follows the nested part must come out at the top level again.
TEST(HtmlBlocks, BoxStackStopsAtItsLimit) {
    // Tries one below the limit, the limit itself, one above and far above, so that a boundary off
    // by one shows up.
    for (const std::size_t n : {kHtmlBoxDepthLimit - 1, kHtmlBoxDepthLimit, kHtmlBoxDepthLimit + 1, 4 * kHtmlBoxDepthLimit}) {
        // There is an end tag for each start tag, including those past the limit that opened no
        // box. If their end tags closed other boxes or were miscounted, "after" could end up in
        // the wrong place.
        const std::string html = repeated("<blockquote>", n) + "deep" + repeated("</blockquote>", n) + "<p>after</p>";
        const auto blocks = blocksFromHtml(html);
        // ASSERT ends the test here because the lines below index both blocks.
        ASSERT_EQ(blocks.size(), 2u) << n;
        // The innermost quotation holds the paragraph: one more level than the quotations.
        EXPECT_EQ(nesting(blocks[0]), std::min(n, kHtmlBoxDepthLimit) + 1) << n;
        EXPECT_TRUE(sameItems({blocks[1]}, "[ " + para(R"("after")") + " ]")) << n;
    }
    // Word levels past the limit stop there too (each list level is a list and an item), and the text stays.
    const auto blocks = blocksFromHtml(wordParagraph("l0", 1000000, "·", "deep") + "<p>after</p>");
    ASSERT_EQ(blocks.size(), 2u);
    // Each level adds a list and an item, so the depth may exceed the limit but not twice the
    // limit; the million levels asked for are never built.
    EXPECT_GT(nesting(blocks[0]), kHtmlBoxDepthLimit);
    EXPECT_LE(nesting(blocks[0]), 2 * kHtmlBoxDepthLimit);
    EXPECT_TRUE(sameItems({blocks[1]}, "[ " + para(R"("after")") + " ]"));
}

// The two cases differ by a single italic tag: with one place left on the stack the bold still
// fits, and with none left it is ignored.
TEST(HtmlBlocks, FormatStackStopsAtItsLimit) {
    // Below the limit the bold applies; at the limit it reads as unknown, and so does its end tag.
    const std::string under = repeated("<i>", kHtmlFormatDepthLimit - 1) + "<b>x</b>y";
    // After </b> the "y" is italic only, so the end tag removed the bold and left the italics,
    // which are never closed here.
    EXPECT_TRUE(sameItems(blocksFromHtml(under),
                          "[ " + para(R"({ kind :text, text "x", format { weight 700, slant :italic } }, { kind :text, text "y", format { slant :italic } })") + " ]"));
    // The italics fill the stack, so the bold tag and its end tag have no effect. All the italics
    // are then closed, and "z" has to come out plain.
    const std::string at = repeated("<i>", kHtmlFormatDepthLimit) + "<b>x</b>y" + repeated("</i>", kHtmlFormatDepthLimit) + "z";
    // x and y now have equal formats yet stay two runs: the ignored tag still divides the text.
    EXPECT_TRUE(sameItems(blocksFromHtml(at),
                          "[ " + para(R"({ kind :text, text "x", format { slant :italic } }, { kind :text, text "y", format { slant :italic } }, "z")") + " ]"))
        << shown(blocksFromHtml(at));
}

}  // namespace
}  // namespace present::paste_testing

namespace present::paste_testing {
namespace {

// Calls the two readers directly, since details such as a missing value or an unclosed quote are
// hard to tell apart in finished blocks.
TEST(HtmlBlocks, AttributeAndStyleReading) {
    // Each row holds the attribute text of a tag, the name asked for and the value, or nothing.
    // Names match whole and in either case, and the first of two equal names wins. An unquoted
    // value ends at white space, so " href = z w" gives "z". A quote that never closes is taken as
    // part of an unquoted value, and "href=" with nothing after it counts as absent, not as empty.
    const std::vector<std::tuple<std::string, const char*, std::optional<std::string>>> attributes = {
        {R"( href="x")", "href", "x"},
        {R"( HREF='y')", "href", "y"},
        {" href = z w", "href", "z"},
        {R"( data-href="x")", "href", std::nullopt},
        {R"( hreflang="en" href="x")", "href", "x"},
        {R"( href="unclosed)", "href", "\"unclosed"},
        {" href=", "href", std::nullopt},
        {"\u00A0href=\"x\"", "href", "x"},
        {R"(href="first" href="second")", "href", "first"},
    };
    for (const auto& [text, name, want] : attributes) EXPECT_EQ(detail::_attribute(text, name), want) << text;
    // Here the text is a style attribute's value: declarations are divided by semicolons and the
    // value is trimmed, so " :  600 " gives "600". A name must match whole, which rules out both
    // "x-font-weight" and "font-weight-x", and a name without a colon has no value.
    const std::vector<std::tuple<std::string, const char*, std::optional<std::string>>> properties = {
        {"font-weight: bold; color:red", "font-weight", "bold"},
        {"x-font-weight:bold", "font-weight", std::nullopt},
        {"a:1;font-weight :  600 ", "font-weight", "600"},
        {"font-weight", "font-weight", std::nullopt},
        {"font-weight-x:1; font-weight:2", "font-weight", "2"},
    };
    for (const auto& [text, name, want] : properties) EXPECT_EQ(detail::_property(text, name), want) << text;
}

}  // namespace
}  // namespace present::paste_testing
