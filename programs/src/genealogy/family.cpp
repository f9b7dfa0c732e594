// Place, name and relation rules, and the parentage graph.

#include <algorithm>
#include <cstdint>

#include "programs/genealogy/checks.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::genealogy {

using prelude::f_pg_has;

namespace {

std::string sym(const Value& map, std::string_view member) {
    return std::string(spreadsheet::f_su_sym(f_gn_get(map, member)).asText());
}
void found(Value& findings, std::string_view code, const Value& path, const std::string& message) {
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}
// Path of the relations as a whole, used where a finding comes from several links together and no
// single row is to blame.
Value relationsPath() { return prelude::f_pg_under(Value::list(), "relations"); }

}  // namespace

void f_gn_place_rules(Value& findings, const Value& block) {
    for (const Row& row : f_gn_members(f_gn_get(block, "places"))) {
        const Value p = f_gn_once(row.payload);
        const std::string type = sym(p, "type");
        // These types may stand at the top with nothing around them. An empty type is let through
        // as well, as there is nothing to judge it by.
        if (type.empty() || type == "country" || type == "body-of-water" || type == "unlocated") continue;
        if (!f_pg_has(p, "within")) {
            found(findings, "within-absent", prelude::f_pg_under(prelude::f_pg_under(Value::list(), "places"), row.key),
                  "a :" + type + " with no :within");
        }
    }
}

void f_gn_name_rules(Value& findings, const Index& index) {
    for (const NameRow& row : index.names) {
        if (f_pg_has(row.map, "romanisation-of") && !f_pg_has(row.map, "scheme")) {
            found(findings, "scheme-absent", row.path, ":romanisation-of with no :scheme");
        }
    }
}

void f_gn_relation_rules(Value& findings, const Index& index) {
    for (const PathMap& row : index.relations) {
        const std::string type = sym(row.map, "type");
        if (type == "parent-of" && !f_pg_has(row.map, "basis")) {
            found(findings, "basis-absent", row.path, "a :parent-of with no :basis");
        }
        if (type == "spouse-of" && !f_pg_has(row.map, "formality")) {
            found(findings, "formality-absent", row.path, "a :spouse-of with no :formality");
        }
    }
}

// Finds the first link of the child and reads on while the key stays the same, which relies on
// index.parents being sorted by child. Links of any basis are returned, and two links to the same
// parent stay two entries.
std::vector<ParentLink> f_gn_parents_of(const Index& index, std::string_view child) {
    std::vector<ParentLink> out;
    std::ptrdiff_t i = f_gn_first(index.parents, child);
    if (i < 0) return out;
    // Links of one child are contiguous in the sorted slot.
    for (auto n = static_cast<std::size_t>(i); n < index.parents.size() && index.parents[n].key == child; ++n) {
        out.push_back(index.parents[n].payload);
    }
    return out;
}

// Decides which links count as descent in the ancestry graph. Any other basis, or an empty one,
// adds no edge there, though f_gn_sibling_authored still counts such a parent.
bool f_gn_biological(std::string_view basis) {
    return basis == "gestational" || basis == "genetic" || basis == "presumed-birth";
}

// Reports an authored sibling pair when the parent links already imply it. Parents of any basis
// count, and each pair gives at most one finding however many parents are shared.
void f_gn_sibling_authored(Value& findings, const Index& index) {
    for (const SiblingPair& pair : index.siblings) {
        const std::vector<ParentLink> a = f_gn_parents_of(index, pair.from);
        const std::vector<ParentLink> b = f_gn_parents_of(index, pair.to);
        std::string shared;
        for (const ParentLink& p : a) {
            for (const ParentLink& q : b) {
                // The emptiness test keeps the first hit. If one has the parents m, f and the
                // other f, m, the message names m, since the order of the first person's links
                // decides.
                if (shared.empty() && p.parent == q.parent) shared = p.parent;
            }
            if (!shared.empty()) break;
        }
        if (!shared.empty()) {
            found(findings, "sibling-authored", relationsPath(),
                  "an authored :sibling-of between @" + pair.from + " and @" + pair.to + ", who share the asserted parent @" +
                      shared);
        }
    }
}

// Builds a graph from child to biological parents and finds its strongly connected components. A
// person is looped if their component has more than one member or if they are their own parent.
// With a child of b and b child of a, both are listed; a person c who is merely a child of a is
// not.
std::vector<std::string> f_gn_looped_children(const Index& index) {
    // Persons are numbered by their position among the distinct targets in byte order.
    std::vector<std::string> names;
    // Both ends of each link are taken, whatever the basis, so the later lookups find each name.
    // Persons without a biological link become nodes with no edges and end as components of one.
    for (const auto& link : index.parents) {
        names.push_back(link.key);
        names.push_back(link.payload.parent);
    }
    // The sort serves two steps: unique removes only neighbouring duplicates, and the binary
    // search in id needs ordered names.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    auto id = [&](const std::string& s) {
        return static_cast<std::uint32_t>(std::lower_bound(names.begin(), names.end(), s) - names.begin());
    };
    const std::size_t count = names.size();
    std::vector<std::vector<std::uint32_t>> edges(count);  // child -> biological parents
    std::vector<bool> selfLoop(count, false);
    for (const auto& link : index.parents) {
        if (!f_gn_biological(link.payload.basis)) continue;
        const std::uint32_t c = id(link.key), p = id(link.payload.parent);
        // Kept apart because someone who is their own parent still forms a component of one, which
        // the size test at the end would miss.
        if (c == p) selfLoop[c] = true;
        else edges[c].push_back(p);
    }
    // Tarjan's strongly connected components, with an explicit stack.
    constexpr std::uint32_t kUnseen = UINT32_MAX;
    // The order value is the visit number and low the smallest visit number known to be reachable
    // among nodes still on the stack; component gives the index into componentSize.
    std::vector<std::uint32_t> order(count, kUnseen), low(count, 0), component(count, kUnseen), componentSize;
    std::vector<bool> onStack(count, false);
    std::vector<std::uint32_t> stack;
    // Stands in for recursion, so a long line of ancestors grows this vector and not the call
    // stack.
    std::vector<std::pair<std::uint32_t, std::size_t>> frames;  // node, next edge
    std::uint32_t counter = 0;
    for (std::uint32_t root = 0; root < count; ++root) {
        if (order[root] != kUnseen) continue;
        frames.emplace_back(root, 0);
        order[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!frames.empty()) {
            auto& [v, next] = frames.back();
            if (next < edges[v].size()) {
                const std::uint32_t w = edges[v][next++];
                if (order[w] == kUnseen) {
                    order[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    // This may reallocate frames, which leaves v and next dangling, so neither is
                    // touched again before the next turn of the loop binds them afresh.
                    frames.emplace_back(w, 0);
                } else if (onStack[w]) {
                    // Nodes already off the stack belong to a finished component, and counting
                    // them would wrongly merge two components.
                    low[v] = std::min(low[v], order[w]);
                }
                continue;
            }
            // Copied because v refers into the frame that the next line removes.
            const std::uint32_t done = v;
            frames.pop_back();
            // Hands the child's low value to the node that led to it, as a recursive call would do
            // on return.
            if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
            // True for the first visited node of a component. For a and b as each other's parent,
            // a has order 0 and b order 1; b sees a on the stack and gets low 0, so b closes
            // nothing, and a then pops both for a size of 2.
            if (low[done] == order[done]) {
                const auto c = static_cast<std::uint32_t>(componentSize.size());
                std::uint32_t size = 0, w = 0;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component[w] = c;
                    ++size;
                } while (w != done);
                componentSize.push_back(size);
            }
        }
    }
    std::vector<std::string> looped;
    for (std::uint32_t v = 0; v < count; ++v) {
        if (selfLoop[v] || componentSize[component[v]] > 1) looped.push_back(names[v]);
    }
    return looped;  // already in byte order; every looped person has a biological parent link
}

// Gives one finding for each person in a loop, not one for each loop, so two persons who are each
// other's parent yield two.
void f_gn_ancestry_loop(Value& findings, const Index& index) {
    for (const std::string& child : f_gn_looped_children(index)) {
        found(findings, "ancestry-loop", relationsPath(),
              "@" + child + " is among their own ancestors under a biological parentage");
    }
}

}  // namespace programs::genealogy
