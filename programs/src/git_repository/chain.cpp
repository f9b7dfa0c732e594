// The chain of documents a block continues, and the checks of names across it.

#include "git_repository/parts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/codec/codec.hpp"
#include "programs/hashes/hashes.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::git_repository::detail {

using prelude::f_pg_unwrap;

namespace {

// Follows the documents that a repository block continues and checks object names across them.
// chainOf walks from block to predecessor, gathering blocks, a broken flag and findings, and
// chainValue and chainFrom carry that result into a list value and back. The rules then merge
// objects tables through unionOf, collect the names in use through directNames and return their
// findings. Those whose verdict depends on having the entire chain return nothing when it is
// broken or already has a finding.
std::vector<std::string> identifiers(const Value& value) {
    std::vector<std::string> out;
    Annotated a = annotatedOf(value);
    for (const Value& ann : a.annotations) {
        if (!isTagged(ann, "70102")) continue;
        if (const Value* t = textValue(payload(ann))) out.emplace_back(t->asText());
    }
    return out;
}

}  // namespace

// The walk ends in three ways. A block without a complete predecessor entry ends it normally; a
// predecessor that cannot be settled on sets broken; a digest mismatch adds a finding and leaves
// broken unset. The result holds only the predecessors, nearest first, not the starting block.
Chain chainOf(const Value& block, const Value& context) {
    Chain chain;
    std::vector<Value> documents;
    Value document = stripped(raw(context, "document"));
    const bool available = is(document, "map");
    if (available) {
        // The context's own document takes position 0 and the others follow; these positions
        // identify documents for the rest of the walk.
        documents.push_back(document);
        Value more = stripped(raw(context, "documents"));
        if (const List* items = seqOf(more)) documents.insert(documents.end(), items->begin(), items->end());
    }
    // Position 0 counts as visited from the start, so a predecessor that leads back to the
    // context's own document breaks the chain instead of looping.
    std::vector<std::size_t> visited = {0};
    Value current = block;
    // Every followed step visits a new document, so the walk is bounded by their number.
    while (is(current, "map")) {
        Value predecessor = strippedMap(raw(current, "predecessor"));
        if (!is(predecessor, "map")) break;
        Digest pinned = digestOf(raw(predecessor, "digest"));
        Annotated ref = annotatedOf(raw(predecessor, "document"));
        if (!pinned.ok || !ref.layer || ref.annotations.empty() || !isTagged(ref.inner, "70103")) break;
        const Value* id = textValue(payload(ref.inner));
        if (!id) break;
        // Tested only after the predecessor proved well formed: a block that continues nothing is
        // not broken by a context without a document.
        if (!available) {
            chain.broken = true;
            break;
        }
        std::vector<std::pair<std::size_t, Value>> hits;
        for (std::size_t pos = 0; pos < documents.size(); ++pos) {
            const List* entries = mapOf(documents[pos]);
            if (!entries) continue;
            for (const Value& entry : *entries) {
                const Value* k = item(entry, 0);
                const Value* v = item(entry, 1);
                if (!k || !v || !textValue(*k)) continue;
                Value bare = stripped(*v);
                if (!is(bare, "map")) continue;
                for (const std::string& name : identifiers(*v)) {
                    // Hits are gathered over all documents without stopping at the first, so that
                    // an identifier carried twice shows up as two hits and is refused as ambiguous
                    // below.
                    if (name == id->asText()) hits.emplace_back(pos, bare);
                }
            }
        }
        if (hits.size() != 1) {
            chain.broken = true;
            break;
        }
        auto [pos, next] = hits[0];
        bool seen = false;
        for (std::size_t v : visited) seen = seen || v == pos;
        if (prelude::f_pg_ref(raw(next, "conforms")).asText() != "vocab/git-repository/v0" || seen) {
            chain.broken = true;
            break;
        }
        // Marked before the digest test, which needs only the position; a document that fails the
        // test ends the walk anyway.
        visited.push_back(pos);
        // The pinned digest covers the canonical encoding of the entire document, not just the
        // block found in it, so a change anywhere in that document shows here.
        Value digest = hashes::f_hs_sha256(encoder::f_encode(documents[pos]));
        if (r_hex(digest).asText() != pinned.hex) {
            found(chain.findings, "predecessor-digest", at().k("predecessor").k("digest").done(),
                  "pins a digest that the canonical encoding of the document it names does not hash to");
            break;
        }
        // Reached only once the digest matches, so each block in the chain comes from a document
        // whose bytes its successor pinned.
        chain.blocks.push_back(next);
        current = next;
    }
    return chain;
}

// The inverse of chainValue: blocks, then broken, then findings. The two must change together,
// since only the position tells the parts apart.
Chain chainFrom(const Value& result) {
    Chain chain;
    const List& items = r_list(result).items();
    const Value blocks = r_list(items.at(0));
    for (const Value& b : blocks.items()) chain.blocks.push_back(b);
    chain.broken = r_bool(items.at(1)).asBool();
    chain.findings = r_list(items.at(2)).items();
    return chain;
}

Value chainValue(const Chain& chain) {
    return Value::list({Value::list(List(chain.blocks.begin(), chain.blocks.end())), Value::boolean(chain.broken),
                        Value::list(chain.findings)});
}

// A higher rank calls for a weaker completeness class. An unknown reason, the empty one included,
// gets 5. The results index kClasses in completenessList, so they must stay within 0 to 5.
int rank(std::string_view reason) {
    if (reason == "submodule" || reason == "alternate") return 0;
    if (reason == "shallow-boundary") return 1;
    if (reason == "filtered") return 2;
    if (reason == "not-selected") return 3;
    if (reason == "missing") return 4;
    return 5;
}

List completenessList(const Value& block, const Chain& chain) {
    List out;
    if (!chain.findings.empty() || chain.broken) return out;
    // The worst absence alone decides. With "shallow-boundary" (1) and "not-selected" (3) the
    // highest is 3, so the block must say "selective"; with no absences it stays 0 and the block
    // must say "complete".
    int highest = 0;
    for (Member& m : members(raw(block, "absent"))) {
        highest = std::max(highest, rank(spreadsheet::f_su_sym(m.value).asText()));
    }
    // Ranks 4 and 5, a missing object and an unknown reason, both lead to "broken", hence the
    // doubled last entry.
    static const std::array<std::string_view, 6> kClasses = {"complete", "shallow", "partial",
                                                             "selective", "broken", "broken"};
    // Rank 0 covers both reasons that need no weaker class.
    const std::string_view need = kClasses[static_cast<std::size_t>(highest)];
    if (spreadsheet::f_su_sym(raw(block, "completeness")).asText() != need) {
        found(out, "completeness-mismatch", at().k("completeness").done(),
              "is not the weakest class admitting every absence");
    }
    return out;
}

namespace {

// The vector keeps the order of insertion, and with it the order of findings; the set answers
// whether a name is held and keeps duplicates out of the vector.
struct Table {
    std::vector<std::pair<Value, Value>> entries;  // [key text, object map or absent]
    std::unordered_set<std::string> names;
};

void addObjects(Table& table, const Value& block) {
    if (!is(block, "map")) return;
    for (Member& m : members(raw(block, "objects"))) {
        std::string name(m.key.asText());
        // The first holder of a name wins. unionOf adds its first block before the others, so a
        // block's own object is kept over one of the same name further down the chain.
        if (!table.names.insert(name).second) continue;
        // A name whose value is not a map still counts as held, although directNames gets no
        // further names out of it.
        table.entries.emplace_back(m.key, strippedMap(m.value));
    }
}

Table unionOf(const Value& first, const std::vector<Value>& blocks) {
    Table table;
    addObjects(table, first);
    for (const Value& b : blocks) addObjects(table, b);
    return table;
}

bool annotationText(const Value& ann, std::string_view& out) {
    if (const Value* t = textValue(ann)) {
        out = t->asText();
        return true;
    }
    for (std::string_view tag : {"70100", "70102", "70103", "70106"}) {
        if (isTagged(ann, tag)) {
            if (const Value* t = textValue(payload(ann))) {
                out = t->asText();
                return true;
            }
            // The first tag that fits settles the matter: if its payload is not text, the
            // annotation has no text at all.
            return false;
        }
    }
    return false;
}

}  // namespace

// Three things must hold: an annotation layer, text inside it, and an annotation reading
// "symbolic". Plain text without that annotation is not symbolic.
Symbolic symbolic(const Value& value) {
    Annotated a = annotatedOf(value);
    if (!a.layer) return {};
    const Value* inner = textValue(a.inner);
    if (!inner) return {};
    for (const Value& ann : a.annotations) {
        std::string_view text;
        if (annotationText(ann, text) && text == "symbolic") return {true, *inner};
    }
    return {};
}

namespace {

// The value is kept as found and may be absent or malformed; each rule tests it before use, and
// the path is where a finding would point.
struct Direct {
    Value path;
    Value value;
};

std::vector<Direct> directNames(const Value& block, const Table& table) {
    std::vector<Direct> out;
    Value head = raw(block, "head");
    // A symbolic head or ref is left out because it does not hold an object's digest itself.
    if (!symbolic(head).ok) out.push_back({at().k("head").done(), head});
    for (Member& m : members(raw(block, "refs"))) {
        if (!symbolic(m.value).ok) out.push_back({at().k("refs").k(m.key).done(), m.value});
    }
    for (Member& m : members(raw(block, "pseudo-refs"))) out.push_back({at().k("pseudo-refs").k(m.key).done(), m.value});
    for (const auto& [name, object] : table.entries) {
        // Objects given as raw, and entries without a map, have no fields to read names from.
        if (!is(object, "map") || findMember(object, "raw")) continue;
        std::string kind = symOf(raw(object, "kind"));
        if (kind == "tree") {
            std::size_t j = 0;
            for (const Value& row : rows(raw(object, "entries"))) {
                out.push_back({at().k("objects").k(name).k("entries").i(j).k("object").done(), raw(row, "object")});
                ++j;
            }
        } else if (kind == "commit") {
            out.push_back({at().k("objects").k(name).k("tree").done(), raw(object, "tree")});
            if (const List* parents = seqOf(stripped(raw(object, "parents")))) {
                for (std::size_t j = 0; j < parents->size(); ++j) {
                    out.push_back({at().k("objects").k(name).k("parents").i(j).done(), (*parents)[j]});
                }
            }
        } else if (kind == "tag") {
            out.push_back({at().k("objects").k(name).k("object").done(), raw(object, "object")});
        }
    }
    Value index = strippedMap(raw(block, "index"));
    std::size_t j = 0;
    for (const Value& row : rows(raw(index, "entries"))) {
        out.push_back({at().k("index").k("entries").i(j).k("object").done(), raw(row, "object")});
        ++j;
    }
    for (Member& m : members(raw(index, "resolve-undo"))) {
        Value sides = strippedMap(m.value);
        if (!is(sides, "map")) continue;
        // Only the sides that are present are added, as a resolve-undo entry may lack some of
        // them.
        for (std::string_view side : {"base", "ours", "theirs"}) {
            if (const Value* v = findMember(sides, side)) {
                out.push_back({at().k("index").k("resolve-undo").k(m.key).k(side).done(), *v});
            }
        }
    }
    return out;
}

std::unordered_set<std::string> absentNames(const Value& block) {
    std::unordered_set<std::string> out;
    for (Member& m : members(raw(block, "absent"))) out.emplace(m.key.asText());
    return out;
}

}  // namespace

List nameAlgorithmList(const Value& block, const Format& format) {
    List out;
    // Only this block's objects are read here, not the chain's, so a finding's path always lies in
    // the document being checked.
    Table own = unionOf(block, {});
    std::vector<Direct> names = directNames(block, own);
    // Reflog names are added here and not in directNames, so they must use the right algorithm
    // while unresolvedList does not ask them to resolve.
    for (Member& m : members(raw(block, "reflogs"))) {
        std::size_t j = 0;
        for (const Value& row : rows(m.value)) {
            names.push_back({at().k("reflogs").k(m.key).i(j).k("old").done(), raw(row, "old")});
            names.push_back({at().k("reflogs").k(m.key).i(j).k("new").done(), raw(row, "new")});
            ++j;
        }
    }
    for (const Direct& d : names) {
        const List* items = hashItems(d.value);
        if (!items) continue;
        const Value* algorithm = textValue((*items)[0]);
        if (!algorithm) continue;
        if (algorithm->asText() != format.algorithm) {
            found(out, "name-algorithm", d.path, "is a name of another algorithm than :object-format");
        } else {
            // A digest that is not a bytes node counts as length 0 and so fails against a nonzero
            // expected length.
            const std::size_t length = is((*items)[1], "bytes") ? bytesOfNode((*items)[1]).size() : 0;
            if (length != format.n) {
                found(out, "name-algorithm", d.path, "holds a digest that is not the algorithm's length");
            }
        }
    }
    return out;
}

// This rule also runs on a broken chain: an object found in the blocks that were reached is held,
// whatever lies beyond them.
List absentAndHeldList(const Value& block, const Chain& chain) {
    List out;
    Table held = unionOf(block, chain.blocks);
    for (Member& m : members(raw(block, "absent"))) {
        if (held.names.count(std::string(m.key.asText()))) {
            found(out, "absent-and-held", at().k("absent").k(m.key).done(), "is also held in :objects");
        }
    }
    return out;
}

List unresolvedList(const Value& block, const Chain& chain) {
    List out;
    // Past a break the missing name might well be held by a block that was not reached, so nothing
    // is reported.
    if (!chain.findings.empty() || chain.broken) return out;
    Table table = unionOf(block, chain.blocks);
    std::unordered_set<std::string> absent = absentNames(block);
    // The table spans the entire chain, so names inside predecessors' objects must resolve too,
    // while head, refs and index are read from this block alone.
    for (const Direct& d : directNames(block, table)) {
        Digest name = digestOf(d.value);
        if (name.ok && !table.names.count(name.hex) && !absent.count(name.hex)) {
            found(out, "name-unresolved", d.path, "names an object in neither the chain's :objects nor :absent");
        }
    }
    return out;
}

List absentUnneededList(const Value& block, const Chain& chain) {
    List out;
    std::unordered_set<std::string> absent = absentNames(block);
    if (absent.empty() || !chain.findings.empty() || chain.broken) return out;
    Table table = unionOf(block, chain.blocks);
    bool needed = false;
    for (const Direct& d : directNames(block, table)) {
        Digest name = digestOf(d.value);
        // A single name that resolves only through absent justifies the table, so the search stops
        // there; the entries of absent are not judged one by one.
        if (name.ok && !table.names.count(name.hex) && absent.count(name.hex)) {
            needed = true;
            break;
        }
    }
    if (!needed) {
        found(out, "absent-unneeded", at().k("absent").done(),
              "is present, and every direct name resolves in the chain's objects");
    }
    return out;
}

List restatedList(const Value& block, const Chain& chain) {
    List out;
    if (chain.blocks.empty()) return out;
    // The union starts from an empty map, because with this block as the first its own objects
    // would all count as restated.
    Table held = unionOf(node::map({}), chain.blocks);
    for (Member& m : members(raw(block, "objects"))) {
        if (held.names.count(std::string(m.key.asText()))) {
            found(out, "restated-object", at().k("objects").k(m.key).done(),
                  "is already held by the chain this document continues");
        }
    }
    return out;
}

}  // namespace programs::git_repository::detail
