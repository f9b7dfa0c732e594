/*
 * Turns places in a document between three forms: typed values, runtime nodes and text. A position
 * is read from a sequence of path, key, run and offset and written back in that order, and a
 * selection is two positions, its anchor and its focus. Paths also convert to and from address
 * strings such as "content[2].content[0]". The hashes at the end read the same members that
 * equality compares, so the two must change together.
 */
#include <charconv>

#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "velto_present/editor/editing.hpp"

namespace present {
namespace {

namespace pn = programs::node;

Value optionalInt(const std::optional<std::int64_t>& n) { return n ? integer(*n) : pn::null(); }

std::string optionalText(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "null"; }

// Text steps are not quoted, so index 2 and the text "2" print alike; this form is for display,
// not for reading back.
std::string pathText(const Path& path) {
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ", ";
        if (const auto* index = std::get_if<std::int64_t>(&path[i])) {
            out += std::to_string(*index);
        } else {
            out += std::get<std::string>(path[i]);
        }
    }
    return out + "]";
}

}  // namespace

// Items are read by their place, and a short sequence is accepted: with the path alone, the key
// keeps its default and run and offset stay unset. An absent node or one without items gives none.
std::optional<DocumentPosition> DocumentPosition::of(const std::optional<Value>& node) {
    if (!node) return std::nullopt;
    const auto items = Node::items(*node);
    if (items.empty()) return std::nullopt;
    DocumentPosition position;
    for (const Value& step : Node::items(items[0])) {
        if (const auto index = Node::integer(step)) {
            position.path.emplace_back(*index);
        } else {
            // A step that is neither integer nor text becomes an empty name rather than being
            // dropped, so the later steps keep their depth.
            position.path.emplace_back(Node::text(step).value_or(""));
        }
    }
    if (items.size() >= 2) {
        if (const auto key = Node::text(items[1])) position.key = *key;
    }
    if (items.size() >= 3) position.run = Node::integer(items[2]);
    if (items.size() >= 4) position.offset = Node::integer(items[3]);
    return position;
}

Value DocumentPosition::node() const {
    programs::List steps;
    steps.reserve(path.size());
    for (const PathStep& step : path) {
        if (const auto* index = std::get_if<std::int64_t>(&step)) {
            steps.push_back(integer(*index));
        } else {
            steps.push_back(pn::text(std::get<std::string>(step)));
        }
    }
    // An unset run or offset is written as null, since `of` reads by place and a left-out run
    // would put the offset third.
    return pn::seq({pn::seq(std::move(steps)), pn::text(key), optionalInt(run), optionalInt(offset)});
}

std::string DocumentPosition::toString() const {
    return "DocumentPosition(" + pathText(path) + ", " + key + ", " + optionalText(run) + ", " + optionalText(offset) + ")";
}

bool DocumentPosition::operator==(const DocumentPosition& other) const {
    return samePath(path, other.path) && key == other.key && run == other.run && offset == other.offset;
}

// Both ends must read as positions, else there is no selection; items after the second are
// ignored.
std::optional<DocumentSelection> DocumentSelection::of(const std::optional<Value>& node) {
    if (!node) return std::nullopt;
    const auto items = Node::items(*node);
    if (items.size() < 2) return std::nullopt;
    auto anchor = DocumentPosition::of(items[0]);
    auto focus = DocumentPosition::of(items[1]);
    if (!anchor || !focus) return std::nullopt;
    return DocumentSelection{std::move(*anchor), std::move(*focus)};
}

Value DocumentSelection::node() const { return pn::seq({anchor.node(), focus.node()}); }

std::string DocumentSelection::toString() const {
    return "DocumentSelection(" + anchor.toString() + ", " + focus.toString() + ")";
}

// Steps compare by type as well as value: index 1 differs from the text "1".
bool samePath(const Path& a, const Path& b) { return a == b; }

std::string addressOfPath(const Path& path) {
    std::string out;
    for (const PathStep& step : path) {
        if (const auto* index = std::get_if<std::int64_t>(&step)) {
            out += '[';
            out += std::to_string(*index);
            out += ']';
        } else {
            // The dot goes only before a name that is not first; an index follows directly, so
            // "content", 2, "content" gives "content[2].content".
            if (!out.empty()) out += ".";
            out += std::get<std::string>(step);
        }
    }
    return out;
}

// Undoes `addressOfPath` for non-empty names without '.' or '['. A name gathers in the buffer
// until a dot, a bracket or the end flushes it.
Path pathOfAddress(std::string_view address) {
    Path path;
    std::string buffer;
    const auto flush = [&] {
        // An empty buffer adds no step, so the dot after "]" in "content[2].content" yields
        // nothing of its own.
        if (!buffer.empty()) path.emplace_back(std::move(buffer));
        // A moved-from string has an unspecified value, so it is cleared before the next name.
        buffer.clear();
    };
    for (std::size_t i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (c == '.') {
            flush();
        } else if (c == '[') {
            flush();
            const std::size_t close = address.find(']', i + 1);
            // An unclosed bracket ends the reading with the steps found so far: "a[2" gives just
            // "a".
            if (close == std::string_view::npos) return path;
            const std::string_view digits = address.substr(i + 1, close - i - 1);
            std::int64_t index = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
            // The whole bracket must be one number that fits; "[]", "[2x]" and an overflowing
            // index all read as 0.
            if (ec != std::errc() || end != digits.data() + digits.size()) index = 0;
            path.emplace_back(index);
            // The loop's own increment then steps past the bracket.
            i = close;
        } else {
            buffer += c;
        }
    }
    flush();
    return path;
}

std::size_t unitsBefore(std::u16string_view text, std::size_t n) { return programs::text_order::unitsBefore(text, n); }

std::size_t codePointsBefore(std::u16string_view text, std::size_t n) {
    return programs::text_order::codePointsBefore(text, n);
}

}  // namespace present

namespace std {

size_t hash<present::DocumentPosition>::operator()(const present::DocumentPosition& p) const noexcept {
    size_t h = 0;
    const auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const present::PathStep& step : p.path) {
        // The step's type is mixed in first, to tell an index from a name whose hash happens to
        // match.
        mix(step.index());
        if (const auto* index = get_if<int64_t>(&step)) {
            mix(hash<int64_t>()(*index));
        } else {
            mix(hash<string>()(get<string>(step)));
        }
    }
    mix(hash<string>()(p.key));
    // Unset run and offset mix in constants of their own; a set value may still collide with one,
    // which equality settles.
    mix(p.run ? hash<int64_t>()(*p.run) : 0x51);
    mix(p.offset ? hash<int64_t>()(*p.offset) : 0x57);
    return h;
}

size_t hash<present::DocumentSelection>::operator()(const present::DocumentSelection& s) const noexcept {
    const hash<present::DocumentPosition> position;
    // The factor makes the order count, so a selection and its reverse generally hash apart.
    return position(s.anchor) * 31 + position(s.focus);
}

}  // namespace std
