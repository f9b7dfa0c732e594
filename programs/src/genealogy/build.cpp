// The collection index: sub-builders, collection builders in build order, and the reference walk.

#include "programs/genealogy/index.hpp"

#include <cstdint>

#include "genealogy/text.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::genealogy {

using prelude::hasKind;

namespace {

// Flattens a genealogy block into an Index whose rows mostly pair a path with the node found
// there. f_gn_build gathers the id lists first, then runs one builder after another over the same
// block, and ends with the reference walk. The builders append to the shared index through small
// helpers and the f_gn_ sub-builders, which also call one another where an assertion holds
// evidence or a name holds an assertion. Paths start from an empty list and grow by one key or
// position per level, so a row can be traced to its place in the block.
Value key(const Value& path, std::string_view k) { return prelude::f_pg_under(path, k); }
Value keys(std::string_view a, std::string_view b) { return key(key(Value::list(), a), b); }
// Annotation layers stripped up to the prelude's limit; the items of a seq, else none.
List seqOf(const Value& node) { return rich_document::f_rd_seq(node).items(); }
// Single layer; a map or the absent marker.
Value asMap(const Value& node) { return f_gn_block(node); }
bool isMap(const Value& node) { return hasKind(node, "map"); }
// The result is an owned string, so it does not depend on the local `text` node.
std::string sym(const Value& node) {
    const Value text = spreadsheet::f_su_sym(node);
    return std::string(text.asText());
}

// Pushes without looking at the value. A row that lacks the member still adds an entry holding
// whatever f_gn_get gave, and readers of openSetValues have to allow for that.
void openSet(Index& index, Value path, std::string_view set, Value value) {
    index.openSetValues.push_back(OpenSetValue{std::move(path), std::string(set), std::move(value)});
}
// Like openSet, this pushes whatever node it is given. `kind` is the kind of row the reference is
// expected to name. `media` is a separate flag: record images, media links and framings set it,
// while a rendition-of has kind "media" and leaves it false.
void typed(Index& index, Value path, std::string_view kind, Value node, bool media = false) {
    index.typedRefs.push_back(TypedRef{std::move(path), std::string(kind), std::move(node), media});
}
// Annotations that are not a seq add nothing. `relation` is true only for items of the relations
// list.
void identity(Index& index, const Value& path, const Value& annotations, bool relation) {
    if (hasKind(annotations, "seq")) {
        index.identifiers.push_back(IdentifierAnnotation{path, prelude::seqItems(annotations), relation});
    }
}

// Calls `f` with the two-part path and the row's payload less one layer: row "x" of "places"
// arrives with the path places, x. A payload that is not a map still reaches `f`, as the absent
// marker, so a callback that needs a map has to test for one.
template <class F>
void eachRow(const Value& block, std::string_view collection, F&& f) {
    for (const Row& row : f_gn_members(f_gn_get(block, collection))) {
        f(keys(collection, row.key), asMap(row.payload));
    }
}

// Called by persons, which has already checked that `r` is a map. Optional members need no test
// here, because the assertion, date and name sub-builders drop what is not a map.
void person(Index& index, const Value& p, const Value& r) {
    if (isMap(r) && prelude::f_pg_has(r, "sensitivity")) index.sensitive.push_back(PathMap{p, r});
    f_gn_links(index, key(p, "media"), f_gn_get(r, "media"));
    // The owner path `p` is passed bare because f_gn_framing adds "framing" itself, whereas
    // f_gn_links expects the path of the media list.
    f_gn_framing(index, p, f_gn_get(r, "media"), f_gn_get(r, "framing"));
    const Value u = asMap(f_gn_get(r, "unifies"));
    const List of = seqOf(f_gn_get(u, "of"));
    for (std::size_t n = 0; n < of.size(); ++n) typed(index, f_gn_at(key(key(p, "unifies"), "of"), n), "persona", of[n]);
    f_gn_assertion(index, key(key(p, "unifies"), "assertion"), f_gn_get(u, "assertion"));
    const List names = seqOf(f_gn_get(r, "names"));
    // The final true marks a person's own name, which makes f_gn_name index the assertion on it as
    // well.
    for (std::size_t n = 0; n < names.size(); ++n) f_gn_name(index, f_gn_at(key(p, "names"), n), names[n], true);
    // Both members share one shape, so the loop gives each its own path, such as persons, x, sex,
    // since.
    for (std::string_view member : {"sex", "gender"}) {
        const Value q = key(p, member);
        const Value g = asMap(f_gn_get(r, member));
        f_gn_date(index, key(q, "since"), f_gn_get(g, "since"));
        f_gn_date(index, key(q, "until"), f_gn_get(g, "until"));
        f_gn_assertion(index, key(q, "assertion"), f_gn_get(g, "assertion"));
    }
    const List attributes = seqOf(f_gn_get(r, "attributes"));
    for (std::size_t n = 0; n < attributes.size(); ++n) {
        const Value q = f_gn_at(key(p, "attributes"), n);
        const Value a = asMap(attributes[n]);
        openSet(index, key(q, "type"), "attribute-types", f_gn_get(a, "type"));
        f_gn_date(index, key(q, "since"), f_gn_get(a, "since"));
        f_gn_date(index, key(q, "until"), f_gn_get(a, "until"));
        typed(index, key(q, "place"), "place", f_gn_get(a, "place"));
        f_gn_assertion(index, key(q, "assertion"), f_gn_get(a, "assertion"));
    }
    const List same = seqOf(f_gn_get(r, "same-as"));
    for (std::size_t n = 0; n < same.size(); ++n) {
        // Of a same-as item only the assertion is indexed here.
        f_gn_assertion(index, key(f_gn_at(key(p, "same-as"), n), "assertion"), f_gn_get(asMap(same[n]), "assertion"));
    }
}

void sources(Index& index, const Value& block) {
    eachRow(block, "sources", [&](const Value& p, const Value& r) {
        openSet(index, key(p, "kind"), "source-kinds", f_gn_get(r, "kind"));
        const Value repository = f_gn_get(r, "repository");
        // Pushed only when f_gn_ref finds a target. Calling typed without this test would also
        // record a repository written in some other form.
        if (!f_gn_ref(repository).empty()) typed(index, key(p, "repository"), "place", repository);
    });
}

void records(Index& index, const Value& block) {
    eachRow(block, "records", [&](const Value& p, const Value& r) {
        typed(index, key(p, "in"), "source", f_gn_get(r, "in"));
        openSet(index, key(p, "kind"), "record-kinds", f_gn_get(r, "kind"));
        f_gn_date(index, key(p, "made"), f_gn_get(r, "made"));
        f_gn_date(index, key(p, "covers"), f_gn_get(r, "covers"));
        typed(index, key(p, "image"), "media", f_gn_get(r, "image"), true);
    });
}

void places(Index& index, const Value& block) {
    eachRow(block, "places", [&](const Value& p, const Value& r) {
        openSet(index, key(p, "type"), "place-types", f_gn_get(r, "type"));
        // Each item has its own place and purpose, so the paths carry a position: the first
        // purpose of row "x" is at places, x, within, 0, purpose, if positions are written from
        // zero.
        const List within = seqOf(f_gn_get(r, "within"));
        for (std::size_t n = 0; n < within.size(); ++n) {
            const Value q = f_gn_at(key(p, "within"), n);
            const Value w = asMap(within[n]);
            typed(index, key(q, "place"), "place", f_gn_get(w, "place"));
            openSet(index, key(q, "purpose"), "containment-purposes", f_gn_get(w, "purpose"));
        }
        // Place names do not go through f_gn_name: only their two dates are indexed, with no
        // NameRow, parts or assertion.
        const List names = seqOf(f_gn_get(r, "names"));
        for (std::size_t n = 0; n < names.size(); ++n) {
            const Value q = f_gn_at(key(p, "names"), n);
            const Value nm = asMap(names[n]);
            f_gn_date(index, key(q, "since"), f_gn_get(nm, "since"));
            f_gn_date(index, key(q, "until"), f_gn_get(nm, "until"));
        }
        const Value e = asMap(f_gn_get(r, "existed"));
        f_gn_date(index, key(key(p, "existed"), "from"), f_gn_get(e, "from"));
        f_gn_date(index, key(key(p, "existed"), "until"), f_gn_get(e, "until"));
    });
}

void media(Index& index, const Value& block) {
    eachRow(block, "media", [&](const Value& p, const Value& r) {
        openSet(index, key(p, "kind"), "media-kinds", f_gn_get(r, "kind"));
        typed(index, key(p, "of-record"), "record", f_gn_get(r, "of-record"));
        typed(index, key(p, "rendition-of"), "media", f_gn_get(r, "rendition-of"));
        // Unlike in person, `r` may be the absent marker here, so the map test has to come before
        // the member lookup.
        if (isMap(r) && prelude::f_pg_has(r, "sensitivity")) index.sensitive.push_back(PathMap{p, r});
    });
}

void personas(Index& index, const Value& block) {
    eachRow(block, "personas", [&](const Value& p, const Value& r) {
        typed(index, key(p, "in-record"), "record", f_gn_get(r, "in-record"));
        openSet(index, key(p, "role"), "event-roles", f_gn_get(r, "role"));
        // With false, the name is indexed as not being a person's own, and an assertion on it is
        // not followed.
        f_gn_name(index, key(p, "as-named"), f_gn_get(r, "as-named"), false);
    });
}

void persons(Index& index, const Value& block) {
    eachRow(block, "persons", [&](const Value& p, const Value& r) {
        // A row that is not a map is skipped whole, whereas builders such as sources and events
        // still push entries for one.
        if (isMap(r)) person(index, p, r);
    });
}

void events(Index& index, const Value& block) {
    eachRow(block, "events", [&](const Value& p, const Value& r) {
        openSet(index, key(p, "type"), "event-types", f_gn_get(r, "type"));
        const List participants = seqOf(f_gn_get(r, "participants"));
        for (std::size_t n = 0; n < participants.size(); ++n) {
            const Value q = f_gn_at(key(p, "participants"), n);
            // Annotations are taken from the participant as it stands in the list, before
            // f_gn_once unwraps it for the role below.
            identity(index, q, f_gn_annotations(participants[n]), false);
            const Value t = asMap(f_gn_once(participants[n]));
            openSet(index, key(q, "role"), "event-roles", f_gn_get(t, "role"));
        }
        f_gn_date(index, key(p, "date"), f_gn_get(r, "date"));
        typed(index, key(p, "place"), "place", f_gn_get(r, "place"));
        typed(index, key(p, "of-record"), "record", f_gn_get(r, "of-record"));
        f_gn_links(index, key(p, "media"), f_gn_get(r, "media"));
        f_gn_framing(index, p, f_gn_get(r, "media"), f_gn_get(r, "framing"));
        f_gn_assertion(index, key(p, "assertion"), f_gn_get(r, "assertion"));
    });
}

// Relations are a seq, not keyed rows, so their paths hold a position where other collections hold
// a row key. This builder also fills the parent and sibling lists.
void relations(Index& index, const Value& block) {
    const List items = seqOf(f_gn_get(block, "relations"));
    for (std::size_t n = 0; n < items.size(); ++n) {
        const Value p = f_gn_at(key(Value::list(), "relations"), n);
        identity(index, p, f_gn_annotations(items[n]), true);
        const Value c = asMap(f_gn_once(items[n]));
        // Pushed before the ends are checked, so every item gets a row here, including one without
        // a usable from or to.
        index.relations.push_back(PathMap{p, c});
        openSet(index, key(p, "type"), "relation-types", f_gn_get(c, "type"));
        openSet(index, key(p, "basis"), "parentage-bases", f_gn_get(c, "basis"));
        f_gn_date(index, key(p, "began"), f_gn_get(c, "began"));
        f_gn_date(index, key(p, "ended"), f_gn_get(c, "ended"));
        typed(index, key(p, "ended-by"), "event", f_gn_get(c, "ended-by"));
        f_gn_links(index, key(p, "media"), f_gn_get(c, "media"));
        f_gn_framing(index, p, f_gn_get(c, "media"), f_gn_get(c, "framing"));
        f_gn_assertion(index, key(p, "assertion"), f_gn_get(c, "assertion"));
        std::string from = f_gn_ref(f_gn_get(c, "from"));
        std::string to = f_gn_ref(f_gn_get(c, "to"));
        // A link needs both ends. Skipping here leaves out only the parent or sibling entry; the
        // rows pushed above stay.
        if (from.empty() || to.empty()) continue;
        const std::string type = sym(f_gn_get(c, "type"));
        if (type == "parent-of") {
            // Keyed by the child, so parents are looked up from it: from "person/a" to "person/b"
            // is stored under "person/b" with "person/a" as the parent. Both strings are moved
            // out, so neither may be used after this branch.
            index.parents.push_back(Keyed<ParentLink>{std::move(to), ParentLink{std::move(from), sym(f_gn_get(c, "basis"))}});
        } else if (type == "sibling-of") {
            // Stored once, in the order written. The reverse pair is not added, so a reader has to
            // check both positions.
            index.siblings.push_back(SiblingPair{std::move(from), std::move(to)});
        }
    }
}

void groups(Index& index, const Value& block) {
    eachRow(block, "groups", [&](const Value& p, const Value& r) {
        openSet(index, key(p, "type"), "group-types", f_gn_get(r, "type"));
        typed(index, key(p, "of-record"), "record", f_gn_get(r, "of-record"));
        typed(index, key(p, "at"), "place", f_gn_get(r, "at"));
        f_gn_date(index, key(p, "when"), f_gn_get(r, "when"));
        f_gn_assertion(index, key(p, "assertion"), f_gn_get(r, "assertion"));
    });
}

// Covers two collections: a test points at its tester, and each item of a match's between list is
// recorded as a reference to a test.
void dna(Index& index, const Value& block) {
    eachRow(block, "dna-tests", [&](const Value& p, const Value& r) {
        typed(index, key(p, "tester"), "person", f_gn_get(r, "tester"));
    });
    eachRow(block, "dna-matches", [&](const Value& p, const Value& r) {
        const List between = seqOf(f_gn_get(r, "between"));
        for (std::size_t n = 0; n < between.size(); ++n) typed(index, f_gn_at(key(p, "between"), n), "dna-test", between[n]);
    });
}

void arguments(Index& index, const Value& block) {
    eachRow(block, "arguments", [&](const Value& p, const Value& r) {
        const List searches = seqOf(f_gn_get(r, "searches"));
        for (std::size_t n = 0; n < searches.size(); ++n) typed(index, f_gn_at(key(p, "searches"), n), "search", searches[n]);
        const List conflicts = seqOf(f_gn_get(r, "conflicts"));
        for (std::size_t n = 0; n < conflicts.size(); ++n) {
            // A conflict wraps its evidence in a member, so the path gains "evidence" after the
            // position, just as for the conflicts of an assertion.
            f_gn_evidence(index, key(f_gn_at(key(p, "conflicts"), n), "evidence"), f_gn_get(asMap(conflicts[n]), "evidence"));
        }
    });
}

// Does not use eachRow, because f_gn_searched strips a layer itself and the payload would
// otherwise lose two.
void searches(Index& index, const Value& block) {
    for (const Row& row : f_gn_members(f_gn_get(block, "searches"))) {
        f_gn_searched(index, keys("searches", row.key), row.payload);
    }
}

// The order and inherited lists draw on the same set of name part types, while changes-on draws on
// the event types. The path of each value ends in its position in the list.
void practices(Index& index, const Value& block) {
    eachRow(block, "naming-practices", [&](const Value& p, const Value& r) {
        const List order = seqOf(f_gn_get(r, "order"));
        for (std::size_t n = 0; n < order.size(); ++n) openSet(index, f_gn_at(key(p, "order"), n), "name-part-types", order[n]);
        const List inherited = seqOf(f_gn_get(r, "inherited"));
        for (std::size_t n = 0; n < inherited.size(); ++n) openSet(index, f_gn_at(key(p, "inherited"), n), "name-part-types", inherited[n]);
        const List changes = seqOf(f_gn_get(r, "changes-on"));
        for (std::size_t n = 0; n < changes.size(); ++n) openSet(index, f_gn_at(key(p, "changes-on"), n), "event-types", changes[n]);
    });
}

void clipping(Index& index, const Value& block) {
    const Value l = asMap(f_gn_get(block, "clipping"));
    // Without a clipping map there are no seeds or includes to index, and the function adds
    // nothing.
    if (!isMap(l)) return;
    const List seeds = seqOf(f_gn_get(l, "seeds"));
    for (std::size_t n = 0; n < seeds.size(); ++n) typed(index, f_gn_at(keys("clipping", "seeds"), n), "person", seeds[n]);
    const List includes = seqOf(f_gn_get(l, "includes"));
    for (std::size_t n = 0; n < includes.size(); ++n) openSet(index, f_gn_at(keys("clipping", "includes"), n), "clipping-includes", includes[n]);
}

}  // namespace

// Returns at once when the node is not a map, so callers pass an optional assertion without
// testing it. One assertion can add rows to several lists: itself, its sensitivity, its evidence
// and its argument.
void f_gn_assertion(Index& index, const Value& path, const Value& node) {
    const Value a = asMap(node);
    if (!isMap(a)) return;
    index.assertions.push_back(PathMap{path, a});
    // The same node and path go into both lists, so a sensitive assertion can be matched with its
    // row in assertions.
    if (prelude::f_pg_has(a, "sensitivity")) index.sensitive.push_back(PathMap{path, a});
    const List from = seqOf(f_gn_get(a, "from"));
    for (std::size_t n = 0; n < from.size(); ++n) {
        const Value q = f_gn_at(key(path, "from"), n);
        identity(index, q, f_gn_annotations(from[n]), false);
        // An item of from is itself the evidence, so its path ends at the position, with no
        // "evidence" key as under conflicts.
        f_gn_evidence(index, q, f_gn_once(from[n]));
    }
    const List conflicts = seqOf(f_gn_get(a, "conflicts"));
    for (std::size_t n = 0; n < conflicts.size(); ++n) {
        f_gn_evidence(index, key(f_gn_at(key(path, "conflicts"), n), "evidence"), f_gn_get(asMap(conflicts[n]), "evidence"));
    }
    typed(index, key(path, "argument"), "argument", f_gn_get(a, "argument"));
}

void f_gn_evidence(Index& index, const Value& path, const Value& node) {
    const Value e = asMap(node);
    if (!isMap(e)) return;
    index.evidence.push_back(PathMap{path, e});
    typed(index, key(path, "record"), "record", f_gn_get(e, "record"));
    const Value s = f_gn_get(e, "searched");
    // The searched member takes two forms. A reference is recorded as pointing at a search row;
    // anything else that is present is treated as a search written in place and handed to
    // f_gn_searched.
    if (!f_gn_ref(s).empty()) {
        typed(index, key(path, "searched"), "search", s);
    } else if (prelude::f_pg_has(e, "searched")) {
        f_gn_searched(index, key(path, "searched"), s);
    }
}

void f_gn_searched(Index& index, const Value& path, const Value& node) {
    const Value s = asMap(node);
    if (!isMap(s)) return;
    index.searches.push_back(PathMap{path, s});
    typed(index, key(path, "in"), "source", f_gn_get(s, "in"));
}

void f_gn_name(Index& index, const Value& path, const Value& node, bool personName) {
    // Done before the map test, so a seq of annotations is kept even when the name under it is not
    // a map.
    identity(index, path, f_gn_annotations(node), false);
    const Value n = asMap(f_gn_once(node));
    if (!isMap(n)) return;
    index.names.push_back(NameRow{path, n, personName});
    const List parts = seqOf(f_gn_get(n, "parts"));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        openSet(index, key(f_gn_at(key(path, "parts"), i), "type"), "name-part-types", f_gn_get(asMap(parts[i]), "type"));
    }
    openSet(index, key(path, "use"), "name-uses", f_gn_get(n, "use"));
    f_gn_date(index, key(path, "since"), f_gn_get(n, "since"));
    f_gn_date(index, key(path, "until"), f_gn_get(n, "until"));
    // Names and assertions meet here, but an assertion does not lead back to a name, so the calls
    // cannot loop.
    if (personName) f_gn_assertion(index, key(path, "assertion"), f_gn_get(n, "assertion"));
}

void f_gn_date(Index& index, const Value& path, const Value& node) {
    const Value d = asMap(node);
    // Only maps are kept; a missing date or one of another kind leaves no row.
    if (isMap(d)) index.dates.push_back(PathMap{path, d});
}

// `path` is the path of the list itself, and each link gets its position added.
void f_gn_links(Index& index, const Value& path, const Value& node) {
    const List items = seqOf(node);
    for (std::size_t n = 0; n < items.size(); ++n) typed(index, f_gn_at(path, n), "media", items[n], true);
}

void f_gn_framing(Index& index, const Value& owner, const Value& media, const Value& framing) {
    const List items = seqOf(framing);
    for (std::size_t n = 0; n < items.size(); ++n) {
        typed(index, key(f_gn_at(key(owner, "framing"), n), "of"), "media", f_gn_get(asMap(items[n]), "of"), true);
    }
    // One row per owner, not per framing. It holds the owner's media list beside its framings so
    // that the two can be compared, and it is left out when there are no framings.
    if (!items.empty()) index.framings.push_back(FramingRow{owner, seqOf(media), items});
}

namespace {

// One step of the walk, kept in an arena: the step from the parent step's container to a child,
// a map key (pointing into the walked tree, which outlives the walk) or a seq position.
struct WalkStep {
    // Index into the arena of the step that led to the parent container, or kNoStep for a child of
    // the root. An index stays valid when the vector grows, which a pointer would not.
    std::uint32_t parent;
    const Value* key;  // the key's text node, or null for a position
    // Has meaning only when `key` is null.
    std::size_t position;
};
// Stands for "no parent", so the arena has to hold fewer than 4294967295 steps for indexes to stay
// distinct from it.
constexpr std::uint32_t kNoStep = 0xFFFFFFFF;

// A map's entries with text keys, ordered as `f_gn_sorted` orders them.
std::vector<std::pair<std::string_view, const Value*>> sortedEntries(const Value& map) {
    std::vector<std::pair<std::string_view, const Value*>> rows;
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!hasKind(key, "text")) continue;
        const std::string_view text = prelude::textOf(key);
        detail::requireScalars(text);
        prelude::nodeItem(entry, 1);
        // The view and the pointer refer into the map, which therefore has to outlive the returned
        // rows.
        rows.emplace_back(text, &entry);
    }
    // Compares by bytes, so "Z" comes before "a". Entries with equal keys keep their order in the
    // map.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

}  // namespace

// Returns one row per distinct target, sorted by target, with the path of its first occurrence.
// The walk is depth first, with its own stack in place of recursion, so deep nesting does not use
// up the call stack.
std::vector<Keyed<Value>> f_gn_walk_refs(const Value& root) {
    struct Frame {
        std::vector<std::pair<std::string_view, const Value*>> rows;  // a map's entries in key order
        const List* items = nullptr;                                   // a seq's items
        std::uint32_t step = kNoStep;                                  // the step that leads here
        std::size_t position = 0;
        std::size_t size() const { return items ? items->size() : rows.size(); }
    };
    struct Found {
        std::string target;
        WalkStep step;
    };
    // Only grows during the walk. Steps of finished containers are kept because a found reference
    // still needs them to rebuild its path.
    std::vector<WalkStep> steps;
    std::vector<Found> found;
    std::vector<Frame> stack;
    // Containers are entered in place: `bare` is a child of the walked tree, or the root itself.
    auto enter = [&](const Value& bare, const WalkStep& step, bool stepped) {
        Frame frame;
        if (hasKind(bare, "map")) {
            frame.rows = sortedEntries(bare);
        } else if (hasKind(bare, "seq")) {
            frame.items = &prelude::seqItems(bare);
        } else {
            // A scalar has no children, so it gets neither a frame nor a step.
            return;
        }
        if (stepped) {
            frame.step = static_cast<std::uint32_t>(steps.size());
            steps.push_back(step);
        }
        stack.push_back(std::move(frame));
    };
    if (std::string target = f_gn_ref(root); !target.empty()) {
        // A root that is itself a reference is the only result, with the empty path.
        return {Keyed<Value>{std::move(target), Value::list()}};
    }
    // Held in a local until the function returns, because frames and steps keep pointers into it.
    const Value rootBare = f_gn_once(root);
    enter(rootBare, WalkStep{}, false);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.position == top.size()) {
            stack.pop_back();
            continue;
        }
        // Advanced before the child is entered, so that the frame resumes at the next child when
        // the nested one is popped.
        const std::size_t n = top.position++;
        const WalkStep step = top.items ? WalkStep{top.step, nullptr, n}
                                        : WalkStep{top.step, &prelude::nodeItem(*top.rows[n].second, 0), 0};
        const Value& child = top.items ? (*top.items)[n] : prelude::nodeItem(*top.rows[n].second, 1);
        if (std::string target = f_gn_ref(child); !target.empty()) {
            found.push_back(Found{std::move(target), step});
            // A reference is a leaf of the walk; nothing beneath it is visited.
            continue;
        }
        enter(f_gn_once(child), step, true);  // `top` is not used after this
    }
    // Target order; equal targets keep pre-order, so the first occurrence leads.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.target < b.target; });
    std::vector<Keyed<Value>> kept;
    std::vector<Value> reversed;
    for (Found& f : found) {
        // Equal targets are adjacent after the sort, so comparing with the last kept row is
        // enough. Targets b, a, b give a, then b with the path of its first occurrence.
        if (!kept.empty() && kept.back().key == f.target) continue;
        reversed.clear();
        // Climbs from the reference to the root, so the parts come out last first: 0, media, x,
        // persons. The reverse iterators below put them back as persons, x, media, 0.
        for (WalkStep s = f.step;;) {
            // f_gn_at on an empty list gives a path of one position, whose item is used so that
            // positions have the same form as in the builders' paths.
            reversed.push_back(s.key ? prelude::f_pg_k(prelude::textOf(*s.key)) : f_gn_at(Value::list(), s.position).items()[0]);
            if (s.parent == kNoStep) break;
            s = steps[s.parent];
        }
        kept.push_back(Keyed<Value>{std::move(f.target), Value::list(List(reversed.rbegin(), reversed.rend()))});
    }
    return kept;
}

Index f_gn_build(const Value& block) {
    Index index;
    for (const Collection& c : f_gn_collections()) {
        for (const Row& row : f_gn_members(f_gn_get(block, c.key))) {
            // The kind and the row key are joined in the form reference targets have, such as
            // "person/x", so a target can be looked up in this list directly.
            index.rowIds.push_back(Keyed<bool>{std::string(c.kind) + "/" + row.key, true});
        }
    }
    f_gn_sorted_rows(index.rowIds);
    for (const Row& row : f_gn_members(f_gn_get(block, "media"))) {
        const Value m = f_gn_once(row.payload);
        // Uses the same "media/" form, so these entries can be compared with reference targets
        // too.
        if (isMap(m) && prelude::f_pg_has(m, "rendition-of")) index.renditions.push_back(Keyed<bool>{"media/" + row.key, true});
    }
    f_gn_sorted_rows(index.renditions);
    for (const Row& row : f_gn_members(f_gn_get(block, "naming-practices"))) index.practices.push_back(Keyed<bool>{row.key, true});
    f_gn_sorted_rows(index.practices);
    for (const Value& item : seqOf(f_gn_get(block, "declared"))) {
        const Value d = asMap(item);
        const Value extends = f_gn_get(d, "extends");
        // An extends that is not text counts as empty, which makes the entry start with "/". With
        // text "event-types" and value "feast" the entry is "event-types/feast".
        std::string text = hasKind(extends, "text") ? std::string(prelude::textOf(extends)) : std::string();
        text += "/";
        text += sym(f_gn_get(d, "value"));
        detail::requireScalars(text);
        index.declared.push_back(Keyed<bool>{std::move(text), true});
    }
    f_gn_sorted_rows(index.declared);
    // The order of these calls fixes the order of rows in shared lists such as typedRefs, which
    // are not sorted here.
    sources(index, block);
    records(index, block);
    places(index, block);
    media(index, block);
    personas(index, block);
    persons(index, block);
    events(index, block);
    relations(index, block);
    groups(index, block);
    dna(index, block);
    arguments(index, block);
    searches(index, block);
    practices(index, block);
    clipping(index, block);
    // Has to come after relations, the only builder that adds parent links.
    f_gn_sorted_rows(index.parents);
    // Walks the whole block on its own, so it also finds references in members that no builder
    // reads.
    index.references = f_gn_walk_refs(block);
    return index;
}

}  // namespace programs::genealogy
