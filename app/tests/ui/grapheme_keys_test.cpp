// The application's own text fields move and delete by extended grapheme clusters, as the note
// editor does: the toolkit's finder would put the caret inside an emoji next to Devanagari.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "ui/chrome/grapheme_keys.hpp"

namespace oskel {
namespace {

// Sends key presses to line and text fields that carry a GraphemeKeys event filter and checks that
// caret, text and selection change by whole clusters. Positions count UTF-16 units, so an emoji
// outside the basic plane takes two. The first test gives each table case a fresh field; the
// second runs a chain of edits on each field, where an expected position rests on the edits before
// it.
struct Key {
    int key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

// Each event is delivered to the field before the call returns, so the next key meets the result
// of the one before.
void press(QWidget& field, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        QKeyEvent event(QEvent::KeyPress, k.key, k.mods);
        QApplication::sendEvent(&field, &event);
    }
}

const Key left{Qt::Key_Left};
const Key right{Qt::Key_Right};
const Key shiftRight{Qt::Key_Right, Qt::ShiftModifier};
const Key backspace{Qt::Key_Backspace};
const Key del{Qt::Key_Delete};

// Right-to-left text with a flag, a family and an accented Latin letter at its end.
const std::u16string kShalom = u"\u05E9\u05DC\u05D5\u05DD ";
const std::u16string kFlag = u"\U0001F1E9\U0001F1EA";
// Three emoji of two units and two joiners make eight units: after the five of kShalom the family
// spans 5 to 13.
const std::u16string kFamily = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";

TEST(GraphemeKeys, LineFieldsStepAndDeleteWholeClusters) {
    // Both cursors are offsets in UTF-16 units. Four regional indicators in a row pair from the
    // start, so Delete at 0 takes four units and leaves the second flag. The Thai case steps 4, 3,
    // 0. The case without shift selects 0 to 4, then steps from the caret to 2, not to the
    // selection's start.
    const struct {
        const char* name;
        std::u16string text;
        int cursor;
        std::vector<Key> keys;
        std::u16string after;
        int cursorAfter;
        std::u16string selected;
    } cases[] = {
        {"left over an emoji after Devanagari", u"\u0915 \U0001F600", 4, {left}, u"\u0915 \U0001F600", 2, u""},
        {"backspace takes the emoji", u"\u0915 \U0001F600", 4, {backspace}, u"\u0915 ", 2, u""},
        {"right over a letter and its accent", u"e\u0301x", 0, {right}, u"e\u0301x", 2, u""},
        {"backspace takes the letter with its accent", u"e\u0301x", 2, {backspace}, u"x", 0, u""},
        {"delete takes a flag", u"\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7", 0, {del}, u"\U0001F1EB\U0001F1F7", 0, u""},
        {"shift selects an emoji with its skin tone", u"\U0001F44D\U0001F3FDa", 0, {shiftRight}, u"\U0001F44D\U0001F3FDa", 4,
         u"\U0001F44D\U0001F3FD"},
        {"thai marks stay with their letter", u"\u0E17\u0E35\u0E48a", 4, {left, left}, u"\u0E17\u0E35\u0E48a", 0, u""},
        {"without shift a selection goes and the caret steps", u"ab\U0001F600", 0, {shiftRight, shiftRight, shiftRight, left},
         u"ab\U0001F600", 2, u""},
        {"backspace takes a whole flag in right-to-left text", kShalom + kFlag, 9, {backspace}, kShalom, 5, u""},
        {"backspace takes a whole family in right-to-left text", kShalom + kFamily, 13, {backspace}, kShalom, 5, u""},
        {"backspace takes an accent with its letter in right-to-left text", kShalom + u"e\u0301", 7, {backspace}, kShalom,
         5, u""},
        {"delete takes a whole flag in right-to-left text", kShalom + kFlag, 5, {del}, kShalom, 5, u""},
        {"left steps towards the end of right-to-left text", kShalom + kFlag, 5, {left}, kShalom + kFlag, 9, u""},
        {"right steps back over a family in right-to-left text", kShalom + kFamily, 13, {right}, kShalom + kFamily, 5, u""},
    };
    GraphemeKeys keys;
    for (const auto& c : cases) {
        QLineEdit field(QString::fromStdU16String(c.text));
        field.installEventFilter(&keys);
        field.setCursorPosition(c.cursor);
        press(field, c.keys);
        EXPECT_EQ(field.text().toStdU16String(), c.after) << c.name;
        EXPECT_EQ(field.cursorPosition(), c.cursorAfter) << c.name;
        EXPECT_EQ(field.selectedText().toStdU16String(), c.selected) << c.name;
    }
    // Deleting stays one step of the field's undo.
    QLineEdit field(QStringLiteral("ab"));
    field.installEventFilter(&keys);
    field.setCursorPosition(2);
    press(field, {backspace});
    field.undo();
    EXPECT_EQ(field.text(), QStringLiteral("ab"));
}

TEST(GraphemeKeys, TextFieldsStepAndDeleteWholeClustersWithinAParagraph) {
    GraphemeKeys keys;
    // The second paragraph starts at 5: the letter is at 5, the space at 6, and the emoji takes 7
    // and 8, so the end is 9.
    QPlainTextEdit plain(QString::fromStdU16String(u"line\n\u0915 \U0001F600"));
    QTextEdit rich;
    rich.setPlainText(plain.toPlainText());
    for (QWidget* field : std::initializer_list<QWidget*>{&plain, &rich}) {
        field->installEventFilter(&keys);
        const auto text = [&] { return field == &plain ? plain.toPlainText() : rich.toPlainText(); };
        const auto cursor = [&] { return field == &plain ? plain.textCursor() : rich.textCursor(); };
        // textCursor() returns a copy, so moving it changes nothing in the field until it is set
        // back.
        const auto setCursor = [&](const QTextCursor& c) { field == &plain ? plain.setTextCursor(c) : rich.setTextCursor(c); };
        QTextCursor end = cursor();
        end.movePosition(QTextCursor::End);
        setCursor(end);
        press(*field, {left});
        EXPECT_EQ(cursor().position(), 7);
        press(*field, {right, backspace});
        EXPECT_EQ(text().toStdU16String(), u"line\n\u0915 ");
        // Right-to-left paragraphs step by clusters too.
        QTextCursor last = cursor();
        last.movePosition(QTextCursor::End);
        // The line break opens a paragraph at 8; kShalom spans 8 to 13 and the family 13 to 21, so
        // Backspace must bring the caret from 21 to 13.
        last.insertText(QString::fromStdU16String(u"\n" + kShalom + kFamily));
        setCursor(last);
        press(*field, {backspace});
        EXPECT_EQ(text().toStdU16String(), u"line\n\u0915 \n" + kShalom);
        // Right goes back towards the paragraph's start here, over the trailing space from 13 to
        // 12.
        press(*field, {right});
        EXPECT_EQ(cursor().position(), 12);
        // The step out of the paragraph is the field's own.
        QTextCursor start = cursor();
        start.setPosition(5);
        setCursor(start);
        press(*field, {left});
        EXPECT_EQ(cursor().position(), 4);
    }
}

}  // namespace
}  // namespace oskel
