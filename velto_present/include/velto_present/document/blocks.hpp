#pragma once

// Block and run drawing: the content tree of a resolved document turned into boxes, one per
// block, stacked with their gaps, then the notes section and the undecided facts. Taps on links,
// references, citations, note marks, note numbers and contents entries call `follow`.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QImage>

#include "programs/runtime/value.hpp"
#include "velto_present/document/box.hpp"
#include "velto_present/document/destination.hpp"
#include "velto_present/document/format.hpp"
#include "velto_present/document/rich_text.hpp"
#include "velto_present/observables/observables.hpp"

namespace present {

using programs::Value;
using BoxPtr = std::unique_ptr<Box>;

/// What the building view passes down: the ambient text scaling and locale.
struct BuildContext {
    double textScale = 1;
    std::optional<SpanLocale> locale;
};

using FollowCallback = std::function<void(const Destination&)>;
/// The picture of a figure or image run: given its source node and plain name; none to leave it
/// to the drawing.
using PicturesCallback = std::function<BoxPtr(const Value& source, const std::optional<std::string>& name)>;
/// An editable view in place of a block's run list (block, key, style, prefix, wrap); none to
/// let the default drawing stand.
using FieldsCallback =
    std::function<BoxPtr(const Value& block, const std::string& key, const TextStyle& style, const std::optional<std::string>& prefix, bool wrap)>;
/// Whether an empty run list of a block (block, key) is drawn all the same, as the editor draws a
/// field that holds the caret.
using KeepsEmptyCallback = std::function<bool(const Value& block, const std::string& key)>;
/// Note name to the path text of the block that first cites it, in walk order.
using NoteMarks = std::vector<std::pair<std::string, std::string>>;

class BlockDraw {
public:
    struct Setup {
        BuildContext context;
        const ResolvedLook* look = nullptr;
        const Format* format = nullptr;
        FollowCallback follow;
        PicturesCallback pictures;
        DocumentAnchors* anchors = nullptr;
        Recognizers* recognizers = nullptr;
        NoteMarks marks;
        FieldsCallback fields;
        KeepsEmptyCallback keepsEmpty;
    };

    explicit BlockDraw(Setup setup);

    double em() const { return _look->em(); }
    const ResolvedLook& look() const { return *_look; }
    const Format& format() const { return *_format; }

    /// The drawn blocks with the gaps between them.
    std::vector<BoxPtr> blocks(const std::vector<Value>& blocks, std::size_t depth = 0);
    BoxPtr block(const Value& node, std::size_t depth = 0);
    BoxPtr endnotes(const std::vector<NoteBody>& notes, bool gapBefore);
    BoxPtr undecided(const std::vector<Undecided>& facts, bool gapBefore);
    /// The framed "cannot draw …" notice.
    BoxPtr refusal(const std::string& what, const std::optional<std::string>& why = std::nullopt);
    static NoteMarks marksOf(const std::vector<Value>& blocks);

    // Runs.
    BoxPtr runsOf(const Value& block, const std::string& key, const TextStyle& style,
                  const std::optional<std::string>& prefix = std::nullopt);
    BoxPtr text(const std::vector<Value>& runs, const TextStyle& style, const std::optional<std::string>& prefix = std::nullopt,
                bool wrap = true);
    std::vector<InlineSpan> runs(const std::vector<Value>& runs, const TextStyle& style, TapTarget recognizer = nullptr);
    /// The plain text of runs: texts, then link contents, then ruby bases.
    static std::string plain(const std::vector<Value>& runs);
    /// Language, script and region of a language tag; none for no tag or an empty one.
    static std::optional<SpanLocale> localeOf(const std::optional<std::string>& tag);

private:
    BoxPtr column(std::vector<BoxPtr> children);
    TextStyle small(TextStyle style) const;
    /// The text of a mark, shaped once for every mark alike.
    BoxPtr sharedMark(const std::string& mark, TextStyle style, const RichTextBox::Options& options);
    /// A mark beside its child; `lineHeight` (pixels) is that of the child's first line.
    BoxPtr marked(const std::string& mark, BoxPtr child, TapTarget onTap = nullptr, std::optional<Colour> colour = std::nullopt,
                  bool rightToLeft = false, std::optional<double> lineHeight = std::nullopt);
    /// The height in pixels the line height of their first run's style gives the first line of blocks;
    /// none where the style asks none or an editable field draws the text.
    std::optional<double> firstLineHeight(const std::vector<Value>& blocks) const;
    BoxPtr anchored(const Value& node, BoxPtr item);
    BoxPtr gap(double ems);
    TapTarget recognizer(Destination destination);
    BoxPtr tiny(const std::string& text, const TextStyle& style, TapTarget recognizer, bool scaled = true);
    InlineSpan shifted(std::optional<std::string> baseline, InlineSpan span, const TextStyle& style);
    InlineSpan refusedSpan(const std::string& what, const TextStyle& style);
    RichTextBox::Options textOptions(bool wrap, bool scaled = true) const;
    /// A rich text whose spans take the enclosing size and weight where they set none.
    std::unique_ptr<RichTextBox> makeText(std::vector<InlineSpan> spans, RichTextBox::Options options) const;

    BoxPtr section(const Value& node, std::size_t depth);
    BoxPtr group(const Value& node, std::size_t depth);
    BoxPtr quotation(const Value& node, std::size_t depth);
    BoxPtr code(const Value& node);
    BoxPtr list(const Value& node, std::size_t depth);
    BoxPtr item(const Value& node, std::size_t depth, const std::optional<std::string>& mark);
    BoxPtr table(const Value& node, std::size_t depth);
    BoxPtr figure(const Value& node, std::size_t depth);
    BoxPtr contents(const Value& node);

    BuildContext _context;
    const ResolvedLook* _look;
    const Format* _format;
    FollowCallback _follow;
    PicturesCallback _pictures;
    DocumentAnchors* _anchors;
    Recognizers* _recognizers;
    Recognizers _ownRecognizers;
    NoteMarks _marks;
    FieldsCallback _fields;
    KeepsEmptyCallback _keepsEmpty;
    TextStyle _ambient;
    /// The marks made so far, each with what it was made of: items of one mark and style share its text.
    struct MadeMark {
        std::string mark;
        TextStyle style;
        RichTextBox::Options options;
        std::unique_ptr<RichTextBox> box;
    };
    std::vector<MadeMark> _madeMarks;
};

/// "a scene", "the picture resources." + name, "the picture " + document, or "a picture".
std::string sourceName(const Value& source);

/// The box of a document column: the width offered, the column's own height, and, when the
/// column is taller than the box, a clip whose lowest `fade` pixels fade out.
class DocumentFit : public ProxyBox {
public:
    DocumentFit(double fade, BoxPtr child);
    double fade() const { return _fade; }
    void setFade(double value);
    bool overflowing() const { return _overflowing; }
    /// Whether the last paint went through the kept offscreen layer.
    bool layered() const { return !_layer.isNull(); }
    void paint(QPainter& painter, Offset offset) const override;

protected:
    Size computeDryLayout(const BoxConstraints& constraints) const override;
    Size performLayout(const BoxConstraints& constraints) override;

private:
    double widthFor(const BoxConstraints& constraints) const;
    double _fade;
    bool _overflowing = false;
    mutable QImage _layer;
};

}  // namespace present
