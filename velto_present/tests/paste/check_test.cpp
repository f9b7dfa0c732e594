// Pasted content as the editor makes it: blocks from pasted HTML and a pasted picture, planned
// into an empty note, applied by the edit program and stored in the canonical spelling, leave
// a note with no findings under the prose lect.

#include <gtest/gtest.h>

#include "paste/paste_fixture.hpp"
#include "services/services_fixture.hpp"
#include "velto_present/check/check.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/html.hpp"

namespace present::paste_testing {
namespace {

using present::testing::note;
using present::testing::rootOf;

// The note after pasting the payload into its one empty paragraph.
Value pasted(const DocumentPaste& paste) {
    // The id function captures this counter by reference, so it is declared before the state and
    // outlives it. The ids run "pasted0", "pasted1" and so on, the same on each run.
    int ids = 0;
    DocumentEditorState state(DocumentEditor{note(R"(content [ { block :paragraph, content [ "" ] } ])"), {}, proseLect(),
                                             [&ids] { return "pasted" + std::to_string(ids++); }, [] { return 0; }, {}});
    const Path first{"content", 0};
    // The plan only holds commands; the document changes when they are applied below. The
    // declarations travel with the blocks because pasted content may refer to them, as a picture
    // does.
    const auto plan = state._pastePlan(state.document(), FieldModel::of(state.document(), first, "content"), 0, paste.blocks,
                                       paste.declarations);
    // Without a plan the failure is recorded and the unchanged note returned, so the caller can go
    // on to its next payload.
    if (!plan) {
        ADD_FAILURE() << "no plan";
        return state.document();
    }
    const EditAnswer answer = state._applyTo(state.document(), plan->commands);
    // Refused commands are failures here, since a note that refused the paste could still pass the
    // check.
    for (const EditRefusal& r : answer.refusals) ADD_FAILURE() << r.rule << ": " << r.message;
    // The spelling is made canonical before the caller checks it, as it would be stored. If the
    // answer has no document, the original note stands in.
    return canonicalSpelling(answer.document.value_or(state.document()));
}

TEST(PastedNotes, HaveNoFindingsUnderTheProseLect) {
    const std::vector<std::pair<const char*, std::string>> html = {
        {"paragraphs with formatting", "<p>a <b>bold</b> <i>it</i> <code>mono</code></p><p>b</p>"},
        {"a link", "<p>see <a href=\"https://example.org/a?b=1&amp;c=2\">the page</a></p>"},
        {"a bulleted and a numbered list", "<ul><li>one</li><li><p>two</p><ul><li>nested</li></ul></li></ul><ol><li>first</li></ol>"},
        {"a table", "<table><caption>T</caption><tr><th>a</th><th>b</th></tr><tr><th>c</th><td colspan=2>d</td></tr><tr><td>e</td></tr></table>"},
        {"sections", "<h1>A</h1><p>x</p><h2>B</h2><p>y</p>"},
        {"a quotation and code", "<blockquote><p>q</p></blockquote><pre>line 1\n  line 2</pre>"},
        {"a word-processor list",
         "<p style='mso-list:l0 level1 lfo1'><span style='mso-list:Ignore'>1.</span>A</p>"
         "<p style='mso-list:l0 level2 lfo1'><span style='mso-list:Ignore'>a.</span>B</p>"},
        {"breaks", "<p>a<br>b</p>"},
    };
    // Each payload is pasted into a fresh note, so no row depends on an earlier one.
    for (const auto& [name, text] : html) {
        SCOPED_TRACE(name);
        const Value document = pasted(DocumentPaste::of(blocksFromHtml(text), {}, std::nullopt));
        const Checked checked = checkRichDocument(document, rootOf(document), proseLect());
        // Only the first finding is printed, and the empty test keeps `findings[0]` from being
        // read when there is none.
        EXPECT_TRUE(checked.conforms()) << (checked.findings.empty() ? "" : checked.findings[0].text());
    }
    const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G'};
    // Four bytes are no complete image, so the media type and the dimensions are passed in beside
    // them.
    const Value document =
        pasted(DocumentPaste::picture(bytes, DocumentPaste::declaration("oskel/asset/a_0001"), 480, "image/png", 640));
    const Checked checked = checkRichDocument(document, rootOf(document), proseLect());
    EXPECT_TRUE(checked.conforms()) << (checked.findings.empty() ? "" : checked.findings[0].text());
    // A note without the picture could also conform, so this confirms that its declaration arrived
    // among the resources.
    EXPECT_TRUE(Node::member(*Node::member(document, "resources"), "picture"));
}

}  // namespace
}  // namespace present::paste_testing
