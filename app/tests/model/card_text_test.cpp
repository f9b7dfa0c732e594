/*
 * Checks the plain text that cardText gives for one card and cardsText for a selection on a board.
 * Cards are built with titled and at over the shared builder and compared with exact strings, so
 * spacing, blank lines and order all count. The selection tests pass a board beside the selected
 * cards, because the cards that a selection carries are looked up there.
 */
#include "model/card_text.hpp"

#include <gtest/gtest.h>

#include "support/builders.hpp"

namespace oskel {
namespace {

using testing::card;

OskelCard at(OskelCard c, double x, double y, std::optional<std::string> parent = std::nullopt) {
    return c.copyWith({.x = x, .y = y, .parent = Change<std::string>(parent)});
}

OskelCard titled(std::string id, std::string title, CardKind kind = CardKind::frame) {
    return card(std::move(id), kind).copyWith({.title = std::move(title)});
}

TEST(CardText, ByKind) {
    OrderedMap<std::string> fields;
    // A blank phone and the twitter field drop out and the padded name is trimmed, which leaves
    // only the name and email lines.
    fields.set("phone", "   ");
    fields.set("name", " Ada ");
    fields.set("twitter", "@ada");
    fields.set("email", "ada@example.org");
    struct Case {
        const char* name;
        OskelCard card;
        const char* text;
    };
    const Case cases[] = {
        {"task", titled("t", " Chores ", CardKind::task).copyWith({.items = std::vector<TaskItem>{{"wash ", true}, {"dry", false}}}),
         "Chores\n- [x] wash \n- [ ] dry"},
        {"contact", titled("c", "", CardKind::contact).copyWith({.fields = fields}), "name: Ada\nemail: ada@example.org"},
        {"note", titled("n", "Title", CardKind::note).copyWith({.body = Change<NoteBody>(NoteBody::fromText("one\n\ntwo"))}),
         "Title\none\n\ntwo"},
        {"empty note", titled("n", "", CardKind::note), ""},
        {"frame", titled("f", "Frame"), "Frame"},
        {"media", titled("m", "", CardKind::media), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cardText(c.card), c.text) << c.name;
}

TEST(CardsText, SelectionWithCarriedCardsInReadingOrder) {
    const OskelCard frame = at(titled("f", "Frame"), 0, 0);
    const OskelCard inner = at(titled("i", "Inner"), 5, 5, "f");
    const OskelCard deep = at(titled("d", "Deep"), 1, 1, "i");
    const OskelCard sibling = at(titled("s", "Sibling"), 1, 1, "f");
    const OskelCard left = at(titled("l", "Left"), 10, 100);
    const OskelCard right = at(titled("r", "Right"), 20, 100);
    const OskelCard empty = at(titled("e", "", CardKind::note), 0, 50);
    const auto board = testing::cards({frame, inner, deep, sibling, left, right, empty});
    struct Case {
        const char* name;
        std::vector<OskelCard> selected;
        const char* text;
    };
    // Cards sort by y, then x, and carried cards follow their holder: Sibling at y 1 precedes
    // Inner at y 5, and Deep comes after Inner although its own y is 1. Inner is both selected and
    // carried by the frame, yet appears once.
    const Case cases[] = {
        {"frame and a child", {inner, frame}, "Frame\n\nSibling\n\nInner\n\nDeep"},
        {"same y left to right", {right, left}, "Left\n\nRight"},
        {"empty note leaves no blank line", {left, empty, right}, "Left\n\nRight"},
        {"child alone", {deep}, "Deep"},
        {"nothing", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cardsText(c.selected, board), c.text) << c.name;
}

TEST(CardsText, ParentLoopsEnd) {
    // a and b are each other's parent, so following parents from c goes c, a, b, a and would not
    // end without a guard.
    const OskelCard a = at(titled("a", "A"), 0, 0, "b");
    const OskelCard b = at(titled("b", "B"), 0, 10, "a");
    const OskelCard c = at(titled("c", "C"), 0, 20, "a");
    const OskelCard kid = at(titled("k", "K"), 0, 30, "c");
    const auto board = testing::cards({a, b, c, kid});
    EXPECT_EQ(cardsText({c}, board), "C\n\nK");
    EXPECT_EQ(cardsText({}, {}), "");
    EXPECT_EQ(cardsText({kid}, {}), "K");  // no board: nothing carried, nothing holds it
}

}  // namespace
}  // namespace oskel
