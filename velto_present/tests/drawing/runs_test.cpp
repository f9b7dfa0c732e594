// Run drawing: every kind of run into spans, with taps, raised marks, ruby, refused spans,
// shifted baselines and locales.

#include <gtest/gtest.h>

#include "drawing/draw_fixture.hpp"
#include "drawing/fixed_box.hpp"

namespace present::testing {
namespace {

Value runs(const PlainList& list) { return Node::of(Plain(list)); }

// The result need not have one span per run: a marker run gives none, so check the size before
// indexing.
std::vector<InlineSpan> spansOf(Drawing& d, const PlainList& list, const TextStyle& style = baseStyle()) {
    return d.draw->runs(Node::items(runs(list)), style);
}

// Without a uri the "to" key is left out altogether rather than written as null. With one, it
// becomes a nested map, the form that a tap reports as ToUri.
Plain linkTo(std::optional<std::string> uri, PlainList content) {
    PlainMap m{{"run", "link"}, {"at", "l"}, {"content", std::move(content)}};
    if (uri) m.emplace_back("to", PlainMap{{"uri", *uri}});
    return m;
}

// The name becomes the destination of the mark's tap and the number its text. Each key is left out
// when absent, and a mark without a number shows "*".
Plain noteRun(std::optional<std::string> name, std::optional<std::string> number) {
    PlainMap m{{"run", "note"}, {"at", "n"}};
    if (name) m.emplace_back("note", *name);
    if (number) m.emplace_back("number", *number);
    return m;
}

// The tap of a note mark's tiny box.
TapTarget markTap(const InlineSpan& span) {
    // Null for a span without a box as well as for a box of another type, because dynamic_cast
    // passes null through. A null result therefore does not prove that a mark was drawn; check the
    // box for that.
    const auto* tap = dynamic_cast<const TapBox*>(span.box.get());
    return tap ? tap->target() : nullptr;
}

TEST(Runs, ALinkWithoutADestinationKeepsItsStyleAndHasNoTap) {
    Drawing d;
    const auto spans = spansOf(d, {linkTo(std::nullopt, {textRun("t", "plain")})});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "plain");
    EXPECT_FALSE(spans[0].style.underline);
    EXPECT_EQ(spans[0].style.colour, std::nullopt);
    EXPECT_EQ(spans[0].tap, nullptr);
    // The count also rules out a recognizer that was made but not attached to the span.
    EXPECT_TRUE(d.recognizers.empty());
}

TEST(Runs, ALinkAccentsUnderlinesAndFollowsAndItsNoteMarksFollowTheirNotes) {
    Drawing d;
    const auto spans =
        spansOf(d, {linkTo("https://example.org/", {textRun("t", "site"), noteRun("n1", "1"), noteRun(std::nullopt, std::nullopt)})});
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].style.colour, d.look.accent);
    EXPECT_TRUE(spans[0].style.underline);
    EXPECT_EQ(spans[0].style.decorationColour, d.look.accent);
    ASSERT_NE(spans[0].tap, nullptr);
    // The order of these taps is the order expected in d.followed. The unnamed mark has no note to
    // go to, so it follows the link around it and shares the link's recognizer: three tappable
    // spans, two recognizers.
    spans[0].tap->tap();
    markTap(spans[1])->tap();
    markTap(spans[2])->tap();
    EXPECT_EQ(d.followed, (std::vector<Destination>{Destination(ToUri{"https://example.org/"}), Destination(ToNote{"n1"}),
                                                    Destination(ToUri{"https://example.org/"})}));
    EXPECT_EQ(d.recognizers.size(), 2u);  // the link's and the named note's
}

TEST(Runs, NoteMarksAreTinyRaisedAndTappableOnlyWithAName) {
    Drawing d;
    const auto spans = spansOf(d, {noteRun(std::nullopt, std::nullopt), noteRun("n2", "2")});
    ASSERT_EQ(spans.size(), 2u);
    for (const auto& span : spans) {
        ASSERT_NE(span.box, nullptr);
        EXPECT_EQ(span.align, InlineAlign::aboveBaseline);
    }
    // Outside a link an unnamed note has nothing to follow, so its box is drawn without a TapBox
    // around it.
    EXPECT_EQ(markTap(spans[0]), nullptr);
    ASSERT_NE(markTap(spans[1]), nullptr);
    const auto star = all<RichTextBox>(*spans[0].box);
    ASSERT_EQ(star.size(), 1u);
    EXPECT_EQ(star[0]->plainText(), "*");
    // The factor 0.7 is the same one that superscripts and subscripts get in the next test.
    EXPECT_NEAR(star[0]->largestFontSize(), 0.7 * d.em(), 1e-6);
    EXPECT_EQ(star[0]->spans()[0].style.colour, d.look.accent);
    EXPECT_EQ(texts(*spans[1].box), (std::vector<std::string>{"2"}));
}

TEST(Runs, BaselineShiftsRaiseOrLowerATinyText) {
    struct Case {
        const char* baseline;
        std::optional<InlineAlign> align;  // none: left as a plain span
    };
    // A baseline word that the drawing does not know, here "sideways", is drawn like "normal" and
    // not refused.
    const Case cases[] = {{"superscript", InlineAlign::aboveBaseline}, {"subscript", InlineAlign::belowBaseline}, {"normal", std::nullopt}, {"sideways", std::nullopt}};
    for (const auto& c : cases) {
        // The baseline reaches the run through its "at" value "t", the key of this map. It is
        // handed over at construction, so each case needs its own Drawing.
        Drawing d(Node::map({{"t", Node::map({{"baseline", sym(c.baseline)}})}}));
        const auto spans = spansOf(d, {PlainMap{{"run", "text"}, {"at", "t"}, {"text", "2"}, {"language", "en"}}});
        ASSERT_EQ(spans.size(), 1u);
        if (!c.align) {
            EXPECT_EQ(spans[0].box, nullptr) << c.baseline;
            EXPECT_EQ(spans[0].text, "2");
            EXPECT_EQ(spans[0].locale, (SpanLocale{"en", std::nullopt, std::nullopt}));
            // The checks below dereference the box, which a plain span does not have.
            continue;
        }
        ASSERT_NE(spans[0].box, nullptr) << c.baseline;
        EXPECT_EQ(spans[0].align, *c.align);
        // The language sits on the run in both branches, but only the plain span carries it as its
        // locale.
        EXPECT_EQ(spans[0].locale, std::nullopt);
        const auto tiny = all<RichTextBox>(*spans[0].box);
        EXPECT_EQ(tiny[0]->plainText(), "2");
        EXPECT_NEAR(tiny[0]->largestFontSize(), 0.7 * d.em(), 1e-6);
    }
}

TEST(Runs, FieldsBreaksTabsMarkersAndRefusals) {
    Drawing d;
    // Six runs give five spans. The marker draws nothing, so index 3 is already the unknown "poem"
    // run and index 4 the second field.
    const auto spans = spansOf(d, {PlainMap{{"run", "field"}, {"at", "f"}}, PlainMap{{"run", "break"}}, PlainMap{{"run", "tab"}},
                                   PlainMap{{"run", "marker"}}, PlainMap{{"run", "poem"}}, PlainMap{{"run", "field"}, {"text", "7"}}});
    ASSERT_EQ(spans.size(), 5u);
    // A field without text is drawn as three em spaces with a dotted underline, so that the blank
    // can be seen; the last field has text and shows that instead.
    EXPECT_EQ(spans[0].text, "\u2003\u2003\u2003");
    EXPECT_TRUE(spans[0].style.underline);
    EXPECT_EQ(spans[0].style.decorationStyle, LineStyle::dotted);
    EXPECT_EQ(spans[0].style.decorationColour, d.look.rule);
    EXPECT_EQ(spans[1].text, "\n");
    EXPECT_EQ(spans[2].text, "\t");
    // An unknown kind of run leaves a visible refusal in its place, so the runs around it are
    // still drawn.
    EXPECT_EQ(spans[3].text, "[cannot draw :poem]");
    EXPECT_EQ(spans[3].style.colour, d.look.danger);
    EXPECT_NEAR(*spans[3].style.fontSize, 0.85 * d.em(), 1e-9);
    EXPECT_EQ(spans[4].text, "7");
}

TEST(Runs, ReferencesAndCitations) {
    Drawing d;
    const auto spans = spansOf(d, {PlainMap{{"run", "reference"}, {"text", "Table 1"}, {"to", PlainMap{{"internal", "t1"}}}},
                                   PlainMap{{"run", "reference"}, {"text", "nowhere"}},
                                   PlainMap{{"run", "cite"}, {"text", "[3]"}}});
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].style.colour, d.look.accent);
    ASSERT_NE(spans[0].tap, nullptr);
    spans[0].tap->tap();
    EXPECT_EQ(d.followed, (std::vector<Destination>{Destination(ToIdentifier{"t1"})}));
    // Without a destination a reference loses both accent and tap, while the citation below loses
    // only the tap.
    EXPECT_EQ(spans[1].style.colour, std::nullopt);
    EXPECT_EQ(spans[1].tap, nullptr);
    EXPECT_EQ(spans[2].style.colour, d.look.accent);  // a citation is accented even without a destination
    EXPECT_EQ(spans[2].tap, nullptr);
}

TEST(Runs, ImagesAskForTheirPicture) {
    Drawing d;
    // The first image has no source at all. The second names a resource that cannot be had yet,
    // and its refusal spells out kind and name, so the two causes can be told apart.
    auto refused = spansOf(d, {PlainMap{{"run", "image"}, {"name", "x"}},
                               PlainMap{{"run", "image"}, {"source", PlainMap{{"kind", "resource"}, {"name", "logo"}}}}});
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].text, "[cannot draw an image with no picture]");
    EXPECT_EQ(refused[1].text, "[cannot draw the picture resources.logo]");
    // Set after the Drawing was built, so this relies on the drawing consulting d.pictures when it
    // draws.
    d.pictures = [](const Value&, const std::optional<std::string>&) -> BoxPtr { return std::make_unique<FixedBox>(20, 20, 10); };
    auto shown = spansOf(d, {PlainMap{{"run", "image"}, {"name", "logo"}, {"source", PlainMap{{"kind", "resource"}, {"name", "logo"}}}}});
    ASSERT_NE(shown[0].box, nullptr);
    EXPECT_EQ(shown[0].align, InlineAlign::middle);
    // The picture is not the span's outermost box: a SemanticsBox wraps it and carries the role
    // and the label.
    const auto* image = dynamic_cast<const SemanticsBox*>(shown[0].box.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->role(), SemanticsRole::image);
    EXPECT_EQ(image->label(), "logo");
}

TEST(Runs, RubyStacksItsReadingOverItsBase) {
    Drawing d;
    auto spans = spansOf(d, {PlainMap{{"run", "ruby"}, {"base", PlainList{textRun("b", "漢")}}, {"reading", PlainList{textRun("r", "kan")}}}});
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_NE(spans[0].box, nullptr);
    EXPECT_EQ(spans[0].align, InlineAlign::bottom);
    Box& ruby = *spans[0].box;
    // Offsets and sizes are set by layout, so it must run before they are read. Empty constraints
    // let the ruby take its natural size.
    ruby.layout(BoxConstraints{});
    const auto parts = all<RichTextBox>(ruby);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->plainText(), "kan");
    // Two reductions multiply here: 0.85 * 0.85 gives 0.7225 em.
    EXPECT_NEAR(parts[0]->largestFontSize(), 0.85 * 0.85 * d.em(), 1e-6);
    EXPECT_EQ(parts[0]->offset().y, 0);
    // The base starts exactly where the reading ends, with no gap between them.
    EXPECT_NEAR(parts[1]->offset().y, parts[0]->size().height, 1e-9);
    // Centred on each other.
    EXPECT_NEAR(parts[0]->offset().x + parts[0]->size().width / 2, parts[1]->offset().x + parts[1]->size().width / 2, 0.01);
}

TEST(Runs, PlainTextOfRuns) {
    // A link adds its content and a ruby its base but not its reading "x". The reference adds
    // nothing although it has text, so the parts are "one ", "two " and "three".
    const Value list = runs({textRun("a", "one "), linkTo("u", {textRun("b", "two ")}),
                             PlainMap{{"run", "ruby"}, {"base", PlainList{textRun("c", "three")}}, {"reading", PlainList{textRun("d", "x")}}},
                             PlainMap{{"run", "reference"}, {"text", "ignored"}}});
    EXPECT_EQ(BlockDraw::plain(Node::items(list)), "one two three");
}

TEST(Runs, LocalesOfLanguageTags) {
    struct Case {
        std::optional<std::string> tag;
        std::optional<SpanLocale> locale;
    };
    // Tags split at "-" or "_". The language is lowered, so "EN" gives "en". A four-character
    // subtag fills the script as it is spelled, so "latn" stays small and "1996" lands there too.
    // A region is raised, "tw" to "TW", and "419" counts as one. What follows the region, here
    // "x-private", is dropped.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"x", SpanLocale{"x", std::nullopt, std::nullopt}},
        {"en-GB", SpanLocale{"en", std::nullopt, "GB"}},
        {"en_us", SpanLocale{"en", std::nullopt, "US"}},
        {"zh-Hant-tw", SpanLocale{"zh", "Hant", "TW"}},
        {"EN-latn-419-x-private", SpanLocale{"en", "latn", "419"}},
        {"de-1996", SpanLocale{"de", "1996", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(BlockDraw::localeOf(c.tag), c.locale) << c.tag.value_or("(none)");
}

TEST(Runs, TextWithoutWrapStaysOnOneLine) {
    Drawing d;
    const Value list = runs({textRun("a", "a long line of words that would wrap many times over at this width")});
    BoxPtr wrapped = d.draw->text(Node::items(list), baseStyle());
    // The third argument is the prefix, none here, and the fourth turns wrapping off.
    BoxPtr single = d.draw->text(Node::items(list), baseStyle(), std::nullopt, false);
    // Both boxes get the same fixed width, too narrow for the sentence, so only the wrap flag can
    // explain the different line counts.
    wrapped->layout(BoxConstraints::tightWidth(60));
    single->layout(BoxConstraints::tightWidth(60));
    EXPECT_GT(static_cast<RichTextBox&>(*wrapped).lineCount(), 3u);
    EXPECT_EQ(static_cast<RichTextBox&>(*single).lineCount(), 1u);
    // The tight width wins over the text, which is longer than 60 on its single line.
    EXPECT_EQ(single->size().width, 60);
    // A prefix comes first, in the root style.
    BoxPtr prefixed = d.draw->text(Node::items(list), baseStyle(), "1.2  ");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the prefix.
    EXPECT_EQ(static_cast<RichTextBox&>(*prefixed).plainText().rfind("1.2  a long", 0), 0u);
}

}  // namespace
}  // namespace present::testing
