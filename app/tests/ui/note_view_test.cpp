// Note cards drawn as formatted documents: the note body view and the card painter's note path.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <velto_present/documents/documents.hpp>

#include "every_kind.hpp"
#include "ui/cards/oskel_card_view.hpp"
#include "ui/chrome/oskel_theme.hpp"
#include "ui/note/note_view.hpp"

namespace oskel {
namespace {

// Splices the given text into the braces of a one-note program, so it must be a whole "content [
// ... ]" entry. The defaults set here, line-height 1.4 among them, apply to each body built this
// way.
NoteBody noteOf(const std::string& content) {
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n"
                             "  targets [ external -> @lect/rich-document/prose/v0 ]\n  title \"Note\"\n"
                             "  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }\n  " +
                             content + "\n}\n";
    // These positions are tied to the layout of the text above; a form added before the note would
    // shift them.
    const auto document = present::parseText(text).items().at(1).items().at(0).items().at(1);
    return NoteBody(hollet::decodeCanonicalCbor(present::encodeCbor(document)));
}

// The body is built at the first call and then shared, so repeated calls hand out the same object.
// The cache test writes this content out again to get an equal but separate body, so the two texts
// must stay alike.
const NoteBody& headedNote() {
    static const NoteBody body = noteOf(R"(content [ { block :section, name [ "Heading" ], children [
        { block :paragraph, content [ "body text" ] } ] } ])");
    return body;
}

// The bands of rows that hold dark pixels inside a rectangle, top to bottom, as (first row, height).
std::vector<std::pair<int, int>> inkBands(const QImage& image, QRect rect) {
    // Dark rows 10 to 21 and 30 to 37 give (10, 12) and (30, 8). One pixel with a grey value below
    // 140 makes a row dark, and an image without ink gives an empty list.
    std::vector<std::pair<int, int>> bands;
    bool inside = false;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        bool dark = false;
        for (int x = rect.left(); x <= rect.right() && !dark; ++x) dark = qGray(image.pixel(x, y)) < 140;
        // A band opens with height 0 and the next line counts its first row, so this push has to
        // come first: back() needs an element.
        if (dark && !inside) bands.emplace_back(y, 0);
        if (dark) ++bands.back().second;
        inside = dark;
    }
    return bands;
}

NoteLook lightLook() { return {false, OskelTheme::light().text, false}; }

// Both texts have letters that rise and letters that descend, so the height of a band stands for
// the font size. Exactly two bands means that neither text wrapped.
TEST(NoteBodyView, DrawsTheHeadingLargerThanTheBody) {
    const NoteBodyView& view = noteBodyViewFor(headedNote(), lightLook());
    ASSERT_FALSE(view.failed());
    QImage image(300, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.paint(painter, QRectF(0, 0, 300, 200));
    painter.end();
    const auto bands = inkBands(image, image.rect());
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_GT(bands[0].second, bands[1].second);
}

TEST(NoteBodyView, ABodyIsResolvedOnceAndItsViewKept) {
    // Holding this pointer keeps its address from being reused, so an equal address below means
    // the same object.
    const auto first = observablesOf(headedNote());
    EXPECT_EQ(observablesOf(headedNote()).get(), first.get());
    EXPECT_EQ(observablesOf(noteOf(R"(content [ { block :section, name [ "Heading" ], children [
        { block :paragraph, content [ "body text" ] } ] } ])")).get(), first.get());  // an equal body
    EXPECT_EQ(&noteBodyViewFor(headedNote(), lightLook()), &noteBodyViewFor(headedNote(), lightLook()));
    // The look is part of what a view is kept by: the same body in dark colours gets a view of its
    // own.
    NoteLook dark{true, OskelTheme::dark().text, false};
    EXPECT_NE(&noteBodyViewFor(headedNote(), lightLook()), &noteBodyViewFor(headedNote(), dark));
    // Layouts per width: narrower is taller.
    const NoteBodyView& view = noteBodyViewFor(noteOf(R"(content [ { block :paragraph, content [ "a paragraph long enough to wrap on a narrow card and then some more" ] } ])"), lightLook());
    EXPECT_GT(view.naturalHeight(80), view.naturalHeight(400));
}

TEST(NoteBodyView, ABodyThatCannotBeDrawnShowsItsParagraphsAndWhy) {
    const NoteBody body = noteOf(R"(content [ { block :paragraph, content [ "first" ] }, { block :paragraph, content [ "second" ] } ])");
    // The failure is handed in ready-made, so the fallback is tested with a body that would
    // otherwise draw.
    auto refused = std::make_shared<NoteObservables>();
    refused->error = "rich-document depth limit";
    const NoteBodyView view(body, lightLook(), refused);
    EXPECT_TRUE(view.failed());
    const auto* text = dynamic_cast<const present::RichTextBox*>(view.box().content());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->plainText(), "first\n\nsecond\n\n(this note could not be drawn: rich-document depth limit)");
    // The fallback text has its own line height, not the 1.4 from the body's defaults.
    EXPECT_NEAR(*text->spans()[0].style.lineHeight, 1.48, 1e-9);
    // A body the program answers draws as a document.
    EXPECT_FALSE(NoteBodyView(body, lightLook()).failed());
}

TEST(NoteBodyView, AFailureToResolveIsKeptAndShown) {
    // A figure source nested deeper than the program's canonical form goes.
    std::string deep = "{ kind \"x\" }";
    // Each turn wraps one more record around the last, which ends 301 records deep.
    for (int i = 0; i < 300; ++i) deep = "{ a " + deep + " }";
    const NoteBody body = noteOf("content [ { block :paragraph, content [ \"kept\" ] }, { block :figure, source " + deep + " } ]");
    const auto answer = observablesOf(body);
    // A failure is still an answer: the object exists, without observables but with the reason.
    ASSERT_FALSE(answer->observables.has_value());
    EXPECT_FALSE(answer->error.empty());
    EXPECT_EQ(observablesOf(body).get(), answer.get());  // not tried again
    const NoteBodyView view(body, lightLook());
    EXPECT_TRUE(view.failed());
    const auto* text = dynamic_cast<const present::RichTextBox*>(view.box().content());
    ASSERT_NE(text, nullptr);
    // The figure adds nothing to the fallback; only the paragraph and the reason appear.
    EXPECT_EQ(text->plainText(), "kept\n\n(this note could not be drawn: " + answer->error + ")");
}

TEST(NoteBodyView, AnEmptyBodyShowsTheHint) {
    const struct {
        bool touch;
        const char* hint;
    } cases[] = {{false, "Double-click to begin writing."}, {true, "Double-tap to begin writing."}};
    for (const auto& c : cases) {
        const NoteBodyView view(NoteBody::empty(), {false, QColor(Qt::black), c.touch});
        const auto* text = dynamic_cast<const present::RichTextBox*>(view.box().content());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->plainText(), c.hint);
        // The look's colour is opaque black, so the half opacity comes from the hint itself.
        EXPECT_NEAR(text->spans()[0].style.colour->alpha, 0.5, 1e-6);
    }
}

TEST(NoteCard, AHeadingIsPaintedLargerThanBodyTextOnANoteCard) {
    CardPainter painter;
    CardChanges changes;
    changes.body = headedNote();
    OskelCard card = sampleCard("n", CardKind::note, 0, 0, 260, 200, "").copyWith(changes);
    // The card is measured at its width and then given that height, so that its body is not cut
    // off when painted.
    const double height = painter.naturalHeight(card, 260);
    CardChanges sized;
    sized.h = height;
    card = card.copyWith(sized);
    EXPECT_GT(height, kPlainInsetTop + kPlainInsetBottom + kHeaderHeight + 10 + 30);
    QImage image(260, int(height) + 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    const CardPaintState state;
    painter.paint(p, card, state);
    p.end();
    // Scanning starts below the header, so the card's title is not taken for the heading, and
    // stops a few rows above the card's lower edge.
    const int top = int(kPlainInsetTop + kHeaderHeight + 10);
    const auto bands = inkBands(image, QRect(int(kPlainInsetLeft), top, 200, int(height) - top - 4));
    ASSERT_GE(bands.size(), 2u);
    EXPECT_GT(bands[0].second, bands[1].second);
}

}  // namespace
}  // namespace oskel
