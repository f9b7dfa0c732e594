// The observables program: the entry, the content tree's block maps and contents entries, the
// notes and the undecided facts. Numbering, resolution and measuring are the builder's.

#include "programs/render/rich_document_observables.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/exchange.hpp"
#include "programs/runtime/primitives.hpp"
#include "render/observables_internal.hpp"

namespace programs::render::rich_document_observables {

using namespace programs::rich_document;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

bool isKind(const Value& n, std::string_view kind) { return node::kindOf(n) == kind; }
Value K(std::string_view k) { return Value::text(k); }
Value I(std::size_t i) { return Value::integer(static_cast<std::int64_t>(i)); }

constexpr std::string_view kCounterFact = "a number written in a counter style that has no spelling for it";
constexpr std::string_view kSpanFact = "a cell spanning a negative number of rows or columns";
constexpr std::string_view kNumberTextFact = "the text of a run that is a number but not an integer";
constexpr std::string_view kAuthorSortFact = "the works cited, ordered by author: the platform's collation";
constexpr std::string_view kEntryNameFact = "an entry's name holds the text of a run that is a number but not an integer";

// The sections a contents block sees: the main content's only, when it lies in the main content.
std::size_t sectionsSeen(const ObservablesState& state, std::int64_t contents) {
    // A contents block outside the main content, or a state without main counts, sees every
    // section. Otherwise the first main count is the limit: with 5 sections and a count of 3 it
    // sees the first 3. The min keeps the index loop in contentsMembers inside the list.
    if (state.mainBlockCount < 0 || contents >= state.mainBlockCount || !state.mainCounts) return state.sections.size();
    return std::min(state.sections.size(), static_cast<std::size_t>((*state.mainCounts)[0]));
}

// A builder entry object {to, number, level, page, name} as an entry map, `page` left out.
Value entryMap(const Value& object, const Value* role) {
    MapBuilder out;
    const Value& members = prelude::nodeItem(object, 2);
    // The fixed key list sets the member order of the entry, whatever order the object has. A key
    // the object lacks is skipped, not written as null, and a role comes last.
    for (const char* key : {"to", "number", "level", "name"}) {
        if (const Value* v = prelude::vvFind(members, key)) out.add(key, *v);
    }
    if (role) out.add("role", *role);
    return out.done();
}

// Structure tags by block kind, read from the contract's table once per kind and request.
class Tags {
public:
    // The cache key is the kind alone, so one Tags must serve one state only. The entry point
    // shares it between the content tree and the notes.
    Value of(const ObservablesState& state, const std::string& kind) {
        auto found = _byKind.find(kind);
        if (found == _byKind.end()) found = _byKind.emplace(kind, f_ck_tag(state, kind)).first;
        return found->second;
    }

private:
    std::unordered_map<std::string, Value> _byKind;
};

// The block walk of one range of records: block maps nested by parent, facts in record order.
class BlockWalk {
public:
    BlockWalk(ObservablesState& state, Tags& tags, List& facts, AnswerPath base)
        : _state(state), _tags(tags), _facts(facts), _base(std::move(base)) {}

    // Works in two passes. The first goes forward, places each record under its parent and builds
    // its own members; the second goes backward and attaches the children. An end at or before
    // first, such as a negative main block count, gives an empty sequence.
    Value walk(std::int64_t first, std::int64_t end) {
        _first = first;
        const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(end - first, 0));
        // The slots get their full size here, so the references into them taken below stay valid
        // while the loop appends to child lists.
        _slots.assign(n, Slot{});
        std::size_t topCount = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::int64_t r = first + static_cast<std::int64_t>(k);
            const std::int64_t parent = _state.blocks[static_cast<std::size_t>(r)].parent;
            Slot& slot = _slots[k];
            // Only a parent inside the range and before the record counts. For a walk of records
            // 10 to 14, record 12 with parent 10 goes under slot 0, while record 13 with parent 4
            // becomes a top block.
            if (parent >= first && parent < r) {
                Slot& p = _slots[static_cast<std::size_t>(parent - first)];
                slot.parent = static_cast<std::int64_t>(parent - first);
                slot.position = p.children.size();
                p.children.push_back(k);
            } else {
                slot.position = topCount++;
            }
            // Comes after the parent and position are set, because block may record a fact, and
            // pathOf reads both from the slot to say where that fact lies.
            slot.members = block(r, k);
        }
        // Children stand after their parents, so filling from the end finishes each child first.
        std::vector<Value> built(n);
        for (std::size_t k = n; k-- > 0;) {
            Slot& slot = _slots[k];
            // The record's own list decides whether the member exists, and the slot's list fills
            // it. A record whose children all lie outside the range thus still gets an empty
            // sequence.
            if (!_state.blocks[static_cast<std::size_t>(_first) + k].children.empty()) {
                List children;
                children.reserve(slot.children.size());
                // A slot stands in at most one child list, since its parent is set once, so moving
                // its value out here cannot empty a value needed elsewhere.
                for (std::size_t c : slot.children) children.push_back(std::move(built[c]));
                slot.members.add("children", node::seq(std::move(children)));
            }
            built[k] = slot.members.done();
        }
        List top;
        top.reserve(topCount);
        for (std::size_t k = 0; k < n; ++k) {
            // Slots with a parent were moved into it above; the remaining ones are the top blocks,
            // taken in record order so that their places match the positions counted in the first
            // pass.
            if (_slots[k].parent < 0) top.push_back(std::move(built[k]));
        }
        return node::seq(std::move(top));
    }

private:
    struct Slot {
        std::int64_t parent = -1;  // slot of the parent inside the range
        std::size_t position = 0;  // index in the target list
        std::vector<std::size_t> children;
        MapBuilder members;
    };

    // The answer path of the block in slot k, followed by one member name.
    AnswerPath pathOf(std::size_t k, std::string_view member) const {
        // Climbs from the member name to the top block and then appends the steps in reverse to
        // the base. For the geometry of the first child of top block 2, the climb collects
        // geometry, 0, children, 2, and the path reads content-tree, 2, children, 0, geometry. The
        // loop ends because a parent's slot number is always smaller than its child's.
        AnswerPath reversed{K(member)};
        std::int64_t at = static_cast<std::int64_t>(k);
        while (at >= 0) {
            const Slot& slot = _slots[static_cast<std::size_t>(at)];
            reversed.push_back(I(slot.position));
            // Only nested blocks need this step: the base path already names the list that holds
            // the top blocks.
            if (slot.parent >= 0) reversed.push_back(K("children"));
            at = slot.parent;
        }
        AnswerPath path = _base;
        path.insert(path.end(), reversed.rbegin(), reversed.rend());
        return path;
    }

    void fact(std::size_t k, std::string_view member, std::string_view text) {
        f_ro_undecided(_facts, pathOf(k, member), text);
    }

    // Builds all members but the children, which walk adds last. Optional members are left out
    // when empty rather than written as null, and the order of the calls is the order of the map.
    MapBuilder block(std::int64_t r, std::size_t k) {
        const ObservableBlock& b = _state.blocks[static_cast<std::size_t>(r)];
        const Value map = b.block;
        const std::string kind = b.kind;
        MapBuilder out;
        out.add("node", node::text(kind)).add("at", pathNode(_state, b.pathText)).add("tag", _tags.of(_state, kind));
        if (!b.identifier.empty()) out.add("id", node::text(b.identifier));
        // A negative level means the block has none; level 0 is written.
        if (b.level >= 0) out.add("level", f_ck_int_value(b.level));
        if (isKind(b.number, "text")) out.add("number", b.number);
        if (!b.role.empty()) out.add("role", node::text(b.role));
        if (!b.master.empty()) out.add("master", node::text(b.master));
        if (!b.scope.empty()) out.add("scope", node::text(b.scope));
        if (kind == "table-cell" || kind == "table-header") cellMembers(out, map);
        if (kind == "table") {
            // The counter runs over the whole state, so its value says nothing about this table.
            // Only a change across the geometry call ties the fact to this block.
            const std::uint64_t before = _state.unsupported;
            const TableGeometry g = f_ck_geometry(_state, r);
            if (_state.unsupported != before) fact(k, "geometry", kSpanFact);
            out.add("geometry", MapBuilder()
                                    .add("rows", f_ck_int_value(g.rows))
                                    .add("columns", f_ck_int_value(g.columns))
                                    .done());
        }
        // Written only when true, so a false value and a missing one look the same in the answer.
        if (isKind(b.decorative, "bool") && b.decorative.items()[1].asBool()) out.add("decorative", node::boolean(true));
        if (kind == "figure") {
            List source = f_ro_source(f_pg_get(map, "source"));
            if (!source.empty()) out.add("source", source.front());
        }
        // The builder's record may be moved by later readers; read what is needed by index.
        const bool flagged = b.unsupportedText;
        const std::vector<RunHolder> holders = b.holders;
        for (const RunHolder& h : holders) {
            // An empty run list gives neither a member nor a fact, so no fact points at a member
            // that is not there.
            if (h.runs.empty()) continue;
            out.add(h.key, f_ro_runs(_state, h.runs, 0));
            // The flag belongs to the block, not to one holder. A flagged block with two filled
            // holders therefore gets two facts, even if only one of them holds the number.
            if (flagged) fact(k, h.key, kNumberTextFact);
        }
        const ObservableBlock& again = _state.blocks[static_cast<std::size_t>(r)];
        if (again.hasLines) {
            List lines;
            // Unlike an empty holder, an empty line is kept, so the index of a line in the answer
            // is its index in the record. A block with hasLines set and no lines gets an empty
            // sequence.
            for (const RunList& line : again.lines) lines.push_back(f_ro_runs(_state, line, 0));
            out.add("lines", node::seq(std::move(lines)));
            if (flagged) fact(k, "lines", kNumberTextFact);
        }
        if (kind == "contents") contentsMembers(out, r, k);
        return out;
    }

    static void cellMembers(MapBuilder& out, const Value& map) {
        const Value span = f_pg_get(map, "span");
        // A missing span, or a missing side of one, counts as 1. A cell with only columns 2 is
        // written as columns 2, rows 1, and a cell of 1 by 1 gets no span at all.
        mpz_class columns = 1, rows = 1;
        if (isKind(span, "map")) {
            columns = f_ck_opt_int(f_pg_get(span, "columns")).value_or(1);
            rows = f_ck_opt_int(f_pg_get(span, "rows")).value_or(1);
        }
        if (columns != 1 || rows != 1) {
            out.add("span", MapBuilder()
                                .add("columns", f_ck_int_value(columns))
                                .add("rows", f_ck_int_value(rows))
                                .done());
        }
        const Value headers = f_pg_get(map, "headers");
        // An empty sequence of headers is written as an empty one; a value of another kind leaves
        // the member out.
        if (isKind(headers, "seq")) {
            List items;
            for (const Value& item : prelude::seqItems(headers)) {
                items.push_back(f_ck_text_or_null(prelude::f_pg_ref(item).asText()));
            }
            out.add("headers", node::seq(std::move(items)));
        }
    }

    void contentsMembers(MapBuilder& out, std::int64_t r, std::size_t k) {
        const std::string over = _state.blocks[static_cast<std::size_t>(r)].over;
        out.add("over", f_ck_text_or_null(over));
        const std::uint64_t before = _state.unsupported;
        const Value objects = f_ck_entries(_state, r);
        // The counter tells only that something was undecided while the entries were made; what it
        // was follows from the kind of list, author order for a bibliography and entry names for
        // the others.
        if (_state.unsupported != before) fact(k, "entries", over == "bibliography" ? kAuthorSortFact : kEntryNameFact);
        std::vector<Value> roles;
        // Roles are paired with entries by position, and sections without a role are skipped. For
        // sections with the roles none, a, b, entry 0 gets a and entry 1 gets b. This holds only
        // while f_ck_entries lists the same sections in the same order, so change the two
        // together.
        if (over == "landmarks") {
            const std::size_t n = sectionsSeen(_state, r);
            for (std::size_t i = 0; i < n; ++i) {
                const ObservableBlock& s = _state.blocks[static_cast<std::size_t>(_state.sections[i])];
                if (!s.role.empty()) roles.push_back(node::text(s.role));
            }
        }
        List entries;
        const List& items = objects.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The pointer into roles is good here because the vector no longer grows. Entries
            // beyond the last role get none.
            entries.push_back(entryMap(items[i], i < roles.size() ? &roles[i] : nullptr));
        }
        out.add("entries", node::seq(std::move(entries)));
    }

    ObservablesState& _state;
    Tags& _tags;
    List& _facts;
    AnswerPath _base;
    std::int64_t _first = 0;
    std::vector<Slot> _slots;
};

Value notesOf(ObservablesState& state, Tags& tags, List& facts) {
    List notes;
    const std::vector<NoteBodyRange> bodies = state.noteBodies;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const NoteBodyRange& body = bodies[i];
        // Each note gets a walk of its own, whose base path carries the note's index, so positions
        // start again at 0 in every note while tags and facts are shared.
        BlockWalk walk(state, tags, facts, {K("notes"), I(i), K("children")});
        Value children = walk.walk(body.firstNode, body.endNode);
        notes.push_back(MapBuilder()
                            .add("name", node::text(body.name))
                            .add("number", isKind(body.number, "text") ? body.number : node::null())
                            .add("children", std::move(children))
                            .done());
    }
    return node::seq(std::move(notes));
}

// A variants member in the context wins over the document's own selection, which is read only when
// the context has no such member.
Value selectedVariants(const Value& document, const Value& context) {
    if (const Value* variants = prelude::vvFind(context, "variants")) return f_ck_variant_names(*variants);
    return f_rr_selected(document);
}

}  // namespace

// Takes a request of op, document and an optional context. The state is built once, and the parts
// the op asks for are read from it one after another, all adding to one fact list.
Value f_rich_document_observables(const Value& request) {
    const Value op = r_get(request, Value::integer(0));
    // An op that is not a text becomes the empty name, so it is refused by the assertion below
    // with the same message as an unknown op. The view points into op, which must outlive it.
    const std::string_view name = op.isText() ? op.asText() : std::string_view();
    const bool known = name == "observables" || name == "content-tree" || name == "format-table";
    r_assert(Value::boolean(known),
             Value::text("rich-document observables: the op is observables, content-tree or format-table"));
    const Value document = f_pg_unwrap(r_get(request, Value::integer(1)));
    r_assert(Value::boolean(isKind(document, "map")), Value::text("a block is a map"));
    Value context = node::map({});
    if (r_length(request).asSmall() > 2) {
        context = f_pg_unwrap(r_get(request, Value::integer(2)));
        r_assert(Value::boolean(isKind(context, "map")), Value::text("a context is a map"));
    }
    ObservablesState state = f_ck_build(document, context, selectedVariants(document, context));
    List facts;
    Tags tags;
    MapBuilder answer;
    if (name != "format-table") {
        // The build keeps only a count of these cases, so they give a single fact at the root of
        // the tree, however many there were.
        if (state.unsupportedAtBuild > 0) f_ro_undecided(facts, {K("content-tree")}, kCounterFact);
        BlockWalk walk(state, tags, facts, {K("content-tree")});
        answer.add("content-tree", walk.walk(0, state.mainBlockCount));
    }
    if (name != "content-tree") answer.add("format-table", f_ro_format(state, facts));
    if (name == "observables") answer.add("notes", notesOf(state, tags, facts));
    // Must stay last: the steps above append to facts, and here the list is moved into the answer.
    // The member is present even when nothing is undecided.
    return answer.add("undecided", node::seq(std::move(facts))).done();
}

Value run(const Value& request) { return programs::run(f_rich_document_observables, request); }

// Gives the format table alone, without sharing rows and members that are merely equal, and drops
// its facts. Unlike the entry above, it neither unwraps nor checks the context, so the caller
// passes a bare map.
Value f_ro_format_table_unshared(const Value& document, const Value& context) {
    const Value bare = f_pg_unwrap(document);
    ObservablesState state = f_ck_build(bare, context, selectedVariants(bare, context));
    List facts;
    return f_ro_format(state, facts, false);
}

}  // namespace programs::render::rich_document_observables
