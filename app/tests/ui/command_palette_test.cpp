// The command palette: matching commands, searching every board, excerpts, sizes, loading and choosing rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "dialog_doubles.hpp"
#include "ui/dialogs/command_palette.hpp"
#include "ui/dialogs/explorer.hpp"

namespace oskel {
namespace {

using testing::CommandScreen;
using testing::spinUntil;

// A card needs only an id, a kind and a title here; the size is fixed at 200 by 120, since the
// searches below don't look at it. An empty body string leaves the body unset instead of storing
// an empty note, so a title-only card has just its title to search.
OskelCard card(std::string id, CardKind kind, std::string title, std::string body = {}) {
    CardData data;
    data.id = std::move(id);
    data.kind = kind;
    data.title = std::move(title);
    data.w = 200;
    data.h = 120;
    if (!body.empty()) data.body = NoteBody::fromText(body);
    return OskelCard(std::move(data));
}

// Cards go in through copyWith and a BoardChanges, keyed by their own ids. Two boards built with
// the same id stand for two versions of one board, which is how the search test sets an open board
// against its saved form.
OskelBoard boardOf(std::string id, std::string title, std::vector<OskelCard> cards) {
    OskelBoard board = OskelBoard::created(std::move(id), std::move(title), 1, "dev_a");
    OrderedMap<OskelCard> nodes;
    for (const OskelCard& c : cards) nodes.set(c->id, c);
    BoardChanges changes;
    changes.nodes = nodes;
    return board.copyWith(changes);
}

// Only the label is filled in and the last field, the enabled flag, is true, so the matching test
// depends on nothing but the text.
std::vector<MenuAction> labelled(std::vector<QString> labels) {
    std::vector<MenuAction> out;
    for (const QString& label : labels) out.push_back({{}, label, {}, {}, true});
    return out;
}

TEST(PaletteMatching, CommandsMatchTheQueryAsTypedInAnyCase) {
    // The expected numbers in the cases are positions in this list, so reordering the labels means
    // renumbering the cases.
    const auto actions = labelled({"Toggle theme", "Undo", "Redo", "Board settings"});
    const struct {
        const char* query;
        std::vector<int> expected;
    } cases[] = {{"", {0, 1, 2, 3}}, {" ", {0, 3}}, {"  ", {}}, {" undo", {}}, {"UNDO", {1}}, {"do", {1, 2}},
                 {"theme", {0}}};
    // The query is used untrimmed. One space matches the two labels that contain a space, 0 and 3,
    // two spaces match nothing, and " undo" fails because no label has a space before that word.
    // An empty query lists everything.
    for (const auto& c : cases) EXPECT_EQ(matchingCommands(actions, QString::fromUtf8(c.query)), c.expected) << c.query;
}

TEST(PaletteMatching, HeightsFollowTheRowsListed) {
    // Each row, command or hit, adds 56 to a base of 110, and the flag adds another 52. So 23
    // commands would need 23 * 56 + 162 = 1450 and are held at 520, while no rows give 162 with
    // the flag and 110 without it.
    EXPECT_EQ(paletteMaxHeight(23, 0, true), 520);
    EXPECT_EQ(paletteMaxHeight(0, 0, true), 162);
    EXPECT_EQ(paletteMaxHeight(0, 0, false), 110);
    EXPECT_EQ(paletteMaxHeight(2, 3, false), 56 * 5 + 110);
}

TEST(PaletteSearch, TheOpenBoardComesFirstAndEachCardOnce) {
    const OskelBoard open = boardOf("b_open", "Open", {card("c1", CardKind::note, "Alpha unsaved"), card("c2", CardKind::task, "Beta")});
    // The saved b_open holds c1 under an older title, and it is listed after b_other. A search
    // that simply walked this list would return c1 twice or show the saved title.
    const std::vector<OskelBoard> loaded = {
        boardOf("b_other", "Other", {card("c9", CardKind::note, "alpha elsewhere")}),
        boardOf("b_open", "Open", {card("c1", CardKind::note, "Alpha saved")}),
    };
    // Unlike the command match, the card search trims the query and ignores case, so this finds
    // "Alpha unsaved" on the open board and "alpha elsewhere" on b_other. The saved copy of c1 is
    // left out because its board is already searched in its open form.
    const auto hits = searchHits(open, loaded, QStringLiteral("  ALPHA "));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].card->title, "Alpha unsaved");
    EXPECT_EQ(hits[1].board->id, "b_other");
    // With no loaded boards yet, the open board is still searched, which is what the palette shows
    // while a load is running.
    EXPECT_EQ(searchHits(open, std::nullopt, QStringLiteral("alpha")).size(), 1u);
    // A query of spaces trims to nothing and gives no hits, instead of matching every card.
    EXPECT_TRUE(searchHits(open, loaded, QStringLiteral("   ")).empty());
    // With no open board there is nothing to replace the saved b_open, so its c1 counts again
    // beside c9.
    EXPECT_EQ(searchHits(std::nullopt, loaded, QStringLiteral("alpha")).size(), 2u);
}

TEST(PaletteSearch, SearchableTextAndExcerpts) {
    const OskelCard n = card("n", CardKind::note, "Groceries", "first line\n\nalpha beta");
    EXPECT_EQ(searchableText(n), "Groceries\nfirst line\n\nalpha beta");
    // The excerpt is the whole line that holds the match, so "BETA" gives "alpha beta" and
    // "grocer" gives the title line. When no line matches, the name of the card's kind stands in.
    EXPECT_EQ(hitExcerpt(n, QStringLiteral("BETA")), QStringLiteral("alpha beta"));
    EXPECT_EQ(hitExcerpt(n, QStringLiteral("grocer")), QStringLiteral("Groceries"));
    EXPECT_EQ(hitExcerpt(n, QStringLiteral("zzz")), QStringLiteral("Note"));
    CardData t;
    t.id = "t";
    t.kind = CardKind::task;
    t.title = "Jobs";
    // The spaces around the first item survive in the searchable text but are trimmed from the
    // excerpt. The done flag leaves no trace in either.
    t.items = {{"  paint the door ", true}, {"call", false}};
    EXPECT_EQ(searchableText(OskelCard(t)), "Jobs\n  paint the door \ncall");
    EXPECT_EQ(hitExcerpt(OskelCard(t), QStringLiteral("door")), QStringLiteral("paint the door"));
    CardData c;
    c.id = "p";
    c.kind = CardKind::contact;
    c.title = "Ann";
    // Only the values of contact fields are searched, in the order they were set; the keys "email"
    // and "phone" don't appear in the text.
    c.fields.set("email", "ann@example.org");
    c.fields.set("phone", "123");
    EXPECT_EQ(searchableText(OskelCard(c)), "Ann\nann@example.org\n123");
    // A card with no title and no body yields an empty string, without a stray newline, and its
    // excerpt falls back to the kind.
    EXPECT_EQ(searchableText(card("s", CardKind::shape, "")), "");
    EXPECT_EQ(hitExcerpt(card("s", CardKind::shape, ""), QStringLiteral("x")), QStringLiteral("Shape"));
}

TEST(PaletteActions, TwentyThreeCommandsWithTheirEnabledFlags) {
    CommandScreen s;
    const std::vector<MenuAction> actions = s.screen->_paletteActions();
    const QStringList labels = {"Toggle theme",    "Board settings",   "Tidy this board",   "Roll up all cards",
                                "Clear this board", "Your boards",     "About Oskel",       "Save a copy of everything",
                                "Open a saved copy", "Server and account", "Share this board", "Sign out",
                                "Fit every card",  "Undo",             "Redo",              "New note",
                                "New task",        "New container",    "New board",         "New sketch",
                                "New diagram",     "New media",        "New contact"};
    ASSERT_EQ(actions.size(), static_cast<std::size_t>(labels.size()));
    // The order matters beyond looks: commands are chosen by their position in this list, and the
    // tests below rely on 14 being Redo and 15 being New note.
    for (int i = 0; i < labels.size(); ++i) EXPECT_EQ(actions[static_cast<std::size_t>(i)].label, labels[i]);
    // On a fresh screen there is nothing to roll up, undo or redo, and sharing and signing out are
    // off as well.
    for (int i : {3, 10, 11, 13, 14}) EXPECT_FALSE(actions[static_cast<std::size_t>(i)].enabled) << i;
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 12, 15, 22}) EXPECT_TRUE(actions[static_cast<std::size_t>(i)].enabled) << i;
    for (const MenuAction& a : actions) EXPECT_TRUE(a.shortcut.isEmpty());
    // One added note turns on Undo and rolling up. Redo stays off, because nothing has been
    // undone.
    s.controller->addCard(CardKind::note, 0, 0);
    const std::vector<MenuAction> after = s.screen->_paletteActions();
    EXPECT_TRUE(after[13].enabled);  // Undo
    EXPECT_TRUE(after[3].enabled);   // a note can be rolled up
    EXPECT_FALSE(after[14].enabled);
}

// Gives null both before the palette has appeared and after it has closed, so the tests use it to
// wait for the opening and to check the closing.
CommandPalette* paletteOver(const CommandScreen& s) {
    return OverlayLayer::shownOver<CommandPalette>(s.screen->window());
}

TEST(PaletteView, TheFirstQueryLoadsTheBoardsOnceAndTheOthersJoinLater) {
    CommandScreen s;
    s.store->inner.put(boardOf("b_far", "Far away", {card("c7", CardKind::note, "zebra crossing")}));
    // The new card is left selected, which is how the next lines find it to rename. It puts a
    // "zebra" on the open board, so one hit is available before the other boards are read.
    s.controller->addCard(CardKind::note, 0, 0);
    CardChanges changes;
    changes.title = "zebra here";
    s.controller->updateCard(s.controller->selectedCards().at(0).copyWith(changes));
    // The gate must be in place before the first letter is typed. It holds the board listing open,
    // so the state during loading can be checked without a race.
    s.store->listGate = std::make_shared<Completion>();
    s.screen->_showPalette();
    ASSERT_TRUE(spinUntil([&] { return paletteOver(s) != nullptr; }));
    CommandPalette* palette = paletteOver(s);
    EXPECT_EQ(palette->commands().size(), 23u);
    EXPECT_EQ(palette->property("maxPaletteHeight").toInt(), 520);
    // A blank query searches no cards, so it must not start a load either.
    palette->field()->setText(QStringLiteral(" "));
    EXPECT_EQ(palette->loadCount(), 0);
    // Three changes arrive while the listing is held. The first starts the load and the other two
    // must join it, which the load count here and the store's own count of 1 at the end both
    // confirm.
    palette->field()->setText(QStringLiteral("z"));
    palette->field()->setText(QStringLiteral("ze"));
    palette->field()->setText(QStringLiteral("zebra"));
    EXPECT_EQ(palette->loadCount(), 1);
    EXPECT_TRUE(palette->loading());
    ASSERT_EQ(palette->_hits().size(), 1u);  // the open board at once
    // The hit list is up to date at once, but the row widgets are laid out only after events have
    // been processed.
    testing::settle();
    EXPECT_EQ(palette->findChildren<QPushButton*>(QStringLiteral("hitRow")).size(), 1);
    // Releasing the gate lets the load finish; the hits are then worked out again for the current
    // query, with the open board's card still first.
    s.store->listGate->finish();
    ASSERT_TRUE(spinUntil([&] { return palette->boardsLoaded(); }));
    ASSERT_EQ(palette->_hits().size(), 2u);
    EXPECT_EQ(palette->_hits()[1].board->id, "b_far");
    EXPECT_EQ(s.store->lists, 1);
    // This matches neither a command nor a card, so the label for an empty result has to appear.
    palette->field()->setText(QStringLiteral("qqqq"));
    testing::settle();
    EXPECT_NE(palette->findChild<QLabel*>(QStringLiteral("nothingMatched")), nullptr);
    palette->dismiss();
}

TEST(PaletteView, AFailedLoadSearchesTheOpenBoardAloneAndTriesAgain) {
    CommandScreen s;
    s.store->failList = "The disk is gone.";
    s.screen->_showPalette();
    ASSERT_TRUE(spinUntil([&] { return paletteOver(s) != nullptr; }));
    CommandPalette* palette = paletteOver(s);
    palette->field()->setText(QStringLiteral("a"));
    ASSERT_TRUE(spinUntil([&] { return !palette->loading(); }));
    // Stops the test here if no error was recorded, since the next line reads through the
    // optional.
    ASSERT_TRUE(palette->loadError());
    EXPECT_EQ(*palette->loadError(), QStringLiteral("The disk is gone."));
    auto* notice = palette->findChild<QLabel*>(QStringLiteral("paletteNotice"));
    EXPECT_EQ(notice->text(), QStringLiteral("Only this board was searched — the others could not be read: The disk is gone."));
    // A failure is not remembered as a finished load: the next change of the query tries again,
    // hence a load count of 2, and success clears the error.
    s.store->failList.reset();
    palette->field()->setText(QStringLiteral("ab"));
    ASSERT_TRUE(spinUntil([&] { return palette->boardsLoaded(); }));
    EXPECT_FALSE(palette->loadError());
    EXPECT_EQ(palette->loadCount(), 2);
    palette->dismiss();
}

TEST(PaletteView, AHitOnAnotherBoardOpensItAndSelectsTheCard) {
    CommandScreen s;
    s.store->inner.put(boardOf("b_far", "Far away", {card("c7", CardKind::note, "zebra crossing")}));
    s.screen->_showPalette();
    ASSERT_TRUE(spinUntil([&] { return paletteOver(s) != nullptr; }));
    CommandPalette* palette = paletteOver(s);
    palette->field()->setText(QStringLiteral("zebra"));
    // The open board has no match, so a single hit means that the other boards have been read.
    ASSERT_TRUE(spinUntil([&] { return palette->_hits().size() == 1; }));
    palette->chooseHit(0);
    // Opening the board and selecting the card happen after chooseHit returns, so each is waited
    // for in turn. The board may be absent during the switch and is checked before its id is read.
    ASSERT_TRUE(spinUntil([&] { return s.controller->board() && s.board()->id == "b_far"; }));
    ASSERT_TRUE(spinUntil([&] { return s.controller->selection().contains("c7"); }));
    EXPECT_EQ(paletteOver(s), nullptr);
}

TEST(PaletteView, ACommandRowRunsAfterClosingAndADisabledOneCannotBeChosen) {
    CommandScreen s;
    s.screen->_showPalette();
    ASSERT_TRUE(spinUntil([&] { return paletteOver(s) != nullptr; }));
    CommandPalette* palette = paletteOver(s);
    // The argument is a position in the full action list, not a row number. Choosing a disabled
    // command does nothing and leaves the palette open.
    palette->chooseCommand(14);  // Redo, nothing to redo
    EXPECT_EQ(paletteOver(s), palette);
    palette->field()->setText(QStringLiteral("new note"));
    // The filter leaves one row, yet the command keeps its number 15, and that number is what
    // chooseCommand expects.
    ASSERT_EQ(palette->commands(), (std::vector<int>{15}));
    palette->chooseCommand(15);
    EXPECT_EQ(paletteOver(s), nullptr);
    // New note places no card by itself; it leaves a pending entry that waits for a tap on the
    // board.
    ASSERT_TRUE(s.screen->pendingEntry());
    EXPECT_EQ(*s.controller->message(), "Tap the board to place a note.");
}

/// A palette over a window of its own, with commands that say when they run.
struct KeyedPalette {
    // Declared first so that it is destroyed last, after the lists that the callbacks write to.
    QWidget window;
    std::vector<QString> ran;
    std::vector<QString> opened;
    // A QPointer turns null by itself if the palette is deleted on closing, so it doesn't dangle
    // in a test that runs a command.
    QPointer<CommandPalette> palette;

    // The callbacks capture this object's address, so a KeyedPalette must stay where it was built
    // and not be copied or moved.
    explicit KeyedPalette(std::vector<std::pair<QString, bool>> commands, std::optional<OskelBoard> board = std::nullopt) {
        window.resize(900, 700);
        window.show();
        PaletteSources sources;
        // Each callback takes its own copy of the label, because it runs long after the loop
        // variable is gone.
        for (const auto& [label, enabled] : commands)
            sources.actions.push_back({{}, label, [this, label = label] { ran.push_back(label); }, {}, enabled});
        sources.board = std::move(board);
        // No other boards exist here, so hits can come only from the open board that was passed
        // in.
        sources.loadBoards = []() -> QCoro::Task<std::vector<OskelBoard>> { co_return std::vector<OskelBoard>{}; };
        sources.openCard = [this](OskelBoard, OskelCard card, QString) { opened.push_back(QString::fromStdString(card->title)); };
        palette = new CommandPalette(&window, std::move(sources), OskelTheme::light());
        palette->open();
        palette->field()->setFocus();
        testing::settle();
    }
    // The key press goes to whichever widget has the focus, as a real one would, so a row reached
    // by Tab receives the keys after it. Without any focus widget the query field gets it.
    // Settling afterwards lets a new layout or a closing finish before the next check.
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : palette->field();
        QKeyEvent press(QEvent::KeyPress, code, mods);
        QApplication::sendEvent(target, &press);
        testing::settle();
    }
};

TEST(PaletteKeys, DownAndUpMoveTheHighlightAndEnterRunsItOrTheFirstRow) {
    const std::vector<std::pair<QString, bool>> commands = {
        {"Toggle theme", true}, {"Redo", false}, {"Fit every card", true}, {"New note", true}};
    struct Case {
        const char* name;
        std::vector<int> keys;
        Qt::KeyboardModifiers enterMods;
        QString ran;
    };
    // Redo is disabled, so the reachable rows are Toggle theme, Fit every card and New note. Five
    // Downs go through these three and then stay on New note; two Downs and three Ups come back to
    // Toggle theme and stay there.
    const std::vector<Case> cases = {
        {"Enter alone runs the first row", {}, Qt::NoModifier, "Toggle theme"},
        {"Down skips a disabled row", {Qt::Key_Down, Qt::Key_Down}, Qt::NoModifier, "Fit every card"},
        {"the highlight stops at the last row", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down},
         Qt::NoModifier, "New note"},
        {"Up goes back and stops at the first", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up},
         Qt::NoModifier, "Toggle theme"},
        {"Up from nothing highlights the last", {Qt::Key_Up}, Qt::NoModifier, "New note"},
        {"the keypad's Enter too", {Qt::Key_Down, Qt::Key_Down}, Qt::KeypadModifier, "Fit every card"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new palette is needed for each case, because running a command closes it.
        KeyedPalette p(commands);
        for (const int k : c.keys) p.key(k);
        // Qt reports the keypad's key as Key_Enter and the main one as Key_Return, so both codes
        // have to be handled.
        p.key(c.enterMods == Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return, c.enterMods);
        // The command runs after the palette has closed, so its effect is waited for. Comparing
        // the whole list then also shows that it ran just once.
        ASSERT_TRUE(spinUntil([&] { return !p.ran.empty(); }));
        EXPECT_EQ(p.ran, std::vector<QString>{c.ran});
        EXPECT_EQ(OverlayLayer::shownOver<CommandPalette>(&p.window), nullptr);
    }
}

TEST(PaletteKeys, TheHighlightIsDrawnAndStaysOnItsRowAndTabFocusIsDrawnToo) {
    const OskelBoard open = boardOf("b", "Board", {card("c1", CardKind::note, "alpha one"), card("c2", CardKind::note, "alpha two")});
    KeyedPalette p({{"Toggle theme", true}, {"Tidy this board", true}}, open);
    std::vector<QImage> plain;
    // The pictures are taken before any key is pressed, as the plain look that the highlighted row
    // is compared with.
    for (QPushButton* row : p.palette->choosableRows()) plain.push_back(row->grab().toImage());
    p.key(Qt::Key_Down);
    ASSERT_EQ(p.palette->highlighted(), 0);
    // Only the highlighted row looks different.
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(p.palette->choosableRows()[i]->grab().toImage() != plain[i], i == 0) << i;
    // Typing lays the rows out again: the highlight stays on the command it was on.
    p.key(Qt::Key_Down);
    ASSERT_EQ(p.palette->highlighted(), 1);
    // Neither command contains "alpha", so the highlighted row disappears and the highlight is
    // dropped, not handed to whatever row now sits at position 1.
    p.palette->field()->setText(QStringLiteral("alpha"));
    testing::settle();
    ASSERT_EQ(p.palette->choosableRows().size(), 2u);  // the two hits, no command
    EXPECT_EQ(p.palette->highlighted(), -1);
    p.key(Qt::Key_Down);
    p.key(Qt::Key_Down);
    // Both hits also match the shorter query, so this time the highlighted row survives the new
    // layout and stays highlighted.
    p.palette->field()->setText(QStringLiteral("alph"));
    testing::settle();
    EXPECT_EQ(p.palette->highlighted(), 1);
    // Tab takes the focus to a row, which is drawn with it; the keys go on from there.
    QPushButton* before = p.palette->choosableRows()[0];
    // The highlight is on the second row at this point, so this picture of the first row is the
    // plain one.
    const QImage unfocused = before->grab().toImage();
    before->setFocus(Qt::TabFocusReason);
    testing::settle();
    EXPECT_EQ(p.palette->highlighted(), 0);
    EXPECT_TRUE(before->grab().toImage() != unfocused);
    // The focused row receives this key, and the focus itself moves on to the next row along with
    // the highlight.
    p.key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), p.palette->choosableRows()[1]);
    p.key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !p.opened.empty(); }));
    EXPECT_EQ(p.opened, std::vector<QString>{QStringLiteral("alpha two")});
}

}  // namespace
}  // namespace oskel
