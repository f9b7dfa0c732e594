// The clipboard keys of a field reach the editor's own copy, cut and paste, and one copy and
// paste goes through the toolkit's clipboard of the offscreen platform.

#include <gtest/gtest.h>

#include <QClipboard>

#include "editor_clipboard/clipboard_fixture.hpp"

namespace present::testing {
namespace {

const char* kBlocks = R"({ block :paragraph, content [ "alpha" ] },
    { block :paragraph, content [ "a", { kind :image, name [ "i" ], source -> @resources.p }, "b" ] })";
const Path kAlpha{"content", 0};
// This field's text is three units long: "a", U+FFFC in the picture's place, "b". Hence the range
// 0 to 3 selects all of it, while the copied text is just "ab".
const Path kPicture{"content", 1};

KeyEvent control(char32_t c) {
    KeyEvent event;
    event.key = EditorKey::character;
    event.character = c;
    event.control = true;
    return event;
}

TEST(EditorClipboardKeys, InAFieldTheKeysUseTheEditorsClipboard) {
    struct Case {
        const char* name;
        Path path;
        std::pair<std::size_t, std::size_t> selection;
        std::vector<char32_t> keys;
        std::vector<std::string> written;
        std::u16string text;
    };
    // Cutting 1 to 4 of "alpha" writes "lph" and leaves "aa".
    const Case cases[] = {
        {"Control+C copies without the picture's character", kPicture, {0, 3}, {U'c'}, {"ab"}, u"a\uFFFCb"},
        {"Control+X copies and deletes", kAlpha, {1, 4}, {U'x'}, {"lph"}, u"aa"},
        {"Control+A selects the field's text for the copy after it", kAlpha, {2, 2}, {U'a', U'c'}, {"alpha"}, u"alpha"},
        {"Control+V pastes the clipboard's text at the caret", kAlpha, {5, 5}, {U'v'}, {}, u"alphaZ"},
    };
    for (const Case& c : cases) {
        ClipboardEditor e(pictured(kBlocks));
        e.clipboard->offered = QString("Z");
        EditorField& field = e.select(c.path, c.selection.first, c.selection.second);
        // The keys go to the same field in order: Control+C finds a selection only because
        // Control+A has replaced the caret at 2.
        for (const char32_t key : c.keys) {
            EXPECT_EQ(e.state->_key(field, control(key)), KeyResult::handled) << c.name;
        }
        // Nothing here waits: every operation has ended with its key.
        EXPECT_EQ(e.written(), c.written) << c.name;
        EXPECT_EQ(e.field(c.path).model.text, c.text) << c.name;
    }
}

TEST(EditorClipboardKeys, TheSystemClipboardOffscreen) {
    // The toolkit's clipboard needs an application object, so this comes before its first use.
    ensureGuiApplication();
    EditorHarness harness;
    DocumentEditorState state(harness.config(pictured(kBlocks)));
    EditorField& field = state.field(kAlpha, "content");
    state.focus(field);
    selectIn(field, 1, 4);
    ASSERT_TRUE(hollet::test::run(state._copy()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString("lph"));

    QGuiApplication::clipboard()->setText(QString("one\r\ntwo"));
    selectIn(field, 5, 5);
    hollet::test::run(state._pasteFromSource(field));
    // "\r\n" makes one break, not two, and "alpha" is still whole before "one" because copying
    // removed nothing.
    EXPECT_EQ(blocksOf(state.document()),
              velto(R"([ { block :paragraph, content [ "alphaone" ] }, { block :paragraph, content [ "two" ] },
                  { block :paragraph, content [ "a", { kind :image, name [ "i" ], source -> @resources.p }, "b" ] } ])"));
}

}  // namespace
}  // namespace present::testing
