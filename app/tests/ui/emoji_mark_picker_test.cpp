// The emoji mark picker: its table, names, search, typed marks, and the selection toolbar's "Emoji…" entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "dialog_doubles.hpp"
#include "ui/chrome/menus.hpp"
#include "ui/dialogs/emoji_mark_picker.hpp"
#include "ui/screen/selection_hud.hpp"

namespace oskel {
namespace {

using testing::spinUntil;

// Goes through UCS-4 because a code point above U+FFFF, such as U+1F600, takes two QChars in a
// QString and cannot be made from one.
QString cp(char32_t c) { return QString::fromUcs4(&c, 1); }

TEST(EmojiTable, EightCategoriesOfTheirCountsInOrder) {
    const auto& table = emojiCategories();
    // Fatal on purpose: the loop below indexes eight categories, and a shorter table would be read
    // past its end.
    ASSERT_EQ(table.size(), 8u);
    const struct {
        const char* label;
        std::size_t count;
    } expected[] = {{"Smileys & people", 255}, {"Animals & nature", 168}, {"Food & drink", 117}, {"Activities", 95},
                    {"Travel & places", 142}, {"Objects", 190},         {"Symbols", 419},     {"Flags", 249}};
    std::size_t total = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(table[i].label, QString::fromUtf8(expected[i].label));
        EXPECT_EQ(table[i].entries.size(), expected[i].count) << expected[i].label;
        total += table[i].entries.size();
    }
    // The total is the sum of the eight counts above, so adding or removing an entry means
    // changing both its category's count and this number.
    EXPECT_EQ(total, 1635u);
    // Index 4 is "Travel & places". The comparison is exact, so a glyph with a variation selector
    // differs from the same glyph without one.
    EXPECT_EQ(table[4].glyph, QStringLiteral("✈️"));
}

TEST(EmojiTable, FirstEntriesAndNamesAsThePickerWritesThem) {
    const auto& t = emojiCategories();
    const struct {
        std::size_t category, index;
        QString emoji;
        const char* name;
    } cases[] = {
        {0, 0, cp(0x261D), "White Up Pointing Index"}, {0, 1, cp(0x270A), "Raised Fist"}, {0, 2, cp(0x270B), "Raised Hand"},
        {1, 0, cp(0x1F31A), "New Moon With Face"},      {2, 0, cp(0x1F345), "Tomato"},     {2, 1, cp(0x1F346), "Aubergine"},
        {3, 0, cp(0x26BD), "Soccer Ball"},              {3, 1, cp(0x26BE), "Baseball"},    {5, 0, cp(0x231A), "Watch"},
        {5, 1, cp(0x231B), "Hourglass"},                {6, 0, cp(0x203C), "Double Exclamation Mark"},
        {6, 1, cp(0x2049), "Exclamation Question Mark"},
        {7, 0, cp(0x1F1E6) + cp(0x1F1E9), "Flag AD"},   {7, 248, cp(0x1F1FF) + cp(0x1F1FC), "Flag ZW"},
    };
    for (const auto& c : cases) {
        // Checked access makes a missing index throw and fail the test; index 248 is the last of
        // the 249 flags. A flag is a pair of regional indicators counted from U+1F1E6 as A:
        // U+1F1E9 is three further on, D, which gives "Flag AD".
        const EmojiEntry& e = t[c.category].entries.at(c.index);
        EXPECT_EQ(e.emoji, c.emoji) << c.name;
        EXPECT_EQ(e.name, QString::fromUtf8(c.name));
    }
    // Names newer than the system's library come with the table: U+1FAE9 is of Unicode 16.0.
    bool found = false;
    // The flag ends up true just when the entry exists and has this name; a missing entry and a
    // wrong name both leave it false.
    for (const EmojiEntry& e : t[0].entries)
        if (e.emoji == cp(0x1FAE9)) found = e.name == QStringLiteral("Face With Bags Under Eyes");
    EXPECT_TRUE(found);
}

// A letter stays a capital when no letter comes before it, so a hyphen or a digit starts a word as
// a space does. "X-RAY" becomes "X-Ray", while both letters in "7A7A" follow a digit and stay as
// they are.
TEST(EmojiTable, DisplayNamesCapitaliseEachWordStart) {
    const struct {
        const char* unicode;
        const char* shown;
    } cases[] = {{"X-RAY", "X-Ray"},
                 {"SQUARED CJK UNIFIED IDEOGRAPH-7A7A", "Squared Cjk Unified Ideograph-7A7A"},
                 {"SOCCER BALL", "Soccer Ball"},
                 {"KEYCAP 10", "Keycap 10"}};
    for (const auto& c : cases) EXPECT_EQ(emojiDisplayName(c.unicode), QString::fromUtf8(c.shown));
}

TEST(EmojiSearch, MatchesNamesInTableOrderInAnyCase) {
    // The query is trimmed and compared without regard to case, so this finds the same entries as
    // "hand". The results follow the table, with no ranking by how well a name matches.
    const auto hand = emojiMatches(QStringLiteral("  HaNd "));
    ASSERT_GE(hand.size(), 2u);
    EXPECT_EQ(hand[0]->name, QStringLiteral("Raised Hand"));
    EXPECT_EQ(hand[1]->name, QStringLiteral("Victory Hand"));
    for (const EmojiEntry* e : hand) EXPECT_TRUE(e->name.contains(QStringLiteral("hand"), Qt::CaseInsensitive));

    const auto flag = emojiMatches(QStringLiteral("flag"));
    // Must be strictly more than 249: the Flags category comes last and fills the final 249
    // places, and the subtraction below is unsigned. With 260 matches, indices 0 to 10 would come
    // from earlier categories and index 11 would be "Flag AD".
    ASSERT_GT(flag.size(), 249u);
    bool chequered = false;
    for (std::size_t i = 0; i < flag.size() - 249; ++i) chequered |= flag[i]->name == QStringLiteral("Chequered Flag");
    EXPECT_TRUE(chequered);
    EXPECT_EQ(flag[flag.size() - 249]->name, QStringLiteral("Flag AD"));
    EXPECT_EQ(flag.back()->name, QStringLiteral("Flag ZW"));

    // A blank query has to be handled apart, since the empty text left after trimming is contained
    // in every name and would match the whole table.
    EXPECT_TRUE(emojiMatches(QStringLiteral("   ")).empty());
    EXPECT_TRUE(emojiMatches(QStringLiteral("qqqxxz")).empty());
    EXPECT_TRUE(emojiMatches(cp(0x1F600)).empty());  // only names are searched
}

// Null while no modal dialog is shown over the window, and also when the one shown is not the
// picker, so tests can poll it.
EmojiMarkDialog* pickerOver(QWidget* window) {
    return qobject_cast<EmojiMarkDialog*>(ModalDialog::shownOver(window));
}

// Visibility is asked relative to the dialog, which tells whether the tab bar itself was hidden,
// whatever the state of the window around it.
TEST(EmojiPickerView, SearchingReplacesTheTabsAndNothingMatchingSaysSo) {
    testing::CommandScreen s;
    EmojiMarkDialog dialog(s.screen->window(), OskelTheme::light());
    dialog.show();
    EXPECT_EQ(dialog.tabs()->count(), 8);
    EXPECT_EQ(dialog.tabs()->tabToolTip(7), QStringLiteral("Flags"));
    EXPECT_TRUE(dialog.tabs()->isVisibleTo(&dialog));
    // 255 is the size of "Smileys & people", so the picker opens on the first tab.
    EXPECT_EQ(dialog.shownGrid()->entries().size(), 255u);
    dialog.searchField()->setText(QStringLiteral("zzzqq"));
    EXPECT_FALSE(dialog.tabs()->isVisibleTo(&dialog));
    // A search without matches still shows a grid, an empty one; callers may read its entries
    // without a null check of their own.
    ASSERT_NE(dialog.shownGrid(), nullptr);
    EXPECT_TRUE(dialog.shownGrid()->entries().empty());
    dialog.searchField()->setText(QStringLiteral("tomato"));
    ASSERT_EQ(dialog.shownGrid()->entries().size(), 1u);
    dialog.searchField()->clear();
    EXPECT_TRUE(dialog.tabs()->isVisibleTo(&dialog));
}

TEST(EmojiPickerView, TypedMarksMustBeOneCharacter) {
    testing::CommandScreen s;
    EmojiMarkDialog dialog(s.screen->window(), OskelTheme::light());
    dialog.show();
    const struct {
        QString typed;
        std::optional<QString> picked;
    } cases[] = {
        {QStringLiteral("ab"), std::nullopt},
        {cp(0x1F600), cp(0x1F600)},
        {QStringLiteral("  ") + cp(0x1F680) + QStringLiteral(" "), cp(0x1F680)},
        {cp(0x1F1EF) + cp(0x1F1F5), cp(0x1F1EF) + cp(0x1F1F5)},  // a flag is one grapheme
        {QStringLiteral("x"), QStringLiteral("x")},
        {QStringLiteral("star"), std::nullopt},
        {QString(), std::nullopt},
    };
    // One dialog serves all rows, so each also checks that the state of the row before it is
    // cleared: the error raised by "ab" must be gone for the emoji that follows.
    for (const auto& c : cases) {
        dialog.markField()->setText(c.typed);
        EXPECT_EQ(dialog.picked(), c.picked) << c.typed.toStdString();
        EXPECT_EQ(dialog.useButton()->isEnabled(), c.picked.has_value()) << c.typed.toStdString();
        // The error needs text that is not blank and is not a single character: "star" shows it,
        // while an empty field just leaves the button disabled.
        EXPECT_EQ(dialog.markError()->isVisibleTo(&dialog), !c.typed.trimmed().isEmpty() && !c.picked)
            << c.typed.toStdString();
    }
}

TEST(EmojiPickerView, ATappedCellOrUseAnswersAndDismissingAnswersNothing) {
    testing::CommandScreen s;
    QWidget* window = s.screen->window();
    // The outer optional tells whether the picker has answered at all, the inner one whether it
    // answered with an emoji or was dismissed.
    std::optional<std::optional<QString>> answer;
    // The coroutine reaches its captures through this lambda object, so the lambda needs a name
    // that lives until the last answer; a temporary would be gone while the picker is still open.
    auto collect = [&]() -> QCoro::Task<void> { answer = co_await pickEmojiMark(s.screen.get()); };
    collect();
    ASSERT_TRUE(spinUntil([&] { return pickerOver(window) != nullptr; }));
    EmojiGrid* grid = pickerOver(window)->shownGrid();
    // Gives the grid a definite width and the height it needs for it, so that cellRect has a
    // layout to work from. Cell 1 is the second smiley, U+270A.
    grid->resize(440, grid->heightForWidth(440));
    const QPoint cell = grid->cellRect(1).center();
    QMouseEvent release(QEvent::MouseButtonRelease, cell, grid->mapToGlobal(cell), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(grid, &release);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, cp(0x270A));

    // Without the reset, the wait for the next answer would succeed at once on the old one.
    answer.reset();
    collect();
    ASSERT_TRUE(spinUntil([&] { return pickerOver(window) != nullptr; }));
    pickerOver(window)->markField()->setText(QStringLiteral(" ") + cp(0x2B50));
    pickerOver(window)->useButton()->click();
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, cp(0x2B50));

    answer.reset();
    collect();
    ASSERT_TRUE(spinUntil([&] { return pickerOver(window) != nullptr; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pickerOver(window), &escape);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    // The picker did answer, as the wait above shows, but with an empty inner value: dismissal
    // ends the coroutine instead of leaving it suspended.
    EXPECT_FALSE(answer->has_value());
}

TEST(EmojiMarkEntry, TheMarkMenuSetsThePickedEmojiOnEverySelectedCard) {
    testing::CommandScreen s;
    s.controller->addCard(CardKind::note, 0, 0);
    // A newly added card becomes the selection, which is how its id is found; both are selected
    // together afterwards.
    const std::string a = s.controller->selectedCards().at(0)->id;
    s.controller->addCard(CardKind::task, 300, 0);
    const std::string b = s.controller->selectedCards().at(0)->id;
    s.controller->selectAll({a, b});
    s.screen->setFocus();
    testing::settle();
    ASSERT_NE(s.screen->selectionHud(), nullptr);
    ASSERT_NE(s.screen->selectionHud()->button(QStringLiteral("Mark")), nullptr);
    s.screen->selectionHud()->button(QStringLiteral("Mark"))->click();
    ASSERT_TRUE(spinUntil([&] { return MenuOverlay::shownOver(s.screen->window()) != nullptr; }));
    MenuOverlay* menu = MenuOverlay::shownOver(s.screen->window());
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Rows are addressed by position: row 8 is the one that opens the picker, so a row inserted
    // above it changes this index.
    QApplication::sendEvent(menu->row(8), &release);
    ASSERT_TRUE(spinUntil([&] { return pickerOver(s.screen->window()) != nullptr; }));
    // Answers the picker directly, because tapping and typing are covered by the test above; what
    // matters here is that the mark reaches both cards.
    pickerOver(s.screen->window())->answerWith(cp(0x1F525));
    ASSERT_TRUE(spinUntil([&] { return s.controller->currentCard(b)->mark.has_value(); }));
    EXPECT_EQ(*s.controller->currentCard(a)->mark, cp(0x1F525).toStdString());
    EXPECT_EQ(*s.controller->currentCard(b)->mark, cp(0x1F525).toStdString());
}

}  // namespace
}  // namespace oskel
