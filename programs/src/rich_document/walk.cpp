/*
 * Flattens the nested nodes of a document into records, one for each block or run, that carry the
 * path to the node, the node as written and what was read from it. One explicit-stack walk,
 * walkItems, serves both kinds; the visitor of each kind builds the record and pushes the nested
 * lists to visit next. Blocks are numbered by a position counter that runs on from :content
 * through :notes to :pages, and a block names its parent by that number. A block record is in turn
 * the input for finding its lists of runs, and the run records hold it as their owner. The f_rd_
 * walks collect records in a list, while the each functions hand them to a callback one at a time.
 */
#include "programs/rich_document/walk.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

const Value& emptyText() {
    static const Value empty = Value::text("");
    return empty;
}

// The absent node the records hold where they have no map or text node; shared, never changed.
const Value& absent() {
    static const Value none = prelude::absentNode().pinned();
    return none;
}

// The item list of a stripped member that is a seq node, or null.
const Value* seqList(const Value& bare) { return isKind(bare, "seq") ? &prelude::nodeItem(bare, 1) : nullptr; }

// The symbol of a stripped member, or "" when there is none.
Value symbolMember(const Value& map, std::string_view name) {
    const Value* member = prelude::f_pg_member(map, name);
    return member ? prelude::f_pg_symbol(*member) : emptyText();
}

// The item list of a stripped member that is a seq node, or null.
const Value* memberSeq(const Value& map, std::string_view name) {
    const Value* member = prelude::f_pg_member(map, name);
    return member ? seqList(*member) : nullptr;
}

// Visits items [from, to) of a list and of every list pushed while visiting, depth first on an
// explicit stack: `visit(item, item path maker, tag, push)` with push(list, path, tag) for nested
// lists.
// `in place`, when given, is visited in the place of each item of the first list.
template <class Tag, class Visit>
void walkItems(const Value& items, std::size_t from, std::size_t to, const Value& path, Tag tag, Visit&& visit,
               const Value* inPlace = nullptr) {
    // One list in progress. It holds its list and path as values of its own, so they stay
    // available however deep the walk goes, and its end is fixed when it is pushed.
    struct Frame {
        Value items;
        std::size_t next;
        std::size_t end;
        Value path;
        Tag tag;
    };
    std::vector<Frame> stack;
    const Value& first = r_list(items);
    // The end is cut to the list's length, so a caller can pass the largest size_t to mean the
    // whole list; a start at or past the end visits nothing.
    stack.push_back({first, from, std::min(to, first.items().size()), path, tag});
    // A pushed list is walked right after the current visit returns, before the rest of the list
    // it came from. Of several lists pushed in one visit the last goes first, so visitors push in
    // the reverse of the order they want.
    auto push = [&](const Value& list, Value listPath, Tag listTag) {
        const Value& nested = r_list(list);
        stack.push_back({nested, 0, nested.items().size(), std::move(listPath), listTag});
    };
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.end) {
            stack.pop_back();
            continue;
        }
        // The frame is advanced before the visit, because a push can reallocate the stack and
        // leave the reference to the frame dangling.
        const std::size_t i = top.next++;
        const Value item = inPlace && stack.size() == 1 ? *inPlace : top.items.items()[i];
        const Tag frameTag = top.tag;
        // The item's path, built when the visit asks for it; it must ask before it pushes, which
        // may move the frame.
        const Value& framePath = top.path;
        const auto pathOf = [&framePath, i] { return f_rd_index(framePath, static_cast<std::int64_t>(i)); };
        visit(item, pathOf, frameTag, push);
    }
}

template <class Tag, class Visit>
void walkItems(const Value& items, const Value& path, Tag tag, Visit&& visit) {
    walkItems(items, 0, static_cast<std::size_t>(-1), path, tag, std::forward<Visit>(visit));
}

}  // namespace

Value f_rd_seq(const Value& node) {
    const Value bare = f_pg_unwrap(node);
    if (isKind(bare, "seq")) return r_list(prelude::nodeItem(bare, 1));
    return Value::list();
}

bool f_rd_is_seq(const Value& node) { return isKind(f_pg_unwrap(node), "seq"); }

namespace {

// The key steps of the members every walk steps into, built once and shared by the paths.
Value keyStep(std::string_view name) {
    // A name outside this set still works: it gets a fresh step from f_pg_k at the end of the
    // function. The set only saves building the common ones again.
    static const auto steps = [] {
        std::vector<std::pair<std::string_view, Value>> built;
        for (std::string_view n : {"content", "children", "instead", "name", "source", "description", "base", "reading",
                                   "lines", "format", "notes", "pages", "header", "footer", "background"}) {
            built.emplace_back(n, prelude::f_pg_k(n));
            built.back().second.items()[1].pinned();
            built.back().second.pinned();
        }
        return built;
    }();
    for (const auto& [n, step] : steps) {
        if (n == name) return step;
    }
    return prelude::f_pg_k(name);
}

}  // namespace

Value f_rd_key(const Value& path, std::string_view name) { return withStep(path, keyStep(name)); }

Value detail::pathOfSteps(std::span<const PathStep> steps) {
    List out;
    out.reserve(steps.size());
    // An empty key marks an index step, so a key step with an empty name cannot be expressed in
    // this form.
    for (const PathStep& step : steps) out.push_back(step.key.empty() ? indexStep(step.index) : keyStep(step.key));
    return Value::list(std::move(out));
}

// For a name that is already a value, such as the key of a map entry. It is put into the step as
// it is, without the search through the shared steps.
Value f_rd_key(const Value& path, const Value& name) {
    static const Value key = Value::text("key");
    static const Value text = Value::text("text");
    return withStep(path, Value::list({key, Value::list({text, name})}));
}

Value f_rd_index(const Value& path, std::int64_t n) { return withStep(path, indexStep(n)); }

Value f_rd_table(const Value& argumentMap, std::string_view name) {
    const Value tables = f_pg_get(argumentMap, "tables");
    const Value table = f_pg_get(tables, name);
    if (isKind(table, "seq")) return r_list(prelude::nodeItem(table, 1));
    return Value::list();
}

Value f_rd_declared(const Value& document, std::string_view key) {
    Value member = f_pg_get(document, key);
    if (isKind(member, "map")) return member;
    // An empty map stands in for a missing or unfit member, so callers can look up keys without a
    // test of their own.
    return node::map({});
}

// Expects the node as written, not unwrapped, since the identifier sits in the annotation around
// it. That annotation must be a seq of exactly two, with the annotations in the first; the
// identifier is the text in the first one that carries the identifier tag. Other shapes mostly
// give the empty text.
Value f_rd_identifier(const Value& node) {
    if (!isKind(node, "tagged")) return emptyText();
    const Value& tag = prelude::nodeItem(node, 1);
    if (!r_eq(tag, Value::text(prelude::kAnnotationTag)).asBool()) return emptyText();
    const Value& inner = prelude::nodeItem(node, 2);
    if (!isKind(inner, "seq")) return emptyText();
    const Value& pair = prelude::nodeItem(inner, 1);
    if (r_length(pair).asSmall() != 2) return emptyText();
    // The annotation element's payload; a malformed element fails as the runtime's access does.
    const Value annotations = r_list(r_get(r_get(pair, Value::integer(0)), Value::integer(1)));
    static const Value tagged = Value::text("tagged");
    static const Value identifierTag = Value::text(prelude::kIdentifierTag);
    static const Value text = Value::text("text");
    for (const Value& a : annotations.items()) {
        // The first access goes through r_get ahead of the shape checks, so an annotation it
        // cannot read fails, while a tagged one of the wrong size or content is passed over.
        if (!r_eq(r_get(a, Value::integer(0)), tagged).asBool()) continue;
        if (!a.isList() || a.items().size() != 3) continue;
        if (!r_eq(a.items()[1], identifierTag).asBool()) continue;
        const Value& content = a.items()[2];
        if (!content.isList() || content.items().size() != 2) continue;
        if (!r_eq(content.items()[0], text).asBool() || !content.items()[1].isText()) continue;
        return content.items()[1];
    }
    return emptyText();
}

namespace detail {

// The walk's tag is the parent's position. From position 0 and parent -1, a block A with children
// B and C, followed by D, gives A 0, B 1, C 2 and D 3; B and C have parent 0, A and D have parent
// -1. The counter belongs to the caller, so the next call continues the numbers.
void eachBlock(const Value& items, std::size_t from, std::size_t to, const Value& path, std::int64_t parent,
               std::int64_t& position, const std::function<void(const Value&)>& visit, const Value* inPlace) {
    walkItems(items, from, to, path, parent, [&](const Value& item, auto&& itemPathOf, std::int64_t frameParent, auto& push) {
        const Value itemPath = itemPathOf();
        const Value& bare = prelude::f_pg_unwrapped(item);
        if (!isKind(bare, "map")) {
            // An item that is no map still gets a record and a number; otherwise later parent
            // numbers would not match the places in the list of records.
            ++position;
            visit(Value::list({itemPath, item, absent(), Value::integer(frameParent), emptyText(), emptyText()}));
            return;
        }
        const std::int64_t p = position++;
        // The three members, found in one scan; where the scan fails, each is looked up on its own
        // as it is read, so a failure comes where and as the lookup raises it.
        static constexpr std::string_view kMembers[] = {"block", "instead", "children"};
        const Value* found[std::size(kMembers)] = {};
        const bool scanned = scanMembers(bare, kMembers, found);
        const Value kind = !scanned ? symbolMember(bare, "block")
                           : found[0] ? prelude::f_pg_symbol(prelude::f_pg_unwrapped(*found[0]))
                                      : emptyText();
        // The record goes out before the nested lists are read, so a parent comes ahead of its
        // descendants, and what the visitor does with it comes ahead of a failure in reading those
        // lists.
        visit(Value::list({itemPath, item, bare, Value::integer(frameParent), kind, f_rd_identifier(item)}));
        const auto seqAt = [&](std::size_t m) -> const Value* {
            if (!scanned) return memberSeq(bare, kMembers[m]);
            return found[m] ? seqList(prelude::f_pg_unwrapped(*found[m])) : nullptr;
        };
        // Pushed first and so walked last: the blocks under children get their numbers before
        // those under instead.
        if (const Value* list = seqAt(1)) push(*list, f_rd_key(itemPath, "instead"), p);
        if (const Value* list = seqAt(2)) push(*list, f_rd_key(itemPath, "children"), p);
    }, inPlace);
}

// Notes come before pages, and each list starts with parent -1, as its blocks have no block above
// them. Entries without a usable list are skipped and use up no position.
void eachNoteAndPageBlock(const Value& notes, const Value& pages, std::int64_t& position,
                          const std::function<void(const Value&)>& visit) {
    if (isKind(notes, "map")) {
        for (const Value& entry : prelude::mapEntries(notes)) {
            const Value note = f_pg_unwrap(prelude::nodeItem(entry, 1));
            if (!isKind(note, "map")) continue;
            const Value children = f_pg_get(note, "children");
            const Value* list = seqList(children);
            if (!list) continue;
            // The bare name inside the entry's key node, which the path needs; a header then has
            // the steps pages, this name and header in its path.
            const Value& keyName = prelude::nodeItem(prelude::nodeItem(entry, 0), 1);
            const Value path = f_rd_key(f_rd_key(f_rd_key(Value::list(), "notes"), keyName), "children");
            eachBlock(*list, 0, static_cast<std::size_t>(-1), path, -1, position, visit);
        }
    }
    if (isKind(pages, "map")) {
        for (const Value& entry : prelude::mapEntries(pages)) {
            const Value page = f_pg_unwrap(prelude::nodeItem(entry, 1));
            if (!isKind(page, "map")) continue;
            const Value& keyName = prelude::nodeItem(prelude::nodeItem(entry, 0), 1);
            // This fixed order decides the numbering, whatever order the page has its members in.
            for (std::string_view part : {"header", "footer", "background"}) {
                const Value member = f_pg_get(page, part);
                const Value* list = seqList(member);
                if (!list) continue;
                const Value path = f_rd_key(f_rd_key(f_rd_key(Value::list(), "pages"), keyName), part);
                eachBlock(*list, 0, static_cast<std::size_t>(-1), path, -1, position, visit);
            }
        }
    }
}

}  // namespace detail

bool f_rd_walk_blocks(const Value& items, const Value& path, std::int64_t parent, const Value& records) {
    List& out = r_list(records).mutableItems();
    // Numbering starts at the length of the list, so a position is also the index of its record
    // there: with 5 records present the first new one is 5. A parent passed in has to be such an
    // index too.
    auto position = static_cast<std::int64_t>(out.size());
    eachBlock(items, 0, static_cast<std::size_t>(-1), path, parent, position,
              [&out](const Value& record) { out.push_back(record); });
    return true;
}

Value f_rd_content_blocks(const Value& document) {
    Value records = Value::list();
    const Value content = f_pg_get(document, "content");
    if (const Value* list = seqList(content)) f_rd_walk_blocks(*list, f_rd_key(Value::list(), "content"), -1, records);
    return records;
}

Value f_rd_blocks(const Value& document) {
    Value records = f_rd_content_blocks(document);
    List& out = r_list(records).mutableItems();
    // Continues behind the content records in the same list, so numbers stay unique over the whole
    // document.
    auto position = static_cast<std::int64_t>(out.size());
    eachNoteAndPageBlock(f_pg_get(document, "notes"), f_pg_get(document, "pages"), position,
                         [&out](const Value& record) { out.push_back(record); });
    return records;
}

namespace detail {

namespace {

// eachRun's walk; with `skipTexts`, a text node gets no record (its path is not built either).
template <bool skipTexts>
void runWalk(const Value& items, const Value& path, const Value& owner, const std::function<void(const Value&)>& visit) {
    walkItems(items, path, 0, [&](const Value& item, auto&& itemPathOf, int, auto& push) {
        if constexpr (skipTexts) {
            // Tests the item as written. A text inside a tag is not caught here and still gets a
            // record.
            if (isKind(item, "text")) return;
        }
        const Value itemPath = itemPathOf();
        const Value& bare = prelude::f_pg_unwrapped(item);
        if (!isKind(bare, "map")) {
            // The shape is tested step by step, so an empty list or a value that is no list counts
            // as no text. Only a text node written without a tag fills the last field of the
            // record.
            const bool isText = item.isList() && !item.items().empty() && item.items()[0].isText() &&
                                item.items()[0].asText() == "text";
            visit(Value::list({itemPath, item, absent(), owner, emptyText(), emptyText(), isText ? item : absent()}));
            return;
        }
        visit(Value::list({itemPath, item, bare, owner, symbolMember(bare, "kind"), f_rd_identifier(item),
                           absent()}));
        // Listed in reverse, because the last list pushed is walked first: the runs under content
        // come before those under base, and reading comes last.
        for (std::string_view member : {"reading", "base", "content"}) {
            if (const Value* list = memberSeq(bare, member)) push(*list, f_rd_key(itemPath, member), 0);
        }
    });
}

}  // namespace

void eachRun(const Value& items, const Value& path, const Value& owner, const std::function<void(const Value&)>& visit) {
    runWalk<false>(items, path, owner, visit);
}

void eachRunButTexts(const Value& items, const Value& path, const Value& owner,
                     const std::function<void(const Value&)>& visit) {
    runWalk<true>(items, path, owner, visit);
}

}  // namespace detail

bool f_rd_walk_runs(const Value& items, const Value& path, const Value& owner, const Value& runs) {
    List& out = r_list(runs).mutableItems();
    eachRun(items, path, owner, [&out](const Value& record) { out.push_back(record); });
    return true;
}

namespace detail {

void eachRunList(const Value& blockRecord, const std::function<void(const Value& items, const Value& path)>& visit) {
    const Value& map = r_get(blockRecord, Value::integer(block_record::kMap));
    if (!isKind(map, "map")) return;
    const Value& path = blockRecord.items()[block_record::kPath];
    // These lists are visited at once rather than pushed, so here the written order is the order
    // of visits.
    for (std::string_view member : {"name", "content", "source", "description", "base", "reading"}) {
        if (const Value* list = memberSeq(map, member)) visit(*list, f_rd_key(path, member));
    }
    const Value* linesMember = prelude::f_pg_member(map, "lines");
    const Value* lines = linesMember ? seqList(prelude::f_pg_unwrapped(*linesMember)) : nullptr;
    if (!lines) return;
    const Value linesPath = f_rd_key(path, "lines");
    // Each line is a list of runs of its own. A line that is no seq is skipped but keeps its
    // place: with a seq, a text and a seq, the paths end in 0 and 2.
    for (std::size_t i = 0; i < r_list(*lines).items().size(); ++i) {
        const Value& line = prelude::f_pg_unwrapped(lines->items()[i]);
        if (const Value* list = seqList(line)) visit(*list, f_rd_index(linesPath, static_cast<std::int64_t>(i)));
    }
}

namespace {

// The order is that of eachRunList and has to stay so. "lines" must be last, as visitRunMembers
// treats the last entry as a list of lines and the ones before it as lists of runs.
constexpr std::string_view kRunMembers[] = {"name", "content", "source", "description", "base", "reading", "lines"};
constexpr std::size_t kRunMemberCount = std::size(kRunMembers);


void visitRunMembers(const Value& path, const Value* const (&found)[kRunMemberCount],
                     const std::function<void(const Value& items, const Value& path)>& visit) {
    for (std::size_t m = 0; m + 1 < kRunMemberCount; ++m) {
        if (!found[m]) continue;
        if (const Value* list = seqList(prelude::f_pg_unwrapped(*found[m]))) visit(*list, f_rd_key(path, kRunMembers[m]));
    }
    // Unwrapped twice to match eachRunList, which unwraps once more what f_pg_member has already
    // stripped.
    const Value* lines = found[kRunMemberCount - 1]
                             ? seqList(prelude::f_pg_unwrapped(prelude::f_pg_unwrapped(*found[kRunMemberCount - 1])))
                             : nullptr;
    if (!lines) return;
    const Value linesPath = f_rd_key(path, "lines");
    for (std::size_t i = 0; i < r_list(*lines).items().size(); ++i) {
        const Value& line = prelude::f_pg_unwrapped(lines->items()[i]);
        if (const Value* list = seqList(line)) visit(*list, f_rd_index(linesPath, static_cast<std::int64_t>(i)));
    }
}

}  // namespace

void eachRunListExactly(const Value& blockRecord,
                        const std::function<void(const Value& items, const Value& path)>& visit) {
    const Value& map = r_get(blockRecord, Value::integer(block_record::kMap));
    if (!isKind(map, "map")) return;
    const Value* found[kRunMemberCount] = {};
    // The scan is done before the first visit, so falling back to eachRunList starts from the
    // beginning and hands no list to the visitor twice.
    if (!scanMembers(map, kRunMembers, found)) {
        // A lookup would fail: the member by member walk, which fails where and as it does.
        eachRunList(blockRecord, visit);
        return;
    }
    visitRunMembers(blockRecord.items()[block_record::kPath], found, visit);
}

}  // namespace detail

Value f_rd_runs(const Value& blockRecord) {
    Value runs = Value::list();
    // The block record itself is passed as owner, so each run record leads back to its block. A
    // block that is no map has no runs and gives an empty list.
    eachRunListExactly(blockRecord, [&](const Value& items, const Value& path) { f_rd_walk_runs(items, path, blockRecord, runs); });
    return runs;
}

}  // namespace programs::rich_document
