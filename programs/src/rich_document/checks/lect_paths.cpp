// Lect paths: parsing, places, matching by a table of reachable prefixes, and rendering.

#include "programs/rich_document/lect.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using detail::isKind;

namespace {

// The tags are built once, on the first call, and handed out by reference. A word not listed comes
// back as "malformed", so a new tag needs both a static and a test here.
const Value& word(std::string_view w) {
    static const Value key = Value::text("key"), index = Value::text("index"), any = Value::text("any"),
                       deep = Value::text("deep"), path = Value::text("path"), malformed = Value::text("malformed");
    if (w == "key") return key;
    if (w == "index") return index;
    if (w == "any") return any;
    if (w == "deep") return deep;
    if (w == "path") return path;
    return malformed;
}

Value malformed() { return Value::list({word("malformed")}); }

// In UTF-8 the byte ED followed by A0 or higher would encode a surrogate, which is no scalar
// value: ED 9F BF is U+D7FF and passes, ED A0 80 is U+D800 and throws. Other encoding errors are
// not looked for.
void checkScalars(std::string_view text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) == 0xED && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
            throw ArgumentError("invalid Unicode scalar");
        }
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The steps of one segment appended to `steps`; false when the segment is malformed.
bool readSegment(std::string_view segment, List& steps) {
    // An empty segment comes from a leading, trailing or doubled dot, so "a..b" and "a." are
    // malformed.
    if (segment.empty()) return false;
    if (segment == "*") {
        steps.push_back(Value::list({word("any")}));
        return true;
    }
    if (segment == "**") {
        steps.push_back(Value::list({word("deep")}));
        return true;
    }
    // What is left is an optional key, then bracketed indexes: "rows[2][0]" gives key rows, index
    // 2, index 0, and "[3]" gives an index alone. A star inside a longer segment, as in "a*", is
    // plain key text.
    const std::size_t open = segment.find('[');
    const std::string_view key = segment.substr(0, open);
    if (!key.empty()) steps.push_back(Value::list({word("key"), Value::text(key)}));
    std::size_t i = open == std::string_view::npos ? segment.size() : open;
    while (i < segment.size()) {
        // After a closing bracket only another opening one may follow, so "a[1]b" fails here.
        // Steps already appended stay in the list, so the caller must drop it on false.
        if (segment[i] != '[') return false;
        std::size_t j = i + 1;
        while (j < segment.size() && isDigit(segment[j])) ++j;
        // Rejects "[]", which has no digit, "[12", which runs out, and "[-1]", where something
        // other than a digit precedes the bracket.
        if (j == i + 1 || j >= segment.size() || segment[j] != ']') return false;
        steps.push_back(Value::list({word("index"), r_decimal(Value::text(segment.substr(i + 1, j - i - 1)))}));
        i = j + 1;
    }
    return key.find(']') == std::string_view::npos;
}

// "any" takes keys and indexes alike; otherwise the kinds must agree before the second items are
// compared. "deep" is never admitted here, since it stands for a run of steps, which f_lc_match
// handles itself.
bool stepAdmits(const Value& pattern, const Value& place) {
    const std::string_view kind = pattern.items()[0].asText();
    if (kind == "any") return true;
    if (kind != place.items()[0].asText()) return false;
    if (kind == "key") return pattern.items()[1].asText() == place.items()[1].asText();
    if (kind == "index") return r_eq(pattern.items()[1], place.items()[1]).asBool();
    return false;
}

Value extended(const Value& path, Value step) {
    const List& written = path.items();
    List steps;
    steps.reserve(written.size() + 1);
    steps.assign(written.begin(), written.end());
    steps.push_back(std::move(step));
    return Value::list(std::move(steps));
}

}  // namespace

Value f_lc_parse(const Value& textValue) {
    const std::string_view text = r_text(textValue).asText();
    checkScalars(text);
    if (text.empty()) return malformed();
    List steps;
    // "." is the root and has no steps; without this test it would split into two empty segments
    // and be malformed.
    if (text != ".") {
        std::size_t start = 0;
        for (;;) {
            const std::size_t dot = text.find('.', start);
            const std::string_view segment = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
            if (!readSegment(segment, steps)) return malformed();
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
    }
    return Value::list({word("path"), Value::list(std::move(steps))});
}

// A row whose "at" is not a text gives the same result as one whose text cannot be parsed, so
// callers have one case to test.
Value f_lc_at(const Value& row) {
    const Value at = prelude::f_dk_value(prelude::f_dk_get(row, "at"));
    return isKind(at, "text") ? f_lc_parse(prelude::nodeItem(at, 1)) : malformed();
}

Value f_lc_at_text(const Value& row) {
    const Value at = prelude::f_dk_value(prelude::f_dk_get(row, "at"));
    return isKind(at, "text") ? prelude::nodeItem(at, 1) : Value::text("");
}

// A member that is not a sequence gives an empty list. Entries that are not maps are dropped, so a
// position in the result need not be the position in the table.
Value f_lc_rows(const Value& lect, std::string_view table) {
    List rows;
    const Value member = prelude::f_dk_value(prelude::f_dk_get(lect, table));
    if (isKind(member, "seq")) {
        for (const Value& item : detail::payload(member)) {
            Value row = prelude::f_dk_value(item);
            if (isKind(row, "map")) rows.push_back(std::move(row));
        }
    }
    return Value::list(std::move(rows));
}

// The places keep pointers into the node, which must therefore outlive this object unchanged.
// Paths are left null here and made by path() when asked for.
LectPlaces::LectPlaces(const Value& node) {
    // Each place before those below it, siblings in order: children are taken from a stack in
    // reverse.
    struct Pending {
        std::size_t parent;
        Step step;
        std::size_t index;
        const Value* key;
        const Value* written;
    };
    std::vector<Pending> stack{{0, Step::Root, 0, nullptr, &node}};
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        const Value& bare = prelude::f_dk_valued(*next.written);
        const std::size_t self = _places.size();
        _places.push_back({next.parent, next.step, next.index, next.key, next.written, &bare, Value()});
        const std::size_t first = stack.size();
        if (isKind(bare, "map")) {
            for (const Value& entry : prelude::mapEntries(bare)) {
                const Value& key = prelude::nodeItem(entry, 0);
                if (!isKind(key, "text")) continue;
                const Value& text = prelude::nodeItem(key, 1);
                if (text.isText()) {
                    stack.push_back({self, Step::Key, 0, &text, &prelude::nodeItem(entry, 1)});
                } else {
                    // A key whose payload is not a text gets its whole step built here. The stack
                    // entry and the place point at the stored step while more are added, so the
                    // elements of _made must keep their addresses.
                    _made.push_back(Value::list({word("key"), text}));
                    stack.push_back({self, Step::Made, 0, &_made.back(), &prelude::nodeItem(entry, 1)});
                }
            }
        } else if (isKind(bare, "seq")) {
            const List& items = detail::payload(bare);
            for (std::size_t i = 0; i < items.size(); ++i) stack.push_back({self, Step::Index, i, nullptr, &items[i]});
        }
        // Only the children just pushed are reversed: A, B, C become C, B, A, so A is popped first
        // and everything below it is listed before B.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
}

std::optional<Value> f_lc_identified(const Value& node, std::string_view written) {
    // The walk of LectPlaces(node), reading each node as it does, so that it fails where that
    // listing fails, before any identifier is read; only a node under an annotation layer can
    // carry one.
    std::vector<const Value*> layered;
    std::vector<const Value*> stack{&node};
    while (!stack.empty()) {
        const Value& next = *stack.back();
        stack.pop_back();
        const Value& bare = prelude::f_dk_valued(next);
        if (&bare != &next) layered.push_back(&next);
        const std::size_t first = stack.size();
        if (isKind(bare, "map")) {
            for (const Value& entry : prelude::mapEntries(bare)) {
                const Value& key = prelude::nodeItem(entry, 0);
                if (!isKind(key, "text")) continue;
                // The result is unused; the call stays because the listing makes the same read,
                // and a malformed key must fail here too.
                static_cast<void>(prelude::nodeItem(key, 1));
                stack.push_back(&prelude::nodeItem(entry, 1));
            }
        } else if (isKind(bare, "seq")) {
            for (const Value& item : detail::payload(bare)) stack.push_back(&item);
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
    // The first match in document order wins, and it is returned with its annotation layers still
    // on.
    for (const Value* n : layered) {
        if (prelude::f_dk_identified_as(*n, written)) return *n;
    }
    return std::nullopt;
}

// Only the last step is noted, since a place can match only if its own last step fits. The filter
// lets through too many places rather than too few: "a.b" asks for every key b, "a[2]" for every
// index, "a.*" or "a.**" for every place.
void LectWanted::add(const Value& pattern) {
    patterns.push_back(pattern);
    const List& steps = patterns.back().items();
    if (steps.empty()) return;  // the root, always listed
    const std::string_view kind = steps.back().items()[0].asText();
    if (kind == "key") {
        keys.insert(steps.back().items()[1].asText());
    } else if (kind == "index") {
        indexes = true;
    } else {
        every = true;
    }
}

namespace {

// A node with nothing below it for the walk and no annotation layer: a text, a number, a
// symbol... (a place only when wanted itself).
bool leaf(const Value& node) {
    if (!node.isList() || node.items().empty() || !node.items()[0].isText()) return false;
    const std::string_view kind = node.items()[0].asText();
    return kind != "map" && kind != "seq" && kind != "tagged";
}

}  // namespace

LectPlaces::LectPlaces(const Value& node, const LectWanted& wanted) {
    // The same walk as the full listing; a place is recorded only when wanted, with its path
    // made from the steps down to it.
    struct Pending {
        std::size_t depth;
        Step step;
        std::size_t index;
        const Value* key;
        const Value* written;
    };
    struct Taken {
        Step step;
        std::size_t index;
        const Value* key;
    };
    std::vector<Pending> stack{{0, Step::Root, 0, nullptr, &node}};
    std::vector<Taken> trail;
    // A plain paragraph holds no place wanted unless an index, :block or :content is; nor does
    // one under a layer holding its identifier alone, whose layer the walk does not enter.
    const bool plainUnwanted = !wanted.every && !wanted.indexes && !wanted.keys.count("block") &&
                               !wanted.keys.count("content");
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        const Value& bare = prelude::f_dk_valued(*next.written);
        if (next.step != Step::Root) {
            // Cuts the trail back to the parent's steps before this one is added. After a.b.c at
            // depth 3, a.d at depth 2 keeps a and adds d. This relies on the walk finishing a
            // subtree before the next sibling.
            trail.resize(next.depth - 1);
            trail.push_back({next.step, next.index, next.key});
        }
        // A made key has no text to look up among the wanted keys, so its place is always kept.
        bool keep = wanted.every || next.step == Step::Root || next.step == Step::Made;
        if (!keep && next.step == Step::Key) keep = wanted.keys.count(next.key->asText()) != 0;
        if (!keep && next.step == Step::Index) keep = wanted.indexes;
        if (keep) {
            List steps;
            steps.reserve(trail.size());
            for (const Taken& t : trail) steps.push_back(stepOf(t.step, t.index, t.key));
            // The parent may not be listed, so its field is just 0 and the path is filled in at
            // once; path() then never has to climb.
            _places.push_back({0, next.step, next.index, next.key, next.written, &bare, Value::list(std::move(steps))});
        }
        const std::size_t first = stack.size();
        const std::size_t below = next.depth + 1;
        if (isKind(bare, "map")) {
            for (const Value& entry : prelude::mapEntries(bare)) {
                const Value& key = prelude::nodeItem(entry, 0);
                if (!isKind(key, "text")) continue;
                const Value& text = prelude::nodeItem(key, 1);
                const Value& value = prelude::nodeItem(entry, 1);
                if (text.isText()) {
                    // A leaf under an unwanted key is dropped before it is pushed. A map, sequence
                    // or annotated node there must still be entered, as wanted places may lie
                    // below it.
                    if (leaf(value) && !wanted.every && !wanted.keys.count(text.asText())) continue;
                    stack.push_back({below, Step::Key, 0, &text, &value});
                } else {
                    _made.push_back(Value::list({word("key"), text}));
                    stack.push_back({below, Step::Made, 0, &_made.back(), &value});
                }
            }
        } else if (isKind(bare, "seq")) {
            const List& items = detail::payload(bare);
            const bool leaves = wanted.every || wanted.indexes;
            const detail::PlainParagraphs plain(items);
            for (std::size_t i = 0; i < items.size(); ++i) {
                // An item's last step is an index, so leaves matter only when indexes or all
                // places are wanted. Skipped items still count in i, so paths keep their true
                // positions.
                if (!leaves && leaf(items[i])) continue;
                if (plainUnwanted && (plain.at(i) != detail::PlainParagraph::kNone || plain.identifiedPlain(i))) continue;
                stack.push_back({below, Step::Index, i, nullptr, &items[i]});
            }
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }
}

const Value* LectPlaces::lastKey(std::size_t i) const {
    const Place& place = _places[i];
    if (place.step == Step::Key) return place.key;
    if (place.step == Step::Made) return &place.key->items()[1];
    return nullptr;
}

Value LectPlaces::stepOf(Step step, std::size_t index, const Value* key) {
    if (step == Step::Made) return *key;
    if (step == Step::Key) {
        // Steps are shared by the paths that take them; nothing changes a place's path.
        auto [it, made] = _keySteps.try_emplace(key->asText());
        if (made) it->second = Value::list({word("key"), *key});
        return it->second;
    }
    // Lower indexes are filled in as well, so that position and index agree: a first call for 3
    // makes the steps 0, 1, 2 and 3.
    while (_indexSteps.size() <= index) {
        _indexSteps.push_back(Value::list({word("index"), Value::integer(static_cast<std::int64_t>(_indexSteps.size()))}));
    }
    return _indexSteps[index];
}

const Value& LectPlaces::path(std::size_t i) {
    if (!_places[i].path.isNull()) return _places[i].path;
    // The places above without a path, nearest first; built from the top down.
    std::vector<std::size_t> chain;
    for (std::size_t at = i; _places[at].path.isNull(); at = _places[at].parent) {
        chain.push_back(at);
        // The root names itself as parent, so without this stop the climb would not end while its
        // path is null.
        if (_places[at].step == Step::Root) break;
    }
    for (std::size_t k = chain.size(); k-- > 0;) {
        Place& place = _places[chain[k]];
        if (place.step == Step::Root) {
            place.path = Value::list();
            continue;
        }
        place.path = extended(_places[place.parent].path, stepOf(place));
    }
    return _places[i].path;
}

Value f_lc_places(const Value& node) {
    LectPlaces places(node);
    List out;
    out.reserve(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        out.push_back(Value::list({places.path(i), places.written(i), places.bare(i)}));
    }
    return Value::list(std::move(out));
}

// reach[k] says whether the pattern steps read so far can cover exactly the first k steps of the
// place. Each row depends only on the one before, so two rows suffice and "**" needs no
// backtracking.
bool f_lc_match(const Value& pattern, const Value& placePath) {
    const List& place = placePath.items();
    const std::size_t n = place.size();
    // A last step that is not "**" must admit the place's last step: most places fail there.
    const List& steps = pattern.items();
    if (!steps.empty() && steps.back().items()[0].asText() != "deep") {
        if (n == 0 || !stepAdmits(steps.back(), place[n - 1])) return false;
    }
    // Short places, the usual ones, need no allocation.
    constexpr std::size_t kInline = 64;
    std::array<char, 2 * kInline> inlineRows{};
    std::vector<char> heapRows;
    char* rows = inlineRows.data();
    // A row needs n + 1 cells, from the empty prefix to the whole place, so up to 63 steps fit
    // inline.
    if (n + 1 > kInline) {
        heapRows.assign(2 * (n + 1), 0);
        rows = heapRows.data();
    }
    char* reach = rows;
    char* next = rows + (n + 1);
    // Before any pattern step only the empty prefix is covered; the rest of the row is already
    // zero. An empty pattern therefore matches the root alone.
    reach[0] = 1;
    for (const Value& step : pattern.items()) {
        if (step.items()[0].asText() == "deep") {
            char any = 0;
            for (std::size_t k = 0; k <= n; ++k) {
                // "**" takes zero or more steps, so a prefix is reachable once it or a shorter one
                // was. For a.**.c against a.b.c the rows go 1000, 0100, 0111, 0001, and the last
                // cell gives the match.
                any = any || reach[k];
                next[k] = any;
            }
        } else {
            // Any other step takes exactly one place step, so the empty prefix falls out of reach.
            // The cell must be written, since after a swap this row holds values from an earlier
            // turn.
            next[0] = 0;
            for (std::size_t k = 1; k <= n; ++k) next[k] = reach[k - 1] && stepAdmits(step, place[k - 1]);
        }
        std::swap(reach, next);
    }
    return reach[n] != 0;
}

// A pattern counts when it admits the place's leading steps, so it covers that place and those
// below it; one with no steps covers everything. A pattern holding "**" covers nothing, as
// stepAdmits refuses that step.
bool f_lc_under(const Value& placePath, const Value& patterns) {
    const List& place = placePath.items();
    for (const Value& pattern : patterns.items()) {
        const List& steps = pattern.items();
        if (steps.size() > place.size()) continue;
        bool counts = true;
        for (std::size_t i = 0; i < steps.size() && counts; ++i) counts = stepAdmits(steps[i], place[i]);
        if (counts) return true;
    }
    return false;
}

bool f_lc_wild(const Value& pattern) {
    for (const Value& step : pattern.items()) {
        const std::string_view kind = step.items()[0].asText();
        if (kind == "any" || kind == "deep") return true;
    }
    return false;
}

// Key a, index 0, key b gives "a[0].b", and the root gives an empty text, not ".". Steps other
// than indexes need a second item, so the one-item "any" and "deep" steps do not belong here.
std::string f_lc_text(const Value& placePath) {
    std::string out;
    bool first = true;
    for (const Value& step : placePath.items()) {
        if (step.items()[0].asText() == "index") {
            out.push_back('[');
            out.append(r_integer_text(step.items()[1]).asText());
            out.push_back(']');
        } else {
            if (!first) out += ".";
            out += step.items()[1].asText();
        }
        first = false;
    }
    return out;
}

}  // namespace programs::rich_document
