// The presentation program: root checks, projections, the content walk with its binding walks,
// series and scales, and the marks with derived marks and their expansion cycles. Every walk
// keeps an explicit last-in-first-out stack; every finding has the empty path.

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interface/reading.hpp"
#include "programs/interface/interface.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/text_order.hpp"

namespace programs::presentation {

namespace {

using namespace interface_reading;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using Texts = std::vector<std::string>;

// Checks a presentation block against vocabulary tables taken from a context and returns the
// findings as a list. The tables are first condensed into plain text lists; the root check then
// yields the codomain, which the content check needs, and projections, content and marks follow.
// All checks append to one shared collector, so the order of calls is the order of findings. A
// problem in one part does not stop the later parts. Nested values are walked with explicit stacks
// rather than recursion.
struct KernelMark {
    std::string mark;
    Texts takes;
};

// The vocabulary as read from the context. An empty list here makes the matching membership test
// fail for every name, so a table without rows leads to findings rather than to a skipped check.
struct Kernel {
    Texts codomains;
    Texts markKinds;
    std::vector<KernelMark> kernelMarks;
    Texts walkFields;
};

bool contains(const Texts& list, std::string_view value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Texts are measured in code points, so a lone surrogate stops the run as taking them does.
std::string checked(std::string_view text) {
    requireScalars(text);
    return std::string(text);
}
bool starts(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
// The part before the first dot: "filter.min" gives "filter". Without a dot, find returns npos and
// substr keeps the whole text.
std::string head(std::string_view text) { return std::string(text.substr(0, text.find('.'))); }

// The text of a text-like value (layers stripped), else "".
std::string str(const Value& node) {
    std::string_view text;
    const Value stripped = f_pg_unwrap(node);
    // The view is copied into a string while the stripped value is still in scope.
    return textLike(stripped, text) ? checked(text) : std::string();
}
std::string entryName(const Value& pair) { return str(pairKey(pair)); }
std::string symbolOf(const Value& node) { return checked(prelude::f_pg_symbol(node).asText()); }
std::string refOf(const Value& node) { return checked(prelude::f_pg_ref(node).asText()); }

// The items of a seq node (layers stripped) as a shared list value, else an empty list.
Value listOf(const Value& node) { return rich_document::f_rd_seq(node); }
// Lets callers loop without a null check: a node without pairs yields one shared empty list.
const List& pairsOrNone(const Value& node) {
    static const List none;
    const List* pairs = pairsOf(node);
    return pairs ? *pairs : none;
}
// Absent and an explicit null count the same, so writing null for an optional member is like
// leaving it out.
bool nil(const Value& value) {
    const Value stripped = f_pg_unwrap(value);
    return isKind(stripped, "absent") || isKind(stripped, "null");
}

// Collects findings in the order they are said. Since the path is always empty, the prefix in the
// message is what tells the reader where the problem sits.
class Findings {
public:
    void say(std::string_view code, std::string_view prefix, std::string_view message) {
        _list.push_back(finding(code, Value::list(), cat({prefix, message})));
    }
    // Moves the list out, so this is the last call on a collector.
    Value take() { return Value::list(std::move(_list)); }

private:
    List _list;
};

// ---- Kernel ----

List table(const Value& context, std::string_view name) {
    const Value tables = f_pg_block(f_pg_get(context, "tables"));
    List rows;
    const Value items = listOf(f_pg_get(tables, name));
    for (const Value& item : items.items()) {
        Value row = f_pg_unwrap(item);
        // A row that is not a map stays as an absent node instead of being dropped, which keeps
        // one result row per item.
        rows.push_back(isKind(row, "map") ? std::move(row) : prelude::absentNode());
    }
    return rows;
}

Kernel f_pp_kernel(const Value& context) {
    Kernel kernel;
    for (const Value& row : table(context, "codomains")) kernel.codomains.push_back(symbolOf(f_pg_get(row, "emits")));
    for (const Value& row : table(context, "mark-kinds")) kernel.markKinds.push_back(symbolOf(f_pg_get(row, "mark")));
    for (const Value& row : table(context, "kernel-marks")) {
        KernelMark mark{symbolOf(f_pg_get(row, "mark")), {}};
        const Value takes = f_pg_get(row, "takes");
        // When takes is no sequence the mark keeps an empty list, and f_pp_admitted then accepts
        // just the keys common to marks.
        if (const List* items = seqOf(takes)) {
            for (const Value& item : *items) mark.takes.push_back(symbolOf(item));
        }
        kernel.kernelMarks.push_back(std::move(mark));
    }
    for (const Value& row : table(context, "walk-fields")) kernel.walkFields.push_back(symbolOf(f_pg_get(row, "field")));
    return kernel;
}

// ---- Root ----

std::string f_pp_root(Findings& findings, const Value& block, const Kernel& kernel) {
    std::string codomain = str(f_pg_get(block, "emits"));
    // A block that has derived marks and no emits serves as a library of marks and draws nothing
    // itself.
    const bool derivedOnly = f_pg_has(block, "derived") && !f_pg_has(block, "emits");
    static const std::array<std::string_view, 6> required = {"conforms", "title", "status", "at", "over", "emits"};
    // The order of the array matters: a derived-only block is held to the first four keys, which
    // leaves out over and emits.
    for (std::size_t i = 0; i < (derivedOnly ? 4 : 6); ++i) {
        if (!f_pg_has(block, required[i])) findings.say("required-key", "root: ", cat({":", required[i], " is required"}));
    }
    if (!codomain.empty() && !contains(kernel.codomains, codomain)) {
        findings.say("emits-unknown", "root: ", ":emits is not a codomain");
        // Clearing the name keeps an unknown codomain from also being judged as a non-picture one.
        // Such a block gets emits-unknown here and none of the picture or content findings below.
        codomain.clear();
    }
    if (codomain == "picture") {
        // Either key is enough, so one finding covers the absence of both.
        if (!f_pg_has(block, "series") && !f_pg_has(block, "marks")) {
            findings.say("required-key", "root: ", ":series or :marks is required when :emits is :picture");
        }
        if (f_pg_has(block, "content")) findings.say("scene-keys", "root: ", ":content is refused when :emits is :picture");
    } else if (!codomain.empty()) {
        if (!f_pg_has(block, "content")) {
            findings.say("required-key", "root: ", ":content is required when :emits is not :picture");
        }
        for (std::string_view key : {"series", "marks"}) {
            if (f_pg_has(block, key)) findings.say("scene-keys", "root: ", cat({":", key, " is refused when :emits is not :picture"}));
        }
    }
    for (std::string_view key : {"space", "precision", "scales"}) {
        // For a picture, space and precision are required while scales is optional. For any other
        // known codomain all three are refused, and with an empty codomain neither branch applies.
        if (codomain == "picture" && key != "scales" && !f_pg_has(block, key)) {
            findings.say("required-key", "root: ", cat({":", key, " is required when :emits is :picture"}));
        } else if (!codomain.empty() && codomain != "picture" && f_pg_has(block, key)) {
            findings.say("scene-keys", "root: ", cat({":", key, " is refused when :emits is not :picture"}));
        }
    }
    // Empty when emits is missing, has no text or names no known codomain.
    return codomain;
}

// ---- Projections ----

void f_pp_order(Findings& findings, const Value& order, const std::string& location) {
    if (nil(order)) return;
    std::string_view text;
    // An order written as plain text is accepted without further checks; the rules below apply to
    // the map form.
    if (textLike(order, text) || !isKind(order, "map")) return;
    const std::string kind = str(f_pg_get(order, "kind"));
    const std::string prefix = location + ".order: ";
    // Both of these kinds need by and tie, each reported separately. Another non-empty kind passes
    // without a finding, and a missing one is reported below.
    if (kind == "sorted" || kind == "topological") {
        if (!f_pg_has(order, "by")) findings.say("required-key", prefix, cat({":", kind, " requires :by"}));
        if (!f_pg_has(order, "tie")) {
            findings.say("order-tie", prefix, cat({":", kind, " requires :tie, or the order admits two answers"}));
        }
    } else if (kind.empty()) {
        findings.say("required-key", prefix, ":kind is required");
    }
}

void f_pp_join(Findings& findings, const Value& join, const std::string& location) {
    if (nil(join) || !isKind(join, "map")) return;
    // Each join entry is checked on its own, and one whose value is not a map is passed over. For
    // an entry users in projection p the prefix becomes "projections.p.join.users".
    for (const Value& pair : pairsOrNone(join)) {
        const Value map = f_pg_unwrap(pairValue(pair));
        if (!isKind(map, "map")) continue;
        const std::string prefix = location + ".join." + entryName(pair);
        for (std::string_view key : {"from", "keyed-by", "take"}) {
            if (!f_pg_has(map, key)) findings.say("required-key", prefix, cat({": :", key, " is required"}));
        }
        const Value naming = f_pg_get(map, "naming");
        // Naming itself is optional; its two keys are demanded once it is given as a map.
        if (isKind(naming, "map")) {
            for (std::string_view key : {"in", "by"}) {
                if (!f_pg_has(naming, key)) findings.say("required-key", prefix, cat({".naming: :", key, " is required"}));
            }
        }
    }
}

void f_pp_projections(Findings& findings, const Value& block) {
    const Value projections = f_pg_block(f_pg_get(block, "projections"));
    for (const Value& pair : pairsOrNone(projections)) {
        const Value projection = f_pg_unwrap(pairValue(pair));
        if (!isKind(projection, "map")) continue;
        const std::string location = "projections." + entryName(pair);
        for (std::string_view key : {"start", "emit", "order"}) {
            if (!f_pg_has(projection, key)) findings.say("required-key", location, cat({": :", key, " is required"}));
        }
        // One finding is made even when seed and follow are both present, since a single resolve
        // satisfies both.
        if ((f_pg_has(projection, "seed") || f_pg_has(projection, "follow")) && !f_pg_has(projection, "resolve")) {
            findings.say("projection-resolve", location, ": :seed or :follow is present with no :resolve");
        }
        f_pp_order(findings, f_pg_get(projection, "order"), location);
        f_pp_join(findings, f_pg_get(projection, "join"), location);
    }
}

// ---- Content ----

struct Projection {
    std::string name;
    // Holds the emitted fields and also the names of the join entries, as f_pp_content fills it;
    // bindings may use either.
    Texts fields;
};

// Rows of a sequence whose items are all maps; false when any item is not.
bool f_pp_rows(const Value& value, List& rows) {
    // The result is all or nothing: one item that is not a map empties rows and returns false, so
    // callers do not see a partial list. An empty sequence returns true with no rows.
    rows.clear();
    const Value stripped = f_pg_unwrap(value);
    const List* items = seqOf(stripped);
    if (!items) return false;
    for (const Value& item : *items) {
        Value row = f_pg_unwrap(item);
        if (!isKind(row, "map")) {
            rows.clear();
            return false;
        }
        rows.push_back(std::move(row));
    }
    return true;
}

// A field matches when it equals an emitted one or when either is a dotted prefix of the other.
// With "a" emitted, "a.b" matches; with "a.b" emitted, "a" matches. The test for the dot keeps
// "ab" from matching "a".
bool f_pp_emitted(const Texts& fields, std::string_view field) {
    for (const std::string& f : fields) {
        if (field == f) return true;
        if (field.size() > f.size() && starts(field, f) && field[f.size()] == '.') return true;
        if (f.size() > field.size() && starts(f, field) && f[field.size()] == '.') return true;
    }
    return false;
}

void f_pp_each_fields(Findings& findings, const Value& element, const Value& each, const Projection& projection,
                      const Kernel& kernel) {
    const std::string variable = str(f_pg_get(each, "as"));
    // Without a variable name no reference can be tied to this each, so there is nothing to check.
    if (variable.empty()) return;
    // The dot belongs to the prefix, so the variable "row" does not claim a reference to
    // "rows.total".
    const std::string prefix = variable + ".";
    std::vector<Value> stack{f_pg_get(element, "children")};
    while (!stack.empty()) {
        // The node is taken as a value of its own before the pop, because the stack entry is gone
        // afterwards and the loop pushes onto the same stack.
        const Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        if (const List* items = seqOf(node)) {
            for (const Value& item : *items) stack.push_back(item);
        } else if (const List* pairs = pairsOf(node)) {
            for (const Value& pair : *pairs) {
                const std::string ref = refOf(pairValue(pair));
                if (starts(ref, prefix)) {
                    const std::string_view field = std::string_view(ref).substr(prefix.size());
                    // Walk fields are compared by their first segment, so a listed name also
                    // covers any path below it, whatever the projection emits.
                    if (!f_pp_emitted(projection.fields, field) && !contains(kernel.walkFields, head(field))) {
                        findings.say("binding-unemitted", "content: ",
                                     cat({"binds @", ref, ", which projections.", projection.name, " does not emit"}));
                    }
                }
                // Values are pushed in source order and popped from the end, so the last child is
                // examined first; findings follow that order.
                stack.push_back(pairValue(pair));
            }
        }
    }
}

// Checks one map of the content tree and pushes the parts to visit next onto the caller's stack.
// State bindings come first, then the each block, then series rows.
void f_pp_element(Findings& findings, const Value& element, const Texts& stateNames,
                  const std::vector<Projection>& projections, const Kernel& kernel, std::vector<Value>& stack) {
    const List& pairs = prelude::mapEntries(element);
    for (const Value& pair : pairs) {
        const std::string ref = refOf(pairValue(pair));
        if (!starts(ref, "state.")) continue;
        // Skips the six characters of "state." and keeps the first segment: "state.filter.min"
        // must have filter declared.
        const std::string state = head(std::string_view(ref).substr(6));
        if (!contains(stateNames, state)) {
            findings.say("state-undeclared", "content: ", cat({"binds into @state.", state, ", which no :state block declares"}));
        }
    }
    const Value each = f_pg_block(f_pg_get(element, "each"));
    if (isKind(each, "map")) {
        const std::string of = refOf(f_pg_get(each, "of"));
        if (starts(of, "projections.")) {
            // Everything after the twelve characters of "projections." is taken as the name, dots
            // included, and must equal a declared name exactly.
            const std::string name = of.substr(12);
            auto found = std::find_if(projections.begin(), projections.end(),
                                      [&](const Projection& p) { return p.name == name; });
            if (found == projections.end()) {
                findings.say("projection-unknown", "content: ", cat({"each: no projection is named ", name}));
            } else {
                f_pp_each_fields(findings, element, each, *found, kernel);
            }
        }
    }
    List rows;
    // The rows are checked when every item of series is a map; otherwise this step adds no
    // finding.
    if (f_pp_rows(f_pg_get(element, "series"), rows)) {
        for (const Value& row : rows) {
            if (!f_pg_has(row, "missing")) {
                findings.say("series-missing", "content: ", "series: :missing is required and has no default");
            }
        }
    }
    for (const Value& pair : pairs) {
        const std::string name = entryName(pair);
        // The walk goes down through these two members, so maps under other keys are not treated
        // as elements.
        if (name == "children" || name == "content") stack.push_back(pairValue(pair));
    }
}

// The tests form one chain, so a row gets at most one finding: an unknown mark hides a missing
// missing key.
void f_pp_series_row(Findings& findings, const Value& row, const Kernel& kernel) {
    const std::string mark = str(f_pg_get(row, "mark"));
    if (mark.empty()) {
        findings.say("required-key", "series: ", ":mark is required");
    } else if (!contains(kernel.markKinds, mark)) {
        findings.say("mark-unknown", "series: ", ":mark is not a mark this vocabulary draws");
    } else if (!f_pg_has(row, "missing")) {
        findings.say("series-missing", "series: ", ":missing is required and has no default");
    }
}

void f_pp_content(Findings& findings, const Value& block, const std::string& codomain, const Kernel& kernel) {
    // State names and projections are gathered before the walk, so an element may refer to any of
    // them regardless of where they are declared.
    Texts stateNames;
    for (const Value& pair : pairsOrNone(f_pg_block(f_pg_get(block, "state")))) stateNames.push_back(entryName(pair));
    std::vector<Projection> projections;
    for (const Value& pair : pairsOrNone(f_pg_block(f_pg_get(block, "projections")))) {
        Projection projection{entryName(pair), {}};
        const Value map = f_pg_unwrap(pairValue(pair));
        if (isKind(map, "map")) {
            const Value emit = f_pg_get(map, "emit");
            if (const List* items = seqOf(emit)) {
                for (const Value& item : *items) projection.fields.push_back(str(item));
            }
            const Value join = f_pg_get(map, "join");
            // A join adds its entry names as fields, so a binding to a joined entry or to a path
            // beneath it counts as emitted.
            for (const Value& entry : pairsOrNone(join)) projection.fields.push_back(entryName(entry));
        }
        projections.push_back(std::move(projection));
    }
    std::vector<Value> stack{f_pg_get(block, "content")};
    while (!stack.empty()) {
        const Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        if (const List* items = seqOf(node)) {
            for (const Value& item : *items) stack.push_back(item);
        } else if (isKind(node, "map")) {
            f_pp_element(findings, node, stateNames, projections, kernel, stack);
        }
    }
    List rows;
    if (f_pp_rows(f_pg_get(block, "series"), rows)) {
        // The block's own series rows go through the stricter row check, which also judges the
        // mark, unlike series inside an element.
        for (const Value& row : rows) f_pp_series_row(findings, row, kernel);
    }
    // Scales are examined for pictures alone; f_pp_root already refuses them for the other known
    // codomains.
    if (codomain != "picture") return;
    const Value scales = f_pg_block(f_pg_get(block, "scales"));
    for (const Value& pair : pairsOrNone(scales)) {
        const Value scale = f_pg_unwrap(pairValue(pair));
        if (!isKind(scale, "map")) continue;
        const std::string prefix = "scales." + entryName(pair);
        for (std::string_view key : {"over", "kind", "domain", "range"}) {
            if (!f_pg_has(scale, key)) findings.say("required-key", prefix, cat({": :", key, " is required"}));
        }
    }
}

// ---- Marks ----

struct Derived {
    std::string name;
    Value map;  // the stripped definition, or absent
};

// What each mark check needs to resolve names. The kernel is held by reference and must outlive
// this object. The map first stores positions in derived, so derived must not be reordered or
// shortened once first has been filled.
struct MarkContext {
    const Kernel& kernel;
    Texts libraries;
    std::vector<Derived> derived;                      // in name order
    std::unordered_map<std::string, std::size_t> first;  // name to its first position
};

// Returns the keys a kernel mark must have, or null when the symbol is not a kernel mark, which
// callers use as the test for one. The pointer refers to a static table and stays valid.
const Texts* f_pp_required(std::string_view symbol) {
    static const std::vector<std::pair<std::string, Texts>> table = {
        {"shape", {"rings"}},       {"text", {"at", "text", "fill", "font", "size"}},
        {"path", {"from", "segments"}}, {"rect", {"box"}},
        {"image", {"box"}},         {"group", {"marks"}},
        {"body", {"name", "shapes", "in"}}, {"repeat", {"marks"}},
        {"cells", {"each", "marks"}}};
    for (const auto& [mark, keys] : table) {
        if (mark == symbol) return &keys;
    }
    return nullptr;
}

// Decides whether a key may stand on a mark. An empty symbol means the mark is a reference or is
// missing, and then with is the one extra key besides the common ones.
bool f_pp_admitted(const Kernel& kernel, std::string_view symbol, std::string_view key) {
    if (key == "mark" || key == "each" || key == "when") return true;
    if (key == "name" && symbol != "repeat" && symbol != "cells") return true;
    if (symbol.empty()) return key == "with";
    for (const KernelMark& row : kernel.kernelMarks) {
        // The search goes on after a row that lacks the key, so several rows for the same mark add
        // up.
        if (row.mark == symbol && contains(row.takes, key)) return true;
    }
    return false;
}

// Recognises an argument that is itself a list of marks: a non-empty sequence in which every item
// is a map with a mark key. One other item makes the whole argument plain data.
bool f_pp_is_marks(const Value& value) {
    const Value stripped = f_pg_unwrap(value);
    const List* items = seqOf(stripped);
    if (!items || items->empty()) return false;
    for (const Value& item : *items) {
        const Value mark = f_pg_unwrap(item);
        if (!isKind(mark, "map") || !f_pg_has(mark, "mark")) return false;
    }
    return true;
}

// Compares arguments and parameters in both directions: first arguments that no parameter
// declares, then parameters that have no default and were not given.
void f_pp_arguments(Findings& findings, const Derived& derived, const Value& mark) {
    const Value params = f_pg_block(f_pg_get(derived.map, "params"));
    const Value arguments = f_pg_block(f_pg_get(mark, "with"));
    Texts paramNames;
    for (const Value& pair : pairsOrNone(params)) paramNames.push_back(entryName(pair));
    Texts argumentNames;
    if (isKind(arguments, "map")) {
        for (const Value& pair : pairsOrNone(arguments)) {
            argumentNames.push_back(entryName(pair));
            // If params is not a map, every argument counts as undeclared.
            if (!isKind(params, "map") || !contains(paramNames, argumentNames.back())) {
                findings.say("mark-derived-parameter", derived.name, cat({" declares no parameter ", argumentNames.back()}));
            }
        }
    }
    for (const Value& pair : pairsOrNone(params)) {
        const Value declaration = f_pg_unwrap(pairValue(pair));
        // A declaration that is not a map cannot carry a default, so its parameter is required.
        const bool hasDefault = isKind(declaration, "map") && f_pg_has(declaration, "default");
        const std::string name = entryName(pair);
        if (!hasDefault && !contains(argumentNames, name)) {
            findings.say("mark-derived-parameter", derived.name, cat({" requires :", name, ", which has no :default"}));
        }
    }
}

using MarkStack = std::vector<std::pair<Value, bool>>;

// Checks a single mark and pushes the lists of marks nested in it. The symbol decides the path: a
// kernel mark gets key checks, an unknown symbol gets one finding, and an empty symbol is tried as
// a reference to a derived mark.
void f_pp_one_mark(Findings& findings, const Value& mark, bool top, const MarkContext& marks, std::int64_t& counter,
                   MarkStack& stack) {
    const Value each = f_pg_block(f_pg_get(mark, "each"));
    if (isKind(each, "map")) {
        for (std::string_view key : {"of", "as"}) {
            if (!f_pg_has(each, key)) findings.say("required-key", "marks: ", cat({"each: :", key, " is required"}));
        }
    }
    const Value with = f_pg_block(f_pg_get(mark, "with"));
    for (const Value& pair : pairsOrNone(with)) {
        // Marks handed over as arguments are checked like nested ones, with top false, so a cells
        // among them is reported.
        if (f_pp_is_marks(pairValue(pair))) stack.emplace_back(pairValue(pair), false);
    }
    const Value markMember = f_pg_get(mark, "mark");
    const std::string symbol = symbolOf(markMember);
    const Texts* required = f_pp_required(symbol);
    // An unknown symbol skips the key check, because no key list exists for it and each key would
    // add noise to the mark-unknown finding.
    if (required || symbol.empty()) {
        for (const Value& pair : prelude::mapEntries(mark)) {
            const std::string key = entryName(pair);
            if (!f_pp_admitted(marks.kernel, symbol, key)) {
                findings.say("mark-kernel-keys", "marks: ", cat({":", key, " is not a key this mark takes"}));
            }
        }
    }
    if (!symbol.empty()) {
        if (!required) {
            findings.say("mark-unknown", "marks: ", cat({":mark ", symbol, " is not one kernel-marks lists"}));
            return;
        }
        for (const std::string& key : *required) {
            if (!f_pg_has(mark, key)) findings.say("mark-kernel-keys", "marks: ", cat({":", symbol, " requires :", key}));
        }
        if (symbol == "cells") {
            if (!top) findings.say("mark-kernel-keys", "marks: ", "a :cells is a top-level mark");
            // Each one after the first is reported, so three cells in one list give two findings.
            // This is independent of the top-level test, and a nested second one gets both.
            if (++counter > 1) findings.say("mark-kernel-keys", "marks: ", "a scene holds at most one :cells");
        }
        // Pushed for every kernel mark; where the member is not a sequence, the loop in
        // f_pp_mark_list passes over it.
        stack.emplace_back(f_pg_get(mark, "marks"), false);
        return;
    }
    const std::string reference = refOf(markMember);
    if (reference.empty()) {
        findings.say("required-key", "marks: ", ":mark is required, a kernel mark or a reference to a derived one");
        return;
    }
    // Splits at the last dot: "lib.sub.bar" gives the library "lib.sub" and the mark bar.
    const std::size_t dot = reference.rfind('.');
    if (dot == std::string::npos) {
        findings.say("mark-derived-undeclared", "marks: ", cat({"-> @", reference, " names no derived mark"}));
        return;
    }
    const std::string library = reference.substr(0, dot);
    // A mark from a library named in uses is accepted as it stands, without comparing its
    // arguments. This comes before the lookup among the block's own derived marks.
    if (contains(marks.libraries, library)) return;
    auto found = marks.first.find(reference.substr(dot + 1));
    // The definition must be a map too; a name declared with another kind of value is reported as
    // undeclared.
    if (found != marks.first.end() && isKind(marks.derived[found->second].map, "map")) {
        f_pp_arguments(findings, marks.derived[found->second], mark);
        return;
    }
    findings.say("mark-derived-undeclared", "marks: ",
                 cat({"-> @", reference, " is from ", library, ", which :uses does not name"}));
}

void f_pp_mark_list(Findings& findings, const Value& list, const MarkContext& marks) {
    // The count starts afresh for each list, so the block's marks and every derived body may each
    // hold one cells.
    std::int64_t counter = 0;
    // Top is true for the items of the starting list; whatever f_pp_one_mark pushes is marked as
    // nested.
    MarkStack stack{{list, true}};
    while (!stack.empty()) {
        // The entry is moved out before the pop because f_pp_one_mark pushes onto this same stack.
        auto [value, top] = std::move(stack.back());
        stack.pop_back();
        const Value stripped = f_pg_unwrap(value);
        const List* items = seqOf(stripped);
        if (!items) continue;
        for (const Value& item : *items) {
            const Value mark = f_pg_unwrap(item);
            if (isKind(mark, "map")) f_pp_one_mark(findings, mark, top, marks, counter, stack);
        }
    }
}

// Reports references that reach inside an argument. Each node of the body is tested, including
// plain items in a sequence, after its children have been pushed.
void f_pp_param_paths(Findings& findings, const Value& body, const std::string& location) {
    std::vector<Value> stack{body};
    while (!stack.empty()) {
        const Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        if (const List* items = seqOf(node)) {
            for (const Value& item : *items) stack.push_back(item);
        } else if (const List* pairs = pairsOf(node)) {
            for (const Value& pair : *pairs) stack.push_back(pairValue(pair));
        }
        const std::string ref = refOf(node);
        // The search starts at 7, just past "params.", so "params.size" passes while
        // "params.size.x" is reported.
        if (starts(ref, "params.") && ref.find('.', 7) != std::string::npos) {
            findings.say("mark-derived-parameter", location, cat({": -> @", ref, " reads a field of an argument"}));
        }
    }
}

// Finds derived marks that expand into themselves. It first builds a graph with an edge from each
// derived mark to those its body uses, then walks it depth first with an explicit stack.
void f_pp_cycles(Findings& findings, const MarkContext& marks) {
    const std::size_t n = marks.derived.size();
    std::vector<std::vector<std::size_t>> edges(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Value& map = marks.derived[i].map;
        std::vector<Value> stack{isKind(map, "map") ? f_pg_get(map, "body") : prelude::absentNode()};
        while (!stack.empty()) {
            const Value node = f_pg_unwrap(stack.back());
            stack.pop_back();
            if (const List* items = seqOf(node)) {
                for (const Value& item : *items) stack.push_back(item);
            } else if (const List* pairs = pairsOf(node)) {
                const std::string ref = refOf(f_pg_get(node, "mark"));
                const std::size_t dot = ref.rfind('.');
                if (dot != std::string::npos) {
                    auto found = marks.first.find(ref.substr(dot + 1));
                    if (found != marks.first.end()) edges[i].push_back(found->second);
                }
                for (const Value& pair : *pairs) {
                    // The with member is left out, so marks passed as arguments add no edge from
                    // this body.
                    if (entryName(pair) != "with") stack.push_back(pairValue(pair));
                }
            }
        }
        // Sorting and removing repeats makes each edge count once and fixes the visiting order by
        // position, which is name order.
        std::sort(edges[i].begin(), edges[i].end());
        edges[i].erase(std::unique(edges[i].begin(), edges[i].end()), edges[i].end());
    }
    // OnPath marks the nodes on the current stack, Done those whose edges are exhausted. Reaching
    // an OnPath node closes a loop; reaching a Done one does not.
    enum class Visit { Unvisited, OnPath, Done };
    std::vector<Visit> visit(n, Visit::Unvisited);
    std::vector<bool> reported(n, false);
    for (std::size_t s = 0; s < n; ++s) {
        if (visit[s] != Visit::Unvisited) continue;
        visit[s] = Visit::OnPath;
        std::vector<std::pair<std::size_t, std::size_t>> stack{{s, 0}};
        while (!stack.empty()) {
            // Both names refer into the top entry, so advancing k is remembered for the next turn.
            // They must not be used after the emplace_back below, which may move the entries.
            auto& [u, k] = stack.back();
            if (k >= edges[u].size()) {
                visit[u] = Visit::Done;
                stack.pop_back();
                continue;
            }
            const std::size_t v = edges[u][k++];
            // The finding names the mark where the loop closes, once per mark. If a uses b and b
            // uses a, the walk starts at a and reports a, not b. A mark that uses itself is caught
            // the same way.
            if (visit[v] == Visit::OnPath && !reported[v]) {
                reported[v] = true;
                findings.say("mark-derived-cycle", "derived.", cat({marks.derived[v].name, ": reached again inside its own expansion"}));
            } else if (visit[v] == Visit::Unvisited) {
                visit[v] = Visit::OnPath;
                stack.emplace_back(v, 0);
            }
        }
    }
}

// Prepares the names first, then checks the block's marks, each derived definition in name order,
// and finally the cycles.
void f_pp_marks(Findings& findings, const Value& block, const Kernel& kernel) {
    MarkContext marks{kernel, {}, {}, {}};
    const Value uses = listOf(f_pg_get(block, "uses"));
    for (const Value& item : uses.items()) {
        std::string ref = refOf(item);
        if (!ref.empty()) marks.libraries.push_back(std::move(ref));
    }
    for (const Value& pair : pairsOrNone(f_pg_block(f_pg_get(block, "derived")))) {
        Value map = f_pg_unwrap(pairValue(pair));
        // A definition that is not a map is kept as absent, so its name still takes a position
        // while the checks on its content are skipped.
        marks.derived.push_back({entryName(pair), isKind(map, "map") ? std::move(map) : prelude::absentNode()});
    }
    // Stable, so derived marks of equal name keep their source order; try_emplace then leaves the
    // first of them as the one references resolve to.
    std::stable_sort(marks.derived.begin(), marks.derived.end(), [](const Derived& a, const Derived& b) {
        return text_order::compareCodePoints(a.name, b.name) < 0;
    });
    for (std::size_t i = 0; i < marks.derived.size(); ++i) marks.first.try_emplace(marks.derived[i].name, i);
    f_pp_mark_list(findings, f_pg_get(block, "marks"), marks);
    for (const Derived& derived : marks.derived) {
        if (!isKind(derived.map, "map")) continue;
        const std::string location = "derived." + derived.name;
        for (std::string_view key : {"body", "doc"}) {
            if (!f_pg_has(derived.map, key)) findings.say("required-key", location, cat({": :", key, " is required"}));
        }
        const Value body = f_pg_get(derived.map, "body");
        // The body is walked twice: as a list of marks, and as a plain tree for references into
        // arguments.
        f_pp_mark_list(findings, body, marks);
        f_pp_param_paths(findings, body, location);
    }
    f_pp_cycles(findings, marks);
}

// Lists each code that the checks above pass to say. A new code has to be added here, with the
// array size raised to match.
constexpr std::array<std::string_view, 14> kDecided = {
    "required-key",       "scene-keys",         "emits-unknown", "order-tie",    "series-missing",
    "state-undeclared",   "binding-unemitted",  "projection-resolve", "projection-unknown", "mark-unknown",
    "mark-derived-undeclared", "mark-derived-parameter", "mark-derived-cycle", "mark-kernel-keys"};

}  // namespace

// The kernel must be read first, and the root check must precede the content check, which takes
// the codomain from it. Reordering the calls would also reorder the findings.
Value f_pg_presentation(const Value& block, const Value& context) {
    Findings findings;
    const Kernel kernel = f_pp_kernel(context);
    const std::string codomain = f_pp_root(findings, block, kernel);
    f_pp_projections(findings, block);
    f_pp_content(findings, block, codomain, kernel);
    f_pp_marks(findings, block, kernel);
    return findings.take();
}

// Gives the same codes in the same order on every call, independent of any block.
Value f_pg_presentation_decided() {
    List out;
    for (std::string_view code : kDecided) out.push_back(textValue(code));
    return Value::list(std::move(out));
}

}  // namespace programs::presentation
