// Links on a note card that is not edited: a place inside the note opens it in the editor there,
// an outside address is followed out, text beside them selects the card.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "every_kind.hpp"
#include "support/pointer_input.hpp"
#include "ui/chrome/input_kind.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/note/note_view.hpp"
#include "ui/canvas/board_canvas.hpp"

namespace oskel {
namespace {

// Splices `members` into a fixed note block, parses the text and returns the block as a NoteBody.
// `members` must hold whole entries of the block, such as `content [ ... ]` with an optional
// `notes { ... }` after it, because the closing brace is added here.
NoteBody noteOf(const std::string& members) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n" +
                             members + "\n}\n";
    // The body is picked by position: item 1 of the document, item 0 of that, then item 1 again.
    // Changing the wrapper text above can move it, so the two must be changed together.
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    // present writes the bytes and hollet's canonical decoder reads them, so the body under test
    // has been through the stored encoding rather than being the parser's own value.
    return NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

/// The first point of the body, scanning rows, where the link under it leads to a destination of this kind.
template <typename Kind>
std::optional<QPointF> linkPoint(const OskelCard& card) {
    // The card must have a body rectangle, since the result is dereferenced unchecked.
    const QRectF body = *CardPainter::noteBodyRect(card);
    // Points lie 2 units apart, starting 1 unit inside the edge. The hit returned is on the
    // topmost scanned row that touches a link, and is the leftmost on that row.
    for (double y = body.top() + 1; y < body.bottom(); y += 2)
        for (double x = body.left() + 1; x < body.right(); x += 2)
            if (const auto to = CardPainter::noteLinkAt(card, {x, y}, {}); to && std::holds_alternative<Kind>(to->kind()))
                return QPointF(x, y);
    return std::nullopt;
}

TEST(NoteCardLinks, ATapFollowsTheLinkUnderItOrSelectsTheCard) {
    CardChanges changes;
    changes.body = noteOf(R"(content [
    { block :paragraph, content [ "Read ", { kind :link, to "https://example.org/guide", content [ "the guide" ] } ] },
    { block :paragraph, content [ "Costs", { kind :note, to -> @notes.n } ] },
    { block :paragraph, content [ "Nothing to follow on this line" ] } ]
  notes { n { doc "n", children [ { block :paragraph, content [ "With tax." ] } ] } })");
    BoardData data;
    data.id = "b";
    // The card stands at 0, 0, so a point found on the card can be handed to the viewport below as
    // a board point without an offset.
    data.nodes.set("note", sampleCard("note", CardKind::note, 0, 0, 260, 220).copyWith(changes));
    const OskelBoard board(std::move(data));
    const OskelCard card = *board->nodes.find("note");

    const std::optional<QPointF> web = linkPoint<present::ToUri>(card);
    const std::optional<QPointF> note = linkPoint<present::ToNote>(card);
    ASSERT_TRUE(web && note);
    const QRectF body = *CardPainter::noteBodyRect(card);
    // Eight units above the bottom edge, clear of the paragraphs with links. The assertion below
    // proves it, as the "plain text" case would otherwise tap a link.
    const QPointF plain(body.left() + 4, body.top() + body.height() - 8);
    ASSERT_FALSE(CardPainter::noteLinkAt(card, plain, {}));
    CardPaintState editing;
    editing.editing = true;
    EXPECT_FALSE(CardPainter::noteLinkAt(card, *web, editing)) << "the editor over the card takes its own taps";

    struct Case {
        const char* what;
        QPointF at;
        // Must match what the hooks below write, word for word: the hook's name, the card id where
        // it gets one, then the destination's toString().
        std::string expected;
    };
    for (const Case& c : {Case{"an outside address", *web, "out ToUri(https://example.org/guide)"},
                          Case{"a note of the document", *note, "editAt note ToNote(n)"},
                          Case{"plain text", plain, "select note"}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        BoardCanvas canvas;
        canvas.resize(800, 600);
        // Qt holds back the resize event of a hidden widget until it is shown, so the viewport is
        // given its size directly.
        canvas.viewport().size = QSizeF(800, 600);
        // At a zoom other than 1, card and screen units differ, so a press that was not converted
        // back would land on another spot.
        canvas.viewport().setViewport({0, 0}, 1.5);
        CanvasHooks hooks;
        // All three hooks write to one list, so a tap that both followed a link and selected the
        // card would show as two entries and fail.
        hooks.select = [&](const std::string& id, bool) { calls.push_back("select " + id); };
        hooks.followOut = [&](const present::Destination& to) { calls.push_back("out " + to.toString()); };
        hooks.editAt = [&](const std::string& id, const present::Destination& to) {
            calls.push_back("editAt " + id + " " + to.toString());
        };
        canvas.setHooks(hooks);
        std::int64_t clock = 0;
        // The canvas reads `clock` by reference. Adding 1000 after the release moves its time on
        // without a real wait, and pollGestures() then lets it act on the time that passed.
        canvas.setClock([&] { return clock; });
        canvas.setBoard(board, {});
        const QPointF screen = canvas.viewport().toScreen(c.at);
        sendMouse(&canvas, QEvent::MouseButtonPress, screen);
        sendMouse(&canvas, QEvent::MouseButtonRelease, screen);
        clock += 1000;  // past the double-tap wait
        canvas.pollGestures();
        EXPECT_EQ(calls, std::vector<std::string>{c.expected});
    }
}

/// What a press at `local` follows, found in a view made for that press alone.
std::optional<std::string> followedInAFreshView(const OskelCard& card, QPointF local, const CardPaintState& state) {
    const std::optional<QRectF> area = CardPainter::noteBodyRect(card);
    // The cases with no answer: no body rectangle, a card being edited, a point outside the body,
    // an empty note. They are settled before any view is built.
    if (!area || state.editing || !area->contains(local) || card.noteBody().isEmpty()) return std::nullopt;
    std::optional<std::string> found;
    // The look depends on the process-wide last input kind as well as on the theme, so both sides
    // of a comparison must run under the same last input.
    const NoteLook look{state.theme->dark, state.theme->text, LastInput::instance().kind() == PointerKind::touch};
    const NoteBodyView view(card.noteBody(), look, [&found](const present::Destination& to) { found = to.toString(); });
    // The width is fixed to the body's width and the height may run from 0 to the body's height.
    // Layout has to come before tapAt(), which looks up a position in the laid-out text.
    view.box().layout(present::BoxConstraints{area->width(), area->width(), 0, std::max(0.0, area->height())});
    // The view counts from its own corner, hence the subtraction. tap() calls the callback above
    // before it returns, so `found` is ready on the next line.
    if (const present::TapTarget target = view.tapAt(local - area->topLeft())) target->tap();
    return found;
}

TEST(NoteCardLinks, EveryPointOfACardAnswersAsAViewMadeForThePress) {
    std::string paragraphs;
    for (int i = 0; i < 1500; ++i) {
        // Paragraphs 3, 10, 17 and so on up to 1494 hold a link, 214 in all. Each address carries
        // its own number, so a hit on the wrong paragraph gives a different string.
        if (i) paragraphs += ", ";
        paragraphs += i % 7 == 3 ? R"({ block :paragraph, content [ "See ", { kind :link, to "https://example.org/)" + std::to_string(i) +
                                  R"(", content [ "page" ] }, " for more." ] })"
                            : R"({ block :paragraph, content [ "Paragraph )" + std::to_string(i) + R"( says something ordinary." ] })";
    }
    struct Case {
        const char* what;
        std::string members;
        bool dark;
        // The long note takes 11 where the others take 3, about 13 times fewer points for the same
        // area, as every point lays out a whole new view.
        double step;  // between the points pressed, in the card's units
    };
    const std::vector<Case> cases{
        {"links and a note", R"(content [
    { block :paragraph, content [ "Read ", { kind :link, to "https://example.org/guide", content [ "the guide" ] }, " and more" ] },
    { block :paragraph, content [ "Costs", { kind :note, to -> @notes.n } ] },
    { block :paragraph, content [ "Nothing to follow on this line" ] } ]
  notes { n { doc "n", children [ { block :paragraph, content [ "With tax." ] } ] } })", false, 3},
        {"a contents line, dark", R"(content [ { block :contents, over :sections },
    { block :section, name [ "Costs" ], children [ { block :paragraph, content [ "Nothing to follow on this line" ] } ] } ])", true, 3},
        {"nothing to follow", R"(content [ { block :paragraph, content [ "Only words here, wrapping over more than one line of the card" ] } ])", false, 3},
        {"a long note", "content [ " + paragraphs + " ]", false, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CardChanges changes;
        changes.body = noteOf(c.members);
        const OskelCard card = sampleCard("note", CardKind::note, 0, 0, 260, 220).copyWith(changes);
        CardPaintState state;
        state.theme = &OskelTheme::of(c.dark);
        const QRectF body = *CardPainter::noteBodyRect(card);
        // Counts over both passes, so the check at the end only says whether any point of the case
        // led somewhere.
        int followed = 0;
        // The card painted first, as a press finds it, and not.
        for (const bool painted : {false, true}) {
            // The unpainted pass has to run first, since it is the same card and it stays painted
            // afterwards.
            if (painted) {
                QImage image(300, 260, QImage::Format_ARGB32_Premultiplied);
                QPainter p(&image);
                CardPainter painter;
                painter.paint(p, card, state);
            }
            // The grid starts 3 units outside the body and may pass its far edge, so points that
            // must answer nothing are pressed too.
            for (double y = body.top() - 3; y < body.bottom() + 3; y += c.step) {
                for (double x = body.left() - 3; x < body.right() + 3; x += c.step) {
                    const auto to = CardPainter::noteLinkAt(card, {x, y}, state);
                    const std::optional<std::string> asked = to ? std::optional(to->toString()) : std::nullopt;
                    ASSERT_EQ(asked, followedInAFreshView(card, {x, y}, state)) << x << ", " << y;
                    if (asked) ++followed;
                }
            }
        }
        // Guards against two sides that agree only because neither finds anything. The label
        // decides which result is expected, so renaming "nothing to follow" in the table means
        // renaming it here.
        EXPECT_EQ(followed > 0, std::string(c.what) != "nothing to follow");
    }
}

TEST(NoteCardLinks, ThePointerShowsTheClickCursorOverWhatATapFollows) {
    struct Case {
        const char* what;
        std::string members;
        // A plain function pointer, so each case names the linkPoint instance for its own kind of
        // destination.
        std::optional<QPointF> (*target)(const OskelCard&);  // where the tap of this case is found
    };
    for (const Case& c :
         {Case{"a link run", R"(content [ { block :paragraph, content [ "Read ", { kind :link, to "https://example.org/guide", content [ "the guide" ] } ] },
    { block :paragraph, content [ "Nothing to follow on this line" ] } ])", &linkPoint<present::ToUri>},
          Case{"a contents line", R"(content [ { block :contents, over :sections },
    { block :section, name [ "Costs" ], children [ { block :paragraph, content [ "Nothing to follow on this line" ] } ] } ])",
               &linkPoint<present::ToIdentifier>}}) {
        SCOPED_TRACE(c.what);
        CardChanges changes;
        changes.body = noteOf(c.members);
        BoardData data;
        data.id = "b";
        data.nodes.set("note", sampleCard("note", CardKind::note, 0, 0, 260, 220).copyWith(changes));
        const OskelBoard board(std::move(data));
        const OskelCard card = *board->nodes.find("note");
        const std::optional<QPointF> target = c.target(card);
        ASSERT_TRUE(target);
        const QRectF body = *CardPainter::noteBodyRect(card);
        const QPointF plain(body.left() + 4, body.top() + body.height() - 8);
        ASSERT_FALSE(CardPainter::noteLinkAt(card, plain, {}));

        BoardCanvas canvas;
        canvas.resize(800, 600);
        canvas.viewport().size = QSizeF(800, 600);
        canvas.viewport().setViewport({0, 0}, 1.5);
        canvas.setBoard(board, {});
        const auto hover = [&](QPointF at) {
            // No button is held, which makes this a hover and not a drag.
            sendMouse(&canvas, QEvent::MouseMove, canvas.viewport().toScreen(at), Qt::NoButton);
            return canvas.cursor().shape();
        };
        // The order matters: on, off and on again shows that the cursor is both set and put back,
        // and the last step leaves the card straight from a link while the hand is showing.
        EXPECT_EQ(hover(*target), Qt::PointingHandCursor);
        EXPECT_EQ(hover(plain), Qt::ArrowCursor);
        EXPECT_EQ(hover(*target), Qt::PointingHandCursor);
        EXPECT_EQ(hover({-40, -40}), Qt::ArrowCursor) << "off the card";
    }
}

}  // namespace
}  // namespace oskel
