// Blocks kept between frames: after an edit the view draws exactly what a view built afresh
// for the same document and caret draws, and a block that changed is built again while the
// others keep their boxes.

#include <deque>
#include <random>

#include <QAbstractAnimation>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QToolButton>

#include "velto_present/editor/paste.hpp"

#include "view_harness.hpp"

namespace present::testing {
namespace {

const char* kContent = R"(content [
      { block :paragraph, content [ "first paragraph" ] },
      { block :paragraph, content [ "second paragraph" ] },
      { block :paragraph, content [ "third paragraph" ] },
      { block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] },
      { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] },
      { block :paragraph, content [ "last paragraph" ] } ])";

Value blocksDoc() { return note(kContent); }

// The same blocks under other defaults.
Value tallDoc() {
    std::string text = kNoteText;
    text.replace(text.find("line-height em 1.4"), 18, "line-height em 2.2");
    text.replace(text.find("CONTENT"), 7, kContent);
    return parseText(text).items().at(1).items().at(0).items().at(1);
}

const std::string kFirst = "content[0]|content";
const std::string kSecond = "content[1]|content";
const std::string kThird = "content[2]|content";
const std::string kTwo = "content[3].children[1].children[0]|content";
const std::string kB1 = "content[4].children[0].children[1].children[0]|content";
const std::vector<std::string> kBlocks = {"content[0]", "content[1]", "content[2]",
                                          "content[3]", "content[4]", "content[5]"};

QImage drawn(DocumentEditorView& view) {
    const QSize size(view.body()->width(), std::max(view.body()->minimumHeight(), view.body()->height()));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(QRect(QPoint(), size));
    view.paintBody(painter);
    return image;
}

void caret(Harness& h, const std::string& id, std::size_t offset) {
    h.view->caretTo(id, offset);
    h.settle();
}

void press(Harness& h, const char* label) {
    h.settle();
    for (QToolButton* w : h.view->toolbarWidgets()) {
        if (w->accessibleName() == QString::fromUtf8(label)) {
            ASSERT_TRUE(w->isEnabled()) << label;
            w->click();
            h.settle();
            return;
        }
    }
    FAIL() << "no button " << label;
}

struct Edit {
    const char* name;
    std::string field;
    std::size_t offset;
    std::function<void(Harness&)> act;
    /// Blocks built again; all the others that stay must keep their boxes.
    std::set<std::string> rebuilt;
    /// Whether the body then draws otherwise than before the edit.
    bool drawsOtherwise = true;
};

std::vector<Edit> edits() {
    return {
        {"typing", kSecond, 6, [](Harness& h) { h.type("xy"); }, {"content[1]"}},
        {"Enter splits the block", kSecond, 6, [](Harness& h) { h.key(Qt::Key_Return); },
         {"content[1]", "content[2]", "content[3]", "content[4]", "content[5]", "content[6]"}},
        {"Backspace joins two blocks", kThird, 0, [](Harness& h) { h.key(Qt::Key_Backspace); },
         {"content[1]", "content[2]", "content[3]", "content[4]", "content[5]"}},
        {"a list item indents", kTwo, 0, [](Harness& h) { h.key(Qt::Key_Tab, "\t"); }, {"content[3]"}},
        {"typing in a table cell", kB1, 2, [](Harness& h) { h.type("z"); }, {"content[4]"}},
        {"a list turns numbered", kTwo, 1, [](Harness& h) { press(h, "Numbered list"); }, {"content[3]"}},
        {"a run turns strong", kSecond, 0,
         [](Harness& h) {
             for (int i = 0; i < 6; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             press(h, "Strong");
         },
         {"content[1]"}},
        {"the owner passes the blocks under other defaults", kFirst, 2,
         [](Harness& h) {
             h.view->setDocument(tallDoc());
             h.settle();
         },
         // The commonest line height is the body's own, drawn the same.
         {"content[0]", "content[1]", "content[2]", "content[3]", "content[4]", "content[5]"}, false},
        {"undo", kFirst, 5,
         [](Harness& h) {
             h.type("q");
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         },
         {"content[0]"}, false},
    };
}

TEST(EditorViewKeptBlocks, AFrameAfterAnEditDrawsAsAFreshView) {
    for (const Edit& e : edits()) {
        Harness h;
        h.autoAnswer = true;
        h.open(blocksDoc());
        caret(h, e.field, e.offset);
        const QImage before = drawn(*h.view);
        e.act(h);
        ASSERT_FALSE(h.state().refusal()) << e.name;
        const std::string current = h.view->currentField();
        ASSERT_FALSE(current.empty()) << e.name;
        const auto selection = h.field(current).controller.value().selection;
        ASSERT_TRUE(selection) << e.name;
        const QImage edited = drawn(*h.view);

        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document());
        fresh.state().requestCaret({selection->first, selection->second, current});
        fresh.view->scheduleFrame();
        fresh.settle();
        ASSERT_EQ(fresh.view->currentField(), current) << e.name;
        ASSERT_EQ(fresh.field(current).controller.value().selection, selection) << e.name;
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(edited.size(), built.size()) << e.name;
        EXPECT_TRUE(edited == built) << e.name;
        // The edit shows: the comparison sees a change when there is one.
        if (e.drawsOtherwise) {
            EXPECT_FALSE(edited == before) << e.name;
        }
    }
}

TEST(EditorViewKeptBlocks, OnlyTheBlocksAnEditChangedAreBuiltAgain) {
    for (const Edit& e : edits()) {
        Harness h;
        h.autoAnswer = true;
        h.open(blocksDoc());
        caret(h, e.field, e.offset);
        std::map<std::string, std::uint64_t> builds;
        for (const std::string& at : kBlocks) {
            const auto build = h.view->blockBuild(at);
            ASSERT_TRUE(build) << e.name << " " << at;
            builds[at] = *build;
        }
        e.act(h);
        for (const std::string& at : kBlocks) {
            const auto build = h.view->blockBuild(at);
            if (e.rebuilt.count(at)) {
                EXPECT_NE(build, std::optional(builds[at])) << e.name << ": " << at << " keeps its old boxes";
            } else {
                EXPECT_EQ(build, std::optional(builds[at])) << e.name << ": " << at << " was built again";
            }
        }
    }
}

TEST(EditorViewKeptBlocks, WhatAFieldShowsBesideItsTextBuildsItsBlockAgain) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> act;
        std::string rebuilt;
    };
    const std::vector<Case> cases = {
        {"a cell selection fills the cells",
         [](Harness& h) {
             const std::string a1 = "content[4].children[0].children[0].children[0]|content";
             h.view->select(h.field(a1), 0, h.field(kB1), 1);
             h.settle();
             ASSERT_TRUE(h.view->cells());
         },
         "content[4]"},
        {"a composition draws plain text", [](Harness& h) { h.ime("ka"); }, "content[1]"},
        {"a refusal stands under its field",
         [](Harness& h) {
             h.state()._refuse(kSecond, {EditRefusal{"error", std::nullopt, "no"}});
             h.view->scheduleFrame();
             h.settle();
             ASSERT_EQ(h.view->linesUnderFields().count(kSecond), 1u);
         },
         "content[1]"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(blocksDoc());
        caret(h, kSecond, 3);
        std::map<std::string, std::uint64_t> builds;
        for (const std::string& at : kBlocks) builds[at] = h.view->blockBuild(at).value_or(0);
        c.act(h);
        for (const std::string& at : kBlocks) {
            if (at == c.rebuilt) {
                EXPECT_NE(h.view->blockBuild(at), std::optional(builds[at])) << c.name << " " << at;
            } else {
                EXPECT_EQ(h.view->blockBuild(at), std::optional(builds[at])) << c.name << " " << at;
            }
        }
    }
}

// Three paragraphs of the given runs, the middle one in a named style of the given properties.
Value styledDoc(const std::string& first, const std::string& second, const char* properties,
                const std::string& third = "\"third\"") {
    return note("content [ { block :paragraph, content [ " + first + " ] },\n" +
                "  { block :paragraph, style -> @styles.s, content [ " + second + " ] },\n" +
                "  { block :paragraph, content [ " + third + " ] } ]\n" +
                "  styles { s { doc \"a style\", applies-to :block, properties { " + properties + " } } }\n" +
                "  notes { n1 { children [ { block :paragraph, content [ \"note one\" ] } ] },\n" +
                "          n2 { children [ { block :paragraph, content [ \"note two\" ] } ] } }");
}

TEST(EditorViewKeptBlocks, ADocumentFromTheOwnerDrawsAsAFreshViewOfIt) {
    struct Case {
        const char* name;
        Value before;
        Value after;
        /// Blocks built again; the others keep their boxes.
        std::set<std::string> rebuilt;
    };
    const std::string first = "\"first\"";
    const std::string second = "\"second\"";
    const std::string noteOne = "{ kind :note, to -> @notes.n1 }";
    const std::string noteTwo = "{ kind :note, to -> @notes.n2 }";
    const std::vector<Case> cases = {
        {"the style of one block changes", styledDoc(first, second, "colour :danger"),
         styledDoc(first, second, "colour :success"), {"content[1]"}},
        {"the style changes what only its block reads", styledDoc(first, second, "weight 700"),
         styledDoc(first, second, "weight 300"), {"content[1]"}},
        {"the style changes the room above its block", styledDoc(first, second, "space-before pt 30"),
         styledDoc(first, second, "space-before pt 10"), {"content[1]"}},
        {"two blocks change places", styledDoc(first, second, "weight 700"), styledDoc(second, first, "weight 700"),
         {"content[0]", "content[1]"}},
        // The second block's runs stay; its note, numbered 2, becomes 1 once the note before it moves below.
        {"a note mark is numbered again across blocks",
         styledDoc(first + ", " + noteOne, second + ", " + noteTwo, "weight 700"),
         styledDoc(first, second + ", " + noteTwo, "weight 700", "\"third\", " + noteOne),
         {"content[0]", "content[1]", "content[2]"}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(c.before);
        caret(h, kThird, 2);
        ASSERT_FALSE(h.view->refusalLine().size()) << c.name;
        std::map<std::string, std::uint64_t> builds;
        for (const char* at : {"content[0]", "content[1]", "content[2]"}) {
            builds[at] = h.view->blockBuild(at).value_or(0);
        }
        const QImage before = drawn(*h.view);
        h.view->setDocument(c.after);
        h.settle();
        const QImage after = drawn(*h.view);
        EXPECT_FALSE(after == before) << c.name;
        for (const auto& [at, build] : builds) {
            if (c.rebuilt.count(at)) {
                EXPECT_NE(h.view->blockBuild(at), std::optional(build)) << c.name << ": " << at << " keeps its old boxes";
            } else {
                EXPECT_EQ(h.view->blockBuild(at), std::optional(build)) << c.name << ": " << at << " was built again";
            }
        }
        Harness fresh;
        fresh.open(c.after);
        caret(fresh, kThird, 2);
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(after.size(), built.size()) << c.name;
        EXPECT_TRUE(after == built) << c.name;
    }
}

TEST(EditorViewKeptBlocks, ThemeSwitchDrawsEveryBlockInTheNewLook) {
    ColourScheme dark = testScheme();
    dark.primary = Colour::fromArgb(0xFFAACCFF);
    dark.onSurface = Colour::fromArgb(0xFFEEEEEE);
    dark.onBackground = dark.onSurface;
    dark.surface = Colour::fromArgb(0xFF202020);
    const auto darkLook = [&](DocumentEditorOptions& o) {
        o.scheme = dark;
        o.base.colour = dark.onSurface;
    };
    for (const bool typed : {false, true}) {
        Harness h;
        h.open(blocksDoc());
        caret(h, kSecond, 3);
        const QImage light = drawn(*h.view);
        TextStyle base;
        base.fontSize = 14;
        base.family = "Arial";
        base.colour = dark.onSurface;
        h.view->setLook(dark, base);
        h.settle();
        // A keystroke after the switch keeps the blocks it did not change, in the new look.
        if (typed) h.type("x");
        const QImage switched = drawn(*h.view);
        EXPECT_FALSE(switched == light) << typed;

        Harness fresh;
        fresh.open(typed ? h.state().document() : blocksDoc(), darkLook);
        caret(fresh, kSecond, typed ? 4 : 3);
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(switched.size(), built.size()) << typed;
        EXPECT_TRUE(switched == built) << typed;
    }
}

TEST(EditorViewKeptBlocks, CaretMovesAcrossKeptBlocksRedrawTheirMarks) {
    Harness h;
    h.open(blocksDoc());
    caret(h, kFirst, 2);
    const auto first = h.view->blockBuild("content[0]");
    const auto third = h.view->blockBuild("content[2]");
    caret(h, kThird, 4);
    // The blocks keep their boxes; the caret is drawn where it now stands.
    EXPECT_EQ(h.view->blockBuild("content[0]"), first);
    EXPECT_EQ(h.view->blockBuild("content[2]"), third);
    Harness fresh;
    fresh.open(blocksDoc());
    caret(fresh, kThird, 4);
    EXPECT_TRUE(drawn(*h.view) == drawn(*fresh.view));
}

// Blocks that only moved up or down keep their fields' laid-out text: only the fields whose
// text changed are laid out again, however many blocks follow the edit.
TEST(EditorViewKeptBlocks, FieldsOfBlocksThatOnlyMovedAreNotLaidOutAgain) {
    std::string paragraphs = "content [";
    for (int i = 0; i < 12; ++i) {
        paragraphs += std::string(i ? ", " : " ") + "{ block :paragraph, content [ \"paragraph number " +
                      std::to_string(i) + "\" ] }";
    }
    paragraphs += " ]";
    struct Case {
        const char* name;
        std::size_t offset;
        std::function<void(Harness&)> act;
        /// Fields whose text is new: the joined one, or the two halves of a split.
        std::uint64_t laidOut;
        std::size_t blocks;
    };
    const std::vector<Case> cases = {
        {"Backspace joins two blocks", 0, [](Harness& h) { h.key(Qt::Key_Backspace); }, 1, 11},
        {"Enter splits a block", 9, [](Harness& h) { h.key(Qt::Key_Return); }, 2, 13},
        {"undo of a join", 0,
         [](Harness& h) {
             h.key(Qt::Key_Backspace);
             h.settle();
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         },
         3, 12},
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(note(paragraphs));
        caret(h, "content[2]|content", c.offset);
        const std::uint64_t before = h.view->fieldTextsSet();
        c.act(h);
        h.settle();
        ASSERT_FALSE(h.state().refusal()) << c.name;
        ASSERT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), c.blocks) << c.name;
        EXPECT_EQ(h.view->fieldTextsSet() - before, c.laidOut) << c.name;
    }
}


// A note of more fields than keep their text documents: the fields below the view let theirs go
// and make them again when they are drawn, measured or moved through, with the same pixels.
Value longDoc(std::size_t paragraphs) {
    std::string content = "content [ ";
    for (std::size_t i = 0; i < paragraphs; ++i)
        content += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"paragraph " + std::to_string(i) + " with some words\" ] }";
    return note(content + " ]");
}

std::string paragraphField(std::size_t i) { return "content[" + std::to_string(i) + "]|content"; }

// The state's field of a top-level paragraph, made as a selection end going there makes it.
EditorField& paragraphEnd(Harness& h, std::size_t i) {
    if (EditorField* held = h.state().fieldById(paragraphField(i))) return *held;
    return h.state().field({std::string("content"), static_cast<std::int64_t>(i)}, "content");
}

// What every field of the document shows, in document order: the state's field where it holds
// one, else read from the document (a far block's).
std::vector<std::pair<std::string, std::u16string>> shownTexts(Harness& h) {
    std::vector<std::pair<std::string, std::u16string>> out;
    for (const OrderedField& entry : h.state()._fieldOrder()) out.emplace_back(entry.id, h.state()._modelOf(entry).text);
    return out;
}

QImage drawnTop(DocumentEditorView& view) {
    QImage image(view.body()->width(), 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(image.rect());
    view.paintBody(painter);
    return image;
}

// Fields of equal text and style share what they draw; an edit in one changes that one alone.
TEST(EditorViewKeptBlocks, AnEditInOneOfEqualFieldsChangesThatFieldAlone) {
    const char* same = R"({ block :paragraph, content [ "same ", { kind :text, text "words", format { weight 700 } } ] })";
    const Value doc = note(std::string("content [ ") + same + ", " + same + ", " + same + " ]");
    struct Case {
        const char* name;
        std::function<void(Harness&)> act;
    };
    const std::vector<Case> cases = {
        {"typing", [](Harness& h) { h.type("xy"); }},
        {"a run turns strong",
         [](Harness& h) {
             for (int i = 0; i < 3; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             press(h, "Strong");
         }},
        {"a composition under way", [](Harness& h) { h.ime("zz"); }},
        {"a composition ended", [](Harness& h) {
             h.ime("zz");
             h.ime("", "q");
         }},
    };
    const auto textOf = [](const std::vector<FieldSpan>& spans) {
        std::u16string text;
        for (const FieldSpan& span : spans) text += span.text;
        return text;
    };
    const auto weightsOf = [](const std::vector<FieldSpan>& spans) {
        std::vector<int> weights;
        for (const FieldSpan& span : spans) weights.push_back(span.format.font().weight());
        return weights;
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(doc);
        caret(h, kSecond, 1);
        const std::vector<FieldSpan> before = h.view->spansOf(kFirst);
        ASSERT_EQ(textOf(before), u"same words") << c.name;
        ASSERT_EQ(textOf(h.view->spansOf(kSecond)), u"same words") << c.name;
        const QImage shownBefore = drawn(*h.view);
        c.act(h);
        ASSERT_FALSE(h.state().refusal()) << c.name;
        for (const std::string& other : {kFirst, kThird}) {
            const std::vector<FieldSpan> spans = h.view->spansOf(other);
            EXPECT_EQ(textOf(spans), u"same words") << c.name << " " << other;
            EXPECT_EQ(weightsOf(spans), weightsOf(before)) << c.name << " " << other;
            EXPECT_TRUE(h.view->drawnWithSpans(other)) << c.name << " " << other;
            EXPECT_EQ(h.field(other).controller.value().text, u"same words") << c.name << " " << other;
        }
        // The edited field itself changed.
        EXPECT_TRUE(h.field(kSecond).controller.value().text != u"same words" ||
                    weightsOf(h.view->spansOf(kSecond)) != weightsOf(before))
            << c.name;
        const QImage edited = drawn(*h.view);
        EXPECT_FALSE(edited == shownBefore) << c.name;
        // Drawn as a fresh view of the same document draws it, when no composition is under way.
        // Taken before the fresh view has the keyboard: a field that loses it collapses its selection.
        if (h.view->drawnWithSpans(kSecond)) {
            const auto selection = h.field(kSecond).controller.value().selection;
            ASSERT_TRUE(selection) << c.name;
            Harness fresh;
            fresh.autoAnswer = true;
            fresh.open(h.state().document());
            fresh.state().requestCaret({selection->first, selection->second, kSecond});
            fresh.view->scheduleFrame();
            fresh.settle();
            ASSERT_EQ(fresh.field(kSecond).controller.value().selection, selection) << c.name;
            EXPECT_TRUE(edited == drawn(*fresh.view)) << c.name;
        }
    }
}

TEST(EditorViewKeptBlocks, FieldsThatLetGoOfTheirDocumentsDrawMoveAndSelectAsBefore) {
    const std::size_t paragraphs = FieldText::kHeldDocuments + 60;
    Harness h;
    h.autoAnswer = true;
    h.open(longDoc(paragraphs));
    caret(h, paragraphField(0), 3);
    EXPECT_LE(FieldText::heldDocuments(), FieldText::kHeldDocuments);
    const QImage top = drawnTop(*h.view);
    const auto firstRect = h.view->caretRectAt(paragraphField(0), 3);
    ASSERT_TRUE(firstRect);
    // Drawing the whole body makes every field's document: the first ones are let go of.
    const QImage whole = drawn(*h.view);
    EXPECT_LE(FieldText::heldDocuments(), FieldText::kHeldDocuments);
    EXPECT_TRUE(drawnTop(*h.view) == top);
    EXPECT_EQ(h.view->caretRectAt(paragraphField(0), 3), firstRect);

    // A view of the same note that never drew the rest draws the same top.
    Harness fresh;
    fresh.autoAnswer = true;
    fresh.open(longDoc(paragraphs));
    caret(fresh, paragraphField(0), 3);
    EXPECT_TRUE(drawnTop(*fresh.view) == top);

    // The caret goes down line by line into fields whose documents were let go of, and back.
    for (int i = 0; i < 5; ++i) h.key(Qt::Key_Down);
    EXPECT_EQ(h.view->currentField(), paragraphField(5));
    caret(h, paragraphField(paragraphs - 1), 0);
    h.key(Qt::Key_Up);
    EXPECT_EQ(h.view->currentField(), paragraphField(paragraphs - 2));
    // A selection across every field, deleted and undone.
    h.view->selectAll();
    h.settle();
    const auto ends = h.view->spanEnds();
    ASSERT_TRUE(ends);
    EXPECT_EQ(ends->startField->id, paragraphField(0));
    EXPECT_EQ(ends->endField->id, paragraphField(paragraphs - 1));
    h.key(Qt::Key_Delete);
    EXPECT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), 1u);
    h.key(Qt::Key_Z, "z", Qt::ControlModifier);
    EXPECT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), paragraphs);
    EXPECT_TRUE(drawn(*h.view).size() == whole.size());
}

// In a note of paragraphs only, a split or a join moves the blocks after it: they keep their
// boxes at their new places, and the frame is what a fresh view of the document draws.
TEST(EditorViewKeptBlocks, BlocksAfterASplitOrAJoinKeepTheirBoxesWhereTheyMoved) {
    const auto paragraphs = [] {
        return note(R"(content [
      { block :paragraph, content [ "first paragraph" ] },
      { block :paragraph, content [ "second paragraph" ] },
      { block :paragraph, content [ "third paragraph" ] },
      { block :paragraph, content [ "fourth paragraph" ] },
      { block :paragraph, content [ "last paragraph" ] } ])");
    };
    struct Move {
        const char* name;
        std::string field;
        std::size_t offset;
        std::function<void(Harness&)> act;
        /// Blocks built again, and the others by their old place.
        std::set<std::string> rebuilt;
        std::map<std::string, std::string> movedFrom;
    };
    const Move moves[] = {
        {"Enter splits a block", kSecond, 6, [](Harness& h) { h.key(Qt::Key_Return, "\r"); },
         {"content[1]", "content[2]"},
         {{"content[0]", "content[0]"}, {"content[3]", "content[2]"}, {"content[4]", "content[3]"}, {"content[5]", "content[4]"}}},
        {"Enter at the end of the first block", kFirst, 15, [](Harness& h) { h.key(Qt::Key_Return, "\r"); },
         {"content[0]", "content[1]"},
         {{"content[2]", "content[1]"}, {"content[3]", "content[2]"}, {"content[4]", "content[3]"}, {"content[5]", "content[4]"}}},
        {"Backspace joins two blocks", kThird, 0, [](Harness& h) { h.key(Qt::Key_Backspace); },
         {"content[1]"},
         {{"content[0]", "content[0]"}, {"content[2]", "content[3]"}, {"content[3]", "content[4]"}}},
        {"Delete joins the next block", kSecond, 16, [](Harness& h) { h.key(Qt::Key_Delete); },
         {"content[1]"},
         {{"content[0]", "content[0]"}, {"content[2]", "content[3]"}, {"content[3]", "content[4]"}}},
        {"undo of a join", kThird, 0,
         [](Harness& h) {
             h.key(Qt::Key_Backspace);
             h.settle();
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         },
         {"content[1]", "content[2]"},
         {{"content[0]", "content[0]"}, {"content[3]", "content[3]"}, {"content[4]", "content[4]"}}},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        Harness h;
        h.autoAnswer = true;
        h.open(paragraphs());
        caret(h, m.field, m.offset);
        std::map<std::string, std::uint64_t> builds;
        for (std::size_t i = 0; i < 5; ++i) {
            const std::string at = "content[" + std::to_string(i) + "]";
            const auto build = h.view->blockBuild(at);
            ASSERT_TRUE(build) << at;
            builds[at] = *build;
        }
        m.act(h);
        h.settle();
        ASSERT_FALSE(h.state().refusal());
        for (const std::string& at : m.rebuilt) {
            const auto build = h.view->blockBuild(at);
            ASSERT_TRUE(build) << at;
            EXPECT_TRUE(std::none_of(builds.begin(), builds.end(), [&](const auto& b) { return b.second == *build; }))
                << at << " keeps old boxes";
        }
        for (const auto& [at, from] : m.movedFrom) EXPECT_EQ(h.view->blockBuild(at), std::optional(builds[from])) << at;

        const std::string current = h.view->currentField();
        ASSERT_FALSE(current.empty());
        const auto selection = h.field(current).controller.value().selection;
        ASSERT_TRUE(selection);
        const QImage edited = drawn(*h.view);
        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document());
        fresh.state().requestCaret({selection->first, selection->second, current});
        fresh.view->scheduleFrame();
        fresh.settle();
        ASSERT_EQ(fresh.field(current).controller.value().selection, selection);
        const QImage built = drawn(*fresh.view);
        ASSERT_EQ(edited.size(), built.size());
        EXPECT_TRUE(edited == built);
    }
}


namespace sequence {

// Enough paragraphs that the last ones lie far below the first screen.
Value longDoc() {
    std::string blocks = "content [\n";
    for (int i = 0; i < 40; ++i) blocks += "{ block :paragraph, content [ \"paragraph " + std::to_string(i) + " of the note\" ] },\n";
    blocks += R"({ block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] } ] },
      { block :table, name [ "" ], children [ { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] } ])";
    return note(blocks.c_str());
}

// What the view shows: the built fields with their spans, rectangles and caret places, the
// lines under them, and the body's pixels.
struct Shown {
    std::vector<std::string> ids;
    std::map<std::string, std::vector<std::pair<std::u16string, QTextCharFormat>>> spans;
    std::map<std::string, bool> withSpans;
    std::map<std::string, std::optional<QRectF>> rects;
    std::map<std::string, std::vector<QRectF>> carets;
    std::map<std::string, std::string> under;
    QImage image;
    /// A band of the body painted alone, as a paint of part of the window is.
    QImage band;
};

const QRect kBand(0, 300, 500, 240);

Shown shown(Harness& h) {
    Shown s;
    s.ids = h.view->builtIds();
    for (const std::string& id : s.ids) {
        std::size_t length = 0;
        s.spans[id];
        for (const FieldSpan& span : h.view->spansOf(id)) {
            s.spans[id].emplace_back(span.text, span.format);
            length += span.text.size();
        }
        s.withSpans[id] = h.view->drawnWithSpans(id);
        s.rects[id] = h.view->fieldRect(id);
        for (std::size_t at = 0; at <= length; ++at) s.carets[id].push_back(h.view->caretRectAt(id, at).value_or(QRectF()));
    }
    s.under = h.view->linesUnderFields();
    s.image = drawn(*h.view);
    s.band = QImage(s.image.size(), QImage::Format_ARGB32_Premultiplied);
    s.band.fill(Qt::white);
    QPainter painter(&s.band);
    painter.setClipRect(kBand);
    h.view->paintBody(painter);
    painter.end();
    s.band = s.band.copy(kBand);
    return s;
}

// The first difference, or "".
std::string differs(const Shown& a, const Shown& b) {
    if (a.ids != b.ids) return "the built fields";
    for (const std::string& id : a.ids) {
        if (a.spans.at(id) != b.spans.at(id)) return "the spans of " + id;
        if (a.withSpans.at(id) != b.withSpans.at(id)) return "how " + id + " is drawn";
        if (a.rects.at(id) != b.rects.at(id)) return "the rectangle of " + id;
        if (a.carets.at(id) != b.carets.at(id)) return "the caret places of " + id;
    }
    if (a.under != b.under) return "the lines under the fields";
    if (a.image != b.image) return "the pixels";
    return "";
}

std::string para(int i) { return "content[" + std::to_string(i) + "]|content"; }

// The address of the first top-level block of a kind.
std::string firstOf(Harness& h, const char* kind) {
    const auto blocks = Node::items(*valueAt(h.state().document(), {"content"}));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blockKind(blocks[i]) == kind) return "content[" + std::to_string(i) + "]";
    }
    return "none";
}

void pasting(DocumentEditorOptions& o) {
    o.config.pasteSource = []() -> QCoro::Task<std::optional<DocumentPaste>> {
        co_return DocumentPaste{{}, {}, u"pasted words\r\nand a pasted line"};
    };
}

struct Step {
    const char* name;
    std::function<void(Harness&)> act;
    /// Where set, how many top-level blocks the step adds (less than 0: removes).
    std::optional<int> blocks = std::nullopt;
};

// Splits, joins, a deletion across blocks and pastes of blocks, in a note of at least 40 paragraphs
// whose first ones are paragraphs: blocks come and go, and the blocks after them move.
std::vector<Step> movingSteps() {
    return {
        {"Enter far down", [](Harness& h) {
             caret(h, para(30), 5);
             h.key(Qt::Key_Return, "\r");
         }, 1},
        {"Enter at a block's end", [](Harness& h) {
             h.key(Qt::Key_End);
             h.key(Qt::Key_Return, "\r");
         }, 1},
        {"typing after the moved blocks", [](Harness& h) {
             caret(h, para(39), 2);
             h.type("k");
         }, 0},
        {"Delete at a block's end joins the next", [](Harness& h) {
             caret(h, para(12), 0);
             h.key(Qt::Key_End);
             h.key(Qt::Key_Delete);
         }, -1},
        {"Backspace joins far down", [](Harness& h) {
             caret(h, para(33), 0);
             h.key(Qt::Key_Backspace);
         }, -1},
        {"a selection across three blocks deleted", [](Harness& h) {
             caret(h, para(4), 3);
             h.key(Qt::Key_Down, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Down, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Delete);
         }, -2},
        {"a paste of two blocks far down", [](Harness& h) {
             caret(h, para(25), 2);
             h.key(Qt::Key_V, "v", Qt::ControlModifier);
         }, 1},
        {"typing after the paste", [](Harness& h) { h.type("m"); }, 0},
        {"undo of the paste", [](Harness& h) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         }, -1},
        {"Enter in the first block", [](Harness& h) {
             caret(h, para(0), 1);
             h.key(Qt::Key_Return, "\r");
         }, 1},
    };
}

// The spans of the field in both views: the same texts in the same formats, objects where objects stand.
std::string spansDiffer(Harness& h, Harness& fresh, const std::string& id) {
    const std::vector<FieldSpan> a = h.view->spansOf(id);
    const std::vector<FieldSpan> b = fresh.view->spansOf(id);
    if (a.size() != b.size()) return "spans " + std::to_string(a.size()) + " against " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].text != b[i].text || !(a[i].format == b[i].format) || !a[i].object != !b[i].object) {
            return "span " + std::to_string(i) + " differs";
        }
    }
    return "";
}

// Runs the steps; after each the view draws what a view built afresh for the same document,
// caret and selection draws.
void run(Harness& h, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        const auto document = h.state().document();
        const std::size_t blocksBefore = Node::items(*valueAt(document, {"content"})).size();
        step.act(h);
        if (step.blocks) {
            EXPECT_EQ(Node::items(*valueAt(h.state().document(), {"content"})).size(), blocksBefore + *step.blocks)
                << step.name;
        }
        ASSERT_FALSE(h.state().refusal()) << step.name;
        const std::string current = h.view->currentField();
        ASSERT_FALSE(current.empty()) << step.name;
        const auto selection = h.field(current).controller.value().selection;
        ASSERT_TRUE(selection) << step.name;
        const Shown kept = shown(h);

        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document(), pasting);
        // A composition is the field's own value: composed again in the fresh field from where it began.
        const auto composing = h.field(current).controller.value().composing;
        if (composing) {
            fresh.state().requestCaret({composing->first, composing->first, current});
        } else {
            fresh.state().requestCaret({selection->first, selection->second, current});
        }
        fresh.view->scheduleFrame();
        fresh.settle();
        if (composing) {
            const FieldValue& value = h.field(current).controller.value();
            fresh.ime(QString::fromStdU16String(value.text.substr(composing->first, composing->second - composing->first)));
        }
        // A selection across fields or cells, and a caret between blocks, stand in the fresh view too.
        if (const auto& span = h.state().span()) {
            fresh.view->select(fresh.field(span->anchorField), span->anchorOffset, fresh.field(span->focusField),
                               span->focusOffset);
            fresh.settle();
        }
        if (const auto& cells = h.view->cells()) {
            const auto cell = [&](std::int64_t row, std::int64_t column) -> EditorField& {
                Path path = cells->table;
                for (const std::int64_t i : {row, column, std::int64_t{0}}) {
                    path.emplace_back("children");
                    path.emplace_back(i);
                }
                return fresh.field(DocumentEditorState::_idOf(path, "content"));
            };
            fresh.view->select(cell(cells->anchorRow, cells->anchorColumn), 0, cell(cells->focusRow, cells->focusColumn), 0);
            fresh.settle();
        }
        if (const auto& gap = h.view->gap()) {
            fresh.view->enterGap(gap->list, gap->index, gap->after);
            fresh.settle();
        }
        ASSERT_EQ(fresh.view->currentField(), current) << step.name;
        EXPECT_EQ(differs(kept, shown(fresh)), "") << step.name;
        EXPECT_EQ(spansDiffer(h, fresh, current), "") << step.name;
        EXPECT_TRUE(kept.band == kept.image.copy(kBand)) << step.name << ": the band paints otherwise";
    }
}

}  // namespace sequence

// After every step of a run of edits and moves, the view as its kept blocks left it draws what
// a view built afresh for the same document, caret and selection draws.
TEST(EditorViewKeptBlocks, EveryStepOfARunDrawsAsAFreshView) {
    using namespace sequence;
    std::vector<Step> steps = {
        {"the caret in the second paragraph", [](Harness& h) { caret(h, para(1), 4); }},
        {"typing", [](Harness& h) { h.type("ab"); }},
        {"a caret move", [](Harness& h) { h.key(Qt::Key_Right); }},
        {"a selection", [](Harness& h) { h.key(Qt::Key_Right, {}, Qt::ShiftModifier); h.key(Qt::Key_Right, {}, Qt::ShiftModifier); }},
        {"typing over the selection", [](Harness& h) { h.type("c"); }},
        {"Enter", [](Harness& h) { h.key(Qt::Key_Return); }},
        {"typing in the new block", [](Harness& h) { h.type("de"); }},
        {"Backspace at a block's start joins", [](Harness& h) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }},
        {"paste", [](Harness& h) { h.key(Qt::Key_V, "v", Qt::ControlModifier); }},
        {"a run turns strong", [](Harness& h) {
             for (int i = 0; i < 4; ++i) h.key(Qt::Key_Left, {}, Qt::ShiftModifier);
             press(h, "Strong");
         }},
        {"undo", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }},
        {"redo", [](Harness& h) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"the caret far down", [](Harness& h) { caret(h, para(38), 3); }},
        {"typing far down", [](Harness& h) { h.type("fg"); }},
        {"a composition", [](Harness& h) { h.ime("ka"); }},
        {"the composition committed", [](Harness& h) { h.ime({}, "ka"); }},
        {"typing in a table cell", [](Harness& h) {
             caret(h, "content[41].children[0].children[1].children[0]|content", 1);
             h.type("z");
         }},
        {"back to the top and typing", [](Harness& h) {
             caret(h, para(0), 0);
             h.type("h");
         }},
        // Splits and joins inside a list and a table: their blocks come and go below the top.
        {"Enter at the end of a list item", [](Harness& h) {
             caret(h, firstOf(h, "list") + ".children[0].children[0]|content", 3);
             h.key(Qt::Key_Return, "\r");
         }, 0},
        {"typing in the new list item", [](Harness& h) { h.type("n"); }, 0},
        {"Backspace joins the list items", [](Harness& h) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }, 0},
        {"Enter in a table cell", [](Harness& h) {
             caret(h, firstOf(h, "table") + ".children[0].children[0].children[0]|content", 1);
             h.key(Qt::Key_Return, "\r");
         }, 0},
        {"Backspace joins in the table cell", [](Harness& h) { h.key(Qt::Key_Backspace); }, 0},
    };
    for (Step& step : movingSteps()) steps.push_back(std::move(step));
    Harness h;
    h.autoAnswer = true;
    h.open(longDoc(), pasting);
    const std::uint64_t changedBefore = h.view->changedBuilds();
    run(h, steps);
    // The run went through frames that looked at the changed blocks only.
    EXPECT_GT(h.view->changedBuilds(), changedBefore + steps.size() / 2);
}

// In a note of paragraphs only the blocks after a split, a join, a deletion or a paste are moved
// from where the last frame had them: each step still draws as a fresh view. Splits and joins
// move the kept blocks over instead of building the body again, also where paragraphs show the
// same words (their views must go with their own blocks).
TEST(EditorViewKeptBlocks, EveryStepOfARunThatMovesBlocksDrawsAsAFreshView) {
    using namespace sequence;
    const auto paragraphs = [](const std::function<std::string(int)>& words) {
        std::string blocks = "content [\n";
        for (int i = 0; i < 44; ++i) {
            blocks += std::string(i ? ",\n" : "") + "{ block :paragraph, content [ \"" + words(i) + "\" ] }";
        }
        return blocks + " ]";
    };
    const std::string notes[] = {
        paragraphs([](int i) { return "paragraph " + std::to_string(i) + " of the note"; }),
        paragraphs([](int i) { return i % 3 == 1 ? std::string("the same words") : "paragraph " + std::to_string(i); }),
    };
    for (const std::string& blocks : notes) {
        std::vector<Step> steps = {{"the caret in the second paragraph", [](Harness& h) { caret(h, para(1), 4); }},
                                   {"Enter", [](Harness& h) { h.key(Qt::Key_Return, "\r"); }, 1},
                                   {"typing in the new block", [](Harness& h) { h.type("de"); }, 0}};
        for (Step& step : movingSteps()) steps.push_back(std::move(step));
        // At the note's end: no block after the new ones moves.
        steps.push_back({"Enter at the end of the last block", [](Harness& h) {
                             const auto last = static_cast<int>(Node::items(*valueAt(h.state().document(), {"content"})).size()) - 1;
                             caret(h, para(last), 0);
                             h.key(Qt::Key_End);
                             h.key(Qt::Key_Return, "\r");
                         }, 1});
        steps.push_back({"Backspace joins the last block", [](Harness& h) { h.key(Qt::Key_Backspace); }, -1});
        Harness h;
        h.autoAnswer = true;
        h.open(note(blocks.c_str()), pasting);
        const std::uint64_t movedBefore = h.view->movedBuilds();
        run(h, steps);
        // Five splits and three joins moved the blocks after them (or had none after them).
        EXPECT_GE(h.view->movedBuilds(), movedBefore + 8);
    }
}

// A key goes in at once and the keys after it wait for the frame: that frame builds the change
// already made from the blocks it changed, then the held keys' change the same way, and draws
// what a fresh view of the document draws.
TEST(EditorViewKeptBlocks, HeldKeysAfterAKeyNotYetDrawnBuildOnlyTheChangedBlocks) {
    using namespace sequence;
    const struct {
        const char* name;
        const char* first;
        const char* held;
    } cases[] = {
        {"a word", "w", "ord"},
        {"a space then a word", " ", "ab"},
        {"a word then a space", "ab", " "},
    };
    for (const auto& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(longDoc(), pasting);
        caret(h, para(3), 4);
        const std::uint64_t changedBefore = h.view->changedBuilds();
        const std::int64_t generation = h.state().generation();
        h.keyInTurn(0, QString::fromUtf8(c.first));
        ASSERT_EQ(h.state().generation(), generation + 1) << c.name;
        for (const char k : std::string(c.held)) h.keyInTurn(0, QString(QChar(k)));
        ASSERT_TRUE(h.state().typingQueued()) << c.name;
        h.view->frameNow();
        EXPECT_FALSE(h.state().typingQueued()) << c.name;
        EXPECT_EQ(h.state().generation(), generation + 2) << c.name;
        EXPECT_EQ(h.view->changedBuilds(), changedBefore + 2) << c.name;
        h.settle();
        const auto selection = h.field(para(3)).controller.value().selection;
        ASSERT_TRUE(selection) << c.name;
        const Shown kept = shown(h);
        Harness fresh;
        fresh.autoAnswer = true;
        fresh.open(h.state().document(), pasting);
        fresh.state().requestCaret({selection->first, selection->second, para(3)});
        fresh.view->scheduleFrame();
        fresh.settle();
        EXPECT_EQ(differs(kept, shown(fresh)), "") << c.name;
    }
}

}  // namespace
}  // namespace present::testing

namespace present::testing {
namespace {

// The part of the body that shows at the scroll bar's value, as drawn.
QImage shown(DocumentEditorView& view) {
    const QImage whole = drawn(view);
    const int top = bodyBar(view)->value();
    return whole.copy(0, top, whole.width(), 700);
}

}  // namespace

// A long note in a small window: only the blocks near the view are drawn, the rest stand as
// their height. Each step of a run draws, where the view shows, what a view that draws every
// block draws, with the same carets and selection.
TEST(EditorViewFarBlocks, WhatShowsIsWhatAViewDrawingEveryBlockShows) {
    const std::size_t paragraphs = 300;
    const std::string last = paragraphField(paragraphs - 1);
    struct Step {
        const char* name;
        std::function<void(Harness&)> act;
        /// The field whose caret is compared, if any.
        std::string caretIn;
    };
    const int end = 1 << 20;
    const std::vector<Step> steps = {
        {"the first frame", [](Harness&) {}, ""},
        {"scrolled to the end", [&](Harness& h) { scrollTo(h, end); }, ""},
        {"and back to the top", [](Harness& h) { scrollTo(h, 0); }, ""},
        {"the caret goes into a block not drawn", [&](Harness& h) { caret(h, last, 4); }, last},
        {"scrolled away from the caret", [](Harness& h) { scrollTo(h, 0); }, ""},
        {"a line up from there", [](Harness& h) { h.key(Qt::Key_Up); }, paragraphField(paragraphs - 2)},
        {"typing there", [](Harness& h) { h.type("xy"); }, paragraphField(paragraphs - 2)},
        {"Enter splits it", [](Harness& h) { h.key(Qt::Key_Return); }, paragraphField(paragraphs - 1)},
        {"the caret back at the top", [](Harness& h) { caret(h, paragraphField(0), 2); }, paragraphField(0)},
        {"Backspace joins at the top", [](Harness& h) { caret(h, paragraphField(1), 0); h.key(Qt::Key_Backspace); },
         paragraphField(0)},
        {"scrolled to the middle", [](Harness& h) { scrollTo(h, 3000); }, ""},
        {"a selection across blocks not drawn",
         [&](Harness& h) {
             h.view->select(paragraphEnd(h, 0), 1, paragraphEnd(h, paragraphs - 1), 3);
             h.settle();
         },
         ""},
        {"deleted", [](Harness& h) { h.key(Qt::Key_Delete); }, paragraphField(0)},
        {"and undone", [](Harness& h) { h.key(Qt::Key_Z, "z", Qt::ControlModifier); }, ""},
        {"scrolled to the end again", [&](Harness& h) { scrollTo(h, end); }, ""},
        {"the layout narrower", [](Harness& h) { h.view->setLayoutWidth(320); h.settle(); }, ""},
        {"typing at the end there", [&](Harness& h) { caret(h, last, 0); h.type("w"); }, last},
        {"scrolled to the middle again", [](Harness& h) { scrollTo(h, 4000); }, ""},
    };
    Harness h;
    h.autoAnswer = true;
    h.open(longDoc(paragraphs));
    h.view->setLayoutWidth(400);
    h.settle();
    ASSERT_NE(bodyBar(*h.view), nullptr);
    EXPECT_GT(h.view->farBlocks(), paragraphs / 2) << "the first frame draws the blocks near the view only";
    EXPECT_FALSE(h.view->fieldRect(last));
    // Every field is in the document order, drawn or not; the blocks not drawn keep no fields.
    EXPECT_EQ(h.state()._fieldOrder().size(), paragraphs);
    EXPECT_LT(h.state().fields().size(), paragraphs - h.view->farBlocks() + 1);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& step = steps[k];
        step.act(h);
        endScroll(h);
        // The same steps in a view tall enough to draw every block, the scroll bar where this one's is.
        Harness whole;
        whole.autoAnswer = true;
        whole.open(longDoc(paragraphs));
        whole.view->resize(500, 40000);
        whole.view->setLayoutWidth(400);
        whole.settle();
        for (std::size_t j = 0; j <= k; ++j) {
            if (std::string(steps[j].name).rfind("scrolled", 0) == 0 || std::string(steps[j].name) == "and back to the top") continue;
            steps[j].act(whole);
            endScroll(whole);
        }
        ASSERT_EQ(whole.view->farBlocks(), 0u) << step.name;
        // The view drawing every block builds every field.
        EXPECT_EQ(whole.view->builtIds().size(), whole.state()._fieldOrder().size()) << step.name;
        EXPECT_EQ(shownTexts(h), shownTexts(whole)) << step.name;
        EXPECT_EQ(h.body()->minimumHeight(), whole.body()->minimumHeight()) << step.name;
        // The view's width is the same with and without a scroll bar: compared where both draw.
        const QImage mine = shown(*h.view);
        const QImage all = drawn(*whole.view);
        const int top = bodyBar(*h.view)->value();
        const int width = std::min(mine.width(), all.width());
        const int rows = std::min(mine.height(), h.body()->minimumHeight() - top);
        EXPECT_TRUE(mine.copy(0, 0, width, rows) == all.copy(0, top, width, rows)) << step.name;
        if (!step.caretIn.empty()) {
            EXPECT_EQ(h.view->currentField(), step.caretIn) << step.name;
            const auto at = h.state().fieldById(step.caretIn)->controller.value().selection;
            ASSERT_TRUE(at) << step.name;
            EXPECT_EQ(h.view->caretRectAt(step.caretIn, at->second), whole.view->caretRectAt(step.caretIn, at->second)) << step.name;
        }
        const auto mineEnds = h.view->spanEnds();
        const auto allEnds = whole.view->spanEnds();
        ASSERT_EQ(mineEnds.has_value(), allEnds.has_value()) << step.name;
        if (mineEnds) {
            EXPECT_EQ(mineEnds->order[mineEnds->startIndex].id, allEnds->order[allEnds->startIndex].id) << step.name;
            EXPECT_EQ(mineEnds->order[mineEnds->endIndex].id, allEnds->order[allEnds->endIndex].id) << step.name;
            EXPECT_EQ(std::pair(mineEnds->startOffset, mineEnds->endOffset), std::pair(allEnds->startOffset, allEnds->endOffset))
                << step.name;
        }
    }
}

// A long note opened in a window it overfills: every block is drawn and laid out once, at the
// width the scroll bar leaves, also when the bar comes as the note replaces a short one; the
// blocks standing far keep the heights a view drawing every block at that width lays out.
TEST(EditorViewFarBlocks, ALongNoteIsDrawnOnceAsItOpensAndItsScrollBarComes) {
    const std::size_t paragraphs = 300;
    // Paragraphs of every length over a few lines: some wrap otherwise at the narrower width.
    const auto longDoc = [](std::size_t count) {
        std::string content = "content [ ";
        for (std::size_t i = 0; i < count; ++i) {
            std::string words = "paragraph " + std::to_string(i);
            for (std::size_t w = 0; w < i % 37; ++w) words += w % 3 ? " word" : " wo";
            content += std::string(i ? ", " : "") + "{ block :paragraph, content [ \"" + words + "\" ] }";
        }
        return note(content + " ]");
    };
    struct Case {
        const char* name;
        /// What the view shows before the long note, if anything.
        std::optional<std::size_t> before;
    };
    const std::vector<Case> cases = {
        {"opened", std::nullopt},
        {"replacing a short note", 2},
        {"replacing a long note", paragraphs + 20},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(longDoc(c.before.value_or(paragraphs)));
        std::uint64_t draws = 0;
        if (c.before) {
            draws = h.view->blockDraws();
            h.view->setDocument(longDoc(paragraphs));
            h.settle();
        }
        ASSERT_FALSE(bodyBar(*h.view)->isHidden()) << c.name;
        EXPECT_GT(h.view->farBlocks(), paragraphs / 2) << c.name;
        EXPECT_LE(h.view->blockDraws() - draws, paragraphs) << c.name;
        // The next frame (a key, a blink) draws nothing again.
        h.view->scheduleFrame();
        h.settle();
        EXPECT_LE(h.view->blockDraws() - draws, paragraphs) << c.name << ", a frame later";
        // The same note in a view tall enough to draw every block, at this one's width.
        Harness whole;
        whole.open(longDoc(paragraphs));
        whole.view->resize(500, 40000);
        whole.view->setLayoutWidth(h.body()->width());
        whole.settle();
        ASSERT_EQ(whole.view->farBlocks(), 0u) << c.name;
        EXPECT_EQ(h.body()->minimumHeight(), whole.body()->minimumHeight()) << c.name;
    }
}

}  // namespace present::testing

namespace present::testing {
namespace {

// A cell selection left by the keys: the cells it filled draw as before once it is gone.
TEST(EditorViewKeptBlocks, CellsLeftByACaretMoveDrawUnselected) {
    using namespace sequence;
    const char* blocks = R"(content [
      { block :paragraph, content [ "above" ] },
      { block :table, name [ "" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] },
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a2" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b2" ] } ] } ] } ] },
      { block :paragraph, content [ "below" ] },
      { block :paragraph, content [ "last" ] } ])";
    const std::vector<Step> steps = {
        {"the caret at the end of a1", [](Harness& h) { caret(h, "content[1].children[0].children[0].children[0]|content", 2); }},
        {"a cell selection left by Right, Down, Down and typing", [](Harness& h) {
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             ASSERT_TRUE(h.view->cells());
             h.key(Qt::Key_Right);
             h.key(Qt::Key_Down);
             h.key(Qt::Key_Down);
             h.type("x");
             ASSERT_FALSE(h.view->cells());
         }},
        {"a cell selection left by a click", [](Harness& h) {
             caret(h, "content[1].children[1].children[0].children[0]|content", 0);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             ASSERT_TRUE(h.view->cells());
             caret(h, "content[3]|content", 2);
             h.type("y");
         }},
    };
    Harness h;
    h.autoAnswer = true;
    h.open(note(blocks), pasting);
    run(h, steps);
}

// A table's name emptied under the caret stays drawn as its field while the caret is there and
// goes once the caret leaves, in the kept view as in a fresh one.
TEST(EditorViewKeptBlocks, ATableNameEmptiedUnderTheCaretDrawsAsAFreshView) {
    using namespace sequence;
    const char* blocks = R"(content [
      { block :paragraph, content [ "above" ] },
      { block :table, name [ "Tn" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] },
      { block :paragraph, content [ "below" ] } ])";
    const std::string name = "content[1]|name";
    const std::string a1 = "content[1].children[0].children[0].children[0]|content";
    const std::vector<Step> steps = {
        {"the caret at the end of the name", [&](Harness& h) { caret(h, name, 2); }},
        {"Backspace twice empties it", [](Harness& h) {
             h.key(Qt::Key_Backspace);
             h.key(Qt::Key_Backspace);
         }},
        {"typing names it again", [](Harness& h) { h.type("N"); }},
        {"emptied again", [](Harness& h) { h.key(Qt::Key_Backspace); }},
        {"the caret into a cell of the table", [&](Harness& h) { caret(h, a1, 1); }},
        {"typing there", [](Harness& h) { h.type("c"); }},
        {"undone twice, back to the empty name", [](Harness& h) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
         }},
        {"the caret below", [](Harness& h) { caret(h, "content[2]|content", 1); }},
    };
    Harness h;
    h.autoAnswer = true;
    h.open(note(blocks), pasting);
    run(h, steps);
}

}  // namespace
}  // namespace present::testing

namespace present::testing {
namespace {

// Random edits, caret moves, selections and scrolls in a note of headings, paragraphs, a list
// and a table about as tall as the window (blocks coming and going bring the scroll bar and
// take it): after every step the kept view draws what a view built afresh draws.
TEST(EditorViewKeptBlocks, EveryStepOfARandomRunDrawsAsAFreshView) {
    using namespace sequence;
    std::string blocks = "content [\n";
    for (int i = 0; i < 6; ++i) {
        blocks += R"({ block :section, name [ "A heading long enough to wrap at the width of the window, number )" +
                  std::to_string(i) + R"(" ], children [ { block :paragraph, content [ "under heading )" +
                  std::to_string(i) + R"(" ] } ] },
            { block :paragraph, content [ "a paragraph of words that runs on past the end of one line in the window )" +
                  std::to_string(i) + R"(" ] },
)";
    }
    // Paragraphs under identifiers of their own, as pasted lines are, and one of many line breaks.
    for (int i = 0; i < 3; ++i) {
        blocks += "@pasted" + std::to_string(i) + R"( { block :paragraph, content [ "a pasted line )" + std::to_string(i) +
                  R"(" ] },
)";
    }
    blocks += R"({ block :paragraph, content [ "lines of a plain-text note")";
    for (int i = 0; i < 12; ++i) blocks += R"(, { kind :break }, "line )" + std::to_string(i) + R"( of words")";
    blocks += R"( ] },
)";
    blocks += R"({ block :list, children [
        { block :list-item, children [ { block :paragraph, content [ "one" ] } ] },
        { block :list-item, children [ { block :paragraph, content [ "two" ] } ] } ] },
      { block :table, name [ "" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] },
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "a2" ] } ] },
          { block :table-cell, children [ { block :paragraph, content [ "b2" ] } ] } ] } ] },
      { block :paragraph, content [ "below the table" ] },
      { block :table, name [ "Tn" ], children [
        { block :table-row, children [
          { block :table-cell, children [ { block :paragraph, content [ "c1" ] } ] } ] } ] },
      { block :paragraph, content [ "the last paragraph" ] } ])";
    using Act = std::function<void(Harness&, std::mt19937&)>;
    const std::vector<std::pair<const char*, Act>> acts = {
        {"typing", [](Harness& h, std::mt19937& r) { h.type(r() % 3 ? QString("wordy") : QString(" w")); }},
        {"Enter", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Return, "\r"); }},
        {"Backspace", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Backspace);
         }},
        {"Backspace at a field's start", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Home);
             h.key(Qt::Key_Backspace);
         }},
        {"Delete", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Delete); }},
        {"an arrow", [](Harness& h, std::mt19937& r) {
             const int keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(keys[r() % 4]);
         }},
        {"a selection typed over", [](Harness& h, std::mt19937& r) {
             for (int i = 0, n = 1 + static_cast<int>(r() % 3); i < n; ++i) h.key(Qt::Key_Left, {}, Qt::ShiftModifier);
             h.type("z");
         }},
        {"a selection left by an arrow", [](Harness& h, std::mt19937& r) {
             const int keys[] = {Qt::Key_Right, Qt::Key_Down, Qt::Key_Left};
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             h.key(keys[r() % 3]);
         }},
        {"a selection from a table cell left by a key", [](Harness& h, std::mt19937& r) {
             std::vector<std::string> cells;
             for (const std::string& id : h.view->builtIds()) {
                 if (id.find(".children[") != std::string::npos && id.rfind("content[", 0) == 0 &&
                     blockKind(Node::bare(*valueAt(h.state().document(), {"content", std::stoll(id.substr(8))}))) == "table") {
                     cells.push_back(id);
                 }
             }
             if (cells.empty()) return;
             const std::string& id = cells[r() % cells.size()];
             caret(h, id, h.field(id).model.text.size());
             for (int i = 0, n = 1 + static_cast<int>(r() % 4); i < n; ++i) h.key(Qt::Key_Right, {}, Qt::ShiftModifier);
             // Left by a key, then the caret goes on, out of the table or not.
             const int keys[] = {Qt::Key_Right, Qt::Key_Left};
             h.key(keys[r() % 2]);
             const int on[] = {Qt::Key_Down, Qt::Key_Up};
             for (int i = 0, n = static_cast<int>(r() % 4); i < n; ++i) h.key(on[r() % 2]);
             if (r() % 2) h.type("t");
         }},
        {"the caret elsewhere", [](Harness& h, std::mt19937& r) {
             const std::vector<std::string> ids = h.view->builtIds();
             const std::string& id = ids[r() % ids.size()];
             const std::size_t at = r() % (h.field(id).model.text.size() + 1);
             caret(h, id, at);
         }},
        {"undo", [](Harness& h, std::mt19937&) {
             h.key(Qt::Key_Z, "z", Qt::ControlModifier);
             // A step made from a caret between blocks goes back to that gap: the run goes on from a field.
             if (h.view->currentField().empty()) caret(h, h.view->builtIds().front(), 0);
         }},
        {"redo", [](Harness& h, std::mt19937&) { h.key(Qt::Key_Z, "Z", Qt::ControlModifier | Qt::ShiftModifier); }},
        {"a scroll", [](Harness& h, std::mt19937& r) {
             QScrollBar* bar = bodyBar(*h.view);
             scrollTo(h, bar->maximum() ? static_cast<int>(r() % (bar->maximum() + 1)) : 0);
         }},
    };
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        std::deque<std::string> names;
        std::vector<Step> steps = {{"the caret in the first paragraph", [](Harness& h) { caret(h, para(1), 3); }}};
        for (int i = 0; i < 60; ++i) {
            const auto& [name, act] = acts[random() % acts.size()];
            names.push_back("seed " + std::to_string(seed) + ", step " + std::to_string(i) + ": " + name);
            steps.push_back({names.back().c_str(), [&act = act, &random](Harness& h) { act(h, random); }});
        }
        Harness h;
        h.autoAnswer = true;
        h.open(note(blocks.c_str()), pasting);
        run(h, steps);
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace present::testing

namespace present::testing {
namespace {

// A note that shrinks to just under the view's height at the width without a scroll bar, while
// beside the bar it would still be taller: it loses the bar and wraps at the whole width, as a
// view opened afresh on it does.
TEST(EditorViewKeptBlocks, ANoteThatShrinksPastTheViewWrapsAsAFreshView) {
    using namespace sequence;
    // Lines that fit the whole width but not the width beside the bar.
    Harness probe;
    probe.open(note(R"(content [ { block :paragraph, content [ "x" ] } ])"));
    const QFontMetricsF metrics(probe.view->spansOf(para(0)).at(0).format.font());
    const double whole = probe.view->body()->width();
    QScrollBar* bar = bodyBar(*probe.view);
    const double beside = whole - bar->sizeHint().width();
    std::string line = "words";
    while (metrics.horizontalAdvance(QString::fromStdString(line + " i")) < whole - 2) line += " i";
    ASSERT_GT(metrics.horizontalAdvance(QString::fromStdString(line)), beside + 1);
    std::string blocks = "content [\n";
    for (int i = 0; i < 30; ++i) blocks += R"({ block :paragraph, content [ "" ] },)";
    for (int i = 0; i < 8; ++i) blocks += R"({ block :paragraph, content [ ")" + line + R"(" ] },)";
    blocks += R"({ block :paragraph, content [ "the end" ] } ])";
    std::vector<Step> steps = {{"the caret in the first paragraph", [](Harness& h) { caret(h, para(0), 0); }}};
    for (int i = 0; i < 29; ++i) steps.push_back({"Delete joins an empty paragraph", [](Harness& h) { h.key(Qt::Key_Delete); }, -1});
    Harness h;
    h.autoAnswer = true;
    h.open(note(blocks.c_str()), pasting);
    ASSERT_TRUE(bodyBar(*h.view)->isVisible());
    run(h, steps);
    EXPECT_FALSE(bodyBar(*h.view)->isVisible());
}

}  // namespace
}  // namespace present::testing
