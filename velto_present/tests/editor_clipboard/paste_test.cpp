// Paste: the paste source's payload tried in ever plainer forms until the edit program accepts
// one, with the notice of the form used; the clipboard's plain text through the field's change
// path; and the checks after each wait.

#include <gtest/gtest.h>

#include <stdexcept>

#include "editor_clipboard/clipboard_fixture.hpp"

namespace present::testing {
namespace {

// Runs pastes against an editor whose edit program is answered from a script, so that each
// refusal, fallback and undo step can be forced and counted. A payload is either handed straight
// to the editor or comes from a paste source, which may answer at once, throw, or be held behind a
// gate while the editor changes. When the source has nothing to give, the clipboard's plain text
// is used instead. The checks then read the document, the notice, the refusals shown, the history
// and the number of requests. A script must be in place before the paste begins, since its entries
// are used up in order by the requests.
const Path kFirst{"content", 0};
const std::string kAb = R"({ block :paragraph, content [ "ab" ] })";
const std::string kBold = R"({ block :paragraph, content [ { kind :text, text "x", format { weight 700 } } ] })";
const std::string kPlain = R"({ block :paragraph, content [ "x" ] })";
const std::string kList =
    R"({ block :list, children [ { block :list-item, children [ { block :paragraph, content [ "y" ] } ] } ] })";

std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }
// The opening "[ " is two characters long, so a size above 2 means that a block has already been
// added and a comma is due. The result goes through velto() so that it can be compared with what
// blocksOf gives.
std::string content(std::initializer_list<std::string> blocks) {
    std::string out = "[ ";
    for (const std::string& b : blocks) out += (out.size() > 2 ? ", " : "") + b;
    return velto(out + " ]");
}

// The blocks are parsed as one list and its items become the payload. Without a text the payload
// has no plain lines to fall back on, so cases that need the last form must pass one.
DocumentPaste pasteOf(const std::string& blocks, std::optional<std::u16string> text = std::nullopt,
                      PasteDeclarations declarations = {}) {
    return DocumentPaste{Node::items(edit_testing::valueOf("[ " + blocks + " ]")), std::move(declarations), std::move(text)};
}

// The result is empty both when no refusal is shown and when one is shown without reasons, so an
// empty list alone does not prove that an edit was accepted.
std::vector<std::string> rulesShown(const DocumentEditorState& state) {
    std::vector<std::string> out;
    if (state.refusal()) {
        for (const EditRefusal& r : state.refusal()->second) out.push_back(r.rule);
    }
    return out;
}

using Script = std::vector<std::optional<std::vector<ScriptedRefusal>>>;
// A refusal that gives no reasons. It differs from std::nullopt in a script, which lets the
// request through.
const std::vector<ScriptedRefusal> kSilent{};

TEST(EditorPasteLadder, TheFirstAcceptedFormWinsWithItsNotice) {
    struct Case {
        const char* name;
        std::string blocks;
        std::optional<std::u16string> text;
        std::pair<std::size_t, std::size_t> selection;
        // One entry for each request, in order; requests after the last entry are accepted, so an
        // empty script accepts the paste at once. The second part of a scripted refusal is the
        // index of the pasted block it points into, or empty when it points into none.
        Script script;
        std::string notice;
        std::vector<std::string> refusal;
        // Requests sent, the refused ones included: a paste refused once and then accepted counts
        // 2.
        std::size_t batches;
        std::string content;
    };
    const std::string unchanged = content({kAb});
    // In the lines case four requests go out: as it is (r1), without formatting (r2, at block 1),
    // with block 1 as paragraphs (r3), then the lines. The text "one\r\ntwo\r  \r" breaks into
    // "one", "two", a line of spaces and an empty rest; the blank ones are dropped, which leaves
    // two paragraphs between "a" and "b". The notice names r1, the first attempt's rule, and not
    // the later ones.
    const Case cases[] = {
        {"a form the rules accept goes in as it is", kBold + ", " + kList, std::nullopt, {1, 1}, {}, "", {}, 1,
         content({para("a"), kBold, kList, para("b")})},
        {"refused formatting: the plain form, naming the first attempt's rules, three at most", kBold + ", " + kList,
         std::nullopt, {1, 1}, {std::vector<ScriptedRefusal>{{"r1", 0}, {"r2", {}}, {"r1", 1}, {"r3", {}}, {"r4", {}}}},
         "pasted without its formatting \u2014 r1, r2, r3", {}, 2, content({para("a"), kPlain, kList, para("b")})},
        {"nothing to strip: the plain form is skipped and the refused block becomes paragraphs", kPlain + ", " + kList,
         std::nullopt, {1, 1}, {std::vector<ScriptedRefusal>{{"r1", 1}}}, "pasted as paragraphs \u2014 r1", {}, 2,
         content({para("a"), kPlain, para("y"), para("b")})},
        {"refusals that point into no block: every block becomes paragraphs", kBold + ", " + kList, std::nullopt, {1, 1},
         {std::vector<ScriptedRefusal>{{"r1", {}}}, std::vector<ScriptedRefusal>{{"r2", {}}}},
         "pasted as paragraphs \u2014 r1", {}, 3, content({para("a"), kPlain, para("y"), para("b")})},
        {"refusals naming every block skip the block-by-block form", kBold + ", " + kList, std::nullopt, {1, 1},
         {std::vector<ScriptedRefusal>{{"r1", {}}}, std::vector<ScriptedRefusal>{{"r2", 0}, {"r2", 1}}},
         "pasted as paragraphs \u2014 r1", {}, 3, content({para("a"), kPlain, para("y"), para("b")})},
        {"only as lines: the text's non-blank lines, its line ends mended", kBold + ", " + kList, u"one\r\ntwo\r  \r",
         {1, 1},
         {std::vector<ScriptedRefusal>{{"r1", 0}}, std::vector<ScriptedRefusal>{{"r2", 1}},
          std::vector<ScriptedRefusal>{{"r3", {}}}},
         "pasted as text \u2014 r1", {}, 4, content({para("a"), para("one"), para("two"), para("b")})},
        {"every form refused: the last refusals stay, nothing changes", kBold + ", " + kList, u"one", {1, 1},
         {std::vector<ScriptedRefusal>{{"r1", 0}}, std::vector<ScriptedRefusal>{{"r2", 1}},
          std::vector<ScriptedRefusal>{{"r3", {}}}, std::vector<ScriptedRefusal>{{"r4", {}}}},
         "", {"r4"}, 4, unchanged},
        {"every form refused, the last without reasons: the first refusals stay", kBold + ", " + kList, u"one", {1, 1},
         {std::vector<ScriptedRefusal>{{"r1", {}}}, kSilent, kSilent, kSilent}, "", {"r1"}, 4, unchanged},
        {"every form refused over a selection: the selected text stays", kBold + ", " + kList, u"one", {0, 1},
         {std::nullopt, std::vector<ScriptedRefusal>{{"r1", 0}}, std::vector<ScriptedRefusal>{{"r2", 1}},
          std::vector<ScriptedRefusal>{{"r3", {}}}, std::vector<ScriptedRefusal>{{"r4", {}}}},
         "", {"r4"}, 5, unchanged},
        {"a selection's deletion and the paste are one step", kBold + ", " + kList, std::nullopt, {0, 2}, {}, "", {}, 2,
         content({kBold, kList})},
        {"a refused deletion of the selection stops the paste", kBold, std::nullopt, {0, 1},
         {std::vector<ScriptedRefusal>{{"r1", {}}}}, "", {"r1"}, 1, unchanged},
    };
    for (const Case& c : cases) {
        ClipboardEditor e(doc(kAb));
        e.script = c.script;
        EditorField& field = e.select(kFirst, c.selection.first, c.selection.second);
        // Taken after the selection is set and before the paste, so the difference below counts
        // what the paste itself adds to the history.
        const std::size_t steps = e.state->history().size();
        const bool pasted = e.state->_pasteInto(field, pasteOf(c.blocks, c.text));
        // The paste reports success exactly where the case expects no refusal to stay shown; a
        // paste that went in as a plainer form is a success too.
        EXPECT_EQ(pasted, c.refusal.empty()) << c.name;
        EXPECT_EQ(noticeOf(*e.state), c.notice) << c.name;
        EXPECT_EQ(rulesShown(*e.state), c.refusal) << c.name;
        EXPECT_EQ(e.batches, c.batches) << c.name;
        EXPECT_EQ(blocksOf(e.state->document()), c.content) << c.name;
        // One step is added even where the selection was deleted by a request of its own. A failed
        // paste adds none, although its deletion had been accepted: in the case over 0 to 1,
        // request one deletes "a", the four forms are refused, and "ab" stands again.
        EXPECT_EQ(e.state->history().size(), steps + (pasted ? 1 : 0)) << c.name;
        if (pasted) {
            // One undo gives the document before the paste back.
            e.state->_undo();
            EXPECT_EQ(blocksOf(e.state->document()), unchanged) << c.name;
        }
    }
}

TEST(EditorPasteLadder, TheNoticeStandsBesideTheCaretUntilTheNextChange) {
    ClipboardEditor e(doc(kAb));
    // Refusing the first form once is what brings up a notice; a paste accepted as it is would
    // leave none to look at.
    e.script = {std::vector<ScriptedRefusal>{{"r1", 0}}};
    EditorField& field = e.select(kFirst, 1, 1);
    ASSERT_TRUE(e.state->_pasteInto(field, pasteOf(kBold + ", " + kList)));
    ASSERT_TRUE(e.state->notice());
    // Copied before the next edit, which may move the caret. The blocks are now "a", "x", the list
    // and "b", so the list has index 2, and offset 1 is the end of its text "y".
    const CaretRecord caret = *e.state->pendingCaret();
    // The caret after the last pasted block: the end of the list's paragraph.
    EXPECT_EQ(caret, (CaretRecord{1, 1, DocumentEditorState::_idOf({"content", 2, "children", 0, "children", 0}, "content")}));
    EXPECT_EQ(e.state->notice()->field, caret.field);
    // An ordinary insertion of "z" at the start of another field: the notice goes with any
    // accepted change of this kind, not just with one in the field it stands beside.
    e.state->_run(e.field(kFirst).model.commandsFor(0, 0, u"z"));
    EXPECT_FALSE(e.state->notice());
}

TEST(EditorPasteLadder, TheLinesAreSentWithoutTheDeclarations) {
    const std::string figure = R"({ block :figure, name [ "cap" ], source -> @resources.picture })";
    ClipboardEditor e(doc(kAb));
    // One refusal is enough to reach the lines here, so the second request is already the plain
    // text.
    e.script = {std::vector<ScriptedRefusal>{{"r1", 0}}};
    EditorField& field = e.select(kFirst, 2, 2);
    // The figure refers to the resource "picture", so the blocks need this declaration beside
    // them. The line "cap" refers to nothing and must not bring the resource into the document.
    const PasteDeclarations declarations{{"picture", DocumentPaste::declaration("oskel/asset/a1")}};
    ASSERT_TRUE(e.state->_pasteInto(field, pasteOf(figure, u"cap", declarations)));
    EXPECT_EQ(noticeOf(*e.state), "pasted as text \u2014 r1");
    // The figure has no plainer form of its own: the lines come right after it.
    ASSERT_EQ(e.asked.size(), 2u);
    // The texts of the requests are searched, since the final document alone would not show what
    // the refused first request had asked for.
    EXPECT_NE(e.asked[0].find("declare-resource"), std::string::npos);
    EXPECT_EQ(e.asked[1].find("declare-resource"), std::string::npos);
    // One line is spliced into the caret's paragraph.
    EXPECT_EQ(textsOf(e.state->document()), std::vector<std::u16string>{u"abcap"});
}

TEST(EditorPasteLadder, APasteOfMoreBlocksThanThePoolHoldsIsJudgedOnce) {
    // Just below kFreshPool, just above it and five times as many. These are counts of lists, and
    // as a list makes three blocks, the blocks to be created are three times the count.
    for (const std::size_t count : {kFreshPool - 1, kFreshPool + 1, 5 * kFreshPool}) {
        std::string blocks;
        for (std::size_t i = 0; i < count; ++i) {
            if (i) blocks += ", ";
            blocks += kList;
        }
        ClipboardEditor e(doc(kAb));
        EditorField& field = e.select(kFirst, 1, 1);
        ASSERT_TRUE(e.state->_pasteInto(field, pasteOf(blocks))) << count;
        // Each list makes three blocks: the list, its item and the item's paragraph.
        EXPECT_EQ(e.batches, 1u) << count;
        // One paragraph in each list, and two more because the caret at 1 splits "ab" into "a" and
        // "b".
        EXPECT_EQ(textsOf(e.state->document()).size(), count + 2) << count;
    }
}

TEST(EditorPasteLadder, RefusedBlocksAreThoseTheRefusalsPointInto) {
    struct Case {
        const char* name;
        /// Steps after the paste point's parent: a block counted from the first pasted one, then more.
        std::vector<std::vector<PathStep>> paths;
        // None when no path leads into a pasted block. An empty set is not expected for that, so
        // callers have to test for a value.
        std::optional<std::set<std::size_t>> blocks;
    };
    const Case cases[] = {
        {"into the first and the last", {{std::int64_t{0}, std::string("content")}, {std::int64_t{2}}}, std::set<std::size_t>{0, 2}},
        {"each block once", {{std::int64_t{1}, std::string("children")}, {std::int64_t{1}}}, std::set<std::size_t>{1}},
        {"before the first and past the last", {{std::int64_t{-1}}, {std::int64_t{3}}}, std::nullopt},
        {"a key where the index belongs", {{std::string("content")}}, std::nullopt},
        {"the parent itself", {{}}, std::nullopt},
        {"no refusals", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        ClipboardEditor e(doc(kAb));
        const FieldModel& model = e.field(kFirst).model;
        // Planning the paste is what sets the paste point, so it must succeed before pastePoint()
        // is read. Offset 1 lies inside "ab", and three blocks are planned, which makes 0 to 2 the
        // valid block numbers.
        ASSERT_TRUE(e.state->_pastePlan(e.state->document(), model, 1, Node::items(edit_testing::valueOf(
                                                                           "[ " + kPlain + ", " + kPlain + ", " + kPlain + " ]")),
                                        {}));
        const PastePoint point = *e.state->pastePoint();
        std::vector<EditRefusal> refusals;
        for (const auto& steps : c.paths) {
            Path at = point.parent;
            for (std::size_t i = 0; i < steps.size(); ++i) {
                const auto* d = std::get_if<std::int64_t>(&steps[i]);
                // Only a number in the first place is shifted by the paste point's index: with an
                // index of 1, block 2 becomes step 3. A key in that place is kept, which gives the
                // case where no block can be read from the path.
                at.push_back(i == 0 && d ? PathStep{point.index + *d} : steps[i]);
            }
            refusals.push_back({"r", at, "refused"});
        }
        // Two refusals that have nothing to do with the pasted blocks are added to every case, one
        // pointing elsewhere and one without a path. They must neither add a block nor hide the
        // blocks the others name.
        refusals.push_back({"elsewhere", Path{std::string("notes")}, "refused"});
        refusals.push_back({"nowhere", std::nullopt, "refused"});
        EXPECT_EQ(e.state->_pastedRefused(refusals, 3), c.blocks) << c.name;
    }
    // A fresh editor has planned no paste. The path would look like the first block of the
    // content, but without a paste point there is nothing to count from.
    ClipboardEditor e(doc(kAb));
    EXPECT_FALSE(e.state->_pastedRefused({{"r", Path{std::string("content"), std::int64_t{0}}, "refused"}}, 1))
        << "without a paste point";
}

// The co_return is never reached, yet it makes this function a coroutine. The exception is
// therefore kept in the task and comes out when the task is awaited, unlike the case below that
// throws from the call itself.
QCoro::Task<std::optional<DocumentPaste>> failingWait() {
    throw std::runtime_error("the source failed");
    co_return std::nullopt;
}

TEST(EditorPaste, TheSourceFirstThenTheClipboardsText) {
    struct Case {
        const char* name;
        PasteSource source;
        std::optional<QString> clipboard;
        std::string content;
        // How often the clipboard is read: once when the source gives nothing or fails, even if
        // the clipboard then turns out to be empty, and not at all when the payload has blocks or
        // text.
        int reads;
    };
    // The source holds its own copy of the payload, so it can still be called after this helper
    // has returned, and it gives the same answer at each call.
    const auto answering = [](std::optional<DocumentPaste> paste) -> PasteSource {
        return [paste]() -> QCoro::Task<std::optional<DocumentPaste>> {
            std::optional<DocumentPaste> answer = paste;
            co_return answer;
        };
    };
    // The caret stands between "a" and "b". "x\r\ny\rz" has two breaks, so "x" joins "a", "y" gets
    // a paragraph of its own and "z" goes before "b".
    const std::string typed = content({para("ax"), para("y"), para("zb")});
    const std::string unchanged = content({kAb});
    // The clipboard text "unused" would show up in the document if a usable payload were ignored,
    // and the read count would then be 1 instead of 0.
    const Case cases[] = {
        {"no source: the clipboard's text, line ends mended, through the typing path", nullptr, QString("x\r\ny\rz"), typed, 1},
        {"a source with nothing", answering(std::nullopt), QString("x\r\ny\rz"), typed, 1},
        {"a source with an empty payload", answering(DocumentPaste{}), QString("x\r\ny\rz"), typed, 1},
        {"a source that throws when called", [] () -> QCoro::Task<std::optional<DocumentPaste>> {
             throw std::runtime_error("no source");
         }, QString("x\r\ny\rz"), typed, 1},
        {"a source whose wait throws", [] { return failingWait(); }, QString("x\r\ny\rz"), typed, 1},
        {"a payload of text alone goes through the typing path", answering(DocumentPaste{{}, {}, u"p\r\nq"}),
         QString("unused"), content({para("ap"), para("qb")}), 0},
        {"one formatted paragraph is spliced into the caret's", answering(pasteOf(kBold)), QString("unused"),
         velto(R"([ { block :paragraph, content [ "a", { kind :text, text "x", format { weight 700 } }, "b" ] } ])"), 0},
        {"no clipboard text", nullptr, std::nullopt, unchanged, 1},
        {"empty clipboard text", nullptr, QString(""), unchanged, 1},
    };
    for (const Case& c : cases) {
        ClipboardEditor e(doc(kAb), c.source);
        e.clipboard->offered = c.clipboard;
        EditorField& field = e.select(kFirst, 1, 1);
        hollet::test::run(e.state->_pasteFromSource(field));
        EXPECT_EQ(blocksOf(e.state->document()), c.content) << c.name;
        EXPECT_EQ(e.clipboard->reads, c.reads) << c.name;
        // Falling back to the clipboard is silent: a source that throws leaves neither a notice
        // nor a refusal.
        EXPECT_EQ(noticeOf(*e.state), "") << c.name;
        EXPECT_TRUE(rulesShown(*e.state).empty()) << c.name;
    }
}

TEST(EditorPaste, AfterTheWaitOnlyTheSameFieldOfALiveEditor) {
    struct Case {
        const char* name;
        std::function<void(ClipboardEditor&)> duringWait;
        bool pasted;
    };
    // The paste is bound to the field it began in, not to the field's id: a new field under the
    // same id does not receive it.
    const Case cases[] = {
        {"nothing happened", [](ClipboardEditor&) {}, true},
        {"the field went", [](ClipboardEditor& e) { e.state->disposeField(e.field(kFirst).id); }, false},
        {"the field went and came back under its id",
         [](ClipboardEditor& e) {
             // Disposing and asking again by the same path puts a new field under the old id, so a
             // check by id alone would let the paste through.
             e.state->disposeField(e.field(kFirst).id);
             e.field(kFirst);
         },
         false},
        {"the editor was disposed", [](ClipboardEditor& e) { e.state->dispose(); }, false},
        {"the editor was destroyed", [](ClipboardEditor& e) { e.state.reset(); }, false},
    };
    for (const Case& c : cases) {
        GatedSource gate;
        ClipboardEditor e(doc(kAb), gate.source(pasteOf(kPlain + ", " + kList)));
        EditorField& field = e.select(kFirst, 1, 1);
        // The order makes the wait: the paste is started, the editor is changed while the source
        // is held back, and only then is the gate opened and the task run to its end.
        auto pasting = e.state->_pasteFromSource(field);
        c.duringWait(e);
        gate.open();
        hollet::test::run(std::move(pasting));
        EXPECT_EQ(gate.calls, 1) << c.name;
        // The checks read the harness, the gate and the clipboard but not e.state, which no longer
        // exists in the last case. A paste that is given up sends no request at all.
        EXPECT_EQ(e.harness.sent.size(), c.pasted ? 1u : 0u) << c.name;
        // Giving up is not the same as an empty source, so the clipboard is not tried either.
        EXPECT_EQ(e.clipboard->reads, 0) << c.name;
    }
}

TEST(EditorPaste, OverASelection) {
    const std::string three = R"({ block :paragraph, content [ "alpha" ] }, { block :paragraph, content [ "beta" ] },
        { block :paragraph, content [ "gamma" ] })";
    // The caret is first put into the first field, then the selection is stretched from offset 2
    // there to offset 3 in the third. What stays outside is "al" and "ma", which meet around the
    // pasted "Z" as "alZma".
    const auto span = [](ClipboardEditor& e) {
        e.select(kFirst, 2, 2);
        e.state->_select(e.field(kFirst), 2, e.field({"content", 2}), 3);
    };
    struct Case {
        const char* name;
        std::function<void(ClipboardEditor&)> setup;
        Script script;
        std::vector<std::u16string> texts;
        std::vector<std::string> refusal;
    };
    const std::vector<std::u16string> unchanged{u"alpha", u"beta", u"gamma"};
    const Case cases[] = {
        {"a caret: the text goes in there", [](ClipboardEditor& e) { e.select(kFirst, 1, 1); }, {},
         {u"aZlpha", u"beta", u"gamma"}, {}},
        {"a field's selection is replaced", [](ClipboardEditor& e) { e.select(kFirst, 1, 4); }, {},
         {u"aZa", u"beta", u"gamma"}, {}},
        {"a span is replaced", span, {}, {u"alZma"}, {}},
        {"a refused deletion in a field stops the paste and stays shown", [](ClipboardEditor& e) { e.select(kFirst, 1, 4); },
         {std::vector<ScriptedRefusal>{{"kept", {}}}}, unchanged, {"kept"}},
        // The span's deletion is one request, then its steps when that is refused: both refused.
        {"a refused deletion of a span stops the paste and stays shown", span,
         {std::vector<ScriptedRefusal>{{"kept", {}}}, std::vector<ScriptedRefusal>{{"kept", {}}}}, unchanged, {"kept"}},
    };
    for (const Case& c : cases) {
        GatedSource gate;
        // The source answers with nothing, so an accepted deletion is followed by one call of the
        // source and one read of the clipboard.
        ClipboardEditor e(doc(three), gate.source(std::nullopt));
        e.clipboard->offered = QString("Z");
        int hidden = 0;
        // The menu is hidden once in every case, including those where the deletion is refused and
        // nothing is pasted.
        e.state->hideMenu = [&] { ++hidden; };
        c.setup(e);
        // Set after the selection is made, so that the first entry meets the first request of the
        // paste, which over a selection is the deletion.
        e.script = c.script;
        auto pasting = e.state->_pasteOverSelection();
        gate.open();
        hollet::test::run(std::move(pasting));
        const bool stopped = !c.refusal.empty();
        EXPECT_EQ(hidden, 1) << c.name;
        // The deletion comes before the source is asked. When it is refused, neither the source
        // nor the clipboard is touched, and the reason stays on show.
        EXPECT_EQ(gate.calls, stopped ? 0 : 1) << c.name;
        EXPECT_EQ(e.clipboard->reads, stopped ? 0 : 1) << c.name;
        EXPECT_EQ(textsOf(e.state->document()), c.texts) << c.name;
        EXPECT_EQ(rulesShown(*e.state), c.refusal) << c.name;
    }
}

// A plain paste of many lines at a place of a document.
struct PlainLinesCase {
    const char* name;
    // The blocks as they stand between the brackets of the document's content; an empty string
    // gives a note without blocks.
    std::string blocks;
    Path path;
    // Start and end offsets in the field's text; equal offsets are a caret.
    std::pair<std::size_t, std::size_t> selection;
    QString text;
};

// Pastes the case's lines into `once` as one request, and into `steps` step by step (the bridge
// refuses the one request there); both go in without a refusal, to the same blocks and texts.
void pasteOnceAndInSteps(const PlainLinesCase& c, ClipboardEditor& once, ClipboardEditor& steps) {
    // Just the first request is refused, which is the one that carries all the lines. The script
    // is then used up and the single steps are accepted.
    steps.script = {std::vector<ScriptedRefusal>{{"one request", {}}}};
    for (ClipboardEditor* e : {&once, &steps}) {
        e->clipboard->offered = c.text;
        EditorField& field = e->state->field(c.path, "content");
        e->state->focus(field);
        selectIn(field, c.selection.first, c.selection.second);
        hollet::test::run(e->state->_pasteFromSource(field));
    }
    EXPECT_EQ(once.batches, 1u) << c.name;
    // More than two, because the refused request counts as well and at least two steps must follow
    // it.
    EXPECT_GT(steps.batches, 2u) << c.name;
    EXPECT_EQ(refusalOf(*once.state), "") << c.name;
    // The refusal of the one request is not left on show once the steps have gone in, so the user
    // sees no trace of the change of path.
    EXPECT_EQ(refusalOf(*steps.state), "") << c.name;
    EXPECT_EQ(blocksOf(once.state->document()), blocksOf(steps.state->document())) << c.name;
}

// Plain text of many lines goes in as one request; the document, its undo step and the caret are
// those of the step by step path (one request per piece and per split), which the bridge forces
// here by refusing the one request.
TEST(EditorPaste, PlainLinesInOneRequestAsStepByStep) {
    // Two runs of text in one paragraph: the selection 1 to 3 takes "b" from the first and "c"
    // from the second.
    const std::string abcd = R"({ block :paragraph, content [ "ab", "cd" ] })";
    const std::string quoted = R"({ block :list, children [ { block :list-item, children [
        { block :paragraph, content [ "y" ] }, { block :paragraph, content [ "inner" ] } ] } ] })";
    // Two long lines of 5000 and 3000 units, so that a limit on the length of a piece would show
    // as a difference between the two paths.
    std::u16string longLine(5000, u'w');
    longLine += u"\n" + std::u16string(3000, u'v');
    using Case = PlainLinesCase;
    const Case cases[] = {
        {"lines into the middle of a paragraph", kAb, kFirst, {1, 1}, "one\ntwo\nthree"},
        {"empty lines", kAb, kFirst, {1, 1}, "one\n\n\ntwo\n"},
        {"only line ends", kAb, kFirst, {1, 1}, "\n\n"},
        {"CRLF and CR", kAb, kFirst, {1, 1}, "one\r\ntwo\rthree\r\n"},
        {"a trailing line end at the paragraph's end", kAb, kFirst, {2, 2}, "one\ntwo\n"},
        {"at the paragraph's start", kAb, kFirst, {0, 0}, "one\ntwo"},
        {"tabs", kAb, kFirst, {1, 1}, "a\tb\n\tc\t"},
        {"a very long line", kAb, kFirst, {1, 1}, QString::fromStdU16String(longLine)},
        {"over a selection in the field", kAb, kFirst, {0, 1}, "one\ntwo"},
        {"over a selection across two runs", abcd, kFirst, {1, 3}, "one\ntwo\nthree"},
        {"into the second of three paragraphs", kAb + ", " + para("mid") + ", " + para("end"),
         Path{"content", 1}, {2, 2}, "x\ny\nz"},
        {"into a paragraph with an id", R"(@keep { block :paragraph, content [ "ab" ] })", kFirst, {1, 1},
         "one\ntwo\nthree"},
        {"into a list item's second paragraph", quoted, Path{"content", 0, "children", 0, "children", 1}, {2, 2},
         "one\ntwo"},
        {"surrogate pairs", kAb, kFirst, {1, 1}, QString::fromStdU16String(u"\U0001F600a\n\U0001F600\nb\U0001F600")},
    };
    for (const Case& c : cases) {
        // Both editors start from the same value, so a difference at the end can come only from
        // the way the lines went in.
        const Value start = doc(c.blocks);
        ClipboardEditor once(start);
        ClipboardEditor steps(start);
        pasteOnceAndInSteps(c, once, steps);
        // Compares the whole documents, which is stricter than the comparison of blocks in the
        // helper.
        EXPECT_TRUE(programs::deepEqual(once.state->document(), steps.state->document())) << c.name;
        // The starting state and one step for the paste, however many requests it took; one undo
        // therefore leads back to the start.
        ASSERT_EQ(once.state->history().size(), 2u) << c.name;
        ASSERT_EQ(steps.state->history().size(), 2u) << c.name;
        EXPECT_EQ(once.state->pendingCaret(), steps.state->pendingCaret()) << c.name;
        // Two missing carets would compare as equal, so one must be shown to exist.
        ASSERT_TRUE(once.state->pendingCaret().has_value()) << c.name;
        once.state->_undo();
        steps.state->_undo();
        EXPECT_TRUE(programs::deepEqual(once.state->document(), start)) << c.name;
        EXPECT_TRUE(programs::deepEqual(steps.state->document(), start)) << c.name;
        EXPECT_EQ(once.state->pendingCaret(), steps.state->pendingCaret()) << c.name;
    }
}

// Into an empty note, formatted text and a list item's first paragraph the lines go in as one
// request too, with the blocks, texts, formats and caret that the steps give (block ids aside,
// which the one request may draw in another order).
TEST(EditorPaste, PlainLinesIntoEveryPlaceInOneRequest) {
    const std::string bold = R"({ block :paragraph, content [ "ab", { kind :text, text "cd", format { weight 700 } } ] })";
    // The selection 1 to 3 starts in the bold "ab" and ends in the plain "cd", so the text put in
    // its place meets two formats.
    const std::string boldFirst =
        R"({ block :paragraph, content [ { kind :text, text "ab", format { weight 700 } }, "cd" ] })";
    const std::string items = R"({ block :list, children [ { block :list-item, children [
        { block :paragraph, content [ "xy" ] } ] }, { block :list-item, children [
        { block :paragraph, content [ "last" ] } ] } ] })";
    const std::string deep = R"({ block :list, children [ { block :list-item, children [
        { block :paragraph, content [ "xy" ] }, { block :paragraph, content [ "more" ] } ] } ] })";
    // The first paragraph of the first item of a list that is the first block; it fits all three
    // list documents used here.
    const Path firstItem{"content", 0, "children", 0, "children", 0};
    using Case = PlainLinesCase;
    // In the empty note the path names a first block that does not exist yet, so the paste has to
    // create it. In the bold paragraph "ab" is plain: offset 1 is plain text, 3 is between "c" and
    // "d", and 4 is the end of the bold run.
    const Case cases[] = {
        {"into an empty note", "", kFirst, {0, 0}, "one\ntwo\n\nthree"},
        {"into an empty note, two lines", "", kFirst, {0, 0}, "one\ntwo"},
        {"into an empty note, from a line break", "", kFirst, {0, 0}, "\none\ntwo"},
        {"into an empty note, line breaks only", "", kFirst, {0, 0}, "\n\n"},
        {"inside bold text", bold, kFirst, {3, 3}, "one\ntwo\n\nthree"},
        {"at the end of bold text", bold, kFirst, {4, 4}, "one\ntwo\nthree"},
        {"in plain text before bold", bold, kFirst, {1, 1}, "one\ntwo\nthree"},
        {"over a selection across formats", boldFirst, kFirst, {1, 3}, "one\ntwo\nthree"},
        {"into a list item", kList, firstItem, {1, 1}, "one\ntwo\nthree"},
        {"into the first of two list items, at its end", items, firstItem, {2, 2}, "one\ntwo\nthree\nfour"},
        {"into a list item of two paragraphs", deep, firstItem, {0, 0}, "one\ntwo"},
    };
    for (const Case& c : cases) {
        const Value start = doc(c.blocks);
        ClipboardEditor once(start);
        ClipboardEditor steps(start);
        pasteOnceAndInSteps(c, once, steps);
        // No comparison of the whole documents is made here, as the block ids may differ; the step
        // count and the caret are compared instead.
        ASSERT_EQ(once.state->history().size(), 2u) << c.name;
        EXPECT_EQ(once.state->pendingCaret(), steps.state->pendingCaret()) << c.name;
        once.state->_undo();
        EXPECT_TRUE(programs::deepEqual(once.state->document(), start)) << c.name;
    }
}

// When a step is refused, the steps before it stay, as they did before the one request.
TEST(EditorPaste, PlainLinesWithARefusedStepKeepTheStepsBefore) {
    ClipboardEditor e(doc(kAb));
    // The one request, then the first piece, its split, the second piece; the second split refused.
    e.script = {std::vector<ScriptedRefusal>{{"one request", {}}}, std::nullopt, std::nullopt, std::nullopt,
                std::vector<ScriptedRefusal>{{"second split", {}}}};
    e.clipboard->offered = QString("one\ntwo\nthree");
    EditorField& field = e.select(kFirst, 1, 1);
    hollet::test::run(e.state->_pasteFromSource(field));
    // "one" joins "a" and is split off, then "two" goes before "b". The refused split would have
    // parted "two" from "b", so "three" never goes in.
    EXPECT_EQ(textsOf(e.state->document()), (std::vector<std::u16string>{u"aone", u"twob"}));
    // The refusal on show is that of the step that failed, not the earlier one of the single
    // request.
    EXPECT_EQ(rulesShown(*e.state), std::vector<std::string>{"second split"});
    // The steps that stayed still form one undo step on top of the starting state.
    EXPECT_EQ(e.state->history().size(), 2u);
}

}  // namespace
}  // namespace present::testing
