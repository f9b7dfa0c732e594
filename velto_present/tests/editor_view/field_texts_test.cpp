// What the fields of an open note hold: each field's flat text once (its model, its segments,
// its text control and its drawn spans share one buffer), its model what a fresh read of the
// document gives, and no listener of its own, after every step of a run of edits.

#include <set>

#include "view_harness.hpp"

namespace present::testing {
namespace {

// Edits notes through the view harness by caret and key, then holds the fields' models, controls
// and drawn spans against the document. Sharing is proved by comparing buffer addresses, since
// equal characters would also be found in a copy. The stepwise test runs on one harness, so a step
// starts from what the earlier ones left and its block indices depend on that order. The last test
// keeps its own list of paragraph texts in step with the edits. In the mixed note the plain
// paragraphs take indices 0 to 29, the link paragraph 30, the heading 32 and the code 33.
Value mixedNote() {
    std::string blocks = "content [\n";
    for (int i = 0; i < 30; ++i) blocks += "{ block :paragraph, content [ \"paragraph " + std::to_string(i) + " of the note\" ] },\n";
    blocks += R"({ block :paragraph, content [ "a ", { kind :link, to "https://example.org", content [ "link" ] }, " b" ] },
      { block :paragraph, content [ "before", { kind :tab }, "after" ] },
      { block :section, name [ "A heading" ], children [ { block :paragraph, content [ "under it" ] } ] },
      { block :code, lines [ "first line", "second line" ] },
      { block :quotation, source [ "someone" ], children [ { block :paragraph, content [ "quoted" ] } ] },
      { block :paragraph, content [ "last" ] } ])";
    return note(blocks.c_str());
}

// The index is the block's place at the time of the call, so a split or join further up changes
// which paragraph the same number names.
std::string para(int i) { return "content[" + std::to_string(i) + "]|content"; }

void caret(Harness& h, const std::string& id, std::size_t offset) {
    h.view->caretTo(id, offset);
    h.settle();
}

// The first way a model differs from the one read afresh, or "".
std::string modelDiffers(const FieldModel& held, const FieldModel& fresh) {
    // The flat text is compared first, so a report about runs or segments means that the text
    // itself already agreed.
    if (held.text != fresh.text) return "its text";
    if (held.kind != fresh.kind || held.missing != fresh.missing) return "its block";
    if (held.runs.size() != fresh.runs.size()) return "its runs";
    // Equal counts are settled before the loop, which uses the same index in both lists.
    if (held.segments.size() != fresh.segments.size()) return "its segments";
    for (std::size_t i = 0; i < held.segments.size(); ++i) {
        const Segment& a = held.segments[i];
        const Segment& b = fresh.segments[i];
        // Each container is looked up through its own model, so the two lookups are compared by
        // result. Start and offset are included because a model carried over an edit could keep
        // the right words at stale positions.
        if (a.isText != b.isText || held.containerOf(a) != fresh.containerOf(b) || a.key != b.key || a.run != b.run || a.text != b.text ||
            a.start != b.start || a.offset != b.offset || a.inner != b.inner || a.link != b.link) {
            return "segment " + std::to_string(i);
        }
    }
    return "";
}

// The first field that holds its text more than once, reads otherwise than the document, or
// listens on its own; "" when none does.
std::string heldTwice(Harness& h) {
    const Value& document = h.state().document();
    for (const auto& owned : h.state().fields()) {
        const EditorField& f = *owned;
        const FieldModel& model = f.model;
        // The path and key held by the field are used for the fresh read, so a field left with an
        // old path after blocks moved shows up as a difference here.
        if (const std::string d = modelDiffers(model, FieldModel::of(document, model.path, model.key)); !d.empty()) {
            return f.id + ": " + d;
        }
        const std::u16string& text = model.text;
        const std::u16string& shown = f.controller.value().text;
        // Sharing is asked for only when the control shows the same characters as the model. Empty
        // text is passed over, as two empty strings may have different addresses without any text
        // being held twice.
        if (!text.empty() && shown == text && shown.data() != text.data()) return f.id + ": its control's text";
        // Only a lone segment as long as the whole text can share its buffer; with several
        // segments, as around a link, each covers just a part of the flat text.
        if (model.segments.size() == 1 && model.segments[0].text.size() == text.size() && !text.empty() &&
            static_cast<const std::u16string&>(model.segments[0].text).data() != text.data()) {
            return f.id + ": its segment's text";
        }
        if (f.controller.listeners() != 0) return f.id + ": its own listeners";
    }
    return "";
}

TEST(EditorFieldTexts, EachFieldHoldsItsTextOnceAfterEveryStep) {
    struct Step {
        const char* name;
        std::function<void(Harness&)> act;
    };
    // The Enter in paragraph 1 adds a block and the join at its start takes it away again, so the
    // later steps find the link, heading and code at the indices they were built with.
    const std::vector<Step> steps = {
        {"the note opened", [](Harness&) {}},
        {"typing", [](Harness& h) {
             caret(h, para(1), 4);
             h.type("ab");
         }},
        {"a caret move", [](Harness& h) { h.key(Qt::Key_Right); }},
        {"typing over a selection", [](Harness& h) {
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.type("c");
         }},
        {"Backspace", [](Harness& h) { h.key(Qt::Key_Backspace); }},
        {"Enter", [](Harness& h) { h.key(Qt::Key_Return, "\r"); }},
        {"typing in the new block", [](Harness& h) { h.type("de"); }},
        {"Backspace at a block's start joins", [](Harness& h) {
             // Home is needed first: the caret stands after the typed "de", where Backspace would
             // delete a letter instead of joining the blocks.
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }},
        {"typing beside a link", [](Harness& h) {
             caret(h, para(30), 1);
             h.type("x");
         }},
        {"typing in a heading", [](Harness& h) {
             caret(h, "content[32]|name", 1);
             h.type("y");
         }},
        {"typing in a code line", [](Harness& h) {
             caret(h, "content[33]|lines", 3);
             h.type("z");
         }},
        {"Enter far up", [](Harness& h) {
             // Splitting paragraph 3 moves all the blocks below it down by one, which tests fields
             // whose path changes while their text does not.
             caret(h, para(3), 2);
             h.key(Qt::Key_Return, "\r");
         }},
        {"undo", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"undo again", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"redo", [](Harness& h) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"select all and type", [](Harness& h) {
             caret(h, para(5), 0);
             h.key(Qt::Key_A, "a", Qt::ControlModifier);
             h.type("w");
         }},
        {"undo of it", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
    };
    Harness h;
    h.autoAnswer = true;
    h.open(mixedNote());
    for (const Step& step : steps) {
        step.act(h);
        // A refused edit ends the test with its rules and messages, because the steps after it
        // count on its result. A mismatch found below is only recorded, and the run goes on.
        if (const auto& refused = h.state().refusal()) {
            std::string why;
            for (const EditRefusal& r : refused->second) why += " " + r.rule + " " + r.message;
            FAIL() << step.name << ": refused:" << why;
        }
        EXPECT_EQ(heldTwice(h), "") << step.name;
    }
}

// Text spans are drawn from the very buffers of the model's segments.
TEST(EditorFieldTexts, DrawnSpansHoldTheSegmentsTexts) {
    Harness h;
    h.open(mixedNote());
    std::size_t looked = 0;
    for (const std::string& id : h.view->builtIds()) {
        const EditorField& f = h.field(id);
        std::set<const char16_t*> buffers;
        for (const Segment& s : f.model.segments) {
            // Empty segments are left out, since they have no characters to draw and their
            // addresses prove nothing.
            if (!s.text.empty()) buffers.insert(s.text.data());
        }
        std::size_t shared = 0;
        for (const FieldSpan& span : h.view->spansOf(id)) shared += buffers.count(span.text.data());
        EXPECT_EQ(shared, buffers.size()) << id;
        looked += buffers.size();
    }
    // Guards against passing with few or no built fields, where the comparisons above would hold
    // trivially.
    EXPECT_GT(looked, 30u);
}

// Select all over a long note, after edits that rebuilt and moved fields, takes every
// paragraph's text as the document holds it.
TEST(EditorFieldTexts, SelectAllOfALongNoteTakesEveryFieldsText) {
    // The list of texts is changed by hand along with the view, so the expected selection does not
    // come from the code under test.
    constexpr int kParagraphs = 400;
    std::string blocks = "content [\n";
    std::vector<std::u16string> texts;
    for (int i = 0; i < kParagraphs; ++i) {
        const std::string words = "paragraph " + std::to_string(i) + " of a long note";
        blocks += std::string(i ? ",\n" : "") + "{ block :paragraph, content [ \"" + words + "\" ] }";
        texts.push_back(utf16Of(words));
    }
    Harness h;
    h.autoAnswer = true;
    h.open(note((blocks + " ]").c_str()));
    // Typing, a split and a join: fields whose models were rebuilt, carried to new places or kept.
    caret(h, para(2), 0);
    h.type("x");
    texts[2] = u"x" + texts[2];
    caret(h, para(5), 4);
    h.key(Qt::Key_Return, "\r");
    // The tail is copied out before the head is cut: "paragraph 5 of a long note" becomes "para"
    // at 5 and "graph 5 of a long note" at 6. In the other order the tail would be lost.
    texts.insert(texts.begin() + 6, texts[5].substr(4));
    texts[5].resize(4);
    caret(h, para(300), 0);
    h.key(Qt::Key_Backspace);
    // After the split, index 300 holds the paragraph built as 299, and it joins the one built as
    // 298. The count, 401 since the split, is 400 again.
    texts[299] += texts[300];
    texts.erase(texts.begin() + 300);
    std::u16string expected;
    // The line break goes before each text but the first. Testing for an empty result works
    // because the first paragraph has text.
    for (const std::u16string& t : texts) expected += (expected.empty() ? u"" : u"\n") + t;

    h.view->selectAll();
    h.settle();
    ASSERT_TRUE(h.view->spanEnds());
    // A failure here prints no contents, only that the comparison was false; the size check after
    // it adds the two lengths.
    EXPECT_TRUE(h.state()._selectedText() == expected);
    EXPECT_EQ(h.state()._selectedText().size(), expected.size());
}

}  // namespace
}  // namespace present::testing
