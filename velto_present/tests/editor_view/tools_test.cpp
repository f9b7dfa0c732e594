// The toolbar's link row and "Table" menu on screen: what they show, what choosing does, and a
// pending link that is set only over the text it was started on.

#include <QAbstractAnimation>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

#include "view_harness.hpp"

namespace present::testing {
namespace {

// A field's id is the path of its block, then a bar and the key of the member it edits.
const std::string kFirst = "content[0]|content";

// The widgets carry the label as their accessible name, which is what ties a button on screen to
// its entry in the toolbar's model. The result is null when no button has the label, so callers
// check it or rely on an earlier check.
QToolButton* buttonOf(Harness& h, const std::string& label) {
    for (QToolButton* w : h.view->toolbarWidgets()) {
        if (w->accessibleName().toStdString() == label) return w;
    }
    return nullptr;
}

// The row's buttons are found below the parent of its text field, so the row must have been opened
// at least once before this is called.
QToolButton* linkButton(Harness& h, const char* label) {
    for (QToolButton* w : h.view->linkField()->parentWidget()->findChildren<QToolButton*>()) {
        if (w->accessibleName() == QLatin1String(label)) return w;
    }
    return nullptr;
}

const ToolButton* toolOf(const std::vector<ToolButton>& buttons, const std::string& label) {
    for (const ToolButton& b : buttons) {
        if (b.label == label) return &b;
    }
    return nullptr;
}

/// The link destinations in the first paragraph of the document.
std::vector<std::string> linksOf(Harness& h) {
    // The model is built anew from the state's document, so the result shows what was really
    // written there and not what the view displays.
    const FieldModel model = FieldModel::of(h.state().document(), {"content", 0}, "content");
    std::vector<std::string> out;
    std::optional<std::int64_t> last;
    for (const Segment& segment : model.segments) {
        // One link can be split over several segments, which share its index, and is counted once.
        // The last index is kept across segments without a link, so a link that resumes after
        // plain text is not counted again.
        if (!segment.link || segment.link == last) continue;
        last = segment.link;
        // The segment holds only an index into the model's runs; the destination is in the run's
        // "to" member. A missing or non-text destination yields a word of its own, so it fails the
        // comparison instead of vanishing from the list.
        const auto to = Node::member(model.runs.at(static_cast<std::size_t>(*segment.link)), "to");
        out.push_back(to ? Node::text(*to).value_or("not a text") : "none");
    }
    return out;
}

/// Lets the worker's answers to the questions asked so far arrive.
void answered(Harness& h) {
    // One round can fall short when handling an answer queues further events or questions. The
    // fixed number of rounds bounds the wait, so a missing answer shows as a failed check later
    // and not as a hang.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        h.settle();
    }
}

TEST(EditorViewTools, TheLinkRow) {
    enum class Finish { apply, submit, cancel };
    struct Case {
        const char* name;
        std::optional<QString> typed;  // replaces the row's text
        bool editMeanwhile;
        Finish finish;
        std::vector<std::string> links;
    };
    // The prefilled text is applied as it stands if nobody changes it. Spaces around a destination
    // are cut, and one made only of spaces counts as no destination, so the document stays as it
    // was. Applying after the paragraph was edited also sets no link.
    const std::vector<Case> cases = {
        {"left as it opened", std::nullopt, false, Finish::apply, {"https://"}},
        {"trimmed", QStringLiteral("  https://example.org  "), false, Finish::submit, {"https://example.org"}},
        {"blank changes nothing", QStringLiteral("   "), false, Finish::apply, {}},
        {"cancelled changes nothing", QStringLiteral("https://example.org"), false, Finish::cancel, {}},
        {"the field's text changed since", QStringLiteral("https://example.org"), true, Finish::apply, {}},
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(note(R"(content [ { block :paragraph, content [ "see this place" ] } ])"));
        h.click(h.at(kFirst, 4));
        // Offsets 4 to 8 of "see this place" cover the word "this". The link button needs such a
        // range, and also the offers, which is why the answers are awaited before it is looked up.
        h.view->select(h.field(kFirst), 4, h.field(kFirst), 8);
        h.settle();
        answered(h);
        QToolButton* link = buttonOf(h, "Link");
        ASSERT_TRUE(link && link->isEnabled()) << c.name;
        // The row's field is made when a link is first asked for, not with the editor.
        EXPECT_TRUE(h.view->findChildren<QLineEdit*>().isEmpty()) << c.name;
        link->click();
        h.settle();
        ASSERT_TRUE(h.view->linkRowShown()) << c.name;
        EXPECT_EQ(h.view->linkField()->text(), QStringLiteral("https://")) << c.name;
        EXPECT_EQ(h.view->linkField()->cursorPosition(), 8) << c.name;
        EXPECT_EQ(h.view->linkField()->accessibleName(), QStringLiteral("Link")) << c.name;
        if (c.typed) {
            // Without selecting everything first, the typed text would be added to the prefilled
            // one.
            h.view->linkField()->selectAll();
            QTest::keyClicks(h.view->linkField(), *c.typed);
        }
        if (c.editMeanwhile) {
            // Typing at offset 0 moves the word along: in "xsee this place" the offsets 4 to 8 now
            // cover " thi". The pending link must therefore be given up, though the row itself
            // stays open until the user finishes it.
            h.click(h.at(kFirst, 0));
            h.type("x");
            ASSERT_TRUE(h.view->linkRowShown()) << c.name;
        }
        switch (c.finish) {
            case Finish::apply: linkButton(h, "Apply")->click(); break;
            case Finish::cancel: linkButton(h, "Cancel")->click(); break;
            case Finish::submit: QTest::keyClick(h.view->linkField(), Qt::Key_Return); break;
        }
        h.settle();
        EXPECT_FALSE(h.view->linkRowShown()) << c.name;
        EXPECT_FALSE(h.state().pendingLink()) << c.name;
        EXPECT_EQ(linksOf(h), c.links) << c.name;
        // A link dropped because the text changed is not a refusal, so no message appears in the
        // toolbar or under a field.
        EXPECT_EQ(h.view->refusalLine(), QString()) << c.name;
        EXPECT_TRUE(h.view->linesUnderFields().empty()) << c.name;
    }
}

TEST(EditorViewTools, TheTableMenu) {
    const char* paragraph = R"(content [ { block :paragraph, content [ "p" ] } ])";
    const char* table = R"(content [ { block :table, name [ "" ], children [
      { block :table-row, children [
        { block :table-cell, children [ { block :paragraph, content [ "a1" ] } ] },
        { block :table-cell, children [ { block :paragraph, content [ "b1" ] } ] } ] } ] } ])";
    // The steps are table, row, cell and the paragraph in the cell, the same nesting that a newly
    // inserted table has.
    const std::string a1 = "content[0].children[0].children[0].children[0]|content";
    // Counts the children of the first block, so it suits only a document that starts with a
    // table.
    const auto rows = [](Harness& h) { return Node::items(*valueAt(h.state().document(), {"content", 0, "children"})).size(); };
    struct Case {
        const char* name;
        const char* document;
        std::string field;
        const char* item;
        std::function<void(Harness&, const std::string&)> check;
    };
    // The new table goes in behind the paragraph, at index 1, and the caret moves into its first
    // cell. The other document starts with one row, so adding one must give 2.
    const std::vector<Case> cases = {
        {"Insert table after a paragraph", paragraph, kFirst, "Insert table",
         [](Harness& h, const std::string& name) {
             EXPECT_EQ(blockKind(valueAt(h.state().document(), {"content", 1})), "table") << name;
             EXPECT_EQ(h.view->currentField(), "content[1].children[0].children[0].children[0]|content") << name;
         }},
        {"Add row in a table", table, a1, "Add row",
         [&](Harness& h, const std::string& name) { EXPECT_EQ(rows(h), 2u) << name; }},
    };
    for (const Case& c : cases) {
        Harness h;
        h.autoAnswer = true;
        h.open(note(c.document));
        h.click(h.at(c.field, 1));
        // The button is enabled only once the offers for the new caret place have arrived.
        answered(h);
        QToolButton* button = buttonOf(h, "Table");
        ASSERT_TRUE(button && button->isEnabled()) << c.name;
        button->click();
        h.settle();
        QMenu* menu = h.view->tableMenu();
        ASSERT_TRUE(menu) << c.name;
        EXPECT_TRUE(toolOf(h.view->toolbar(), "Table")->selected) << c.name;
        // The five items in order, enabled by the state's flags.
        const TableFlags flags = h.view->tableFlagsNow();
        // The expected states are taken from the view's own flags, so this checks that the menu
        // agrees with them; whether the chosen item is really enabled is checked separately below.
        const std::vector<std::pair<QString, bool>> expected = {{"Insert table", flags.insertTable},
                                                                {"Add row", flags.addRow},
                                                                {"Add column", flags.addColumn},
                                                                {"Merge cells", flags.mergeCells},
                                                                {"Split cell", flags.splitCell}};
        std::vector<std::pair<QString, bool>> shown;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            shown.emplace_back(action->text(), action->isEnabled());
            if (action->text() == QLatin1String(c.item)) chosen = action;
        }
        EXPECT_EQ(shown, expected) << c.name;
        ASSERT_TRUE(chosen && chosen->isEnabled()) << c.name;
        chosen->trigger();
        h.settle();
        // Choosing an item must both close the menu and release the button, before the effect on
        // the document is checked. The menu's pointers are not used from here on.
        EXPECT_FALSE(h.view->tableMenu()) << c.name;
        EXPECT_FALSE(toolOf(h.view->toolbar(), "Table")->selected) << c.name;
        c.check(h, c.name);
    }
}

TEST(EditorViewTools, TheTableButtonClosesItsOpenMenu) {
    Harness h;
    h.autoAnswer = true;
    h.open(note(R"(content [ { block :paragraph, content [ "p" ] } ])"));
    h.click(h.at(kFirst, 1));
    answered(h);
    buttonOf(h, "Table")->click();
    h.settle();
    ASSERT_TRUE(h.view->tableMenu());
    // The button is looked up again instead of being kept, so the test does not depend on the same
    // widget surviving the update. The second click must close the menu and not open a new one.
    buttonOf(h, "Table")->click();
    h.settle();
    EXPECT_FALSE(h.view->tableMenu());
    EXPECT_FALSE(toolOf(h.view->toolbar(), "Table")->selected);
    EXPECT_EQ(h.reported.size(), 0u);
}

}  // namespace
}  // namespace present::testing

namespace present::testing {
namespace {

TEST(EditorViewScroll, TheCaretIsBroughtIntoView) {
    // Sixty paragraphs are meant to overfill the viewport, so that the first and the last cannot
    // both be in view. The comma is left out before the first block only.
    std::string blocks;
    for (int i = 0; i < 60; ++i) {
        blocks += std::string(i ? ", " : "") + R"({ block :paragraph, content [ "paragraph )" + std::to_string(i) + R"(" ] })";
    }
    const auto id = [](int i) { return "content[" + std::to_string(i) + "]|content"; };
    struct Case {
        const char* name;
        std::vector<int> before;  // carets placed (and scrolled to) first
        int field;
        std::optional<double> alignment;  // bring the field's rectangle into view instead
        bool scrolls;
    };
    // The caret above the visible part first needs a scroll down to paragraph 59. Paragraph 1 is
    // in view from the start, so placing the caret there must set no scroll target.
    const std::vector<Case> cases = {
        {"a caret below the visible part", {}, 59, std::nullopt, true},
        {"a caret above the visible part", {59}, 0, std::nullopt, true},
        {"a caret in view stays", {}, 1, std::nullopt, false},
        {"a rectangle aligned at a tenth", {}, 30, 0.1, true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.open(note("content [ " + blocks + " ]"));
        QWidget* viewport = h.body()->parentWidget();
        // Jumps a running scroll to its end instead of waiting for it. It must run before
        // positions are measured, or they would be those of some moment on the way.
        const auto finish = [&] {
            if (QAbstractAnimation* a = h.view->scrollAnimation(); a->state() == QAbstractAnimation::Running) {
                a->setCurrentTime(a->duration());
            }
        };
        for (int i : c.before) {
            h.view->caretTo(id(i), 0);
            h.settle();
            finish();
        }
        // The body moves inside the viewport, so its top edge seen from there tells how far it is
        // scrolled: 0 at the very top, negative further down.
        const int start = h.body()->mapTo(viewport, QPoint(0, 0)).y();
        if (c.alignment) {
            h.view->bringIntoView(h.rect(id(c.field)), c.alignment);
        } else {
            h.view->caretTo(id(c.field), 0);
            h.settle();
        }
        // Read before the animation is finished, while the scroll that was just asked for is still
        // pending.
        const auto target = h.view->scrollTarget();
        ASSERT_EQ(target.has_value(), c.scrolls) << c.name;
        finish();
        const QRectF rect = c.alignment ? h.rect(id(c.field)) : *h.view->caretRectAt(id(c.field), 0);
        // The rectangle is in the body's coordinates. A top of 600 in a body whose own top is at
        // -560 lies 40 below the viewport's edge.
        const double top = rect.top() + h.body()->mapTo(viewport, QPoint(0, 0)).y();
        // In view at the end, and for an aligned rectangle at a tenth of the height.
        EXPECT_GE(top, -0.5) << c.name;
        EXPECT_LE(top + rect.height(), viewport->height() + 0.5) << c.name;
        if (c.alignment) {
            // In a viewport 400 high a tenth is 40, and the whole-pixel scroll position may miss
            // that by up to 1.
            EXPECT_NEAR(top, *c.alignment * viewport->height(), 1) << c.name;
        }
        if (!c.scrolls) {
            EXPECT_EQ(h.body()->mapTo(viewport, QPoint(0, 0)).y(), start) << c.name;
        }
    }
}

}  // namespace
}  // namespace present::testing
