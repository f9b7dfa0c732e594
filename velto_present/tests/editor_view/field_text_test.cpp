// The field's text document: flat offsets as positions through breaks and inline objects,
// exact line heights, caret rectangles and hit tests that agree, and word boundaries.

#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include <unicode/brkiter.h>

#include "grapheme_cases.hpp"
#include "velto_present/editor/field_text.hpp"

namespace present {
namespace {

QTextCharFormat base(double size = 14) {
    QTextCharFormat format;
    QFont font("Arial");
    font.setPixelSize(static_cast<int>(size));
    format.setFont(font);
    return format;
}

// A field holding a short text, laid out: the first to hand its document on.
std::unique_ptr<FieldText> laidOutFirst() {
    auto first = std::make_unique<FieldText>();
    first->setPlain(u"the first", base(), std::nullopt);
    first->layout(200);
    return first;
}

std::shared_ptr<InlineObject> box(double w, double h, std::vector<QRectF>* painted = nullptr) {
    auto object = std::make_shared<InlineObject>();
    object->size = QSizeF(w, h);
    object->paint = [painted](QPainter&, const QRectF& rect) {
        if (painted) painted->push_back(rect);
    };
    return object;
}

// The text painted on white with a selection from `from` to `to` and the caret at `caret` (each held within it).
QImage paintedMarked(const FieldText& text, QSize size, std::size_t from, std::size_t to, std::size_t caret) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    FieldMarks marks;
    marks.selection = std::pair<std::size_t, std::size_t>{from, std::min<std::size_t>(text.length(), to)};
    marks.caret = std::min<std::size_t>(text.length(), caret);
    text.paint(painter, QPointF(3, 4), marks);
    return image;
}

std::vector<FieldSpan> spans(std::initializer_list<FieldSpan> list) { return list; }

TEST(FieldText, FlatTextAndPositionsAgreeThroughBreaksTabsAndObjects) {
    struct Case {
        const char* name;
        std::vector<FieldSpan> spans;
        std::u16string flat;
    };
    QTextCharFormat bold = base();
    bold.setFontWeight(700);
    const std::vector<Case> cases = {
        {"plain", spans({{u"hello", base(), nullptr}}), u"hello"},
        {"formats", spans({{u"he", base(), nullptr}, {u"llo", bold, nullptr}}), u"hello"},
        {"break", spans({{u"one", base(), nullptr}, {u"\n", base(), nullptr}, {u"two", base(), nullptr}}), u"one\ntwo"},
        {"code lines", spans({{u"a", base(), nullptr}, {u"\n", base(), nullptr}, {u"", base(), nullptr}, {u"\n", base(), nullptr}, {u"b", base(), nullptr}}),
         u"a\n\nb"},
        {"tab", spans({{u"a\tb", base(), nullptr}}), u"a\tb"},
        {"object", spans({{u"x", base(), nullptr}, {u"\uFFFC", base(), box(20, 10)}, {u"y", base(), nullptr}}), u"x\uFFFCy"},
        {"surrogates", spans({{u"a\U0001F600b", base(), nullptr}}), u"a\U0001F600b"},
        {"empty", {}, u""},
    };
    for (const Case& c : cases) {
        FieldText text;
        text.setSpans(c.spans, base(), std::nullopt);
        text.layout(400);
        EXPECT_EQ(text.text(), c.flat) << c.name;
        EXPECT_EQ(text.length(), c.flat.size()) << c.name;
        // Every flat offset is a position: the caret after a break starts the next line.
        for (std::size_t i = 0; i < c.flat.size(); ++i) {
            if (c.flat[i] != u'\n') continue;
            EXPECT_GT(text.caretRect(i + 1).top(), text.caretRect(i).top()) << c.name << " at " << i;
            EXPECT_DOUBLE_EQ(text.caretRect(i + 1).left(), 0) << c.name << " at " << i;
        }
    }
}

TEST(FieldText, FixedLineHeightsSizeEveryLineAndTheCaret) {
    for (const double height : {18.0, 24.5, 40.0}) {
        FieldText text;
        text.setPlain(u"one\ntwo\nthree", base(), height);
        text.layout(300);
        EXPECT_NEAR(text.size().height(), 3 * height, 0.01) << height;
        EXPECT_DOUBLE_EQ(text.lineHeight(), height);
        EXPECT_DOUBLE_EQ(text.caretRect(0).height(), height);
        EXPECT_NEAR(text.caretRect(4).top() - text.caretRect(0).top(), height, 0.01) << height;
    }
}

TEST(FieldText, HitTestsFindTheOffsetsWhoseCaretsTheyHit) {
    FieldText text;
    text.setSpans(spans({{u"The quick", base(), nullptr}, {u"\n", base(), nullptr}, {u"brown fox jumps over the lazy dog", base(), nullptr}}),
                  base(), 20.0);
    text.layout(120);  // wraps the second line
    const std::size_t n = text.length();
    ASSERT_GT(text.size().height(), 2 * 20.0);
    for (std::size_t i = 0; i <= n; ++i) {
        const QRectF caret = text.caretRect(i);
        const std::size_t hit = text.positionAt(QPointF(caret.left() + 0.2, caret.center().y()));
        // A wrap point has two carets (end of one line, start of the next): both hit the same offset.
        EXPECT_EQ(text.caretRect(hit).top(), caret.top()) << i;
        EXPECT_NEAR(text.caretRect(hit).left(), caret.left(), 0.5) << i;
    }
    EXPECT_EQ(text.positionAt(QPointF(-50, -50)), 0u);
    EXPECT_EQ(text.positionAt(QPointF(1000, 1000)), n);
}

TEST(FieldText, WordsComeFromTheBoundaryFinder) {
    struct Case {
        std::u16string text;
        std::size_t at;
        std::size_t start;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {u"hello world", 0, 0, 5},  {u"hello world", 3, 0, 5},  {u"hello world", 5, 0, 5},
        {u"hello world", 6, 6, 11}, {u"hello world", 11, 6, 11}, {u"one\ntwo", 5, 4, 7},
        {u"don't stop", 2, 0, 5},   {u"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        FieldText text;
        text.setPlain(c.text, base(), std::nullopt);
        text.layout(500);
        EXPECT_EQ(text.wordAt(c.at), (std::pair{c.start, c.end})) << std::string(c.text.begin(), c.text.end()) << " at " << c.at;
    }
}

TEST(FieldText, CaretStepsByGraphemeWordAndLine) {
    FieldText text;
    text.setPlain(u"ab \U0001F600 cd\nef", base(), 20.0);
    text.layout(500);
    EXPECT_EQ(text.graphemeStep(3, true), 5u);  // over the surrogate pair
    EXPECT_EQ(text.graphemeStep(5, false), 3u);
    EXPECT_EQ(text.graphemeStep(0, false), 0u);
    EXPECT_EQ(text.wordStep(0, true), 2u);
    EXPECT_EQ(text.wordStep(7, false), 6u);
    EXPECT_EQ(text.lineEdge(1, false), 0u);
    EXPECT_EQ(text.lineEdge(1, true), 8u);  // before the break
    EXPECT_EQ(text.lineEdge(10, false), 9u);
    EXPECT_EQ(text.lineStep(1, 1), std::optional<std::size_t>(10));
    EXPECT_EQ(text.lineStep(1, -1), std::nullopt);
    EXPECT_EQ(text.lineStep(10, 1), std::nullopt);
}

// ICU's own cluster boundaries of a text, the oracle of the caret's stops.
std::vector<std::size_t> icuBoundaries(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString u(text.data(), static_cast<int32_t>(text.size()));
    it->setText(u);
    std::vector<std::size_t> out{0};
    for (int32_t at = it->next(); at != icu::BreakIterator::DONE; at = it->next()) out.push_back(static_cast<std::size_t>(at));
    return out;
}

TEST(FieldText, WordStepsStopOnlyBetweenClusters) {
    // A Prepend character (the Arabic number sign) joins the next character into its cluster,
    // while word boundaries fall right after it.
    struct Case {
        std::u16string text;
        std::size_t at;
        bool forward;
        std::size_t to;
    };
    const std::vector<Case> cases = {
        {u"ab \u0600cd", 6, false, 3},  // the word's start is inside the cluster U+0600 c
        {u"a\u0600 b", 0, true, 3},     // the word's end is inside the cluster U+0600 space
        {u"ab cd", 0, true, 2},          // elsewhere the word's own ends
        {u"ab cd", 5, false, 3},
    };
    for (const Case& c : cases) {
        FieldText text;
        text.setPlain(c.text, base(), std::nullopt);
        text.layout(500);
        EXPECT_EQ(text.wordStep(c.at, c.forward), c.to) << QString::fromStdU16String(c.text).toStdString() << " from " << c.at;
    }
}

TEST(FieldText, CaretStopsAreIcusGraphemeBoundariesInEveryScript) {
    for (const GraphemeCase& c : graphemeCases()) {
        const std::u16string joined = c.text();
        ASSERT_EQ(icuBoundaries(joined), c.boundaries()) << c.name;
        FieldText text;
        text.setPlain(joined, base(), std::nullopt);
        text.layout(400);
        ASSERT_EQ(text.text(), joined) << c.name;
        std::vector<std::size_t> forward{0};
        for (std::size_t at = 0; at < joined.size();) forward.push_back(at = text.graphemeStep(at, true));
        EXPECT_EQ(forward, c.boundaries()) << c.name;
        std::vector<std::size_t> backward{joined.size()};
        for (std::size_t at = joined.size(); at > 0;) backward.push_back(at = text.graphemeStep(at, false));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, c.boundaries()) << c.name;
    }
}

TEST(FieldText, InlineObjectsTakeTheirSizeAndPaintInTheirPlace) {
    std::vector<QRectF> painted;
    FieldText text;
    text.setSpans(spans({{u"ab", base(), nullptr}, {u"\uFFFC", base(), box(30, 12, &painted)}, {u"cd", base(), nullptr}}), base(),
                  std::nullopt);
    text.layout(500);
    EXPECT_NEAR(text.caretRect(3).left() - text.caretRect(2).left(), 30, 0.5);
    QImage image(200, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    text.paint(painter, QPointF(10, 5), FieldMarks{});
    painter.end();
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_NEAR(painted[0].width(), 30, 0.01);
    // In the painter's coordinates after the origin's translation.
    EXPECT_NEAR(painted[0].left(), text.caretRect(2).left(), 0.5);
}

TEST(FieldText, UnwrappedLayoutKeepsLongLinesWhole) {
    FieldText text;
    text.setPlain(u"a long line of code that does not wrap", base(), 20.0);
    const double natural = text.naturalWidth();
    text.layout(50);
    EXPECT_GT(text.size().height(), 20.0);
    text.layout(-1);
    EXPECT_NEAR(text.size().height(), 20.0, 0.01);
    EXPECT_NEAR(text.size().width(), natural, 0.5);
    EXPECT_NEAR(text.heightAt(50), text.heightAt(50), 0.01);
    EXPECT_GT(text.heightAt(50), text.heightAt(-1));
}


QImage painted(const FieldText& text, const FieldMarks& marks) {
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    text.paint(painter, QPointF(3, 4), marks);
    return image;
}

// A document let go of and made again lays out, paints and answers as the first one did.
TEST(FieldText, ADocumentMadeAgainDrawsAndMeasuresAsTheFirst) {
    QTextCharFormat bold = base();
    bold.setFontWeight(700);
    const std::vector<FieldSpan> content = spans({{u"a wrapped line of text with ", base(), nullptr},
                                                  {u"bold", bold, nullptr},
                                                  {u"\uFFFC", base(), box(12, 18)},
                                                  {u" words and\na break", base(), nullptr}});
    FieldMarks marks;
    marks.selection = std::pair<std::size_t, std::size_t>{4, 30};
    marks.caret = 30;
    for (const std::optional<double> lineHeight : {std::optional<double>(), std::optional<double>(22.0)}) {
        FieldText text;
        text.setSpans(content, base(), lineHeight);
        text.layout(120);
        const QImage first = painted(text, marks);
        const QSizeF size = text.size();
        const double natural = text.naturalWidth();
        const QRectF caret = text.caretRect(33);
        const std::size_t hit = text.positionAt(QPointF(40, 30));
        const auto below = text.lineStep(5, 1);
        ASSERT_TRUE(text.holdsDocument());
        text.release();
        EXPECT_FALSE(text.holdsDocument());
        // Measures of the laid-out content need no document.
        EXPECT_EQ(text.size(), size);
        EXPECT_EQ(text.heightAt(120), size.height());
        EXPECT_FALSE(text.holdsDocument());
        EXPECT_TRUE(painted(text, marks) == first);
        EXPECT_TRUE(text.holdsDocument());
        text.release();
        EXPECT_EQ(text.caretRect(33), caret);
        text.release();
        EXPECT_EQ(text.positionAt(QPointF(40, 30)), hit);
        text.release();
        EXPECT_EQ(text.lineStep(5, 1), below);
        EXPECT_EQ(text.naturalWidth(), natural);
        // Laid out again at another width after the release, as a document kept throughout is.
        text.release();
        text.layout(80);
        FieldText kept;
        kept.setSpans(content, base(), lineHeight);
        kept.layout(120);
        kept.layout(80);
        EXPECT_EQ(text.size(), kept.size());
        EXPECT_TRUE(painted(text, marks) == painted(kept, marks));
    }
}

// Lines of spans kept apart by line breaks, as a paragraph of line breaks shows them.
std::vector<FieldSpan> linesOfSpans(int count) {
    std::vector<FieldSpan> content;
    for (int i = 0; i < count; ++i) {
        content.push_back({u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" of the note", base(), nullptr});
        if (i + 1 < count) content.push_back({u"\n", base(), nullptr});
    }
    return content;
}

// A key, a break, a word pasted at random: into a span, or as a span of its own.
void typeAtRandom(std::vector<FieldSpan>& content, std::mt19937& random, const std::vector<std::u16string>& words,
                  const std::vector<QTextCharFormat>& formats) {
    FieldSpan span{words[random() % words.size()], formats[random() % formats.size()], nullptr};
    const std::size_t place = content.empty() ? 0 : random() % (content.size() + 1);
    if (place < content.size() && random() % 2) {
        std::u16string t = content[place].text;
        t.insert(random() % (t.size() + 1), std::u16string(span.text));
        content[place].text = SharedText(t);
    } else {
        content.insert(content.begin() + static_cast<std::ptrdiff_t>(place), std::move(span));
    }
}

// A field's document edited where its text changed (keys, breaks, formats, plain text between
// two models, a changed line height or direction, an inline object) draws and answers as a
// document made afresh for the same content, after every step of a random run.
TEST(FieldText, EveryEditInPlaceDrawsAndAnswersAsAFreshDocument) {
    QTextCharFormat bold = base();
    bold.setFontWeight(700);
    QTextCharFormat italic = base();
    italic.setFontItalic(true);
    const std::vector<QTextCharFormat> formats = {base(), bold, italic};
    const std::vector<std::u16string> words = {u"word", u" ", u"\n", u"a longer run of words", u"\u05d0\u05d1",
                                               u"\U0001F600", u"x", u"\t"};
    const auto object = box(14, 16);
    const auto tall = [](const FieldText& text) { return paintedMarked(text, QSize(260, 900), 2, 40, 9); };
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        std::vector<FieldSpan> content = linesOfSpans(30);
        std::optional<double> lineHeight;
        FieldText kept;
        kept.setSpans(content, base(), lineHeight);
        kept.layout(240);
        for (int step = 0; step < 60; ++step) {
            const std::string at = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            const unsigned what = random() % 10;
            bool plain = false;
            std::u16string flat;
            if (what < 5 || content.empty()) {
                typeAtRandom(content, random, words, formats);
            } else if (what < 7) {
                // A deletion of part of a span, or of spans.
                const std::size_t place = random() % content.size();
                std::u16string t = content[place].text;
                if (t.size() > 1 && random() % 2) {
                    t.erase(random() % t.size(), 1 + random() % 3);
                    content[place].text = SharedText(t);
                } else {
                    content.erase(content.begin() + static_cast<std::ptrdiff_t>(place),
                                  content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), place + 1 + random() % 3)));
                }
            } else if (what == 7) {
                content[random() % content.size()].format = formats[random() % formats.size()];
            } else if (what == 8) {
                content.insert(content.begin() + static_cast<std::ptrdiff_t>(random() % (content.size() + 1)),
                               FieldSpan{SharedText(std::u16string(u"\uFFFC")), base(), object});
            } else {
                // The controller's plain text between two models, or another line height.
                if (random() % 2) {
                    plain = true;
                } else {
                    lineHeight = lineHeight ? std::nullopt : std::optional<double>(24.0);
                }
            }
            for (const FieldSpan& span : content) flat += span.text;
            FieldText fresh;
            if (plain) {
                kept.setPlain(flat, base(), lineHeight);
                fresh.setPlain(flat, base(), lineHeight);
            } else {
                kept.setSpans(content, base(), lineHeight);
                fresh.setSpans(content, base(), lineHeight);
            }
            kept.layout(240);
            fresh.layout(240);
            // The length counted from the content, before the joined text is made.
            ASSERT_EQ(kept.length(), fresh.text().size()) << at;
            ASSERT_EQ(kept.text(), fresh.text()) << at;
            EXPECT_EQ(kept.size(), fresh.size()) << at;
            EXPECT_TRUE(tall(kept) == tall(fresh)) << at << ": draws otherwise";
            for (std::size_t offset = 0; offset <= flat.size(); offset += 1 + flat.size() / 23) {
                EXPECT_EQ(kept.caretRect(offset), fresh.caretRect(offset)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineStep(offset, 1), fresh.lineStep(offset, 1)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineStep(offset, -1), fresh.lineStep(offset, -1)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineEdge(offset, true), fresh.lineEdge(offset, true)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineEdge(offset, false), fresh.lineEdge(offset, false)) << at << ", offset " << offset;
            }
            for (const QPointF point : {QPointF(5, 5), QPointF(100, 40), QPointF(30, 200), QPointF(200, 500)}) {
                EXPECT_EQ(kept.positionAt(point), fresh.positionAt(point)) << at;
            }
            if (HasFailure()) return;
        }
    }
}

// A field of many lines laid out a line at a time, its document edited in place through a random
// run of keys, breaks, formats, objects, line heights, directions and widths, lays out, paints and
// answers after every step as a fresh document laid out as one does.
TEST(FieldText, LinesLaidOutAloneDrawAndAnswerAsOneDocument) {
    QTextCharFormat bold = base();
    bold.setFontWeight(700);
    QTextCharFormat large = base(22);
    const std::vector<QTextCharFormat> formats = {base(), bold, large};
    const std::vector<std::u16string> words = {u"word", u" ", u"\n", u"\n\n", u"a longer run of words that wraps", u"\u05d0\u05d1 \u05d2",
                                               u"\U0001F600", u"x", u"\t", u"WWWWWWWWWWWW"};
    const auto object = box(14, 30);
    const std::vector<double> widths = {240, 90, 8, -1};
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 random(seed);
        std::vector<FieldSpan> content = linesOfSpans(80);
        std::optional<double> lineHeight;
        double width = 240;
        FieldText kept;
        kept.stackLines(true);
        kept.setSpans(content, base(), lineHeight);
        kept.layout(width);
        for (int step = 0; step < 50; ++step) {
            const std::string at = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            const unsigned what = random() % 12;
            if (what < 6) {
                typeAtRandom(content, random, words, formats);
            } else if (what < 8 && !content.empty()) {
                const std::size_t place = random() % content.size();
                content.erase(content.begin() + static_cast<std::ptrdiff_t>(place),
                              content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), place + 1 + random() % 4)));
            } else if (what == 8 && !content.empty()) {
                content[random() % content.size()].format = formats[random() % formats.size()];
            } else if (what == 9) {
                content.insert(content.begin() + static_cast<std::ptrdiff_t>(random() % (content.size() + 1)),
                               FieldSpan{SharedText(std::u16string(u"\uFFFC")), base(), object});
            } else if (what == 10) {
                lineHeight = lineHeight ? std::nullopt : std::optional<double>(random() % 2 ? 24.0 : 9.5);
            } else {
                width = widths[random() % widths.size()];
            }
            FieldText fresh;
            fresh.stackLines(false);
            kept.setSpans(content, base(), lineHeight);
            fresh.setSpans(content, base(), lineHeight);
            kept.layout(width);
            fresh.layout(width);
            const std::u16string& flat = fresh.text();
            ASSERT_EQ(kept.text(), flat) << at;
            EXPECT_EQ(kept.size(), fresh.size()) << at;
            EXPECT_EQ(kept.naturalWidth(), fresh.naturalWidth()) << at;
            EXPECT_EQ(kept.heightAt(70), fresh.heightAt(70)) << at;
            EXPECT_EQ(kept.lineHeight(), fresh.lineHeight()) << at;
            for (const auto& [from, to, caret] : {std::tuple<std::size_t, std::size_t, std::size_t>{2, 40, 9},
                                                  {flat.size() / 3, flat.size() / 2 + 7, flat.size()}}) {
                EXPECT_TRUE(paintedMarked(kept, QSize(260, 900), from, to, caret) ==
                            paintedMarked(fresh, QSize(260, 900), from, to, caret))
                    << at << ": draws otherwise";
            }
            // Painted from far down, where only the lines near the painter's reach are drawn.
            const auto below = [&](const FieldText& text) {
                QImage image(260, 300, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::white);
                QPainter painter(&image);
                FieldMarks marks;
                marks.selection = std::pair<std::size_t, std::size_t>{flat.size() / 2, flat.size()};
                text.paint(painter, QPointF(0, -text.size().height() + 250), marks);
                return image;
            };
            EXPECT_TRUE(below(kept) == below(fresh)) << at << ": draws its last lines otherwise";
            for (std::size_t offset = 0; offset <= flat.size(); offset += 1 + flat.size() / 97) {
                EXPECT_EQ(kept.caretRect(offset), fresh.caretRect(offset)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineStep(offset, 1), fresh.lineStep(offset, 1)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineStep(offset, -1), fresh.lineStep(offset, -1)) << at << ", offset " << offset;
                EXPECT_EQ(kept.lineEdge(offset, true), fresh.lineEdge(offset, true)) << at << ", offset " << offset;
            }
            const double height = fresh.size().height();
            for (int i = 0; i < 40; ++i) {
                const QPointF point(static_cast<double>(random() % 320) - 30, static_cast<double>(random() % 1000) / 1000 * (height + 60) - 30);
                EXPECT_EQ(kept.positionAt(point), fresh.positionAt(point)) << at << " at " << point.x() << "," << point.y();
            }
            if (HasFailure()) return;
        }
    }
}

// Fields that take every spare document, then `previous` let go of: its document is the one spare.
std::vector<std::unique_ptr<FieldText>> letGoOfAlone(FieldText& previous) {
    std::vector<std::unique_ptr<FieldText>> holders;
    while (FieldText::spareDocuments() > 0) {
        holders.push_back(std::make_unique<FieldText>());
        holders.back()->setPlain(u"a holder", base(), std::nullopt);
        holders.back()->layout(100);
    }
    previous.release();
    return holders;
}

// A document another field let go of, emptied, lays out, paints and answers for the next
// field's content as a document made for it does: after every step of a run of random contents.
TEST(FieldText, ADocumentLetGoOfServesTheNextFieldAsANewOne) {
    QTextCharFormat bold = base();
    bold.setFontWeight(700);
    QTextCharFormat large = base(22);
    large.setFontItalic(true);
    const std::vector<QTextCharFormat> formats = {base(), bold, large};
    const std::vector<std::u16string> words = {u"word", u" ", u"\n", u"a longer run of words to wrap", u"\u05d0\u05d1 \u05d2",
                                               u"\U0001F600", u"x", u"\t"};
    const auto object = box(14, 26);
    const auto tall = [](const FieldText& text) { return paintedMarked(text, QSize(300, 500), 1, 12, 5); };
    std::mt19937 random(11);
    auto previous = laidOutFirst();
    for (int step = 0; step < 80; ++step) {
        const std::string at = "step " + std::to_string(step);
        std::vector<FieldSpan> content;
        for (unsigned n = 1 + random() % 7; n > 0; --n) {
            if (random() % 6 == 0) {
                content.push_back({SharedText(std::u16string(u"\uFFFC")), base(), object});
            } else {
                content.push_back({words[random() % words.size()], formats[random() % formats.size()], nullptr});
            }
        }
        const bool plain = random() % 4 == 0;
        const std::optional<double> lineHeight = random() % 3 == 0 ? std::optional<double>(27.0) : std::nullopt;
        const double width = 60 + random() % 220;
        std::u16string flat;
        for (const FieldSpan& span : content) flat += span.text;
        const auto fill = [&](FieldText& text) {
            if (plain) {
                text.setPlain(flat, formats[step % 3], lineHeight);
            } else {
                text.setSpans(content, base(), lineHeight);
            }
            text.layout(width);
        };
        // Only the last step's document waits: the next field takes it.
        const auto holders = letGoOfAlone(*previous);
        ASSERT_EQ(FieldText::spareDocuments(), 1u) << at;
        FieldText reused;
        fill(reused);
        ASSERT_EQ(FieldText::spareDocuments(), 0u) << at;
        FieldText fresh;
        fill(fresh);
        ASSERT_EQ(reused.text(), fresh.text()) << at;
        EXPECT_EQ(reused.size(), fresh.size()) << at;
        EXPECT_EQ(reused.naturalWidth(), fresh.naturalWidth()) << at;
        EXPECT_TRUE(tall(reused) == tall(fresh)) << at << ": draws otherwise";
        for (std::size_t offset = 0; offset <= flat.size(); ++offset) {
            EXPECT_EQ(reused.caretRect(offset), fresh.caretRect(offset)) << at << ", offset " << offset;
            EXPECT_EQ(reused.lineStep(offset, 1), fresh.lineStep(offset, 1)) << at << ", offset " << offset;
        }
        for (const QPointF point : {QPointF(5, 5), QPointF(50, 30), QPointF(150, 90), QPointF(20, 300)}) {
            EXPECT_EQ(reused.positionAt(point), fresh.positionAt(point)) << at;
        }
        if (HasFailure()) return;
        // This step's content, painted, is what the next step's field finds emptied.
        previous = std::make_unique<FieldText>();
        fill(*previous);
        (void)tall(*previous);
    }
}

// One document passed on from field to field, each in formats of its own (colours, sizes, a
// direction): it serves every field as a document made for it does, and the formats it keeps
// stay within their bound plus the field's own.
TEST(FieldText, ADocumentPassedOnThroughManyFormatsStaysLikeANewOne) {
    std::mt19937 random(5);
    const std::vector<std::u16string> words = {u"words to wrap over a line or two", u"\n", u"\u05d0\u05d1 \u05d2", u"x",
                                               u"\uFFFC"};
    const auto object = box(12, 20);
    auto previous = laidOutFirst();
    for (int step = 0; step < 120; ++step) {
        const std::string at = "step " + std::to_string(step);
        std::vector<FieldSpan> content;
        for (unsigned n = 1 + random() % 4; n > 0; --n) {
            QTextCharFormat format = base(10 + random() % 12);
            format.setForeground(QColor::fromRgb(static_cast<QRgb>(random() & 0xFFFFFF)));
            const std::u16string& word = words[random() % words.size()];
            content.push_back({word, format, word == u"\uFFFC" ? object : nullptr});
        }
        const std::optional<double> lineHeight = step % 3 == 0 ? std::optional<double>(25.0) : std::nullopt;
        const double width = 80 + random() % 200;
        const auto fill = [&](FieldText& text) {
            text.setSpans(content, base(), lineHeight);
            text.layout(width);
        };
        const auto holders = letGoOfAlone(*previous);
        ASSERT_EQ(FieldText::spareDocuments(), 1u) << at;
        auto reused = std::make_unique<FieldText>();
        fill(*reused);
        FieldText fresh;
        fill(fresh);
        EXPECT_LE(reused->document().allFormats().size(), static_cast<qsizetype>(FieldText::kSpareFormats + 2 * content.size() + 4))
            << at;
        EXPECT_EQ(reused->size(), fresh.size()) << at;
        EXPECT_TRUE(paintedMarked(*reused, QSize(300, 300), 2, 9, 4) == paintedMarked(fresh, QSize(300, 300), 2, 9, 4))
            << at << ": draws otherwise";
        for (std::size_t offset = 0; offset <= reused->length(); ++offset) {
            EXPECT_EQ(reused->caretRect(offset), fresh.caretRect(offset)) << at << ", offset " << offset;
        }
        if (HasFailure()) return;
        previous = std::move(reused);
    }
}

// `extra` more fields than documents are held, each laid out once; the bound holds throughout.
std::vector<std::unique_ptr<FieldText>> laidOutPastTheBound(const std::u16string& head, std::size_t extra) {
    std::vector<std::unique_ptr<FieldText>> texts;
    for (std::size_t i = 0; i < FieldText::kHeldDocuments + extra; ++i) {
        auto text = std::make_unique<FieldText>();
        text->setPlain(head + std::u16string(i % 7 + 1, u'x'), base(), std::nullopt);
        text->layout(300);
        texts.push_back(std::move(text));
        EXPECT_LE(FieldText::heldDocuments(), FieldText::kHeldDocuments);
    }
    return texts;
}

// Fields laid out in numbers past the bound (a build measuring blocks off the screen) push out
// no document painted lately: the fields on the screen paint without making theirs again.
TEST(FieldText, ALayoutOfManyFieldsLeavesThePaintedDocumentsHeld) {
    QImage image(400, 60, QImage::Format_ARGB32_Premultiplied);
    std::vector<std::unique_ptr<FieldText>> shown;
    for (int i = 0; i < 20; ++i) {
        auto text = std::make_unique<FieldText>();
        text->setPlain(u"shown " + std::u16string(static_cast<std::size_t>(i % 5 + 1), u'x'), base(), std::nullopt);
        text->layout(300);
        QPainter painter(&image);
        text->paint(painter, QPointF(0, 0), FieldMarks{});
        shown.push_back(std::move(text));
    }
    const auto measured = laidOutPastTheBound(u"measured ", 40);
    for (const auto& text : shown) EXPECT_TRUE(text->holdsDocument());
    EXPECT_FALSE(measured.front()->holdsDocument());
    EXPECT_TRUE(measured.back()->holdsDocument());
}

// Past the bound the least recently used documents go; what each field measured stays.
TEST(FieldText, OnlyTheMostRecentlyUsedDocumentsAreHeld) {
    const std::size_t before = FieldText::heldDocuments();
    auto texts = laidOutPastTheBound(u"field ", 20);
    EXPECT_EQ(FieldText::heldDocuments(), FieldText::kHeldDocuments);
    EXPECT_FALSE(texts.front()->holdsDocument());
    EXPECT_TRUE(texts.back()->holdsDocument());
    EXPECT_GT(texts.front()->size().height(), 0);
    EXPECT_FALSE(texts.front()->holdsDocument());
    // Its text needs no document; used again for its layout, a field takes its document back
    // and stays among the held.
    EXPECT_EQ(texts.front()->text(), u"field x");
    EXPECT_FALSE(texts.front()->holdsDocument());
    EXPECT_GT(texts.front()->caretRect(7).left(), 0);
    EXPECT_TRUE(texts.front()->holdsDocument());
    texts.clear();
    EXPECT_LE(FieldText::heldDocuments(), before);
}

}  // namespace
}  // namespace present

