#pragma once

// Rich text in the box layer: styled spans and inline boxes laid out in lines over QTextLayout.
// Font sizes stay fractional and are laid out at a fixed resolution, so a layout is the same at
// every zoom. Decorations (under-, over- and through-lines in every style and colour) are
// painted here rather than by Qt.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velto_present/document/box.hpp"
#include "velto_present/document/format.hpp"

class QFont;
class QTextLayout;

namespace present {

/// Language, script and region of a span.
struct SpanLocale {
    std::string language;
    std::optional<std::string> script;
    std::optional<std::string> region;
    bool operator==(const SpanLocale&) const = default;
};

/// Where an inline box sits on its line.
enum class InlineAlign { aboveBaseline, belowBaseline, bottom, middle };

/// A run of text in one style, or one inline box.
struct InlineSpan {
    std::string text;
    TextStyle style;
    TapTarget tap;
    /// What assistive technology reads for the span instead of its text.
    std::optional<std::string> label;
    std::optional<SpanLocale> locale;
    std::unique_ptr<Box> box;
    InlineAlign align = InlineAlign::middle;

    static InlineSpan ofText(std::string text, TextStyle style, TapTarget tap = nullptr);
    static InlineSpan ofBox(std::unique_ptr<Box> box, InlineAlign align, TextStyle style = {});
};

enum class TextAlign { start, end, centre };

/// The font of a style: unset parts from Qt's defaults, the size (em when unset) times the scale.
QFont fontOf(const TextStyle& style, double em, double scale = 1);

class RichTextBox : public Box {
public:
    struct Options {
        /// Soft line breaks; without, the text is one line at most.
        bool wrap = true;
        TextAlign align = TextAlign::start;
        /// The ambient text scaling.
        double scale = 1;
        /// The size of a style that gives none.
        double em = 14;
        /// The colour of a style that gives none.
        Colour ink{0, 0, 0, 1};
    };

    RichTextBox(std::vector<InlineSpan> spans, Options options);
    ~RichTextBox() override;

    /// A box of the same spans and options as `like`, which holds text only, drawing from its
    /// shaped text: boxes laid out at one width shape and lay out the text once.
    static std::unique_ptr<RichTextBox> alike(const RichTextBox& like);

    const std::vector<InlineSpan>& spans() const { return _spans; }
    /// The text as laid out, breaks as newlines; each inline box stands as one character.
    std::string plainText() const;
    /// Whether the text reads from the right (its first strongly directed character decides).
    bool rightToLeft() const;
    /// Lines of the last layout.
    std::size_t lineCount() const;
    /// The font size of the tallest span, in logical pixels after scaling.
    double largestFontSize() const;

    void paint(QPainter& painter, Offset offset) const override;

protected:
    double computeMinIntrinsicWidth(double height) const override;
    double computeMaxIntrinsicWidth(double height) const override;
    double computeMinIntrinsicHeight(double width) const override;
    double computeMaxIntrinsicHeight(double width) const override;
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;
    bool hitTestChildren(HitTestResult& result, Offset position) const override;
    bool hitTestSelf(Offset position) const override;
    TapTarget tapTargetAt(Offset position) const override;

private:
    struct Shaped;
    struct Metrics {
        double width = 0;
        double height = 0;
    };
    /// Lays the lines out for a width (unbounded for none); positions the inline boxes when asked.
    Metrics lay(double width, bool place) const;
    int spanAt(int position) const;
    bool outlined(const QPainter& painter) const;
    void drawByGlyph(QPainter& painter, Offset offset) const;

    RichTextBox(std::vector<InlineSpan> spans, Options options, std::shared_ptr<Shaped> shaped);

    std::vector<InlineSpan> _spans;
    Options _options;
    std::shared_ptr<Shaped> _shaped;
    double _paintWidth = 0;
};

}  // namespace present
