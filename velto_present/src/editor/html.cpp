// The pass of the HTML reader: tags read one after another into a stack of open boxes and
// formats, with blocks emitted as they close.

#include "velto_present/editor/html.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "html_parts.hpp"
#include "programs/runtime/node.hpp"
#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/field.hpp"
#include "velto_present/node/node.hpp"

namespace present {
namespace {

namespace pn = programs::node;

using detail::_attribute;
using detail::_entities;
using detail::_property;
using html_parts::blank;
using html_parts::_blockOf;
using html_parts::Box;
using html_parts::BoxKind;
using html_parts::boxOf;
using html_parts::_cell;
using html_parts::cleaned;
using html_parts::collapsed;
using html_parts::ignoresList;
using html_parts::isAlpha;
using html_parts::isBreak;
using html_parts::isDigit;
using html_parts::isPlainText;
using html_parts::kMarkerLimit;
using html_parts::lowered;
using html_parts::_mono;
using html_parts::numberedMarker;
using html_parts::_paragraph;
using html_parts::_plainEntry;
using html_parts::Row;
using html_parts::_simpleRuns;
using html_parts::_slant;
using html_parts::spanOf;
using html_parts::styleOf;
using html_parts::take;
using html_parts::trimmed;
using html_parts::trimmedLeft;
using html_parts::_weight;
using html_parts::_wordListLevel;
using html_parts::WordParagraph;
using html_parts::words;

// ---------------------------------------------------------------------------------------------
// The pass.

enum class Tag : std::uint8_t {
    Other, P, Div, Blockquote, Heading, Li, Ul, Ol, Pre, Br, Bold, Italic, Mono, Span, A, Img, Table,
    Caption, Thead, Tbody, Tr, Cell, Body, Skip, Rule
};

// Expects the name in lower case. An unknown name gives Other, whose tags do nothing while the
// text between them is still read; Skip hides the content as well.
Tag tagOf(std::string_view name) {
    static const std::map<std::string_view, Tag> tags{
        {"p", Tag::P},          {"div", Tag::Div},       {"blockquote", Tag::Blockquote}, {"li", Tag::Li},
        {"ul", Tag::Ul},        {"ol", Tag::Ol},         {"pre", Tag::Pre},               {"br", Tag::Br},
        {"b", Tag::Bold},       {"strong", Tag::Bold},   {"i", Tag::Italic},              {"em", Tag::Italic},
        {"code", Tag::Mono},    {"tt", Tag::Mono},       {"kbd", Tag::Mono},              {"samp", Tag::Mono},
        {"span", Tag::Span},    {"font", Tag::Span},     {"a", Tag::A},                   {"img", Tag::Img},
        {"table", Tag::Table},  {"caption", Tag::Caption}, {"thead", Tag::Thead},         {"tbody", Tag::Tbody},
        {"tfoot", Tag::Tbody},  {"tr", Tag::Tr},         {"td", Tag::Cell},               {"th", Tag::Cell},
        {"body", Tag::Body},    {"html", Tag::Body},     {"head", Tag::Skip},             {"style", Tag::Skip},
        {"script", Tag::Skip},  {"title", Tag::Skip},    {"template", Tag::Skip},         {"xml", Tag::Skip},
        {"noscript", Tag::Skip}, {"datalist", Tag::Skip}, {"noembed", Tag::Skip},     {"noframes", Tag::Skip},
        // Elements that browsers show as blocks of their own start one here too, as a div does.
        {"address", Tag::Div},  {"article", Tag::Div},   {"aside", Tag::Div},             {"center", Tag::Div},
        {"dd", Tag::Div},       {"details", Tag::Div},   {"dialog", Tag::Div},            {"dir", Tag::Div},
        {"dl", Tag::Div},       {"dt", Tag::Div},        {"fieldset", Tag::Div},          {"figcaption", Tag::Div},
        {"figure", Tag::Div},   {"footer", Tag::Div},    {"form", Tag::Div},              {"header", Tag::Div},
        {"hgroup", Tag::Div},   {"legend", Tag::Div},    {"listing", Tag::Div},           {"main", Tag::Div},
        {"menu", Tag::Div},     {"nav", Tag::Div},       {"optgroup", Tag::Div},          {"option", Tag::Div},
        {"search", Tag::Div},   {"section", Tag::Div},   {"summary", Tag::Div},           {"xmp", Tag::Div},
        {"hr", Tag::Rule},
    };
    // Headings are known by their shape, h and a digit from 1 to 6. The name hr fails the digit
    // test and is found in the table.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') return Tag::Heading;
    const auto found = tags.find(name);
    return found == tags.end() ? Tag::Other : found->second;
}

// What the gathered runs become at the next _flush, which then goes back to Paragraph.
enum class Gathered : std::uint8_t { Paragraph, Heading, Code, Caption };

// A heading and the blocks that follow it, held open until a heading of the same or a higher rank,
// or the end of the source, closes it.
struct Section {
    std::int64_t level = 0;
    std::vector<Value> name;
    std::vector<Value> children;
};

// What one open inline element says about the text in it. A property without a value leaves the
// answer to the elements around it, while false switches it off. The tag is the name that the end
// tag is matched with.
struct Format {
    std::string tag;
    std::optional<bool> weight;
    std::optional<bool> slant;
    std::optional<bool> mono;
    bool ignore = false;
};

// Reads the source once from front to back. Text and inline tags gather runs in runs_; a block tag
// calls _flush, which makes a block of them and hands it to _emit. That puts it into the innermost
// open box, or else the innermost open section, or else the result. Closing a box makes a block of
// its content and emits it the same way, so nested structures are built from the inside out. One
// object serves for one reading.
class HtmlBlocks {
public:
    explicit HtmlBlocks(std::string_view source) : source_(source) {}

    std::vector<Value> blocks() {
        const std::string_view s = source_;
        const std::size_t n = s.size();
        std::size_t i = 0;
        while (i < n) {
            if (s[i] != '<') {
                // Without another '<' the search gives npos, which min turns into the end of the
                // source.
                const std::size_t next = std::min(s.find('<', i), n);
                if (skipDepth_ == 0 && !inRp_) _text(_entities(s.substr(i, next - i)));
                i = next;
                continue;
            }
            // The answer always lies beyond i, so the loop comes to an end on any input.
            i = markup(i);
        }
        // The order matters: the last runs belong in the innermost box, and the boxes belong in
        // the sections, so runs go first, then boxes, then sections.
        _flush();
        while (!boxes_.empty()) popAndClose();
        while (!sections_.empty()) popSection();
        return std::move(output_);
    }

private:
    // The first '>' at or after `from`, remembered so that unclosed '<'s cost one scan in all.
    std::size_t closingAfter(std::size_t from) {
        // Right only as long as from never goes back between calls. A '>' remembered at 20 answers
        // for each start up to 20, and npos answers for all the rest. The starting value 0 lies
        // before the first from, so the first call does search.
        if (gt_ != std::string_view::npos && gt_ < from) gt_ = source_.find('>', from);
        return gt_;
    }

    std::size_t commentEndAfter(std::size_t from) {
        // Works as closingAfter does, for the end of comments.
        if (commentEnd_ != std::string_view::npos && commentEnd_ < from) commentEnd_ = source_.find("-->", from);
        return commentEnd_;
    }

    // One token starting with '<'; answers where the next one starts.
    std::size_t markup(std::size_t i) {
        const std::string_view s = source_;
        const std::size_t n = s.size();
        std::size_t k = i + 1;
        const bool end = k < n && s[k] == '/';
        if (end) ++k;
        // A letter must follow the '<' or the '</' directly. In "1 < 2" a space does, so the sign
        // alone is dropped and the 2 is read as text.
        if (k < n && isAlpha(s[k])) {
            const std::size_t nameStart = k;
            while (k < n && (isAlpha(s[k]) || isDigit(s[k]) || s[k] == ':' || s[k] == '-')) ++k;
            const std::size_t gt = closingAfter(k);
            if (gt != std::string_view::npos) {
                tag(end, lowered(s.substr(nameStart, k - nameStart)), s.substr(k, gt - k));
                return gt + 1;
            }
        }
        // A comment without its end falls through to the next rule, which ends it at the first '>'
        // and reads what follows as text.
        if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t close = commentEndAfter(i + 4);
            if (close != std::string_view::npos) return close + 3;
        }
        if (i + 1 < n && (s[i + 1] == '!' || s[i + 1] == '?')) {
            const std::size_t gt = closingAfter(i + 2);
            if (gt != std::string_view::npos) return gt + 1;
        }
        return i + 1;  // a '<' that starts no token is lost
    }

    void tag(bool end, const std::string& name, std::string_view attributes) {
        const Tag t = tagOf(name);
        if (t == Tag::Skip) {
            // An element that closes itself has no end tag to come, so it must not raise the
            // depth, or the rest of the source would be skipped. A stray end tag leaves the depth
            // at 0 rather than wrapping the unsigned count.
            if (end) {
                skipDepth_ = skipDepth_ > 0 ? skipDepth_ - 1 : 0;
            } else if (!trimmed(attributes).ends_with('/')) {
                ++skipDepth_;
            }
            return;
        }
        if (skipDepth_ > 0) return;
        // A ruby's fallback parentheses are not shown; their end tag may be left out before the
        // next rt or rp and at the ruby's end.
        if (name == "rp" || name == "rt" || name == "rtc" || (end && name == "ruby")) {
            inRp_ = name == "rp" && !end && !trimmed(attributes).ends_with('/');
        }
        if (end) {
            _close(t, name);
        } else {
            _open(t, name, attributes);
        }
    }

    // Runs inside an open link are gathered apart, so that the end of the link can wrap them into
    // one run.
    std::vector<Value>& target() { return link_ ? linkRuns_ : runs_; }

    // A start tag past a depth limit: it and its end tag read as unknown.
    void ignore(const std::string& name) { ++ignored_[name]; }

    // Answers false when the box did not fit. Callers that count block depth raise it only on
    // true, because the end tag of an ignored element returns from _close before the depth is
    // lowered.
    bool push(Box box, const std::string& name) {
        if (boxes_.size() >= kHtmlBoxDepthLimit) {
            ignore(name);
            return false;
        }
        // Has to match the boxes marked as word on the stack, since _endWordLists closes boxes
        // until this count is 0. popAndClose takes it back.
        if (box.word) ++wordBoxes_;
        boxes_.push_back(std::move(box));
        return true;
    }

    void pushFormat(Format format) {
        if (formats_.size() >= kHtmlFormatDepthLimit) {
            ignore(format.tag);
            return;
        }
        // Counts the open formats whose text is not content; _text asks it first of all.
        if (format.ignore) ++ignoring_;
        formats_.push_back(std::move(format));
    }

    // Stray end tags may outnumber the start tags, so the depth stops at 0.
    void _leave() { blockDepth_ = blockDepth_ > 0 ? blockDepth_ - 1 : 0; }

    std::optional<std::size_t> innermost(BoxKind kind) const {
        for (std::size_t k = boxes_.size(); k > 0; --k) {
            if (boxes_[k - 1].kind == kind) return k - 1;
        }
        return std::nullopt;
    }

    void popAndClose() {
        // The box leaves the stack before it is closed, so that what it emits goes to the box
        // around it and not into itself.
        Box box = std::move(boxes_.back());
        boxes_.pop_back();
        if (box.word) --wordBoxes_;
        _closeBox(std::move(box));
    }

    // Closes the boxes inside the one at the index and leaves that one open: with four boxes and
    // index 1, two are closed. Each closes into the next, innermost first.
    void popAbove(std::size_t index) {
        while (boxes_.size() > index + 1) popAndClose();
    }

    void _closeThrough(BoxKind kind) {
        // An end tag without an open box of its kind does nothing. The check also makes sure that
        // the loop below finds one before the stack runs empty.
        if (!innermost(kind)) return;
        for (;;) {
            const bool last = boxes_.back().kind == kind;
            popAndClose();
            if (last) return;
        }
    }

    // Lists made from paragraphs have no end tags of their own, so the next ordinary block ends
    // them. Boxes opened inside them are closed on the way.
    void _endWordLists() {
        wordList_.reset();
        while (wordBoxes_ > 0) popAndClose();
    }

    // Keeps a row that has cells and drops an empty one; either way no row is open afterwards.
    static void closeRow(Box& table) {
        if (table.row && !table.row->empty()) table.rows.push_back(std::move(*table.row));
        table.row.reset();
    }

    void _emit(Value block) {
        if (!boxes_.empty()) {
            take(boxes_.back(), std::move(block));
        } else if (!sections_.empty()) {
            sections_.back().children.push_back(std::move(block));
        } else {
            output_.push_back(std::move(block));
        }
    }

    void popSection() {
        // Taken off first, so that a section of level 2 is emitted into the open one of level 1
        // and not into itself.
        Section section = std::move(sections_.back());
        sections_.pop_back();
        _emit(_blockOf("section", {{"name", Node::seq(std::move(section.name))},
                                   {"children", Node::seq(std::move(section.children))}}));
    }

    // The box is already off the stack, so the back of the stack is the one around it. A cell
    // outside a table and an item outside a list have nothing to belong to and pass their blocks
    // on as they are.
    void _closeBox(Box box) {
        Box* enclosing = boxes_.empty() ? nullptr : &boxes_.back();
        switch (box.kind) {
            case BoxKind::Cell:
                if (enclosing && enclosing->kind == BoxKind::Table) {
                    if (!enclosing->row) enclosing->row.emplace();
                    enclosing->row->emplace_back(_cell(box), box.span);
                } else {
                    for (Value& block : box.blocks) _emit(std::move(block));
                }
                return;
            case BoxKind::Table: closeTable(std::move(box)); return;
            case BoxKind::Quote:
                // A quotation without content leaves no block; one with content gets an empty
                // source.
                if (!box.blocks.empty()) {
                    _emit(_blockOf("quotation", {{"source", Node::seq({words().empty})},
                                                 {"children", Node::seq(std::move(box.blocks))}}));
                }
                return;
            case BoxKind::Item:
                if (box.blocks.empty()) return;
                if (enclosing && enclosing->kind == BoxKind::List) {
                    // Such a list has no tag that tells its kind, so the marker of the first item
                    // kept in it decides. An ordered or unordered list has this set from its tag.
                    if (box.word && enclosing->blocks.empty() && numberedMarker(box.marker)) enclosing->numbered = true;
                    std::optional<std::vector<Value>> runs;
                    // An item holding a single block that _simpleRuns can reduce to runs becomes a
                    // plain entry. Others keep their blocks as the children of a list-item.
                    if (box.blocks.size() == 1) runs = _simpleRuns(box.blocks[0]);
                    _emit(runs ? _plainEntry(std::move(*runs))
                               : _blockOf("list-item", {{"children", Node::seq(std::move(box.blocks))}}));
                } else {
                    for (Value& block : box.blocks) _emit(std::move(block));
                }
                return;
            case BoxKind::List: {
                if (box.blocks.empty()) return;
                std::vector<std::pair<std::string, Value>> pairs;
                if (box.numbered) pairs.emplace_back("numbering", words().numbered);
                pairs.emplace_back("children", Node::seq(std::move(box.blocks)));
                _emit(_blockOf("list", std::move(pairs)));
                return;
            }
        }
    }

    // Emits the table with its rows filled up to one width, followed by the blocks kept in after,
    // which come out even when the table has no rows.
    void closeTable(Box table) {
        closeRow(table);
        if (!table.rows.empty()) {
            std::int64_t width = 0;
            for (const Row& row : table.rows) {
                std::int64_t sum = 0;
                for (const auto& cell : row) sum += cell.second;
                // The width counts spans and not cells. A row with spans 2 and 1 gives 3, so a row
                // with one single cell is filled with two empty ones.
                width = std::max(width, sum);
            }
            std::vector<Value> rows;
            rows.reserve(table.rows.size());
            for (Row& row : table.rows) {
                std::vector<Value> cells;
                std::int64_t sum = 0;
                for (auto& [entry, span] : row) {
                    sum += span;
                    cells.push_back(std::move(entry));
                }
                for (; sum < width; ++sum) cells.push_back(words().empty);
                rows.push_back(_blockOf("table-row", {{"children", Node::seq(std::move(cells))}}));
            }
            std::vector<Value> name = table.caption ? std::move(*table.caption) : std::vector<Value>{words().empty};
            _emit(_blockOf("table", {{"name", Node::seq(std::move(name))}, {"children", Node::seq(std::move(rows))}}));
        }
        for (Value& block : table.after) _emit(std::move(block));
    }

    // Tells whether a heading read now would lie within a cell, a quotation or an item. There it
    // becomes a paragraph, since a section cannot be opened inside them.
    bool _insideBlocks() const {
        if (boxes_.empty()) return false;
        const BoxKind k = boxes_.back().kind;
        return k == BoxKind::Cell || k == BoxKind::Quote || k == BoxKind::Item;
    }

    void _flush() {
        // Kind and break flag are reset before the check for no runs, or an empty heading would
        // make a heading of the next text.
        const Gathered kind = kind_;
        kind_ = Gathered::Paragraph;
        const bool breaks = breakFlag_;
        breakFlag_ = false;
        if (runs_.empty()) return;
        const auto blankRun = [](const Value& run) { return isPlainText(run) && blank(runText(run)); };
        const bool allBlank = std::all_of(runs_.begin(), runs_.end(), blankRun);
        const bool onlyBreaks =
            std::all_of(runs_.begin(), runs_.end(), [&](const Value& run) { return blankRun(run) || isBreak(run); });
        // Blank text between blocks is dropped. So are bare breaks between two paragraphs, which
        // set the break flag, while a paragraph holding nothing but a break did not set it and is
        // kept. Code keeps its blanks.
        if ((allBlank && kind != Gathered::Code) || (breaks && kind != Gathered::Code && onlyBreaks)) {
            runs_.clear();
            return;
        }
        std::vector<Value> runs = std::move(runs_);
        runs_.clear();
        switch (kind) {
            case Gathered::Heading:
                // Leaving the switch here, or at a caption outside a table, makes an ordinary
                // paragraph of the runs.
                if (_insideBlocks()) break;
                while (!sections_.empty() && sections_.back().level >= headingLevel_) popSection();
                // With sections of level 1, 2 and 3 open, a new heading of level 2 has closed 3
                // and 2 by now and opens under 1.
                sections_.push_back({headingLevel_, std::move(runs), {}});
                return;
            case Gathered::Caption:
                if (boxes_.empty() || boxes_.back().kind != BoxKind::Table) break;
                boxes_.back().caption = std::move(runs);
                return;
            case Gathered::Code: {
                // The runs are joined before they are cut, since tags within the text split it at
                // places that are not line ends. The runs "x", "y" and "\nz" give the lines "xy"
                // and "z".
                std::string joined;
                for (const Value& run : runs) {
                    if (isPlainText(run)) joined += runText(run);
                }
                std::vector<Value> lines;
                std::size_t from = 0;
                for (;;) {
                    const std::size_t cut = joined.find('\n', from);
                    std::string_view line = std::string_view(joined).substr(from, cut == std::string::npos ? std::string::npos : cut - from);
                    lines.push_back(pn::text(line));
                    if (cut == std::string::npos) break;
                    from = cut + 1;
                }
                _emit(_blockOf("code", {{"lines", Node::seq(std::move(lines))}}));
                return;
            }
            case Gathered::Paragraph: break;
        }
        _emit(_paragraph(std::move(runs)));
    }

    void _text(std::string_view text) {
        // Text under an ignoring format is a list marker written out as text. It is collected in
        // the innermost item, up to the limit, for _closeBox to judge the numbering by, and does
        // not show in the content.
        if (ignoring_ > 0) {
            if (const auto item = innermost(BoxKind::Item)) {
                std::string& marker = boxes_[*item].marker;
                // The size test comes first because the subtraction is unsigned and would wrap for
                // a marker past the limit.
                if (marker.size() < kMarkerLimit) marker.append(text.substr(0, kMarkerLimit - marker.size()));
            }
            return;
        }
        // Preformatted text keeps its white space and takes no formats.
        if (preDepth_ > 0) {
            target().push_back(pn::text(text));
            return;
        }
        const std::string collapsedText = collapsed(text);
        if (collapsedText.empty()) return;
        std::optional<bool> weight;
        std::optional<bool> slant;
        std::optional<bool> mono;
        // Goes from the innermost format outwards and settles each property by the first one that
        // gives it a value. Within a b element, a span that sets the weight to false therefore
        // gives plain text, while a slant from further out still holds.
        for (auto f = formats_.rbegin(); f != formats_.rend() && !(weight && slant && mono); ++f) {
            if (!weight) weight = f->weight;
            if (!slant) slant = f->slant;
            if (!mono) mono = f->mono;
        }
        const bool bold = weight.value_or(false);
        const bool italic = slant.value_or(false);
        const bool code = mono.value_or(false);
        // Text without any format is a bare text and not a map.
        if (!bold && !italic && !code) {
            target().push_back(pn::text(collapsedText));
            return;
        }
        std::vector<std::pair<std::string, Value>> format;
        if (bold) format.emplace_back("weight", words().weight);
        if (italic) format.emplace_back("slant", words().italic);
        if (code) format.emplace_back("family", words().mono);
        target().push_back(Node::map({{"kind", words().text}, {"text", pn::text(collapsedText)}, {"format", Node::map(std::move(format))}}));
    }

    // Brings the open lists to the paragraph's level and opens an item in the innermost. With two
    // lists open, level 1 closes one of them; with one open, level 3 opens two more. Answers
    // whether the item fitted.
    bool _wordItem(const WordParagraph& paragraph, const std::string& name) {
        _flush();
        // A paragraph of another list must not continue the open one, even at the same level.
        if (wordList_ != paragraph.list) {
            _endWordLists();
            wordList_ = paragraph.list;
        }
        while (!boxes_.empty() && boxes_.back().kind == BoxKind::Item && boxes_.back().word) popAndClose();
        std::size_t count = 0;
        for (const Box& box : boxes_) count += box.kind == BoxKind::List && box.word ? 1 : 0;
        while (count > paragraph.level) {
            for (;;) {
                const bool list = boxes_.back().kind == BoxKind::List;
                popAndClose();
                if (list) break;
            }
            --count;
        }
        // The lists stop one short of the limit so that the item still fits.
        for (; count < paragraph.level && boxes_.size() + 1 < kHtmlBoxDepthLimit; ++count) {
            push(boxOf(BoxKind::List, true), name);
        }
        return push(boxOf(BoxKind::Item, true), name);
    }

    // Opens what the tag stands for. Tags that start a block flush the runs gathered so far, so
    // that the text before them does not run into the new block.
    void _open(Tag t, const std::string& name, std::string_view attributes) {
        switch (t) {
            case Tag::P:
                if (const auto word = _wordListLevel(attributes)) {
                    if (!_wordItem(*word, name)) return;
                } else {
                    _endWordLists();
                    _flush();
                }
                ++blockDepth_;
                return;
            case Tag::Div:
                _endWordLists();
                _flush();
                ++blockDepth_;
                return;
            case Tag::Rule:
                // A rule has no end tag: it only ends the block before it.
                _endWordLists();
                _flush();
                return;
            case Tag::Blockquote:
                _endWordLists();
                _flush();
                if (push(boxOf(BoxKind::Quote), name)) ++blockDepth_;
                return;
            case Tag::Heading:
                _endWordLists();
                _flush();
                // Set after _flush, which resets the kind to Paragraph.
                kind_ = Gathered::Heading;
                headingLevel_ = name[1] - '0';
                ++blockDepth_;
                return;
            case Tag::Li:
                _flush();
                // The end tag of an item may be left out, so a new item closes the one before. An
                // item of a nested list finds that list on top of the stack and leaves the outer
                // item open.
                if (!boxes_.empty() && boxes_.back().kind == BoxKind::Item) popAndClose();
                if (push(boxOf(BoxKind::Item), name)) ++blockDepth_;
                return;
            case Tag::Ul:
            case Tag::Ol:
                _endWordLists();
                _flush();
                {
                    Box list = boxOf(BoxKind::List);
                    list.numbered = t == Tag::Ol;
                    push(std::move(list), name);
                }
                return;
            case Tag::Pre:
                _endWordLists();
                _flush();
                ++preDepth_;
                kind_ = Gathered::Code;
                ++blockDepth_;
                return;
            case Tag::Br:
                if (preDepth_ > 0) {
                    // In preformatted text a break is a line feed, which _flush later cuts the
                    // lines at.
                    _text("\n");
                } else {
                    target().push_back(words().breakRun);
                    // Marks a break that stands outside the counted block tags, so that _flush can
                    // drop it when nothing else was gathered with it.
                    if (blockDepth_ == 0) breakFlag_ = true;
                }
                return;
            case Tag::Bold:
                // A weight given in the element's own style goes before the one its name implies.
                pushFormat({name, _weight(styleOf(attributes)).value_or(true), std::nullopt, std::nullopt, false});
                return;
            case Tag::Italic:
                pushFormat({name, std::nullopt, _slant(styleOf(attributes)).value_or(true), std::nullopt, false});
                return;
            case Tag::Mono: pushFormat({name, std::nullopt, std::nullopt, true, false}); return;
            case Tag::Span: {
                const std::string style = styleOf(attributes);
                auto family = _attribute(attributes, "face");
                if (!family) family = _property(style, "font-family");
                // Pushed even when the element says nothing, so that its end tag removes this
                // entry and not that of a span around it.
                pushFormat({name, _weight(style), _slant(style), family ? _mono(*family) : std::nullopt, ignoresList(style)});
                return;
            }
            case Tag::A: {
                const auto href = _attribute(attributes, "href");
                if (!href || href->empty()) return;
                std::string destination = _entities(*href, true);
                const std::string lead = lowered(trimmedLeft(destination));
                // Script and in-page destinations open no link, and their text is read as ordinary
                // runs. The test uses a trimmed copy in lower case, while the destination keeps
                // its own case.
                if (lead.starts_with("javascript:") || lead.starts_with("#")) return;
                link_ = std::move(destination);
                linkRuns_.clear();
                return;
            }
            case Tag::Img: {
                const auto alt = _attribute(attributes, "alt");
                // The alternative text stands in for the picture and takes the formats around it;
                // a blank one leaves nothing.
                if (alt && !blank(*alt)) _text(_entities(*alt, true));
                return;
            }
            case Tag::Table:
                _endWordLists();
                _flush();
                push(boxOf(BoxKind::Table), name);
                return;
            case Tag::Caption:
                _flush();
                kind_ = Gathered::Caption;
                ++blockDepth_;
                return;
            case Tag::Thead:
                if (const auto table = innermost(BoxKind::Table)) boxes_[*table].inHeader = true;
                return;
            case Tag::Tbody:
                if (const auto table = innermost(BoxKind::Table)) boxes_[*table].inHeader = false;
                return;
            case Tag::Tr: {
                // The order lets rows and cells go without end tags: the flush puts the last text
                // into the open cell, popAbove puts the cell into its row, and closeRow puts the
                // row into the table.
                _flush();
                const auto table = innermost(BoxKind::Table);
                if (!table) return;
                popAbove(*table);
                Box& box = boxes_[*table];
                closeRow(box);
                box.row.emplace();
                box.headerRow = box.inHeader;
                return;
            }
            case Tag::Cell: {
                _flush();
                const auto table = innermost(BoxKind::Table);
                if (!table) return;
                popAbove(*table);
                Box& box = boxes_[*table];
                // A cell without a row tag before it starts a row of its own.
                if (!box.row) {
                    box.row.emplace();
                    box.headerRow = box.inHeader;
                }
                // The first cell of a row gets the scope "row" when it is neither in the header
                // nor in the table's first row; others get "column". The test on the row works
                // because earlier cells have been closed into it by popAbove.
                const bool rowScope = !box.headerRow && !box.rows.empty() && box.row->empty();
                Box cell = boxOf(BoxKind::Cell);
                cell.header = name == "th";
                cell.span = spanOf(attributes);
                cell.scope = rowScope ? "row" : "column";
                if (push(std::move(cell), name)) ++blockDepth_;
                return;
            }
            case Tag::Body: _flush(); return;
            case Tag::Other:
            case Tag::Skip: return;
        }
    }

    void _close(Tag t, const std::string& name) {
        // The starts past a limit lie innermost, so the next end tags of that name belong to them.
        // They are used up here before an end tag may close a box or a format that was really
        // opened.
        if (!ignored_.empty()) {
            const auto found = ignored_.find(name);
            if (found != ignored_.end()) {
                if (--found->second == 0) ignored_.erase(found);
                return;
            }
        }
        switch (t) {
            case Tag::P:
                _flush();
                // Ends the item that the paragraph opened but leaves its lists open, for the next
                // paragraph may continue them.
                if (!boxes_.empty() && boxes_.back().kind == BoxKind::Item && boxes_.back().word) popAndClose();
                _leave();
                return;
            case Tag::Div:
                _flush();
                _endWordLists();
                _leave();
                return;
            case Tag::Heading:
            case Tag::Caption:
                _flush();
                _leave();
                return;
            case Tag::Blockquote:
                // Flushing first puts the remaining text inside the quotation; after the box had
                // closed it would land behind it. The same holds for items, lists, cells and
                // tables below.
                _flush();
                _closeThrough(BoxKind::Quote);
                _leave();
                return;
            case Tag::Li:
                _flush();
                _closeThrough(BoxKind::Item);
                _leave();
                return;
            case Tag::Ul:
            case Tag::Ol:
                _flush();
                _closeThrough(BoxKind::List);
                return;
            case Tag::Pre:
                // Flushed while the kind is still Code, so the text becomes a code block.
                _flush();
                preDepth_ = preDepth_ > 0 ? preDepth_ - 1 : 0;
                _leave();
                return;
            case Tag::Bold:
            case Tag::Italic:
            case Tag::Mono:
            case Tag::Span:
                // Removes the latest format of that name even when it is not the last one opened:
                // if b is closed before the i inside it, i stays in force.
                for (auto f = formats_.rbegin(); f != formats_.rend(); ++f) {
                    if (f->tag != name) continue;
                    if (f->ignore) --ignoring_;
                    // The base of a reverse iterator points one past its element, so the step by
                    // next is needed to erase the format found and not its neighbour.
                    formats_.erase(std::next(f).base());
                    break;
                }
                return;
            case Tag::A: {
                if (!link_) return;
                std::string destination = std::move(*link_);
                link_.reset();
                std::vector<Value> inside = std::move(linkRuns_);
                linkRuns_.clear();
                // A link without any runs in it leaves nothing. Otherwise its runs become the
                // content of one run that joins those of the current block.
                if (!inside.empty()) {
                    runs_.push_back(Node::map({{"kind", symbol("link")},
                                               {"to", pn::text(destination)},
                                               {"content", Node::seq(std::move(inside))}}));
                }
                return;
            }
            case Tag::Cell:
                _flush();
                _closeThrough(BoxKind::Cell);
                _leave();
                return;
            case Tag::Tr: {
                _flush();
                const auto table = innermost(BoxKind::Table);
                if (!table) return;
                popAbove(*table);
                closeRow(boxes_[*table]);
                return;
            }
            case Tag::Table:
                _flush();
                _closeThrough(BoxKind::Table);
                return;
            case Tag::Thead:
                if (const auto table = innermost(BoxKind::Table)) boxes_[*table].inHeader = false;
                return;
            case Tag::Body:
                _flush();
                _endWordLists();
                return;
            default: return;
        }
    }

    // A view only, so the text has to outlive this object.
    std::string_view source_;
    std::size_t gt_ = 0;
    std::size_t commentEnd_ = 0;
    std::vector<Value> output_;
    std::vector<Section> sections_;
    std::vector<Box> boxes_;
    std::vector<Format> formats_;
    // The runs of the block being read, in order; _flush empties it.
    std::vector<Value> runs_;
    Gathered kind_ = Gathered::Paragraph;
    std::int64_t headingLevel_ = 0;
    // The destination of the open link. While it has a value, new runs go to linkRuns_.
    std::optional<std::string> link_;
    std::vector<Value> linkRuns_;
    std::size_t preDepth_ = 0;
    std::size_t skipDepth_ = 0;
    bool inRp_ = false;
    // Counts open block elements apart from lists and tables; it is read to tell whether a break
    // stands between blocks.
    std::size_t blockDepth_ = 0;
    bool breakFlag_ = false;
    // The list that the open paragraph items belong to, compared with each new one.
    std::optional<std::string> wordList_;
    std::size_t wordBoxes_ = 0;
    std::size_t ignoring_ = 0;
    // For each tag name, the starts past a depth limit whose end tags are still to come. Names are
    // removed at 0.
    std::map<std::string, std::size_t> ignored_;
};

}  // namespace

std::vector<Value> blocksFromHtml(std::string_view html) {
    const std::string source = cleaned(html);
    // The reader only views the cleaned source, which as a local outlives the temporary reader.
    return HtmlBlocks(detail::_withoutClipboardHeader(source)).blocks();
}

// The reader works on UTF-8 bytes, so UTF-16 text is converted before it is read.
std::vector<Value> blocksFromHtml(std::u16string_view html) { return blocksFromHtml(utf8Of(html)); }

}  // namespace present
