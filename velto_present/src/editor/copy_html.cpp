// The selection as HTML for the clipboard, in the markup the note's own paste reads back: a
// paragraph per field, headings, quotations and code, lists around their items, and in the text
// strong, emphasis, inline code and links.

#include <algorithm>

#include "velto_present/editor/document_editor.hpp"
#include "velto_present/editor/editor_selection.hpp"

namespace present {
namespace {

// Turns each selected piece into one HTML block and joins the blocks in order. For each piece the
// enclosing lists are worked out from its path and compared with the lists still open, so
// neighbouring items share one list element. The piece's text then becomes either escaped plain
// text, for code, or inline markup built from the model's segments, with links and styles read
// from the runs. The only state carried from piece to piece is the stack of open lists, which has
// to be emptied after the last one.
constexpr char16_t kObject = 0xFFFC;

void escapeInto(std::string& out, std::u16string_view text) {
    // Working byte by byte is sound because every byte of a multi-byte UTF-8 character is 0x80 or
    // above, so none can match these four. The quote is escaped because link destinations go
    // through here into a quoted attribute.
    for (const char c : utf8Of(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out.push_back(c);
        }
    }
}

struct Look {
    bool strong = false;
    bool emphasis = false;
    bool code = false;
};

/// What the run's own format says; a link's format reaches the runs inside it.
Look lookOf(const Value& run, Look look = {}) {
    // The look passed in is the starting point: a run without a format returns it unchanged, and a
    // format replaces just the parts it mentions. A weight of 400 inside a bold link therefore
    // turns strong off, while its slant is still inherited.
    const Value bare = Node::bare(run);
    if (Node::kind(bare) != "map") return look;
    const auto format = Node::member(bare, "format");
    if (!format) return look;
    const Value f = Node::bare(*format);
    if (const auto weight = Node::member(f, "weight")) {
        const auto value = Node::integer(Node::bare(*weight));
        const auto word = Node::symbol(Node::bare(*weight));
        // A numeric weight counts from 600 up, so 600 is strong and 500 is not.
        look.strong = (value && *value >= 600) || (word && (*word == "bold" || *word == "strong"));
    }
    if (const auto slant = Node::member(f, "slant")) look.emphasis = Node::symbol(Node::bare(*slant)) == "italic";
    if (const auto family = Node::member(f, "family")) look.code = Node::symbol(Node::bare(*family)) == "mono";
    return look;
}

/// The runs of the field's range [from, to) as inline markup.
std::string inlineHtml(const FieldModel& model, std::size_t from, std::size_t to) {
    std::string out;
    std::optional<std::int64_t> openLink;
    for (const Segment& segment : model.segments) {
        // Clips the segment to the range: a segment at 10 to 20 with a range of 15 to 30 gives a =
        // 15 and b = 20, so the text taken below is 5 units from offset 5. Segments with no
        // overlap are skipped before they can open a link.
        const std::size_t a = std::max(from, segment.start), b = std::min(to, segment.end());
        if (a >= b) continue;
        // Successive segments with the same link index stay inside one anchor; it is closed and
        // reopened only when the index changes.
        if (segment.link != openLink) {
            if (openLink) out += "</a>";
            openLink = segment.link;
            if (openLink) {
                // A negative index becomes a huge unsigned number, so the bounds check catches it
                // too and the anchor gets an empty destination.
                const auto at = static_cast<std::size_t>(*openLink);
                const auto to = at < model.runs.size() ? Node::member(Node::bare(model.runs[at]), "to") : std::nullopt;
                const auto destination = to ? Node::text(Node::bare(*to)) : std::nullopt;
                out += "<a href=\"";
                escapeInto(out, utf16Of(destination.value_or("")));
                out += "\">";
            }
        }
        const std::u16string_view text = std::u16string_view(segment.text).substr(a - segment.start, b - a);
        if (!segment.isText) {
            // A segment that isn't text gets no styling: line breaks become break tags, object
            // placeholders are dropped and other characters are escaped.
            for (const char16_t c : text) {
                if (c == u'\n') out += "<br>";
                else if (c != kObject) escapeInto(out, std::u16string_view(&c, 1));
            }
            continue;
        }
        Look look{};
        if (segment.link && static_cast<std::size_t>(*segment.link) < model.runs.size())
            look = lookOf(model.runs[static_cast<std::size_t>(*segment.link)]);
        look = lookOf(segment.node, look);
        if (look.strong) out += "<b>";
        if (look.emphasis) out += "<i>";
        if (look.code) out += "<code>";
        escapeInto(out, text);
        if (look.code) out += "</code>";
        if (look.emphasis) out += "</i>";
        if (look.strong) out += "</b>";
    }
    if (openLink) out += "</a>";
    return out;
}

/// The lists that hold the path, outermost first.
std::vector<std::pair<Path, bool>> listsAround(const Value& document, const Path& path) {
    std::vector<std::pair<Path, bool>> lists;
    for (std::size_t n = 1; n <= path.size(); ++n) {
        // Only a prefix ending in an index can name a block: for content, 2, children, 0 the
        // prefixes of length 2 and 4 are looked up.
        if (!std::holds_alternative<std::int64_t>(path[n - 1])) continue;
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        const auto block = valueAt(document, prefix);
        if (blockKind(block) != "list") continue;
        // The mere presence of a numbering member makes the list ordered, whatever its value.
        lists.emplace_back(prefix, Node::member(Node::bare(*block), "numbering").has_value());
    }
    return lists;
}

// Counts the block at the path itself as well as those around it, so a section inside two others
// gives 3.
std::size_t sectionsAround(const Value& document, const Path& path) {
    std::size_t count = 0;
    for (std::size_t n = 1; n <= path.size(); ++n) {
        if (!std::holds_alternative<std::int64_t>(path[n - 1])) continue;
        const Path prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
        if (blockKind(valueAt(document, prefix)) == "section") ++count;
    }
    return count;
}

}  // namespace

std::string DocumentEditorState::_selectedHtml() const {
    std::string out;
    std::vector<std::pair<Path, bool>> open;
    // Closes from the innermost list outwards until the given depth is left.
    const auto closeTo = [&](std::size_t depth) {
        for (; open.size() > depth; open.pop_back()) out += open.back().second ? "</ol>" : "</ul>";
    };
    for (const SelectedPiece& piece : _selectedPieces()) {
        const FieldModel& model = piece.field->model;
        const auto lists = listsAround(document(), model.path);
        // Counts the outer lists shared with the previous piece. With A and B open and a piece in
        // A and C, this gives 1: B is closed, A stays open and C is opened.
        std::size_t same = 0;
        while (same < open.size() && same < lists.size() && samePath(open[same].first, lists[same].first)) ++same;
        closeTo(same);
        for (std::size_t i = same; i < lists.size(); ++i) {
            out += lists[i].second ? "<ol>" : "<ul>";
            open.push_back(lists[i]);
        }
        std::string text;
        if (model.code()) {
            // Both ends are clamped because substr throws when its start is past the end. For 10
            // units of text and a piece from 4 to 25, it takes 6 units from 4.
            const std::u16string flat = model.text.substr(std::min(piece.from, model.text.size()),
                                                          std::min(piece.to, model.text.size()) - std::min(piece.from, model.text.size()));
            escapeInto(text, flat);
        } else {
            text = inlineHtml(model, piece.from, piece.to);
        }
        std::string open_, close;
        // The order of these cases matters: code and section names keep their own element even
        // inside a list, and a quotation inside a list comes out as a list item.
        if (model.code()) {
            open_ = "<pre>", close = "</pre>";
        } else if (model.kind == "section" && model.key == "name") {
            // Heading levels stop at 6, so a section nested eight deep is still written as level
            // 6.
            const std::string level = std::to_string(std::clamp<std::size_t>(sectionsAround(document(), model.path), 1, 6));
            open_ = "<h" + level + ">", close = "</h" + level + ">";
        } else if (!lists.empty()) {
            open_ = "<li>", close = "</li>";
        } else if (blockOfKind(document(), model.path, "quotation")) {
            open_ = "<blockquote><p>", close = "</p></blockquote>";
        } else {
            open_ = "<p>", close = "</p>";
        }
        out += open_ + text + close;
    }
    closeTo(0);
    return out;
}

}  // namespace present
