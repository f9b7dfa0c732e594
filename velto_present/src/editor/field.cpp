/*
 * Turns one keyed run list of a document block into flat UTF-16 text for editing, and turns edits
 * of that text back into document commands. FieldModel::of lays the runs out as segments holding
 * both UTF-16 starts in the flat text and code point offsets for the document, and reread patches
 * such a model around changed runs. diffText finds what an edit replaced; commandsFor answers with
 * small text commands where one segment holds the change, and with a whole run list otherwise. The
 * command builders are const, so a model shows the old text until it is read again.
 */
#include "velto_present/editor/field.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/runtime/wtf8.hpp"

namespace present {
namespace {

namespace pn = programs::node;

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Whether a cut at `at` falls between the two units of a surrogate pair.
bool splitsPair(std::u16string_view text, std::size_t at) {
    return at > 0 && at < text.size() && isHigh(text[at - 1]) && isLow(text[at]);
}

// Document offsets count code points while the flat text is indexed in UTF-16 units: a character
// beyond U+FFFF is 1 here and 2 in text.size().
std::int64_t points(std::u16string_view text) {
    return static_cast<std::int64_t>(codePointsBefore(text, text.size()));
}

// Units beyond the end count as the end, so an overshooting index gives the text's full count.
std::int64_t pointsBefore(std::u16string_view text, std::size_t units) {
    return static_cast<std::int64_t>(codePointsBefore(text, std::min(units, text.size())));
}

// The one copy of a block kind or a run-list key that every model or segment of it points at;
// there are few of them.
std::string_view held(std::string name) {
    static std::mutex guard;
    // Names are never erased, and an unordered_set leaves its elements in place when it rehashes,
    // so the returned view stays valid after the lock is released.
    static std::unordered_set<std::string> names;
    const std::lock_guard lock(guard);
    return *names.insert(std::move(name)).first;
}

// What a non-text run shows.
std::u16string shown(const Value& run) {
    if (isTextRun(run)) return utf16Of(runText(run));
    // Each non-text run shows as exactly one UTF-16 unit, so the flat text has a place before it
    // and one after it.
    const std::string kind = runKind(run);
    if (kind == "break") return u"\n";
    if (kind == "tab") return u"\t";
    return u"\uFFFC";
}

Value withText(const Value& run, std::u16string_view text) {
    // A map run carries its text as a member, so that member is set; another run is remade around
    // the new text node.
    if (Node::kind(Node::bare(run)) == "map") return mapSet(run, "text", textNodeOf(text));
    return rekeep(run, textNodeOf(text));
}

std::vector<Value> itemsUnder(const std::optional<Value>& node, std::string_view key) {
    // No block, no such member and a member that is not a sequence all read as no runs, so callers
    // need no checks of their own.
    if (!node) return {};
    const auto member = Node::member(*node, key);
    if (!member || Node::kind(Node::bare(*member)) != "seq") return {};
    return Node::items(Node::bare(*member));
}

Value positionNode(const Path& path, std::string_view key, std::int64_t run, std::int64_t offset) {
    return DocumentPosition{path, std::string(key), run, offset}.node();
}

// With neither run nor offset, the position names the block as a whole.
Value blockAt(const Path& path) { return DocumentPosition{path, "content", std::nullopt, std::nullopt}.node(); }

Value paragraphOf(std::u16string_view text) {
    return Node::map({{"block", symbol("paragraph")}, {"content", Node::seq({textNodeOf(text)})}});
}

// Gives one line more than there are newlines: empty text is one empty line, and "a\n" is "a" and
// an empty line.
std::vector<std::u16string> linesOf(std::u16string_view text) {
    std::vector<std::u16string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t cut = text.find(u'\n', from);
        if (cut == std::u16string_view::npos) {
            out.emplace_back(text.substr(from));
            return out;
        }
        out.emplace_back(text.substr(from, cut - from));
        from = cut + 1;
    }
}

}  // namespace

// The lead byte alone decides the length of a sequence. A surrogate encoded as three bytes comes
// through as a lone unit rather than being replaced.
std::u16string utf16Of(std::string_view s) {
    std::u16string out;
    // A sequence never gives more units than it has bytes, so one reservation is enough.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = b;
        std::size_t n = 1;
        if (b >= 0xF0) {
            cp = b & 0x07;
            n = 4;
        } else if (b >= 0xE0) {
            cp = b & 0x0F;
            n = 3;
        } else if (b >= 0xC0) {
            cp = b & 0x1F;
            n = 2;
        }
        // A sequence cut off by the end of the input is decoded from the bytes that are there, so
        // the loop below never reads past the end.
        if (i + n > s.size()) n = s.size() - i;
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            // For example 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and whose lower
            // ten bits 0x200 give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// Inverse of utf16Of for well-formed text. A lone surrogate becomes U+FFFD, so text holding one
// does not survive the round trip unchanged.
std::string utf8Of(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            cp = 0x10000 + ((static_cast<char32_t>(units[i]) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            // The low unit was consumed with the high one and must not be visited again.
            ++i;
        } else if (isHigh(units[i]) || isLow(units[i])) {
            cp = 0xFFFD;
        }
        programs::wtf8::append(out, cp);
    }
    return out;
}

Value textNodeOf(std::u16string_view units) { return pn::text(utf8Of(units)); }

// Gives the range of `old` that was replaced and the text put there. Repeated characters make this
// ambiguous, and the caret settles it: from "aa" to "aaa" with the caret at 1, the insertion is at
// 0, while comparing prefixes alone would put it at 2. A caret that does not explain the change as
// one pure insertion or deletion is ignored.
TextChange diffText(std::u16string_view old, std::u16string_view next, std::optional<std::size_t> caret) {
    const std::size_t n = old.size();
    const std::size_t m = next.size();
    if (caret && *caret <= m) {
        const std::size_t c = *caret;
        if (m > n && c >= m - n) {
            // An insertion ends at the caret, so it began as many units earlier as the text grew.
            // The guard above keeps this subtraction from wrapping.
            const std::size_t s = c - (m - n);
            const bool whole = !splitsPair(old, s) && !splitsPair(next, s) && !splitsPair(next, c);
            if (whole && sameUnits(old.substr(0, s), next.substr(0, s)) && sameUnits(old.substr(s), next.substr(c))) {
                return {s, std::u16string(next.substr(s, c - s)), s};
            }
        } else if (m < n) {
            // After a deletion the caret stands where the removed range began: "aaa" to "aa" with
            // the caret at 0 removes units 0 to 1.
            const std::size_t s = c + (n - m);
            const bool whole = !splitsPair(old, c) && !splitsPair(old, s) && !splitsPair(next, c);
            if (whole && sameUnits(old.substr(0, c), next.substr(0, c)) && sameUnits(old.substr(s), next.substr(c))) {
                return {c, u"", s};
            }
        }
    }
    const std::size_t shorter = std::min(n, m);
    std::size_t p = 0;
    while (p < shorter && old[p] == next[p]) ++p;
    // The suffix stops where the prefix ended, so the two cannot overlap: "aa" to "aaa" takes 2
    // units as prefix and leaves none for the suffix.
    std::size_t q = 0;
    while (p + q < shorter && old[n - 1 - q] == next[m - 1 - q]) ++q;
    // Two characters may share just one half of their pairs. Backing off by a unit puts that half
    // into the change, so neither the range nor the replacement starts or ends inside a pair.
    if (p > 0 && isHigh(old[p - 1])) --p;
    if (q > 0 && isLow(old[n - q])) --q;
    return {p, std::u16string(next.substr(p, m - q - p)), n - q};
}

// Walks the runs once while keeping two counters: `start` in UTF-16 units of the flat text, and
// `offset` in code points of block-level text. Non-text runs and links take up flat text but add
// nothing to `offset`. An absent block gives a model marked missing.
FieldModel FieldModel::of(const Value& document, const Path& path, const std::string& key) {
    FieldModel model;
    model.path = path;
    model.key = key;
    const auto block = valueAt(document, path);
    model.missing = !block;
    model.kind = held(blockKind(block));
    const std::string_view heldKey = held(key);
    model.runs = itemsUnder(block, key);
    std::int64_t offset = 0;
    std::size_t start = 0;
    // The flat text, made once all segments are known: a lone segment's text is the whole of it.
    std::u16string flat;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    // Segments must be added in document order, since each start is the sum of the lengths added
    // before it.
    auto add = [&](Segment segment) {
        segment.start = start;
        start += segment.text.size();
        flat += segment.text.str();
        model.segments.push_back(std::move(segment));
    };
    for (std::size_t i = 0; i < model.runs.size(); ++i) {
        const Value& run = model.runs[i];
        const auto index = static_cast<std::int64_t>(i);
        const std::size_t first = model.segments.size();
        if (model.code()) {
            // In a code field each run is a line. The newline between lines exists in the flat
            // text and in `start`, but not in the point offsets.
            if (i > 0) {
                flat += u'\n';
                ++start;
            }
            Segment line{isTextRun(run), {}, heldKey, index, run, {}, 0, offset, offset, std::nullopt};
            if (line.isText) {
                // A line made of a sequence shows its items' joined text but is not marked as
                // text, so _codeCommands does not edit it in place.
                line.text = utf16Of(runText(run));
            } else if (Node::kind(Node::bare(run)) == "seq") {
                std::u16string joined;
                for (const Value& item : Node::items(Node::bare(run))) joined += utf16Of(runText(item));
                line.text = std::move(joined);
            }
            offset += points(line.text);
            add(std::move(line));
        } else if (isTextRun(run)) {
            Segment segment{true, {}, heldKey, index, run, utf16Of(runText(run)), 0, offset, offset, std::nullopt};
            offset += points(segment.text);
            add(std::move(segment));
        } else if (runKind(run) == "link") {
            // Children of a link are addressed through the link: their container is the path to
            // it, their run index is their place among its children, and `inner` counts points
            // from the link's start. They share the link's block-level `offset`.
            Path holder = path;
            holder.emplace_back(key);
            holder.emplace_back(index);
            const auto children = itemsUnder(Node::bare(run), "content");
            std::int64_t inner = 0;
            for (std::size_t c = 0; c < children.size(); ++c) {
                const Value& child = children[c];
                Segment segment{isTextRun(child), holder, "content", static_cast<std::int64_t>(c), child,
                                shown(child),     0,      offset,    inner,                         index};
                if (segment.isText) inner += points(segment.text);
                add(std::move(segment));
            }
        } else {
            add(Segment{false, {}, heldKey, index, run, shown(run), 0, offset, offset, std::nullopt});
        }
        const std::size_t last = model.segments.size();
        // Ranges are kept only once a link has no children or several. Text, a link of two
        // children and text give (0,1), (1,3) and (3,4); a link of exactly one child still counts
        // as one segment per run.
        if (spans.empty() && (first != i || last != i + 1)) {
            // Not one segment per run: the ranges so far are written out.
            for (std::size_t k = 0; k < i; ++k) spans.emplace_back(k, k + 1);
        }
        if (!spans.empty() || first != i || last != i + 1) spans.emplace_back(first, last);
    }
    if (!spans.empty()) model.spans_ = std::make_shared<const decltype(spans)>(std::move(spans));
    if (model.segments.size() == 1 && model.segments[0].text.size() == flat.size()) {
        model.text = model.segments[0].text;
    } else {
        model.text = std::move(flat);
    }
    return model;
}

// Reuses the segments of runs that are still the same nodes at both ends of the list, and makes
// new ones just for the runs between. Where this cannot hold it falls back to `of`, so the result
// should match a full read; a change to how `of` fills a segment must be made here as well.
FieldModel FieldModel::reread(FieldModel was, const Value& document) {
    if (was.missing) return of(document, was.path, was.key);
    const auto block = valueAt(document, was.path);
    if (!block || blockKind(block) != was.kind) return of(document, was.path, was.key);
    std::vector<Value> runs = itemsUnder(block, was.key);
    const std::size_t n = was.runs.size();
    const std::size_t m = runs.size();
    // Identity is compared for list nodes alone; other nodes always count as changed, which costs
    // a rebuild but cannot give a stale segment.
    const auto same = [](const Value& a, const Value& b) { return a.isList() && a.identity() == b.identity(); };
    std::size_t p = 0;
    while (p < n && p < m && same(runs[p], was.runs[p])) ++p;
    // The very runs it read: it reads the same.
    if (p == n && p == m) return was;
    // Only models of one segment a run, none of them a link's, are read around a change.
    if (was.code() || was.spans_ || was.segments.size() != was.runs.size()) return of(document, was.path, was.key);
    // The bounds on both lists keep a run from being counted in the prefix and the suffix at once,
    // as when one of two adjacent equal runs is removed.
    std::size_t s = 0;
    while (s + p < n && s + p < m && same(runs[m - 1 - s], was.runs[n - 1 - s])) ++s;
    if (p == 0 && s == 0) return of(document, was.path, was.key);
    for (std::size_t i = p; i < m - s; ++i) {
        if (!isTextRun(runs[i]) && runKind(runs[i]) == "link") return of(document, was.path, was.key);
    }
    std::vector<Segment>& segments = was.segments;
    // Links before the change may stay, since nothing in them moves. After it they may not: their
    // container path holds the run index, and the shift below sets `inner` equal to `offset`,
    // which is wrong for a link's child.
    for (std::size_t k = n - s; k < n; ++k) {
        if (segments[k].link) return of(document, was.path, was.key);
    }
    const std::string_view heldKey = held(was.key);
    // A link's children count nothing at block level.
    const auto after = [](const Segment& segment) {
        return segment.offset + (segment.isText && !segment.link ? points(segment.text) : 0);
    };
    // The segments before and after the change stay where they are in `was`, those after moved
    // by what it made; the changed runs' are made between them.
    std::size_t start = p == 0 ? 0 : segments[p - 1].end();
    std::int64_t offset = p == 0 ? 0 : after(segments[p - 1]);
    // This refers to the text that is replaced at the end, so the new flat text must be complete
    // before was.text is assigned.
    const std::u16string& old = was.text.str();
    std::vector<Segment> made;
    made.reserve(m - s - p);
    std::size_t units = 0;
    for (std::size_t i = p; i < m - s; ++i) {
        const Value& run = runs[i];
        const auto index = static_cast<std::int64_t>(i);
        Segment segment{isTextRun(run), {}, heldKey, index, run, {}, start + units, offset, offset, std::nullopt};
        segment.text = segment.isText ? SharedText(utf16Of(runText(run))) : SharedText(shown(run));
        if (segment.isText) offset += points(segment.text);
        units += segment.text.size();
        made.push_back(std::move(segment));
    }
    // The flat text made once at its length: the unchanged text before, the made runs', the unchanged after.
    const std::size_t from = s > 0 ? segments[n - s].start : old.size();
    std::u16string flat;
    flat.reserve(start + units + (old.size() - from));
    flat.append(old, 0, start);
    for (const Segment& segment : made) flat += segment.text.str();
    start += units;
    if (s > 0) {
        // Taken before the loop, which changes this very offset. Points and run indexes shift by
        // different amounts, so `by` is counted apart.
        const std::int64_t moved = offset - segments[n - s].offset;
        const auto by = static_cast<std::int64_t>(m) - static_cast<std::int64_t>(n);
        flat.append(old, from);
        for (std::size_t k = n - s; k < n; ++k) {
            Segment& segment = segments[k];
            segment.start = segment.start - from + start;
            segment.offset += moved;
            segment.inner = segment.offset;
            segment.run += by;
        }
    }
    // The made segments in the place of the changed runs' old ones.
    const auto at = [&](std::size_t k) { return segments.begin() + static_cast<std::ptrdiff_t>(k); };
    // Old places are overwritten first, and only the difference is erased or inserted: 2 runs
    // replaced by 3 overwrite two segments and insert one.
    const std::size_t gone = n - s - p;
    const std::size_t both = std::min(gone, made.size());
    std::move(made.begin(), made.begin() + static_cast<std::ptrdiff_t>(both), at(p));
    if (gone > both) {
        segments.erase(at(p + both), at(p + gone));
    } else {
        segments.insert(at(p + both), std::make_move_iterator(made.begin() + static_cast<std::ptrdiff_t>(both)),
                        std::make_move_iterator(made.end()));
    }
    was.runs = std::move(runs);
    if (segments.size() == 1 && segments[0].text.size() == flat.size()) {
        was.text = segments[0].text;
    } else {
        was.text = std::move(flat);
    }
    return was;
}

// Finds the flat unit offset for a document position. An absent run or offset, or a negative
// offset, counts as 0. A position in this field that lies past its text lands at the end; a
// position in another container that no segment matches gives none.
std::optional<std::size_t> FieldModel::offsetOf(const DocumentPosition& position) const {
    const std::int64_t run = position.run.value_or(0);
    const std::int64_t n = std::max<std::int64_t>(position.offset.value_or(0), 0);
    const auto units = [](const Segment& s, std::int64_t k) {
        return s.start + unitsBefore(s.text, static_cast<std::size_t>(k));
    };
    if (samePath(position.path, path) && position.key == key) {
        if (code()) {
            for (const Segment& s : segments) {
                if (s.run == run) return units(s, n);
            }
            return text.size();
        }
        // The run index is trusted only if that run is block-level text long enough for the
        // offset; otherwise the offset is taken as running on through the block.
        for (const Segment& s : segments) {
            if (s.isText && !s.link && s.run == run && points(s.text) >= n) return units(s, n);
        }
        // With runs "abc" and "defgh", run 0 and offset 7 is too long for the first run, so 7 is
        // counted from the block's start and falls 4 points into the second, at unit 7.
        std::int64_t counted = n;
        for (std::int64_t i = 0; i < run && i < static_cast<std::int64_t>(runs.size()); ++i) {
            counted += static_cast<std::int64_t>(programs::text_order::codePointCount(runText(runs[static_cast<std::size_t>(i)])));
        }
        for (const Segment& s : segments) {
            if (s.isText && !s.link && s.offset + points(s.text) >= counted) return units(s, counted - s.offset);
        }
        return text.size();
    }
    // Any other path can only match a segment through its container, which is how positions inside
    // a link are found.
    for (const Segment& s : segments) {
        if (s.key == position.key && s.run == run && samePath(containerOf(s), position.path)) return units(s, n);
    }
    return std::nullopt;
}

// Picks the text segment that typing at `at` goes into. Between "ab" and "cd" offset 2 belongs to
// "ab", so typing continues the text before the caret. The second pass covers the field's start,
// the place after a non-text run, and empty segments, which the first pass can never match. Null
// means that no text touches the place.
const Segment* FieldModel::insertionAt(std::size_t at) const {
    for (const Segment& s : segments) {
        if (s.isText && s.start < at && at <= s.end()) return &s;
    }
    for (const Segment& s : segments) {
        if (s.isText && s.start == at) return &s;
    }
    return nullptr;
}

DocumentPosition FieldModel::positionAt(std::size_t at) const {
    if (const Segment* s = insertionAt(at)) {
        return {containerOf(*s), std::string(s->key), s->run, pointsBefore(s->text, at - s->start)};
    }
    return blockPositionAt(at);
}

// Run 0 with an offset counted over the whole block; offsetOf resolves such positions by its
// running count.
DocumentPosition FieldModel::blockPositionAt(std::size_t at) const { return {path, key, 0, flatAt(at)}; }

// Everywhere inside a link gives the link's own offset, since its children add no block-level
// points.
std::int64_t FieldModel::flatAt(std::size_t at) const {
    for (const Segment& s : segments) {
        if (s.start >= at) return s.offset;
        if (s.start < at && at < s.end()) return s.offset + (s.isText && !s.link ? pointsBefore(s.text, at - s.start) : 0);
    }
    return _flatEnd();
}

// The last block-level text segment wins, because offsets grow in segment order; non-text runs
// after it would add nothing.
std::int64_t FieldModel::_flatEnd() const {
    std::int64_t end = 0;
    for (const Segment& s : segments) {
        if (s.isText && !s.link) end = s.offset + points(s.text);
    }
    return end;
}

// Lists the point offsets at which something visible takes no points, so that a point offset alone
// cannot say which side of it is meant. Given a link, the places are inner offsets among its
// children; otherwise they are block-level offsets of non-text runs and links.
std::vector<std::int64_t> FieldModel::_zeroWidth(std::optional<std::int64_t> link) const {
    std::vector<std::int64_t> out;
    if (link) {
        for (const Segment& s : segments) {
            if (s.link == link && !s.isText) out.push_back(s.inner);
        }
        return out;
    }
    std::int64_t before = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [first, last] = spanOf(i);
        // A link without children has no segment to carry its offset, so it is placed at the end
        // of the last text seen.
        if (first == last) {
            if (runKind(runs[i]) == "link") out.push_back(before);
            continue;
        }
        const Segment& s = segments[first];
        if (s.link) {
            out.push_back(s.offset);
        } else if (!s.isText) {
            out.push_back(s.offset);
        } else {
            before = s.offset + points(s.text);
        }
    }
    return out;
}

bool FieldModel::zeroWidthAt(std::size_t at) const {
    const auto places = _zeroWidth();
    return std::find(places.begin(), places.end(), flatAt(at)) != places.end();
}

// Null when the range crosses segments, which a single delete-text within one run could not
// express.
const Segment* FieldModel::_within(std::size_t start, std::size_t end) const {
    for (const Segment& s : segments) {
        if (s.isText && s.start <= start && end <= s.end()) return &s;
    }
    return nullptr;
}

Value FieldModel::_insertText(const Segment& s, std::size_t at, std::u16string_view replacement) const {
    return command("insert-text", {{"at", positionNode(containerOf(s), s.key, s.run, pointsBefore(s.text, at - s.start))},
                                   {"text", textNodeOf(replacement)}});
}

// Tries the smallest commands first. The range is clamped to the text, and an empty change gives
// no commands. Text typed into a missing block creates a paragraph at its path.
std::vector<Value> FieldModel::commandsFor(std::size_t start, std::size_t end, std::u16string_view replacement) const {
    end = std::min(end, text.size());
    start = std::min(start, end);
    if (start == end && replacement.empty()) return {};
    if (missing) {
        return {command("insert-block", {{"at", blockAt(path)}, {"block", paragraphOf(replacement)}})};
    }
    if (code()) return _codeCommands(start, end, replacement);
    const Segment* target = replacement.empty() ? nullptr : insertionAt(start);
    if (start != end) {
        const Segment* s = _within(start, end);
        if (!s) return {_rewrite(start, end, replacement)};
        const std::int64_t lo = s->inner + pointsBefore(s->text, start - s->start);
        const std::int64_t hi = s->inner + pointsBefore(s->text, end - s->start);
        // Touching counts as well as covering. In "ab", break, "cd" the break sits at point 2, so
        // deleting "b" (1 to 2) rewrites the runs, while deleting "a" (0 to 1) stays a
        // delete-text.
        for (const std::int64_t place : _zeroWidth(s->link)) {
            if (lo <= place && place <= hi) return {_rewrite(start, end, replacement)};
        }
        std::vector<Value> out;
        // The insertion goes at the end of the range and comes first, so it cannot move the points
        // that the deletion after it names.
        if (!replacement.empty()) out.push_back(_insertText(*s, end, replacement));
        const Path& container = containerOf(*s);
        out.push_back(command("delete-text", {{"from", positionNode(container, s->key, s->run, lo - s->inner)},
                                              {"to", positionNode(container, s->key, s->run, hi - s->inner)}}));
        return out;
    }
    if (target) return {_insertText(*target, start, replacement)};
    return {_rewrite(start, end, replacement)};
}

// A change within one text line without a newline becomes commands on that line. Anything else
// rewrites the line list, reusing the nodes of untouched lines at both ends.
std::vector<Value> FieldModel::_codeCommands(std::size_t start, std::size_t end, std::u16string_view replacement) const {
    const Segment* line = nullptr;
    for (const Segment& s : segments) {
        if (s.start <= start && end <= s.end()) {
            line = &s;
            break;
        }
    }
    if (line && line->isText && replacement.find(u'\n') == std::u16string_view::npos) {
        const std::int64_t e = pointsBefore(line->text, start - line->start);
        const std::int64_t f = pointsBefore(line->text, end - line->start);
        std::vector<Value> out;
        if (!replacement.empty()) {
            out.push_back(command("insert-text", {{"at", positionNode(path, "lines", line->run, f)},
                                                  {"text", textNodeOf(replacement)}}));
        }
        if (e < f) {
            out.push_back(command("delete-text", {{"from", positionNode(path, "lines", line->run, e)},
                                                  {"to", positionNode(path, "lines", line->run, f)}}));
        }
        return out;
    }
    // Replacing "b" in the lines a, b, c with "x\ny" gives a, x, y, c. One line matches at each
    // end, so just x and y become new nodes.
    std::u16string changed = text.substr(0, start);
    changed += replacement;
    changed += text.substr(end);
    const auto oldLines = linesOf(text);
    const auto newLines = linesOf(changed);
    const std::size_t most = std::min(oldLines.size(), newLines.size());
    std::size_t j = 0;
    while (j < most && oldLines[j] == newLines[j]) ++j;
    std::size_t k = 0;
    while (j + k < most && oldLines[oldLines.size() - 1 - k] == newLines[newLines.size() - 1 - k]) ++k;
    std::vector<Value> lines;
    // A field without runs still has one empty line in its flat text, so an old line may have no
    // run behind it.
    const auto oldNode = [&](std::size_t i) { return i < runs.size() ? runs[i] : textNodeOf(oldLines[i]); };
    for (std::size_t i = 0; i < j; ++i) lines.push_back(oldNode(i));
    for (std::size_t i = j; i < newLines.size() - k; ++i) lines.push_back(textNodeOf(newLines[i]));
    for (std::size_t i = oldLines.size() - k; i < oldLines.size(); ++i) lines.push_back(oldNode(i));
    return {setRuns(path, kind, "lines", std::move(lines))};
}

// Gives the whole run list as it stands after the edit. Replacing units 1 to 3 of "ab", "cd" with
// "X" gives "aX" and "d": the segment chosen by insertionAt takes the replacement, and each
// segment loses its own part of the range.
std::vector<Value> FieldModel::rewritten(std::size_t start, std::size_t end, std::u16string_view replacement) const {
    const Segment* target = replacement.empty() ? nullptr : insertionAt(start);
    bool placed = target || replacement.empty();
    const auto edited = [&](const Segment& s) {
        std::u16string t = s.text;
        if (s.start < end && start < s.end()) {
            // The range is cut to this segment before subtracting, as the unsigned offsets would
            // wrap where it starts earlier.
            const std::size_t lo = std::clamp<std::size_t>(start > s.start ? start - s.start : 0, 0, t.size());
            const std::size_t hi = std::clamp<std::size_t>(end > s.start ? end - s.start : 0, 0, t.size());
            t.erase(lo, hi - lo);
        }
        // Compared by address, so `edited` must be given the model's own segments and not copies.
        if (&s == target) {
            const std::size_t at = std::min(start > s.start ? start - s.start : 0, t.size());
            t.insert(at, replacement);
        }
        return t;
    };
    // The run kept with its edited text, or none when it is dropped.
    const auto keptText = [&](const Segment& s) -> std::optional<Value> {
        const std::u16string t = edited(s);
        // Text emptied by the edit is dropped, but a run that was already empty or has an
        // identifier stays.
        if (!t.empty() || s.text.empty() || Node::identifier(s.node)) return withText(s.node, t);
        return std::nullopt;
    };
    const auto keptOther = [&](const Segment& s) -> std::optional<Value> {
        if (start <= s.start && s.start < end) return std::nullopt;
        return s.node;
    };
    std::vector<Value> out;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [first, last] = spanOf(i);
        if (first == last) {
            out.push_back(runs[i]);
            continue;
        }
        // No text run could take the replacement, so it becomes a run of its own before the first
        // run that starts at or after the edit.
        if (!placed && segments[first].start >= start) {
            out.push_back(textNodeOf(replacement));
            placed = true;
        }
        if (!segments[first].link) {
            const Segment& s = segments[first];
            if (auto kept = s.isText ? keptText(s) : keptOther(s)) out.push_back(std::move(*kept));
            continue;
        }
        std::vector<Value> children;
        // A link is kept only while it holds a non-text child or some text; otherwise it goes,
        // even if an empty child was kept for its identifier.
        bool worth = false;
        for (std::size_t c = first; c < last; ++c) {
            const Segment& s = segments[c];
            auto kept = s.isText ? keptText(s) : keptOther(s);
            if (!kept) continue;
            worth = worth || !s.isText || !runText(*kept).empty();
            children.push_back(std::move(*kept));
        }
        if (worth) out.push_back(mapSet(runs[i], "content", Node::seq(std::move(children))));
    }
    if (!placed) out.push_back(textNodeOf(replacement));
    return out;
}

Value FieldModel::_rewrite(std::size_t start, std::size_t end, std::u16string_view replacement) const {
    return setRuns(path, kind, key, rewritten(start, end, replacement));
}

Value FieldModel::setRuns(const Path& path, std::string_view kind, std::string_view key, std::vector<Value> runs) {
    // An emptied field keeps one empty text run, which gives insertionAt a segment to type into on
    // the next read.
    if (runs.empty()) runs.push_back(pn::text(""));
    return command("set-block", {{"at", blockAt(path)},
                                 {"block", symbol(kind)},
                                 {"keys", Node::map({{std::string(key), Node::seq(std::move(runs))}})}});
}

// Divides the runs at a flat offset. Where a text run or a link is cut, the first half keeps its
// identifier and the second loses it, so that two nodes do not share one.
std::pair<std::vector<Value>, std::vector<Value>> FieldModel::splitRuns(std::size_t at) const {
    std::vector<Value> before;
    std::vector<Value> after;
    const auto cut = [&](const Segment& s) {
        const std::size_t k = at - s.start;
        return std::pair{withText(s.node, s.text.substr(0, k)), withoutIdentifier(withText(s.node, s.text.substr(k)))};
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [first, last] = spanOf(i);
        if (first == last) {
            (at == 0 ? after : before).push_back(runs[i]);
            continue;
        }
        const std::size_t d = segments[first].start;
        const std::size_t e = segments[last - 1].end();
        const bool link = segments[first].link.has_value();
        if (at >= e) {
            (link && d == e && e == at ? after : before).push_back(runs[i]);
        } else if (d >= at) {
            after.push_back(runs[i]);
        } else if (!link) {
            auto [head, tail] = cut(segments[first]);
            before.push_back(std::move(head));
            after.push_back(std::move(tail));
        } else {
            std::vector<Value> first_half;
            std::vector<Value> second_half;
            for (std::size_t c = first; c < last; ++c) {
                const Segment& s = segments[c];
                if (s.start < at && s.end() <= at) {
                    first_half.push_back(s.node);
                } else if (s.start < at && at < s.end()) {
                    auto [head, tail] = cut(s);
                    first_half.push_back(std::move(head));
                    second_half.push_back(std::move(tail));
                } else {
                    second_half.push_back(s.node);
                }
            }
            before.push_back(mapSet(runs[i], "content", Node::seq(std::move(first_half))));
            after.push_back(withoutIdentifier(mapSet(runs[i], "content", Node::seq(std::move(second_half)))));
        }
    }
    if (before.empty()) before.push_back(pn::text(""));
    if (after.empty()) after.push_back(pn::text(""));
    return {std::move(before), std::move(after)};
}

// Gives the commands for breaking the block at `at`, with the path and key of the field where
// editing goes on.
SplitCommands FieldModel::splitCommands(const Value& document, std::size_t at) const {
    // At the end of a section's name the section is not split: editing moves to its first child,
    // and an empty paragraph is inserted there unless one already stands there.
    if (kind == "section" && key == "name" && at >= text.size()) {
        Path child = path;
        child.emplace_back("children");
        child.emplace_back(std::int64_t{0});
        const auto block = valueAt(document, child);
        bool empty = block && blockKind(block) == "paragraph";
        if (empty) {
            for (const Value& run : itemsUnder(block, "content")) {
                empty = empty && isTextRun(run) && runText(run).empty();
            }
        }
        SplitCommands out{{}, child, "content"};
        if (!empty) out.commands.push_back(command("insert-block", {{"at", blockAt(child)}, {"block", paragraphOf(u"")}}));
        return out;
    }
    Path next = path;
    if (!next.empty()) {
        // The second half is addressed as the next sibling, so a block at index 3 continues at
        // index 4.
        if (const auto* index = std::get_if<std::int64_t>(&next.back())) next.back() = *index + 1;
    }
    SplitCommands out{{command("split-block", {{"at", blockPositionAt(at).node()}})}, next, key};
    // The split position is a point offset, which cannot say on which side of a break or link the
    // cut falls. Both halves are then written out in full, after the split because the second
    // block must exist by then.
    if (zeroWidthAt(at)) {
        auto [head, tail] = splitRuns(at);
        out.commands.push_back(setRuns(path, kind, key, std::move(head)));
        out.commands.push_back(setRuns(next, kind, key, std::move(tail)));
    }
    return out;
}

}  // namespace present
