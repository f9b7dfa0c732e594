// The run operations of the block drawing: runs turned into the spans of one rich text.

#include <algorithm>
#include <cctype>

#include "document/tree.hpp"
#include "velto_present/document/blocks.hpp"
#include "velto_present/document/boxes.hpp"

namespace present {

namespace {

// A ruby reading is drawn at this share of its run's size, squared.
constexpr double kRubyShare = 0.85;
// Multiplies the style's own font size, or em() where none is set, so a size of 20 gives
// superscripts, subscripts and note marks of 14.
constexpr double kTinyShare = 0.7;
// Applied to refusal notes in the same way: a size of 20 gives 17.
constexpr double kSmallShare = 0.85;

// Two rich texts stacked and centred on each other: a ruby's reading over its base.
class RubyBox : public Box {
public:
    // The order of these two calls fixes the child indices that the measuring and layout below
    // rely on: 0 is the reading on top, 1 the base beneath it.
    RubyBox(BoxPtr reading, BoxPtr base) {
        adopt(std::move(reading));
        adopt(std::move(base));
    }

protected:
    double computeMaxIntrinsicWidth(double h) const override {
        return std::max(child(0)->maxIntrinsicWidth(h), child(1)->maxIntrinsicWidth(h));
    }
    // The pair reports no width narrower than its full one, in line with performLayout, which does
    // not pass the parent's limits down to the halves.
    double computeMinIntrinsicWidth(double h) const override { return computeMaxIntrinsicWidth(h); }
    // The halves are stacked, so their heights add up, both measured at the same width.
    double computeMaxIntrinsicHeight(double w) const override {
        return child(0)->maxIntrinsicHeight(w) + child(1)->maxIntrinsicHeight(w);
    }
    double computeMinIntrinsicHeight(double w) const override { return computeMaxIntrinsicHeight(w); }
    // Works from the intrinsic measures alone and sets no child offsets. The width is found first
    // because the height is measured against it.
    Size computeDryLayout(const BoxConstraints& c) const override {
        const double w = computeMaxIntrinsicWidth(kUnbounded);
        return c.constrain({w, computeMaxIntrinsicHeight(w)});
    }
    Size performLayout(const BoxConstraints& c) override {
        // Both halves are laid out under default constraints instead of c, so c bounds only the
        // size reported at the end.
        const Size top = child(0)->layout(BoxConstraints{});
        const Size bottom = child(1)->layout(BoxConstraints{});
        const double w = std::max(top.width, bottom.width);
        // The narrower half is centred over or under the wider one. With a reading of 30 by 8 and
        // a base of 50 by 16, w is 50, the reading goes to (10, 0), the base to (0, 8), and the
        // box asks for 50 by 24.
        child(0)->setOffset({(w - top.width) / 2, 0});
        child(1)->setOffset({(w - bottom.width) / 2, top.height});
        return c.constrain({w, top.height + bottom.height});
    }
};

std::string lower(std::string s) {
    // The cast matters because std::tolower is undefined for a negative char, which bytes outside
    // ASCII can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Collects the settings shared by the texts of this drawing. With scaled false the factor is 1
// whatever the context's text scale is; both halves of a ruby are built that way.
RichTextBox::Options BlockDraw::textOptions(bool wrap, bool scaled) const {
    RichTextBox::Options options;
    options.wrap = wrap;
    options.scale = scaled ? _context.textScale : 1;
    options.em = em();
    options.ink = _look->inkColour;
    return options;
}

std::unique_ptr<RichTextBox> BlockDraw::makeText(std::vector<InlineSpan> spans, RichTextBox::Options options) const {
    for (auto& span : spans) {
        // Ambient values fill gaps only, so a size or weight already on the span wins. When
        // neither side has a value the field stays unset for RichTextBox to deal with.
        if (!span.style.fontSize && _ambient.fontSize) span.style.fontSize = _ambient.fontSize;
        if (!span.style.weight && _ambient.weight) span.style.weight = _ambient.weight;
    }
    return std::make_unique<RichTextBox>(std::move(spans), options);
}

// Makes a tap target that follows one destination. The recognizer is shared between the returned
// handle and the _recognizers list, so it outlives the span that uses it for as long as the list
// keeps it.
TapTarget BlockDraw::recognizer(Destination destination) {
    // Copied into a local so that the closure holds its own callback and does not capture this; a
    // tap may come after the BlockDraw is gone. With an empty callback the tap does nothing.
    auto follow = _follow;
    auto made = std::make_shared<TapRecognizer>([follow, destination] {
        if (follow) follow(destination);
    });
    _recognizers->push_back(made);
    return made;
}

// Offers the block's runs to the _fields callback first and falls back to plain rich text when
// there is no callback or it returns a null box.
BoxPtr BlockDraw::runsOf(const Value& block, const std::string& key, const TextStyle& style, const std::optional<std::string>& prefix) {
    if (_fields)
        if (BoxPtr field = _fields(block, key, style, prefix, true)) return field;
    return text(tree::itemsAt(block, key), style, prefix);
}

// Builds one rich text from a run list. The prefix becomes the first span, in the block's style,
// so it flows and wraps together with the content.
BoxPtr BlockDraw::text(const std::vector<Value>& runList, const TextStyle& style, const std::optional<std::string>& prefix, bool wrap) {
    std::vector<InlineSpan> spans;
    if (prefix) spans.push_back(InlineSpan::ofText(*prefix, style));
    for (auto& span : runs(runList, style)) spans.push_back(std::move(span));
    return makeText(std::move(spans), textOptions(wrap));
}

// Draws a short text as an unwrapped box of its own, which shifted and the note marks then place
// inside a line.
BoxPtr BlockDraw::tiny(const std::string& text, const TextStyle& style, TapTarget onTap, bool scaled) {
    TextStyle t = style;
    // Setting the size here also keeps makeText from putting the ambient size in its place.
    t.fontSize = style.fontSize.value_or(em()) * kTinyShare;
    // Replaces any inherited line height, so a loose paragraph setting adds no height to the small
    // box.
    t.lineHeight = 1;
    std::vector<InlineSpan> spans;
    spans.push_back(InlineSpan::ofText(text, t));
    BoxPtr box = makeText(std::move(spans), textOptions(false, scaled));
    // The tap has to be on the box itself here, because the text span inside it is made without
    // one.
    if (onTap) box = std::make_unique<TapBox>(std::move(onTap), std::move(box));
    return box;
}

// Turns a superscript or subscript text span into a tiny box aligned above or below the baseline;
// the span's tap moves into that box.
InlineSpan BlockDraw::shifted(std::optional<std::string> baseline, InlineSpan span, const TextStyle& style) {
    // An unset baseline differs from both names, so it leaves here too, and the dereference below
    // is reached only with a value.
    if (baseline != "superscript" && baseline != "subscript") return span;
    const InlineAlign align = *baseline == "superscript" ? InlineAlign::aboveBaseline : InlineAlign::belowBaseline;
    InlineSpan box = InlineSpan::ofBox(tiny(span.text, style, span.tap), align, style);
    box.text.clear();
    return box;
}

// Puts a visible note in the danger colour where a run cannot be drawn, so the rest of the text
// still appears. It reads as the theme's cannotDraw label and then what, inside square brackets.
InlineSpan BlockDraw::refusedSpan(const std::string& what, const TextStyle& style) {
    TextStyle s = style;
    s.fontSize = style.fontSize.value_or(em()) * kSmallShare;
    s.colour = _look->danger;
    return InlineSpan::ofText("[" + _look->theme().labels.cannotDraw + " " + what + "]", s);
}

// Turns runs into spans, depth first. Style and tap are handed down: a link calls this again for
// its content with its own style and recognizer, so nested runs take on both. One run may give no
// span, one span or several, so spans cannot be matched to runs by index.
std::vector<InlineSpan> BlockDraw::runs(const std::vector<Value>& runList, const TextStyle& inherited, TapTarget inheritedTap) {
    std::vector<InlineSpan> spans;
    for (const Value& run : runList) {
        const std::string kind = tree::textAt(run, "run").value_or("");
        const auto path = tree::textAt(run, "at");
        // The run's own formatting is looked up by its path and laid over the inherited style; the
        // branches below then change this local copy only.
        TextStyle style = _format->style(path, inherited);
        // Evaluated only by the kinds that can lead somewhere. A missing or malformed destination
        // becomes none instead of an exception, so the run's text is still drawn.
        const auto destination = [&]() -> std::optional<Destination> {
            try {
                return Destination::ofRun(tree::member(run, "to"));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        if (kind == "text") {
            InlineSpan span = InlineSpan::ofText(tree::textAt(run, "text").value_or(""), style, inheritedTap);
            // The actual text takes precedence as the label, and the expansion is read only when
            // there is none.
            span.label = tree::textAt(run, "actualText");
            if (!span.label) span.label = tree::textAt(run, "expansion");
            span.locale = localeOf(tree::textAt(run, "language"));
            std::optional<std::string> baseline;
            // The baseline is read from the run's format row, not from the resolved style, so a
            // shift set on an enclosing run is not seen here.
            if (const auto row = _format->row(path)) baseline = tree::symbol(tree::member(*row, "baseline"));
            spans.push_back(shifted(baseline, std::move(span), style));
        } else if (kind == "link") {
            const auto to = destination();
            TapTarget tap = inheritedTap;
            // Without a usable destination the content is still drawn, but with no link styling
            // and with the tap of the enclosing run. A link nested in another replaces the outer
            // tap for its own content.
            if (to) {
                tap = recognizer(*to);
                style.colour = _look->accent;
                style.underline = true;
                style.decorationColour = _look->accent;
            }
            for (auto& span : runs(tree::itemsAt(run, "content"), style, tap)) spans.push_back(std::move(span));
        } else if (kind == "reference" || kind == "cite") {
            const auto to = destination();
            TapTarget tap = to ? recognizer(*to) : inheritedTap;
            // A citation is coloured even when it leads nowhere; a reference is coloured only when
            // its destination could be read.
            if (to || kind == "cite") style.colour = _look->accent;
            spans.push_back(InlineSpan::ofText(tree::textAt(run, "text").value_or(""), style, tap));
        } else if (kind == "note") {
            // A note with no name still shows its mark, but it gets no recognizer of its own and
            // keeps the inherited tap.
            const auto name = tree::textAt(run, "note");
            TapTarget tap = name ? recognizer(Destination(ToNote{*name})) : inheritedTap;
            // The accent colour goes on a copy, so the span that carries the box keeps the run's
            // own style.
            TextStyle markStyle = style;
            markStyle.colour = _look->accent;
            spans.push_back(InlineSpan::ofBox(tiny(tree::textAt(run, "number").value_or("*"), markStyle, tap),
                                              InlineAlign::aboveBaseline, style));
        } else if (kind == "break" || kind == "tab") {
            spans.push_back(InlineSpan::ofText(kind == "break" ? "\n" : "\t", style, inheritedTap));
        } else if (kind == "marker") {
            // A marker yields no span at all, so it leaves no gap in the text.
            continue;
        } else if (kind == "ruby") {
            TextStyle readingStyle = style;
            // The share is applied twice: a base size of 20 gives a reading of 20 * 0.85 * 0.85 =
            // 14.45.
            readingStyle.fontSize = style.fontSize.value_or(em()) * kRubyShare * kRubyShare;
            auto reading = makeText(runs(tree::itemsAt(run, "reading"), readingStyle), textOptions(true, false));
            // The inherited tap is passed on for the base only, so inside a link it is the base
            // that carries the link's tap.
            auto base = makeText(runs(tree::itemsAt(run, "base"), style, inheritedTap), textOptions(true, false));
            spans.push_back(InlineSpan::ofBox(std::make_unique<RubyBox>(std::move(reading), std::move(base)), InlineAlign::bottom, style));
        } else if (kind == "image") {
            const auto source = tree::member(run, "source");
            const auto name = tree::textAt(run, "name");
            // The callback is asked only when there is a source. A missing callback and a null
            // picture are treated alike, and both end in the refusal note below.
            BoxPtr picture = source && _pictures ? _pictures(*source, name) : nullptr;
            if (!picture) {
                spans.push_back(refusedSpan(source ? sourceName(*source) : "an image with no picture", style));
            } else {
                spans.push_back(InlineSpan::ofBox(std::make_unique<SemanticsBox>(SemanticsRole::image, name, std::move(picture)),
                                                  InlineAlign::middle, style));
            }
        } else if (kind == "field") {
            std::string shown = tree::textAt(run, "text").value_or("");
            // An empty field shows three em spaces, which give the dotted underline some length to
            // be drawn under.
            if (shown.empty()) shown = "\u2003\u2003\u2003";
            style.underline = true;
            // Other line decorations are cleared because the dotted style and rule colour set
            // below would apply to them as well.
            style.overline = false;
            style.strikethrough = false;
            style.decorationStyle = LineStyle::dotted;
            style.decorationColour = _look->rule;
            spans.push_back(InlineSpan::ofText(shown, style, inheritedTap));
        } else {
            // Also reached when the run has no readable kind; the note then shows a bare colon.
            spans.push_back(refusedSpan(":" + kind, style));
        }
    }
    return spans;
}

// Collects the unformatted text in reading order. Nested content is followed for runs of whatever
// kind, while breaks, tabs and note marks add nothing. A text run "a" followed by a link around
// "b" gives "ab".
std::string BlockDraw::plain(const std::vector<Value>& runList) {
    std::string out;
    for (const Value& run : runList) {
        if (tree::textAt(run, "run") == "text") out += tree::textAt(run, "text").value_or("");
        out += plain(tree::itemsAt(run, "content"));
        // Only the base of a ruby is followed, not its reading, so annotated words are not
        // doubled. A run without this key gives an empty list, which ends the recursion.
        out += plain(tree::itemsAt(run, "base"));
    }
    return out;
}

// Splits a language tag at hyphens or underscores and sorts the later parts by length alone.
// "ZH_Hant-tw" gives language "zh", script "Hant" and region "TW".
std::optional<SpanLocale> BlockDraw::localeOf(const std::optional<std::string>& tag) {
    if (!tag || tag->empty()) return std::nullopt;
    std::vector<std::string> parts;
    std::string current;
    for (char c : *tag) {
        if (c == '-' || c == '_') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part has no separator after it. Adding it here also guarantees that parts[0]
    // exists, even for a tag without separators.
    parts.push_back(current);
    SpanLocale locale{lower(parts[0]), std::nullopt, std::nullopt};
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // The first part that fits wins and later ones are ignored. The script keeps its spelling,
        // while the region is put in upper case.
        if (parts[i].size() == 4 && !locale.script) locale.script = parts[i];
        else if ((parts[i].size() == 2 || parts[i].size() == 3) && !locale.region) locale.region = upper(parts[i]);
    }
    return locale;
}

}  // namespace present
