// The selection handles without widgets: where they stand after a frame, and how dragging one
// moves its end of the selection, across fields too.

#include <gtest/gtest.h>

#include "editor/selection_handles.hpp"
#include "editor_edits/edits_fixture.hpp"

namespace present::testing {
namespace {

std::string para(const std::string& text) { return R"({ block :paragraph, content [ ")" + text + R"(" ] })"; }

// Two paragraphs: "hello" at (0, 0) and "world" at (0, 40); a code unit is 10 wide, a line 20 high.
struct Pair {
    EditorHarness harness;
    DocumentEditorState state;
    GeometryDouble geometry;
    EditorField& hello;
    EditorField& world;
    SelectionHandles handles;
    int menusShown = 0;
    int menusHidden = 0;

    Pair()
        : state(harness.config(doc(para("hello") + ", " + para("world")))),
          geometry(state),
          hello(state.field({"content", 0}, "content")),
          world(state.field({"content", 1}, "content")),
          handles(state) {
        geometry.place(hello, 0, 0);
        geometry.place(world, 0, 40);
        handles.showMenu = [this] { ++menusShown; };
        handles.hideMenu = [this] { ++menusHidden; };
    }

    void selectInHello(std::size_t base, std::size_t extent) {
        state.focus(hello);
        selectIn(hello, base, extent);
    }

    /// The selection's ends as "field@offset-field@offset".
    std::string ends() {
        const auto e = state._selectionEnds();
        if (!e) return "none";
        const auto name = [&](const EditorField* f) { return f == &hello ? "hello" : "world"; };
        return std::string(name(e->first.field)) + "@" + std::to_string(e->first.offset) + "-" + name(e->second.field) + "@" +
               std::to_string(e->second.offset);
    }
};

TEST(SelectionHandles, StandAtTheEndsOfATouchSelection) {
    Pair p;
    EXPECT_FALSE(p.handles._pressedBy(false));
    EXPECT_TRUE(p.handles._pressedBy(true));
    EXPECT_FALSE(p.handles._pressedBy(true));
    p.selectInHello(1, 3);
    // The column's top-left at (5, 7): the spots are the carets' bottom-left corners relative to it.
    EXPECT_TRUE(p.handles._placeHandles(EditorPoint{5, 7}));
    ASSERT_TRUE(p.handles.spots());
    EXPECT_EQ(*p.handles.spots(), (HandleSpots{{10 - 5, 20 - 7}, 20, {30 - 5, 20 - 7}, 20}));
    EXPECT_FALSE(p.handles._placeHandles(EditorPoint{5, 7})) << "the same spots ask for no rebuild";
    // A selection across the two fields: the end stands in the second.
    p.state._select(p.hello, 2, p.world, 4);
    EXPECT_TRUE(p.handles._placeHandles(EditorPoint{0, 0}));
    EXPECT_EQ(*p.handles.spots(), (HandleSpots{{20, 20}, 20, {40, 60}, 20}));
}

TEST(SelectionHandles, HiddenWithoutATouchSelectionOfACharacter) {
    struct Case {
        const char* name;
        bool touch;
        std::pair<std::size_t, std::size_t> selection;
        bool focused;
        bool column;
    };
    const std::vector<Case> cases = {
        {"the last press was a mouse press", false, {1, 3}, true, true},
        {"a collapsed caret", true, {2, 2}, true, true},
        {"no field has the focus", true, {1, 3}, false, true},
        {"the column is not laid out", true, {1, 3}, true, false},
    };
    for (const Case& c : cases) {
        Pair p;
        // Shown first, so hiding is a change.
        p.handles._pressedBy(true);
        p.selectInHello(0, 1);
        ASSERT_TRUE(p.handles._placeHandles(EditorPoint{0, 0}));
        p.handles._pressedBy(c.touch);
        selectIn(p.hello, c.selection.first, c.selection.second);
        if (!c.focused) p.state.blur();
        EXPECT_TRUE(p.handles._placeHandles(c.column ? std::optional(EditorPoint{0, 0}) : std::nullopt)) << c.name;
        EXPECT_FALSE(p.handles.spots()) << c.name;
    }
}

TEST(SelectionHandles, DraggingAHandleMovesItsEnd) {
    struct Case {
        const char* name;
        bool startHandle;
        bool toWorld;  // the target caret's field
        std::size_t to;
        std::string ends;
    };
    const std::vector<Case> cases = {
        {"the end handle further along its field", false, false, 5, "hello@1-hello@5"},
        {"the end handle into the next field makes a span", false, true, 2, "hello@1-world@2"},
        {"the start handle back to the field's start", true, false, 0, "hello@0-hello@3"},
        {"the start handle past the end reverses the selection", true, true, 2, "hello@3-world@2"},
    };
    for (const Case& c : cases) {
        Pair p;
        p.selectInHello(1, 3);
        // The finger lands on the handle, 12 below the centre of the dragged end's caret, and moves
        // so that the same point of the target caret lies under it.
        const std::size_t from = c.startHandle ? 1 : 3;
        const EditorPoint press{10.0 * double(from) + 0.5, 10 + 12};
        const EditorPoint move{10.0 * double(c.to) + 0.5, (c.toWorld ? 50.0 : 10.0) + 12};
        p.handles._handleDragStart(c.startHandle, press);
        EXPECT_TRUE(p.handles.dragging()) << c.name;
        p.handles._handleDrag(move);
        EXPECT_EQ(p.ends(), c.ends) << c.name;
        p.handles._handleDragEnd();
        EXPECT_EQ(p.menusHidden, 1) << c.name;
        EXPECT_EQ(p.menusShown, 1) << c.name;
        EXPECT_FALSE(p.handles.dragging()) << c.name;
    }
}

TEST(SelectionHandles, AReversedSpanKeepsTheOldEndAsItsAnchor) {
    Pair p;
    p.selectInHello(1, 3);
    p.handles._handleDragStart(true, {10.5, 22});
    p.handles._handleDrag({20.5, 62});
    ASSERT_TRUE(p.state.span());
    EXPECT_EQ(*p.state.span(), (SpanSelection{p.hello.id, 3, p.world.id, 2}));
}

TEST(SelectionHandles, DragsThatCannotAct) {
    // No selection: no drag starts, and its end shows no menu.
    Pair none;
    none.handles._handleDragStart(true, {0, 0});
    EXPECT_FALSE(none.handles.dragging());
    none.handles._handleDrag({40, 50});
    EXPECT_EQ(none.ends(), "none");
    none.handles._handleDragEnd();
    EXPECT_EQ(none.menusShown, 0);

    // The anchor's field went away during the drag: nothing moves.
    Pair gone;
    gone.selectInHello(1, 3);
    gone.handles._handleDragStart(false, {30.5, 22});
    const auto before = gone.world.controller.value().selection;
    gone.state.disposeField(gone.hello.id);
    gone.handles._handleDrag({20.5, 62});
    EXPECT_FALSE(gone.state.span());
    EXPECT_EQ(gone.world.controller.value().selection, before);

    // Nothing laid out: the drag finds no field to move to.
    Pair blind;
    blind.selectInHello(1, 3);
    blind.handles._handleDragStart(false, {30.5, 22});
    blind.state.geometry = nullptr;
    blind.handles._handleDrag({50.5, 22});
    EXPECT_EQ(blind.hello.controller.value().selection, (std::pair<std::size_t, std::size_t>{1, 3}));
    blind.state.geometry = &blind.geometry;
}

}  // namespace
}  // namespace present::testing
