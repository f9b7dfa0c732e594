// Copy and cut: the selected text of a field or of a span, without object characters, onto the
// clipboard; a cut deletes only the selection it copied.

#include <gtest/gtest.h>

#include "editor_clipboard/clipboard_fixture.hpp"

namespace present::testing {
namespace {

// The last paragraph's flat text has seven units: a, line feed, b, tab, c, the picture's object
// character at 5, and d. The offsets in the cases below count these. The picture needs the
// resource "p", which pictured() supplies.
const char* kParagraphs = R"({ block :paragraph, content [ "alpha" ] }, { block :paragraph, content [ "beta" ] },
    { block :paragraph, content [ "gamma" ] },
    { block :paragraph, content [ "a", { kind :break }, "b", { kind :tab }, "c", { kind :image, name [ "i" ], source -> @resources.p }, "d" ] })";

const Path kAlpha{"content", 0};
const Path kBeta{"content", 1};
const Path kGamma{"content", 2};
const Path kObjects{"content", 3};

/// A span from "alpha" after "al" to "gamma" after "gam".
void spanAcross(ClipboardEditor& e) {
    // This focuses the first field with its caret where the span will start; the span itself is
    // set by the next call.
    e.select(kAlpha, 2, 2);
    e.state->_select(e.field(kAlpha), 2, e.field(kGamma), 3);
}

TEST(EditorCopy, TheSelectedTextGoesOnTheClipboard) {
    struct Case {
        const char* name;
        std::function<void(ClipboardEditor&)> setup;
        bool copied;
        std::string text;
    };
    const Case cases[] = {
        {"a collapsed caret without a span copies nothing", [](ClipboardEditor& e) { e.select(kAlpha, 2, 2); }, false, ""},
        {"a selection in a field", [](ClipboardEditor& e) { e.select(kAlpha, 1, 4); }, true, "lph"},
        {"a selection made backwards", [](ClipboardEditor& e) { e.select(kAlpha, 4, 1); }, true, "lph"},
        {"a span over three paragraphs joins its shares by line feeds", spanAcross, true, "pha\nbeta\ngam"},
        {"a picture leaves no character, a break and a tab copy as themselves",
         [](ClipboardEditor& e) { e.select(kObjects, 0, 7); }, true, "a\nb\tcd"},
        {"only the picture selected copies nothing", [](ClipboardEditor& e) { e.select(kObjects, 5, 6); }, false, ""},
        {"a controller ahead of its model is cut to the model's text",
         [](ClipboardEditor& e) {
             // With its listener taken off, the controller can run ahead while the model still
             // holds "alpha". The range 3 to 9 is then cut to the model's five characters, 3 to 5,
             // which leaves "ha".
             EditorField& f = e.select(kAlpha, 0, 0);
             f.controller.unlisten(f.listener);
             f.controller.set({u"alpha plus", std::pair{3, 9}, std::nullopt});
         },
         true, "ha"},
        {"a controller range wholly past its model copies nothing",
         [](ClipboardEditor& e) {
             // Both ends of 7 to 9 lie behind the model's end at 5, so nothing is left after the
             // cut and no write is made.
             EditorField& f = e.select(kAlpha, 0, 0);
             f.controller.unlisten(f.listener);
             f.controller.set({u"alpha plus", std::pair{7, 9}, std::nullopt});
         },
         false, ""},
        {"a refused write answers false",
         [](ClipboardEditor& e) {
             e.select(kAlpha, 1, 4);
             e.clipboard->refuses = true;
         },
         false, ""},
    };
    for (const Case& c : cases) {
        ClipboardEditor e(pictured(kParagraphs));
        c.setup(e);
        EXPECT_EQ(hollet::test::run(e.state->_copy()), c.copied) << c.name;
        // The whole list of writes is compared, so a second write, or an empty text written where
        // nothing should be copied, fails too.
        EXPECT_EQ(e.written(), c.copied ? std::vector<std::string>{c.text} : std::vector<std::string>{}) << c.name;
        // Copying must not change the document, so no case may send anything.
        EXPECT_TRUE(e.harness.sent.empty()) << c.name;
    }
}

TEST(EditorCut, DeletesOnlyTheSelectionItCopied) {
    struct Case {
        const char* name;
        std::function<void(ClipboardEditor&)> setup;
        /// What happens while the clipboard write runs.
        std::function<void(ClipboardEditor&)> duringWrite;
        // An empty string here means that no write was recorded, not that an empty text was
        // written.
        std::string written;
        std::vector<std::u16string> texts;
    };
    // The picture stands in the flat text as U+FFFC, which a copy leaves out but the document
    // keeps.
    const std::u16string objects = u"a\nb\tc\uFFFCd";
    const std::vector<std::u16string> untouched{u"alpha", u"beta", u"gamma", objects};
    const auto select = [](std::size_t base, std::size_t extent) {
        // The offsets are captured by value because the returned function runs after this call has
        // ended.
        return [base, extent](ClipboardEditor& e) { e.select(kAlpha, base, extent); };
    };
    const auto nothing = [](ClipboardEditor&) {};
    // Deleting 1 to 4 from "alpha" leaves "a" and "a". The span leaves "al" of the first paragraph
    // and "ma" of the third, joined to "alma", and "beta" goes entirely, so two blocks remain of
    // four.
    const Case cases[] = {
        {"an unchanged selection is deleted", select(1, 4), nothing, "lph", {u"aa", u"beta", u"gamma", objects}},
        {"a selection moved before the write ends stays", select(1, 4),
         [](ClipboardEditor& e) { selectIn(e.field(kAlpha), 0, 2); }, "lph", untouched},
        {"a selection moved to another field stays", select(1, 4),
         [](ClipboardEditor& e) { e.select(kBeta, 0, 2); }, "lph", untouched},
        {"a span is deleted and its ends joined", spanAcross, nothing, "pha\nbeta\ngam", {u"alma", objects}},
        {"a span replaced before the write ends stays", spanAcross,
         [](ClipboardEditor& e) { e.state->_select(e.field(kAlpha), 1, e.field(kBeta), 2); }, "pha\nbeta\ngam", untouched},
        {"a span given up for a field selection stays", spanAcross,
         [](ClipboardEditor& e) {
             // The span is given up before the field selection is made, so the cut finds neither
             // the span it copied nor an equal range.
             e.state->_clearSpan();
             e.select(kAlpha, 2, 5);
         },
         "pha\nbeta\ngam", untouched},
        {"a refused write deletes nothing", select(1, 4),
         [](ClipboardEditor& e) { e.clipboard->refuses = true; }, "", untouched},
        {"an editor disposed before the write ends deletes nothing", select(1, 4),
         [](ClipboardEditor& e) { e.state->dispose(); }, "lph", untouched},
    };
    for (const Case& c : cases) {
        ClipboardEditor e(pictured(kParagraphs));
        c.setup(e);
        // The double runs this hook before it looks at its refusal flag and before it records the
        // text. A case can therefore still refuse the write from inside it, and the text recorded
        // is the one taken before the selection moved.
        e.clipboard->duringWrite = [&] { c.duringWrite(e); };
        hollet::test::run(e.state->_cut());
        EXPECT_EQ(e.written(), c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.written}) << c.name;
        EXPECT_EQ(textsOf(e.state->document()), c.texts) << c.name << refusalOf(*e.state);
    }
}

TEST(EditorCut, ACommitDuringTheWriteKeepsTheSelection) {
    // The copied text may no longer be what the selection holds.
    ClipboardEditor e(pictured(kParagraphs));
    e.select(kAlpha, 1, 4);
    // The commit goes to another paragraph: the selection in "alpha" and the text under it stay as
    // they were, and the cut still deletes nothing.
    e.clipboard->duringWrite = [&] { e.state->_run(e.field(kBeta).model.commandsFor(0, 0, u"x")); };
    hollet::test::run(e.state->_cut());
    EXPECT_EQ(e.written(), std::vector<std::string>{"lph"});
    EXPECT_EQ(e.field(kAlpha).model.text, u"alpha");
    // The inserted "x" shows that the commit really went through during the write; without it, the
    // check on "alpha" would not prove the case.
    EXPECT_EQ(e.field(kBeta).model.text, u"xbeta");
}

}  // namespace
}  // namespace present::testing
