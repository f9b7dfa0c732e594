// The toolbar's buttons: which show, and when each is enabled and selected.

#include <gtest/gtest.h>

#include "velto_present/editor/editor_toolbar.hpp"

namespace present {
namespace {

// Offers broad enough to enable the controls that depend on them. Tests take a copy and narrow one
// part, so a change here shifts the expected labels of several tests at once.
EditOffers everything() {
    EditOffers o;
    o.blocks = {"quotation", "paragraph"};
    o.level = 0;
    o.levels = {0, 1, 2, 3};
    o.commands = {"toggle-list", "set-link", "insert-note", "insert-table-row", "split-cell"};
    o.properties = {{"slant", std::nullopt}, {"weight", std::nullopt}, {"family", std::nullopt}};
    o.candidates = {true, true};
    return o;
}

// The result points into the vector that was passed in. With a temporary vector it holds only
// until the end of the full expression, so a caller that keeps the pointer must first keep the
// vector in a variable.
const ToolButton* find(const std::vector<ToolButton>& buttons, const std::string& label) {
    for (const ToolButton& b : buttons) {
        if (b.label == label) return &b;
    }
    return nullptr;
}

std::vector<std::string> enabledLabels(const std::vector<ToolButton>& buttons) {
    std::vector<std::string> out;
    for (const ToolButton& b : buttons) {
        if (b.enabled) out.push_back(b.label);
    }
    return out;
}

TEST(EditorToolbar, EnablingFollowsTheOffersAndTheSelection) {
    const EditOffers all = everything();
    // Level 0 alone offers no heading, and with no commands, blocks or properties nothing else is
    // enabled either, even over a range.
    EditOffers none;
    none.levels = {0};
    struct Case {
        const char* name;
        const EditOffers* offers;
        bool range;
        std::size_t historyAt;
        std::size_t steps;
        std::int64_t cells;
        std::vector<std::string> enabled;
    };
    // Without offers only the history and the selected cells can enable anything. Position 1 of 3
    // steps has a step on each side, so both undo and redo apply; position 0 of 1 has none. Two
    // selected cells enable "Table" by themselves. Between the caret and the range cases only the
    // range flag differs, and it adds the three inline formats and the link.
    const std::vector<Case> cases = {
        {"before any answer", nullptr, true, 0, 1, 0, {}},
        {"before any answer, two cells", nullptr, false, 0, 1, 2, {"Table"}},
        {"history only", nullptr, false, 1, 3, 0, {"Undo (Ctrl+Z)", "Redo (Ctrl+Y)"}},
        {"caret: no inline formats",
         &all,
         false,
         0,
         1,
         0,
         {"Heading 1", "Heading 2", "Heading 3", "Bulleted list", "Numbered list", "Quotation", "Code", "Note", "Table"}},
        {"range: inline formats and link",
         &all,
         true,
         0,
         1,
         0,
         {"Heading 1", "Heading 2", "Heading 3", "Bulleted list", "Numbered list", "Quotation", "Code", "Emphasis",
          "Strong", "Inline code", "Link", "Note", "Table"}},
        {"offers of nothing", &none, true, 0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        ToolbarInput input;
        input.offers = c.offers;
        input.range = c.range;
        input.historyAt = c.historyAt;
        input.historySteps = c.steps;
        input.selectedCells = c.cells;
        input.kind = "paragraph";
        input.key = "content";
        EXPECT_EQ(enabledLabels(toolbarButtons(input)), c.enabled) << c.name;
    }
}

// Every control keeps its place: the offers decide which are enabled, never which are shown.
TEST(EditorToolbar, TheSameButtonsStandInTheSameOrderWhateverTheOffers) {
    const EditOffers all = everything();
    EditOffers one = everything();
    one.levels = {0, 1};
    EditOffers deep = everything();
    // Level 4 is the one that needs a fourth place; leaving out 0 means that body text is not on
    // offer.
    deep.levels = {1, 2, 3, 4};
    EditOffers inSection = everything();
    inSection.level = 1;
    const auto labels = [](const ToolbarInput& input) {
        std::vector<std::string> out;
        for (const ToolButton& b : toolbarButtons(input)) out.push_back(b.label);
        return out;
    };
    // An input left at its defaults already yields the full row, with the heading buttons in place
    // but disabled.
    ToolbarInput before;
    const std::vector<std::string> expected = {
        "Undo (Ctrl+Z)", "Redo (Ctrl+Y)", "Heading 1",   "Heading 2", "Heading 3", "Bulleted list", "Numbered list",
        "Quotation",     "Code",          "Emphasis",    "Strong",    "Inline code", "Link",        "Note",
        "Table"};
    EXPECT_EQ(labels(before), expected);
    for (const ToolButton& b : toolbarButtons(before)) {
        if (b.control == DocumentEditorControl::headings) {
            EXPECT_FALSE(b.enabled) << b.label;
        }
    }
    struct Case {
        const char* name;
        const EditOffers* offers;
        bool range;
        std::string kind;
        std::vector<std::string> headingsEnabled;
    };
    // Only the enabled headings vary with the offers; the labels are compared with the same
    // expected list for each case. A range does not switch headings off. Inside a heading of level
    // 1 its own button stays enabled too, since level 0 is among the offered levels.
    const std::vector<Case> cases = {
        {"levels up to 3", &all, false, "paragraph", {"Heading 1", "Heading 2", "Heading 3"}},
        {"only level 1", &one, false, "paragraph", {"Heading 1"}},
        {"a range", &one, true, "paragraph", {"Heading 1"}},
        {"in a heading of level 1", &inSection, false, "section", {"Heading 1", "Heading 2", "Heading 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolbarInput input;
        input.offers = c.offers;
        input.range = c.range;
        input.kind = c.kind;
        EXPECT_EQ(labels(input), expected);
        std::vector<std::string> enabled;
        for (const ToolButton& b : toolbarButtons(input))
            if (b.control == DocumentEditorControl::headings && b.enabled) enabled.push_back(b.label);
        EXPECT_EQ(enabled, c.headingsEnabled);
    }
    // A deeper level takes a place of its own after the first three; given that place, the others stay.
    ToolbarInput input;
    input.offers = &deep;
    std::vector<std::string> wider = expected;
    // Two history buttons and three headings come first, so index 5 is the place right after
    // "Heading 3".
    wider.insert(wider.begin() + 5, "Heading 4");
    EXPECT_EQ(labels(input), wider);
    input.offers = &one;
    // These offers stop at level 1, yet asking for four places keeps "Heading 4" in the row. A
    // caller can thus hold the row steady when the caret moves to a spot with fewer levels.
    input.headingPlaces = 4;
    EXPECT_EQ(labels(input), wider);
}

TEST(EditorToolbar, TheCurrentHeadingLevelIsSelectedAndTurnsBackIntoBodyText) {
    struct Case {
        std::vector<std::int64_t> levels;
        bool enabled;
    };
    // The button of the current level leads back to body text, so it depends on level 0 being
    // offered, not on its own level. With levels 1 and 2 it is disabled although 2 is in the list.
    for (const Case& c : std::vector<Case>{{{0, 1, 2}, true}, {{1, 2}, false}}) {
        EditOffers o = everything();
        o.level = 2;
        o.levels = c.levels;
        ToolbarInput input;
        input.offers = &o;
        input.kind = "section";
        input.key = "name";
        // The buttons are kept in a variable because the pointers found below refer into them.
        const auto buttons = toolbarButtons(input);
        const ToolButton* two = find(buttons, "Heading 2");
        ASSERT_TRUE(two);
        EXPECT_TRUE(two->selected);
        EXPECT_EQ(two->enabled, c.enabled);
        // The action is decided by the current level alone: it is the same in the case where the
        // button is disabled.
        EXPECT_EQ(two->action, ToolAction::bodyText);
        EXPECT_EQ(two->text, std::optional<std::string>("H2"));
        const ToolButton* one = find(buttons, "Heading 1");
        ASSERT_TRUE(one);
        EXPECT_FALSE(one->selected);
        EXPECT_EQ(one->action, ToolAction::heading);
        EXPECT_EQ(one->level, 1);
    }
}

TEST(EditorToolbar, SelectedStatesComeFromTheFieldsPlace) {
    const EditOffers o = everything();
    struct Case {
        ListKind list;
        bool quotation;
        std::string key;
        std::vector<std::string> selected;
    };
    // The list kind and the quotation flag are independent, so a numbered list inside a quotation
    // selects two buttons. "Code" is selected by the field's key, "lines", and not by a list or
    // quotation state.
    const std::vector<Case> cases = {
        {ListKind::none, false, "content", {}},
        {ListKind::bulleted, false, "content", {"Bulleted list"}},
        {ListKind::numbered, true, "content", {"Numbered list", "Quotation"}},
        {ListKind::none, false, "lines", {"Code"}},
    };
    for (const Case& c : cases) {
        ToolbarInput input;
        input.offers = &o;
        input.list = c.list;
        input.inQuotation = c.quotation;
        input.key = c.key;
        std::vector<std::string> selected;
        for (const ToolButton& b : toolbarButtons(input)) {
            if (b.selected) selected.push_back(b.label);
        }
        EXPECT_EQ(selected, c.selected) << c.key;
    }
    // In a quotation the quotation button applies even when the offers do not list the kind.
    EditOffers bare;
    ToolbarInput input;
    input.offers = &bare;
    input.inQuotation = true;
    // These offers name no blocks, but the button must stay usable here, or there would be no way
    // to leave the quotation with it. The temporary vector lives until the end of this statement,
    // so the pointer is still valid when read.
    EXPECT_TRUE(find(toolbarButtons(input), "Quotation")->enabled);
}

TEST(EditorToolbar, HiddenControlsAreLeftOutAndGroupsKeepTheirOrder) {
    const EditOffers o = everything();
    ToolbarInput input;
    input.offers = &o;
    input.hidden = {DocumentEditorControl::note, DocumentEditorControl::headings};
    const auto buttons = toolbarButtons(input);
    EXPECT_FALSE(find(buttons, "Note"));
    EXPECT_FALSE(find(buttons, "Heading 1"));
    // Group numbers may repeat or skip along the row but must not fall. With the headings and the
    // note hidden, this also checks that a gap in the row does not disturb the order.
    int group = 0;
    for (const ToolButton& b : buttons) {
        EXPECT_GE(b.group, group) << b.label;
        group = b.group;
    }
    // This replaces the earlier set, so the note and the headings are shown again and only the
    // history is hidden.
    input.hidden = {DocumentEditorControl::history};
    EXPECT_FALSE(find(toolbarButtons(input), "Undo (Ctrl+Z)"));
}

TEST(EditorToolbar, TableFlags) {
    struct Case {
        const char* name;
        std::vector<bool> candidates;
        std::set<std::string> commands;
        std::int64_t cells;
        bool any;
    };
    // One source is enough: a single true candidate, a table command, or at least two selected
    // cells. A command may carry an argument after its name, as "merge-cells columns" does. One
    // selected cell gives nothing to merge and enables nothing.
    const std::vector<Case> cases = {
        {"nothing", {false, false}, {}, 0, false},
        {"insertion admitted", {true, false}, {}, 0, true},
        {"a row", {}, {"insert-table-row"}, 0, true},
        {"merge by columns", {}, {"merge-cells columns"}, 0, true},
        {"two cells", {}, {}, 2, true},
        {"one cell", {}, {}, 1, false},
    };
    for (const Case& c : cases) {
        EditOffers o;
        o.candidates = c.candidates;
        o.commands = c.commands;
        ToolbarInput input;
        input.offers = &o;
        input.selectedCells = c.cells;
        // The flags and the button are checked against the same value, because a button enabled
        // without any flag would open a menu in which no item can be chosen.
        EXPECT_EQ(anyTableFlag(tableFlags(input)), c.any) << c.name;
        EXPECT_EQ(find(toolbarButtons(input), "Table")->enabled, c.any) << c.name;
    }
}

TEST(EditorToolbar, SizesFollowTheBodyFont) {
    const ToolbarMetrics compact = toolbarMetrics(DocumentEditorChrome::compact, 10.0);
    EXPECT_DOUBLE_EQ(compact.iconSize, 12);
    EXPECT_DOUBLE_EQ(compact.padding, 2);
    EXPECT_DOUBLE_EQ(compact.groupGap, 2);
    EXPECT_DOUBLE_EQ(compact.spaceBelow, 3);
    EXPECT_DOUBLE_EQ(compact.minButton, 19.2);
    EXPECT_TRUE(compact.dense);
    // With no font size given, the metrics still come out as definite values. The two checks with
    // a tolerance allow for rounding in the last digits of the computed gaps.
    const ToolbarMetrics full = toolbarMetrics(DocumentEditorChrome::full, std::nullopt);
    EXPECT_DOUBLE_EQ(full.iconSize, 21);
    EXPECT_DOUBLE_EQ(full.padding, 5.6);
    EXPECT_NEAR(full.groupGap, 8.4, 1e-9);
    EXPECT_NEAR(full.spaceBelow, 8.4, 1e-9);
    EXPECT_FALSE(full.dense);
}

TEST(EditorToolbar, RefusalLinesShowTheFirstThree) {
    const std::vector<EditRefusal> four = {{"a", std::nullopt, "one"}, {"b", std::nullopt, "two"},
                                           {"c", std::nullopt, "three"}, {"d", std::nullopt, "four"}};
    // The opening words stand once, before the first line. The fourth refusal is dropped without a
    // mark, and there is no line break at the end.
    EXPECT_EQ(refusalText(four), "not applied — a: one\nb: two\nc: three");
    EXPECT_EQ(refusalText({four[0]}), "not applied — a: one");
}

}  // namespace
}  // namespace present
