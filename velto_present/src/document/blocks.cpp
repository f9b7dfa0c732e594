// The block drawing: one box per block of the content tree, the notes section and the
// undecided facts.

#include "velto_present/document/blocks.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <QString>

#include "document/tree.hpp"
#include "velto_present/document/boxes.hpp"
#include "velto_present/document/grid.hpp"
#include "velto_present/picture/picture_cell.hpp"
#include "velto_present/picture/scene.hpp"

namespace present {

namespace {

// Spans and column counts beyond this are cut, and no more cells than this are marked taken:
// a hostile table cannot ask for an endless occupancy walk.
constexpr std::int64_t kSpanLimit = 1024;
constexpr std::size_t kOccupancyLimit = std::size_t{1} << 16;
constexpr std::size_t kMadeMarks = 8;

// The box keyed in the anchor registry under its destinations; mounted where it is painted.
class AnchoredBox : public ProxyBox {
public:
    // Destinations are announced to the registry here, before any painting, placed anew at each
    // paint and released in the destructor. The registry is held by a bare pointer and must
    // outlive the box.
    AnchoredBox(DocumentAnchors& anchors, std::vector<Destination> destinations, BoxPtr child)
        : ProxyBox(std::move(child)), _anchors(&anchors), _destinations(std::move(destinations)) {
        for (const auto& d : _destinations) _anchors->keyFor(d);
    }
    ~AnchoredBox() override { _anchors->release(this); }
    void paint(QPainter& painter, Offset offset) const override {
        // The rectangle is where this very paint puts the box, so a scrolled or re-laid document
        // updates its destinations simply by being painted again.
        for (const auto& d : _destinations) _anchors->place(d, this, {offset.x, offset.y, size().width, size().height});
        ProxyBox::paint(painter, offset);
    }

private:
    DocumentAnchors* _anchors;
    std::vector<Destination> _destinations;
};

// A node without a kind reads as the empty string, which matches no branch in block, so it ends in
// a refusal instead of an exception.
std::string kindOf(const Value& node) { return tree::textAt(node, "node").value_or(""); }

// The direction of a text: that of its first strongly directed character, none without one.
std::optional<bool> firstStrong(const std::string& text) {
    // Digits, spaces and punctuation carry no strong direction and are passed over: "12. abc" is
    // decided by the a, while "12." alone gives none.
    for (const QChar c : QString::fromStdString(text)) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL) return false;
        if (d == QChar::DirR || d == QChar::DirAL) return true;
    }
    return std::nullopt;
}

// Declared ahead because the two overloads call each other, one for a node and one for its list of
// children.
std::optional<bool> directionOf(const std::vector<Value>& blocks);

// A block reads from the right when the first strongly directed character of its text does.
std::optional<bool> directionOf(const Value& node) {
    // The node's own name and content come before its children, so a section whose name has a
    // directed character takes that direction whatever its body contains.
    for (const char* key : {"name", "content"})
        if (const auto d = firstStrong(BlockDraw::plain(tree::itemsAt(node, key)))) return d;
    return directionOf(tree::itemsAt(node, "children"));
}

std::optional<bool> directionOf(const std::vector<Value>& blocks) {
    for (const Value& b : blocks)
        if (const auto d = directionOf(b)) return d;
    return std::nullopt;
}

// Text with no directed character at all, or no text, counts as left to right.
bool rightToLeft(const Value& node) { return directionOf(node).value_or(false); }

}  // namespace

// The kind may be a symbol or a plain text; the symbol is tried first. A resource named logo gives
// "the picture resources.logo", and an unknown or absent kind gives "a picture".
std::string sourceName(const Value& source) {
    const std::string kind = tree::symbol(tree::member(source, "kind")).value_or(tree::textAt(source, "kind").value_or(""));
    if (kind == "scene") return "a scene";
    if (kind == "resource") return "the picture resources." + tree::textAt(source, "name").value_or("");
    if (kind == "document") return "the picture " + tree::textAt(source, "document").value_or("");
    return "a picture";
}

// When no recognizers are given, the pointer leads to a member of this same object, so it holds
// only while the object stays alive and in place.
BlockDraw::BlockDraw(Setup setup)
    : _context(std::move(setup.context)),
      _look(setup.look),
      _format(setup.format),
      _follow(std::move(setup.follow)),
      _pictures(std::move(setup.pictures)),
      _anchors(setup.anchors),
      _recognizers(setup.recognizers ? setup.recognizers : &_ownRecognizers),
      _marks(std::move(setup.marks)),
      _fields(std::move(setup.fields)),
      _keepsEmpty(std::move(setup.keepsEmpty)) {}

BoxPtr BlockDraw::column(std::vector<BoxPtr> children) { return std::make_unique<ColumnBox>(std::move(children)); }

BoxPtr BlockDraw::gap(double ems) { return std::make_unique<SpacerBox>(ems * em()); }

// Scales the style's own size, or em when it has none: with em at 16 an unset size becomes 13.6.
// Applying it twice shrinks twice.
TextStyle BlockDraw::small(TextStyle style) const {
    style.fontSize = style.fontSize.value_or(em()) * 0.85;
    return style;
}

// Boxes and the spacers between them come back in one flat list, so its length is not the number
// of blocks. The depth is passed on unchanged; list and item are what raise it.
std::vector<BoxPtr> BlockDraw::blocks(const std::vector<Value>& list, std::size_t depth) {
    std::vector<BoxPtr> out;
    const double base = _look->theme().gap;
    std::optional<std::string> previous;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto path = tree::textAt(list[i], "at");
        if (i > 0 && previous) {
            // The largest of the three distances wins; they are not added. With a theme gap of 8,
            // a space-after of 12 and a space-before of 10, the spacer is 12 high.
            const double h = std::max({base * em(), _format->lengthAt(previous, "space-after"), _format->lengthAt(path, "space-before")});
            out.push_back(std::make_unique<SpacerBox>(h));
        }
        out.push_back(block(list[i], depth));
        previous = path;
    }
    return out;
}

// Draws the node by its kind, then wraps the result from the inside out: fill with its padding,
// indents, anchor. The order matters: the indent moves the filled area as a whole, and the
// anchor's rectangle takes in both.
BoxPtr BlockDraw::block(const Value& node, std::size_t depth) {
    const std::string kind = kindOf(node);
    const auto path = tree::textAt(node, "at");
    const TextStyle& base = _look->base();
    BoxPtr drawn;
    if (kind == "paragraph") drawn = runsOf(node, "content", base);
    else if (kind == "section") drawn = section(node, depth);
    else if (kind == "group" || kind == "form") drawn = group(node, depth);
    else if (kind == "quotation") drawn = quotation(node, depth);
    else if (kind == "code") drawn = code(node);
    else if (kind == "list") drawn = list(node, depth);
    else if (kind == "list-item") drawn = item(node, depth, std::nullopt);
    else if (kind == "definition-list") drawn = column(blocks(tree::itemsAt(node, "children"), depth));
    else if (kind == "term") {
        TextStyle s = base;
        s.weight = 600;
        drawn = runsOf(node, "content", s);
    } else if (kind == "definition") {
        drawn = std::make_unique<PaddingBox>(Insets::sided(_look->theme().indent * em(), 0, 0, 0, rightToLeft(node)),
                                             column(blocks(tree::itemsAt(node, "children"), depth)));
    } else if (kind == "table") drawn = table(node, depth);
    else if (kind == "figure") drawn = figure(node, depth);
    else if (kind == "caption") drawn = runsOf(node, "content", small(base));
    else if (kind == "separator") {
        drawn = std::make_unique<PaddingBox>(Insets{0, 0.25 * em(), 0, 0.25 * em()}, std::make_unique<SpacerBox>(1, _look->rule));
    } else if (kind == "contents") drawn = contents(node);
    else drawn = refusal(":" + kind);

    std::optional<Colour> fill;
    // Code has a background even when the format table gives none. The other kinds listed are
    // filled only on request, and a form, though drawn by group, is not among them.
    if (kind == "code") fill = _format->fillAt(path) ? _format->fillAt(path) : _look->fill("surface-variant");
    else if (kind == "paragraph" || kind == "quotation" || kind == "group") fill = _format->fillAt(path);
    if (fill) {
        Decoration d;
        d.fill = fill;
        d.radius = 0.25 * em();
        drawn = std::make_unique<DecoratedBox>(d, std::make_unique<PaddingBox>(Insets::all(0.5 * em()), std::move(drawn)));
    }
    // A negative indent counts as 0: with a start of -4 and an end of 10 only the end is padded.
    // When neither is positive no box is added.
    const double s = _format->lengthAt(path, "indent-start");
    const double e = _format->lengthAt(path, "indent-end");
    if (s > 0 || e > 0) {
        drawn = std::make_unique<PaddingBox>(Insets::sided(std::max(0.0, s), 0, std::max(0.0, e), 0, rightToLeft(node)), std::move(drawn));
    }
    return anchored(node, std::move(drawn));
}

// Collects every destination that leads to this node: its own id, and each note first cited in it.
// Without a registry or without any key the box goes back unwrapped.
BoxPtr BlockDraw::anchored(const Value& node, BoxPtr item) {
    if (!_anchors) return item;
    std::vector<Destination> keys;
    if (const auto id = tree::textAt(node, "id")) keys.emplace_back(ToIdentifier{*id});
    const std::string path = tree::textAt(node, "at").value_or("");
    // An absent path reads as the empty string here, and marksOf records the same empty string for
    // a citing block without a path. The second test keeps those two from matching.
    for (const auto& [name, at] : _marks)
        if (at == path && tree::textAt(node, "at")) keys.emplace_back(ToNoteAnchor{name});
    if (keys.empty()) return item;
    return std::make_unique<AnchoredBox>(*_anchors, std::move(keys), std::move(item));
}

BoxPtr BlockDraw::section(const Value& node, std::size_t depth) {
    const std::int64_t level = tree::integerAt(node, "level").value_or(1);
    TextStyle heading = _look->base();
    // The heading size is taken from em and the level alone; a section without a level is treated
    // as level 1.
    heading.fontSize = em() * _look->headingScale(level);
    heading.weight = 600;
    heading.lineHeight = 1.25;
    std::optional<std::string> prefix;
    if (const auto number = tree::textAt(node, "number")) prefix = *number + "  ";
    BoxPtr title = std::make_unique<SemanticsBox>(SemanticsRole::header, std::nullopt, runsOf(node, "name", heading, prefix));
    const auto children = tree::itemsAt(node, "children");
    // A section with no children is just its title, with no trailing gap. Otherwise the children
    // follow at the same depth, since nested sections do not change list bullets.
    if (children.empty()) return title;
    std::vector<BoxPtr> parts;
    parts.push_back(std::move(title));
    parts.push_back(gap(_look->theme().gap));
    for (auto& b : blocks(children, depth)) parts.push_back(std::move(b));
    return column(std::move(parts));
}

BoxPtr BlockDraw::group(const Value& node, std::size_t depth) {
    const auto name = tree::itemsAt(node, "name");
    const auto children = tree::itemsAt(node, "children");
    std::vector<BoxPtr> parts;
    if (!name.empty()) {
        TextStyle s = _look->base();
        s.weight = 600;
        parts.push_back(text(name, s));
        // The gap belongs between name and children, so a named but empty group gets none.
        if (!children.empty()) parts.push_back(gap(_look->theme().gap));
    }
    for (auto& b : blocks(children, depth)) parts.push_back(std::move(b));
    return column(std::move(parts));
}

BoxPtr BlockDraw::quotation(const Value& node, std::size_t depth) {
    std::vector<BoxPtr> parts = blocks(tree::itemsAt(node, "children"), depth);
    // The source line is drawn small, after the quoted blocks, with an em dash before its runs.
    if (!tree::itemsAt(node, "source").empty()) {
        parts.push_back(gap(0.3));
        parts.push_back(runsOf(node, "source", small(_look->base()), "\u2014 "));
    }
    Decoration bar;
    bar.border = _look->rule;
    bar.startBar = 0.2 * em();
    // The bar and the inset below share this one direction; if they differed, the bar would stand
    // on one side and the room made for it on the other.
    bar.rightToLeft = rightToLeft(node);
    return std::make_unique<DecoratedBox>(
        bar, std::make_unique<PaddingBox>(Insets::sided(0.8 * em(), 0, 0, 0, bar.rightToLeft), column(std::move(parts))));
}

BoxPtr BlockDraw::code(const Value& node) {
    TextStyle style = _look->base();
    const auto stack = _look->family("mono");
    if (!stack.empty()) {
        // The first family of the stack is the main one and the rest are fallbacks in order; with
        // an empty stack the base family stays.
        style.family = stack.front();
        style.fallbacks.assign(stack.begin() + 1, stack.end());
    }
    std::optional<std::string> label;
    if (const auto description = tree::itemsAt(node, "description"); !description.empty()) label = plain(description);
    BoxPtr drawn;
    // The field hook may decline by returning null, in which case the lines are drawn as plain
    // text, one box per line.
    if (_fields) drawn = _fields(node, "lines", style, std::nullopt, false);
    if (!drawn) {
        std::vector<BoxPtr> lines;
        for (const Value& line : tree::itemsAt(node, "lines")) lines.push_back(text(tree::items(line), style, std::nullopt, false));
        drawn = column(std::move(lines));
    }
    if (label) drawn = std::make_unique<SemanticsBox>(SemanticsRole::none, label, std::move(drawn));
    return drawn;
}

// Items go straight to item, past block, so anchored has to be called here. Any other child goes
// through block, which does its own anchoring, and is drawn one level deeper.
BoxPtr BlockDraw::list(const Value& node, std::size_t depth) {
    std::vector<BoxPtr> parts;
    const auto children = tree::itemsAt(node, "children");
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i > 0) parts.push_back(gap(_look->theme().gap * 0.4));
        if (kindOf(children[i]) == "list-item")
            parts.push_back(anchored(children[i], item(children[i], depth, _look->theme().bullet(depth))));
        else
            parts.push_back(block(children[i], depth + 1));
    }
    return column(std::move(parts));
}

BoxPtr BlockDraw::item(const Value& node, std::size_t depth, const std::optional<std::string>& given) {
    std::string mark;
    // A number beats the given mark: number 3 shows as "3.". The given mark beats the bullet of
    // the depth, which serves items drawn outside a list.
    if (const auto number = tree::textAt(node, "number")) mark = *number + ".";
    else if (given) mark = *given;
    else mark = _look->theme().bullet(depth);
    const auto children = tree::itemsAt(node, "children");
    // The children are drawn one level deeper, so a list at depth 0 uses bullet 0 and a list
    // nested in one of its items uses bullet 1.
    return marked(mark, column(blocks(children, depth + 1)), nullptr, std::nullopt, directionOf(children).value_or(false),
                  firstLineHeight(children));
}

// Works out the height of the first text line the blocks will show, for marked to match. Only the
// first block is followed, through its name, then its content, then its own first child; none is
// answered when that leads to no text or the style sets no line height.
std::optional<double> BlockDraw::firstLineHeight(const std::vector<Value>& blocks) const {
    if (blocks.empty()) return std::nullopt;
    const Value& first = blocks.front();
    for (const char* key : {"name", "content"}) {
        const auto runList = tree::itemsAt(first, key);
        if (runList.empty()) continue;
        // An editable field draws its text in the block's style.
        if (_fields && tree::textAt(first, "at")) return std::nullopt;
        TextStyle style = _look->base();
        Value run = runList.front();
        // Goes down to the innermost first run, laying each run's style over the one around it,
        // since that final style governs the first characters of the line.
        for (;;) {
            style = _format->style(tree::textAt(run, "at"), style);
            const auto inner = tree::itemsAt(run, "content");
            if (inner.empty()) break;
            run = inner.front();
        }
        if (!style.lineHeight) return std::nullopt;
        // A line height is a multiple of the font size: 1.5 at size 20 gives 30. The size falls
        // back from the run to the ambient style and then to em.
        return *style.lineHeight * style.fontSize.value_or(_ambient.fontSize.value_or(em()));
    }
    return firstLineHeight(tree::itemsAt(first, "children"));
}

// Keeps one made text per distinct mark, so a long bullet list does not make the same text again
// for each item. Callers get a box made alike, while the kept one stays here.
BoxPtr BlockDraw::sharedMark(const std::string& mark, TextStyle style, const RichTextBox::Options& options) {
    // The style as the text is made with it.
    if (!style.fontSize && _ambient.fontSize) style.fontSize = _ambient.fontSize;
    // The ambient size and weight are filled in before the lookup, so a bullet in the smaller
    // notes section is not taken for the same bullet in the body.
    if (!style.weight && _ambient.weight) style.weight = _ambient.weight;
    // Everything that changes the made text has to be compared here. An option left out would let
    // a mark made under other settings be reused.
    const auto same = [&](const MadeMark& made) {
        const RichTextBox::Options& o = made.options;
        return made.mark == mark && made.style == style && o.wrap == options.wrap && o.align == options.align &&
               o.scale == options.scale && o.em == options.em && o.ink == options.ink;
    };
    auto found = std::find_if(_madeMarks.begin(), _madeMarks.end(), same);
    if (found == _madeMarks.end()) {
        // Numbers differ item by item: only the last few marks are kept.
        if (_madeMarks.size() >= kMadeMarks) _madeMarks.erase(_madeMarks.begin());
        std::vector<InlineSpan> spans;
        spans.push_back(InlineSpan::ofText(mark, style));
        _madeMarks.push_back({mark, style, options, makeText(std::move(spans), options)});
        // Adding to the container makes the earlier iterator useless, so it is set to the new last
        // entry.
        found = std::prev(_madeMarks.end());
    }
    return RichTextBox::alike(*found->box);
}

// Sets a mark beside its content, for list items as well as notes. An empty tap target leaves the
// mark as plain text, and an absent colour keeps that of the base style.
BoxPtr BlockDraw::marked(const std::string& mark, BoxPtr child, TapTarget onTap, std::optional<Colour> colour, bool rightToLeft,
                         std::optional<double> lineHeight) {
    TextStyle style = _look->base();
    if (colour) style.colour = colour;
    // The mark's line is as tall as the first line beside it, so the two share a baseline.
    const double size = style.fontSize.value_or(_ambient.fontSize.value_or(em()));
    if (lineHeight && size > 0) style.lineHeight = *lineHeight / size;
    RichTextBox::Options options = textOptions(false);
    // The mark stands next to the child: on the end side of its own box.
    options.align = firstStrong(mark).value_or(false) == rightToLeft ? TextAlign::end : TextAlign::start;
    BoxPtr markBox = sharedMark(mark, style, options);
    if (onTap) markBox = std::make_unique<TapBox>(std::move(onTap), std::move(markBox));
    return std::make_unique<MarkedRowBox>(_look->theme().indent * em(), 0.5 * em(), std::move(markBox), std::move(child), rightToLeft);
}

BoxPtr BlockDraw::table(const Value& node, std::size_t depth) {
    std::vector<Value> rows;
    for (const Value& child : tree::itemsAt(node, "children"))
        if (kindOf(child) == "table-row") rows.push_back(child);
    // The declared count is only a minimum, cut to the range 0 to 1024; it grows below when the
    // cells reach further.
    std::int64_t columns = 0;
    if (const auto geometry = tree::member(node, "geometry")) columns = std::clamp<std::int64_t>(tree::integerAt(*geometry, "columns").value_or(0), 0, kSpanLimit);
    std::set<std::pair<std::int64_t, std::int64_t>> occupied;
    std::vector<std::unique_ptr<GridCell>> cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The column restarts in each row and skips places taken by spans from above. If the first
        // cell of row 0 spans two rows, it marks (0,0) and (1,0), so the first cell of row 1 lands
        // in column 1.
        std::int64_t c = 0;
        for (const Value& cell : tree::itemsAt(rows[r], "children")) {
            while (occupied.count({std::int64_t(r), c})) ++c;
            std::int64_t rowSpan = 1;
            std::int64_t columnSpan = 1;
            if (const auto span = tree::member(cell, "span")) {
                // Spans of 0 or less are let through here: they mark no places as taken, and are
                // raised to 1 when the cell is placed.
                rowSpan = std::clamp<std::int64_t>(tree::integerAt(*span, "rows").value_or(1), -kSpanLimit, kSpanLimit);
                columnSpan = std::clamp<std::int64_t>(tree::integerAt(*span, "columns").value_or(1), -kSpanLimit, kSpanLimit);
            }
            // Rows past the table's last are never looked at again.
            const std::int64_t markedRows = std::min<std::int64_t>(rowSpan, std::int64_t(rows.size() - r));
            // In a table of three rows, a cell in row 1 with a row span of 5 marks only 2 rows.
            // Once the limit is reached, marking stops but cells are still placed.
            for (std::int64_t j = 0; j < markedRows && occupied.size() < kOccupancyLimit; ++j)
                for (std::int64_t k = 0; k < columnSpan && occupied.size() < kOccupancyLimit; ++k) occupied.insert({std::int64_t(r) + j, c + k});
            const bool header = kindOf(cell) == "table-header";
            // A header cell's text is at weight 600 where its own style sets no weight.
            const TextStyle saved = _ambient;
            if (header) _ambient.weight = 600;
            BoxPtr content = column(blocks(tree::itemsAt(cell, "children"), depth));
            // Restored right after the children are drawn, so the weight does not carry over to
            // the next cell.
            _ambient = saved;
            if (header) content = std::make_unique<SemanticsBox>(SemanticsRole::header, std::nullopt, std::move(content));
            content = std::make_unique<PaddingBox>(Insets::symmetric(0.4 * em(), 0.25 * em()), std::move(content));
            if (header) {
                Decoration d;
                d.fill = _look->headerFill;
                content = std::make_unique<DecoratedBox>(d, std::move(content));
            }
            // Anchored last, so the cell's destination covers its padding and header fill.
            content = anchored(cell, std::move(content));
            cells.push_back(std::make_unique<GridCell>(std::int64_t(r), c, std::max<std::int64_t>(rowSpan, 1),
                                                       std::max<std::int64_t>(columnSpan, 1), std::move(content)));
            c += std::max<std::int64_t>(columnSpan, 1);
            columns = std::max(columns, c);
        }
    }
    std::vector<BoxPtr> parts;
    // An empty name still gets its line when the _keepsEmpty hook asks for it.
    if (!tree::itemsAt(node, "name").empty() || (_keepsEmpty && _keepsEmpty(node, "name"))) {
        TextStyle s = small(_look->base());
        s.weight = 600;
        parts.push_back(runsOf(node, "name", s));
        parts.push_back(gap(0.3));
    }
    parts.push_back(std::make_unique<StartAlignBox>(
        std::make_unique<DocumentGrid>(std::int64_t(rows.size()), columns, _look->rule, std::move(cells)), rightToLeft(node)));
    return column(std::move(parts));
}

// Looks for a picture in a fixed order: the _pictures hook, then the scene drawing, then a refusal
// naming the source. The figure thus has a box in every case, and its name and children are drawn
// either way.
BoxPtr BlockDraw::figure(const Value& node, std::size_t depth) {
    const auto source = tree::member(node, "source");
    const auto name = tree::itemsAt(node, "name");
    const std::optional<std::string> plainName = name.empty() ? std::nullopt : std::optional(plain(name));
    BoxPtr picture;
    if (source) {
        if (_pictures) picture = _pictures(*source, plainName);
        const std::string kind = tree::symbol(tree::member(*source, "kind")).value_or(tree::textAt(*source, "kind").value_or(""));
        if (!picture && kind == "scene") {
            const auto scene = tree::member(*source, "scene");
            try {
                // The cell keeps a pointer to the theme, so the look's theme must outlive the
                // drawn box. The list itself is shared between redraws of the same scene object.
                picture = std::make_unique<PictureCell>(drawSceneOnce(scene ? *scene : Value()), _look->theme(), _look->scheme(), _look->base());
            } catch (const std::exception& error) {
                // A scene the drawing program refuses is shown as a refusal with its message.
                picture = refusal(sourceName(*source), std::string(error.what()));
            }
        }
    }
    if (!picture) picture = refusal(source ? sourceName(*source) : "a figure with no picture");
    std::optional<std::string> label = plainName;
    // A description takes the place of the name as the spoken label; the name is still shown below
    // the picture.
    if (const auto description = tree::itemsAt(node, "description"); !description.empty()) label = plain(description);
    std::vector<BoxPtr> parts;
    parts.push_back(std::make_unique<SemanticsBox>(SemanticsRole::image, label, std::move(picture)));
    if (!name.empty()) {
        parts.push_back(gap(0.3));
        parts.push_back(runsOf(node, "name", small(_look->base())));
    }
    for (auto& b : blocks(tree::itemsAt(node, "children"), depth)) {
        parts.push_back(gap(0.2));
        parts.push_back(std::move(b));
    }
    return column(std::move(parts));
}

BoxPtr BlockDraw::contents(const Value& node) {
    std::vector<BoxPtr> lines;
    for (const Value& entry : tree::itemsAt(node, "entries")) {
        const std::int64_t level = tree::integerAt(entry, "level").value_or(1);
        std::string line;
        // Absent and empty parts are skipped along with their separator: 2 and Methods give "2
        // Methods", while a name alone gets no leading spaces.
        for (const auto& part : {tree::textAt(entry, "number"), tree::textAt(entry, "name")}) {
            if (!part || part->empty()) continue;
            if (!line.empty()) line += "  ";
            line += *part;
        }
        std::optional<Destination> to;
        // A target that cannot be read costs the entry only its link: the line is still drawn, in
        // the base colour and without a tap.
        try {
            to = Destination::ofEntry(tree::member(entry, "to"));
        } catch (const std::exception&) {
        }
        TextStyle style = _look->base();
        TapTarget tap;
        if (to) {
            tap = recognizer(*to);
            style.colour = _look->accent;
        }
        std::vector<InlineSpan> spans;
        spans.push_back(InlineSpan::ofText(line, style, tap));
        BoxPtr box = makeText(std::move(spans), textOptions(true));
        // An entry below level 1 gets no inset.
        const double inset = double(std::clamp<std::int64_t>(level - 1, 0, 64)) * em();
        lines.push_back(std::make_unique<PaddingBox>(Insets::sided(inset, 0, 0, 0, firstStrong(line).value_or(false)), std::move(box)));
    }
    return std::make_unique<SemanticsBox>(SemanticsRole::container, std::nullopt, column(std::move(lines)));
}

BoxPtr BlockDraw::endnotes(const std::vector<NoteBody>& notes, bool gapBefore) {
    std::vector<BoxPtr> parts;
    if (gapBefore) parts.push_back(gap(_look->theme().gap * 1.5));
    // The short rule stands on the start side of the notes' own text.
    std::optional<bool> direction;
    // The assignment inside the condition is intended: the first note with directed text decides,
    // and later ones are not looked at.
    for (const NoteBody& note : notes)
        if ((direction = directionOf(note.children))) break;
    parts.push_back(std::make_unique<SpacerBox>(1, _look->rule, 0.3, direction.value_or(false)));
    // The notes are drawn at 0.85 em where their own styles set no size.
    const TextStyle saved = _ambient;
    // Set for the whole loop because the note bodies, their marks and the first line heights all
    // read the ambient size; they have to agree for mark and text to line up.
    _ambient.fontSize = 0.85 * em();
    for (const NoteBody& note : notes) {
        parts.push_back(gap(_look->theme().gap));
        BoxPtr body = note.children.empty() ? refusal(":" + note.name, _look->theme().labels.noBody) : column(blocks(note.children));
        // A numbered note has a tappable, accented mark that leads to the place citing it. A note
        // without a number gets an en dash, with neither tap nor accent.
        TapTarget tap = note.number ? recognizer(Destination(ToNoteAnchor{note.name})) : nullptr;
        std::optional<Colour> colour;
        if (note.number) colour = _look->accent;
        BoxPtr row = marked(note.number.value_or("\u2013"), std::move(body), tap, colour, directionOf(note.children).value_or(false),
                            firstLineHeight(note.children));
        // Registers the row as the target for jumps to the note. The opposite jump, from the mark,
        // lands on the block that anchored keyed with ToNoteAnchor.
        if (_anchors) row = std::make_unique<AnchoredBox>(*_anchors, std::vector<Destination>{Destination(ToNote{note.name})}, std::move(row));
        parts.push_back(std::move(row));
    }
    _ambient = saved;
    return column(std::move(parts));
}

BoxPtr BlockDraw::undecided(const std::vector<Undecided>& facts, bool gapBefore) {
    std::vector<BoxPtr> parts;
    if (gapBefore) parts.push_back(gap(_look->theme().gap));
    TextStyle style = _look->base();
    style.fontSize = em() * 0.85;
    style.colour = _look->ink("muted");
    for (const Undecided& fact : facts) {
        std::vector<InlineSpan> spans;
        spans.push_back(InlineSpan::ofText(_look->theme().labels.notDecided + ": " + fact.fact, style));
        parts.push_back(makeText(std::move(spans), textOptions(true)));
    }
    return column(std::move(parts));
}

// Stands in for whatever cannot be drawn, framed in the danger colour, so one bad node leaves the
// rest of the document visible. The reason, when given, follows after a colon.
BoxPtr BlockDraw::refusal(const std::string& what, const std::optional<std::string>& why) {
    std::string message = _look->theme().labels.cannotDraw + " " + what;
    if (why) message += ": " + *why;
    TextStyle style = small(_look->base());
    style.colour = _look->danger;
    std::vector<InlineSpan> spans;
    spans.push_back(InlineSpan::ofText(message, style));
    Decoration frame;
    frame.border = _look->danger;
    frame.radius = 0.2 * em();
    return std::make_unique<DecoratedBox>(
        frame, std::make_unique<PaddingBox>(Insets::symmetric(0.4 * em(), 0.2 * em()),
                                            makeText(std::move(spans), textOptions(true))));
}

// Pairs each cited note with the path of the block whose text cites it first. The walk goes in
// document order, which is what makes the first citation found the first one a reader meets.
NoteMarks BlockDraw::marksOf(const std::vector<Value>& blocks) {
    NoteMarks marks;
    // Later citations of a recorded name are dropped, so each name appears once in the result.
    const auto record = [&](const std::string& name, const std::string& path) {
        for (const auto& [n, p] : marks)
            if (n == name) return;
        marks.emplace_back(name, path);
    };
    // Explicit stacks: a deep tree cannot exhaust the call stack.
    struct Work {
        Value node;
        bool isRun;
        std::string path;
    };
    std::vector<Work> stack;
    // Pushed in reverse because the stack is taken from the back: the first block has to end up on
    // top.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back({*it, false, ""});
    while (!stack.empty()) {
        Work work = std::move(stack.back());
        stack.pop_back();
        std::vector<Work> next;
        if (work.isRun) {
            if (tree::textAt(work.node, "run") == "note")
                if (const auto name = tree::textAt(work.node, "note")) record(*name, work.path);
            // Runs nested in runs keep the path of the enclosing block, as that block is what gets
            // the anchor.
            for (const char* key : {"content", "base", "reading"})
                for (const Value& run : tree::itemsAt(work.node, key)) next.push_back({run, true, work.path});
        } else {
            const std::string path = tree::textAt(work.node, "at").value_or("");
            for (const auto& [key, value] : tree::entries(work.node)) {
                if (key == "children") {
                    // Child blocks start with an empty path because each reads its own when its
                    // turn comes.
                    for (const Value& b : tree::items(value)) next.push_back({b, false, ""});
                } else if (key == "lines") {
                    for (const Value& line : tree::items(value))
                        for (const Value& run : tree::items(line)) next.push_back({run, true, path});
                } else {
                    const auto list = tree::items(value);
                    // Runs can sit under any other key, such as name or source, so a list is
                    // recognised by its first element having a run member. Lists of anything else
                    // are passed over.
                    if (!list.empty() && tree::member(list.front(), "run"))
                        for (const Value& run : list) next.push_back({run, true, path});
                }
            }
        }
        // Reversed once more, so that a node's content is finished, in order, before the node
        // after it is looked at.
        for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
    }
    return marks;
}

}  // namespace present
