// Links on a note card that is not edited: a place inside the note opens it in the editor there,
// an outside address is followed out, text beside them selects the card.
#include <gtest/gtest.h>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "every_kind.hpp"
#include "support/pointer_input.hpp"
#include "ui/canvas/board_canvas.hpp"

namespace oskel {
namespace {

NoteBody noteOf(const std::string& members) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n" +
                             members + "\n}\n";
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

/// The first point of the body, scanning rows, where the link under it leads to a destination of this kind.
template <typename Kind>
std::optional<QPointF> linkPoint(const OskelCard& card) {
    const QRectF body = *CardPainter::noteBodyRect(card);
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
    data.nodes.set("note", sampleCard("note", CardKind::note, 0, 0, 260, 220).copyWith(changes));
    const OskelBoard board(std::move(data));
    const OskelCard card = *board->nodes.find("note");

    const std::optional<QPointF> web = linkPoint<present::ToUri>(card);
    const std::optional<QPointF> note = linkPoint<present::ToNote>(card);
    ASSERT_TRUE(web && note);
    const QRectF body = *CardPainter::noteBodyRect(card);
    const QPointF plain(body.left() + 4, body.top() + body.height() - 8);
    ASSERT_FALSE(CardPainter::noteLinkAt(card, plain, {}));
    CardPaintState editing;
    editing.editing = true;
    EXPECT_FALSE(CardPainter::noteLinkAt(card, *web, editing)) << "the editor over the card takes its own taps";

    struct Case {
        const char* what;
        QPointF at;
        std::string expected;
    };
    for (const Case& c : {Case{"an outside address", *web, "out ToUri(https://example.org/guide)"},
                          Case{"a note of the document", *note, "editAt note ToNote(n)"},
                          Case{"plain text", plain, "select note"}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        BoardCanvas canvas;
        canvas.resize(800, 600);
        canvas.viewport().size = QSizeF(800, 600);
        canvas.viewport().setViewport({0, 0}, 1.5);
        CanvasHooks hooks;
        hooks.select = [&](const std::string& id, bool) { calls.push_back("select " + id); };
        hooks.followOut = [&](const present::Destination& to) { calls.push_back("out " + to.toString()); };
        hooks.editAt = [&](const std::string& id, const present::Destination& to) {
            calls.push_back("editAt " + id + " " + to.toString());
        };
        canvas.setHooks(hooks);
        std::int64_t clock = 0;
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

TEST(NoteCardLinks, ThePointerShowsTheClickCursorOverWhatATapFollows) {
    struct Case {
        const char* what;
        std::string members;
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
            sendMouse(&canvas, QEvent::MouseMove, canvas.viewport().toScreen(at), Qt::NoButton);
            return canvas.cursor().shape();
        };
        EXPECT_EQ(hover(*target), Qt::PointingHandCursor);
        EXPECT_EQ(hover(plain), Qt::ArrowCursor);
        EXPECT_EQ(hover(*target), Qt::PointingHandCursor);
        EXPECT_EQ(hover({-40, -40}), Qt::ArrowCursor) << "off the card";
    }
}

}  // namespace
}  // namespace oskel
