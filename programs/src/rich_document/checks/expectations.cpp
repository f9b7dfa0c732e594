// The expectations a document states about itself under `checks`: tree, format, page and refusal
// entries judged against its observables, each "pass", "fail" or "skip".

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/observables.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "rich_document/checks/expectations.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// Members of the observed tree map that can still be judged when a block's text is unsupported.
// Keys left out, such as text, name, content, entries and the run counts, make f_ck_expect_tree
// report the entry as unsupported on such a block.
constexpr std::string_view kStructuralKeys[] = {"block", "master", "scope", "decorative", "over", "of",
                                                "tag",   "level",  "number", "role",      "depth", "geometry"};

bool structural(std::string_view key) {
    return std::find(std::begin(kStructuralKeys), std::end(kStructuralKeys), key) != std::end(kStructuralKeys);
}

Value textNode(std::string_view text) { return node::text(text); }

// Adds one run and the runs nested in it to the kind counts; answers the runs counted.
std::int64_t countRuns(const ObservablesState& state, const RunList& runs, std::vector<std::pair<std::string, std::int64_t>>& kinds) {
    std::int64_t total = 0;
    struct Frame {
        const RunList* runs;
        std::size_t next;
    };
    // An explicit stack replaces recursion, so deep nesting of runs costs heap rather than call
    // stack. The frame pushed last is drained first, which is why the nested lists are pushed in
    // reverse of the order they are counted in.
    std::vector<Frame> stack{{&runs, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.runs->size()) {
            stack.pop_back();
            continue;
        }
        // The cursor moves on before the pushes below, because push_back may reallocate the stack
        // and leave `top` dangling. `run` refers into state.runs, so it stays valid.
        const ObservableRun& run = state.runs[(*top.runs)[top.next++]];
        // A run without a kind is counted under the name "null", so it still appears among the
        // kinds.
        const std::string kind = run.kind.empty() ? "null" : run.kind;
        auto found = std::find_if(kinds.rbegin(), kinds.rend(), [&](const auto& k) { return k.first == kind; });
        if (found == kinds.rend()) {
            kinds.emplace_back(kind, 1);
        } else {
            ++found->second;
        }
        ++total;
        // Nested runs in the order content, base, reading, each before the next sibling.
        stack.push_back({&run.reading, 0});
        stack.push_back({&run.base, 0});
        stack.push_back({&run.content, 0});
    }
    return total;
}

// Replaces the value in place, keeping the member's position and key node, or appends a new pair
// when the key is missing. Each member must already be a pair, since its first item is read as the
// key.
void setMember(List& members, std::string_view key, const Value& value) {
    bool found = false;
    for (Value& member : members) {
        if (detail::textOf(member.items()[0]) == key) {
            member = node::pair(member.items()[0], value);
            found = true;
        }
    }
    if (!found) members.push_back(f_ck_pair(key, value));
}

}  // namespace

// Builds the map of what was observed for one block, which f_ck_expect_tree compares with the
// expected node. Most keys are present for every kind of block and hold null where they do not
// apply. A negative or too large index makes at() throw.
Value f_ck_tree_value(ObservablesState& state, std::int64_t index) {
    // Held by value, so the record stays usable whatever the calls below do to the state they
    // receive as mutable.
    const ObservableBlock record = state.blocks.at(static_cast<std::size_t>(index));
    List members;
    members.push_back(f_ck_pair("block", textNode(record.kind)));
    members.push_back(f_ck_pair("tag", f_ck_tag(state, record.kind)));
    // A negative level means the block has none and becomes null; level 0 is kept as a number.
    members.push_back(f_ck_pair("level", record.level >= 0 ? f_ck_int_value(record.level) : node::null()));
    members.push_back(f_ck_pair("number", isKind(record.number, "text") ? record.number : node::null()));
    members.push_back(f_ck_pair("role", f_ck_text_or_null(record.role)));
    members.push_back(f_ck_pair("master", f_ck_text_or_null(record.master)));
    members.push_back(f_ck_pair("scope", f_ck_text_or_null(record.scope)));
    members.push_back(f_ck_pair("decorative", isKind(record.decorative, "bool") ? record.decorative : node::null()));
    members.push_back(f_ck_pair("over", f_ck_text_or_null(record.over)));
    members.push_back(f_ck_pair("of", f_ck_text_or_null(record.contentsOf)));
    members.push_back(f_ck_pair("depth", record.contentsDepth ? f_ck_int_value(*record.contentsDepth) : node::null()));
    members.push_back(f_ck_pair("text", node::null()));
    members.push_back(f_ck_pair("to", node::null()));
    if (record.kind == "table") {
        const TableGeometry geometry = f_ck_geometry(state, index);
        members.push_back(f_ck_pair("geometry", f_ck_obj({f_ck_pair("rows", f_ck_int_value(geometry.rows)),
                                                          f_ck_pair("columns", f_ck_int_value(geometry.columns))})));
    } else {
        members.push_back(f_ck_pair("geometry", node::null()));
    }
    // These four members exist only for a contents block. With no entries the count is 0, first
    // and last are null, and all is an empty sequence.
    if (record.kind == "contents") {
        const Value entries = f_ck_entries(state, index);
        const List& all = entries.items();
        members.push_back(f_ck_pair("entries", f_ck_int_value(static_cast<std::int64_t>(all.size()))));
        members.push_back(f_ck_pair("first", all.empty() ? node::null() : all.front()));
        members.push_back(f_ck_pair("last", all.empty() ? node::null() : all.back()));
        members.push_back(f_ck_pair("all", node::seq(all)));
    }
    for (std::string_view key : {"name", "content"}) {
        if (const auto runs = f_ck_runs_under(record, key)) members.push_back(f_ck_pair(key, textNode(f_ck_runs_text(state, *runs))));
    }
    std::vector<std::pair<std::string, std::int64_t>> kinds;
    // `top` counts only the runs directly in holders and lines, while `full` also counts nested
    // ones. Two runs, one of them with a single run in its content, give top 2 and full 3, so
    // "runs" can be smaller than the sum of the kind counts.
    std::int64_t top = 0, full = 0;
    for (const RunHolder& holder : record.holders) {
        top += static_cast<std::int64_t>(holder.runs.size());
        full += countRuns(state, holder.runs, kinds);
    }
    for (const RunList& line : record.lines) {
        top += static_cast<std::int64_t>(line.size());
        full += countRuns(state, line, kinds);
    }
    // A block without runs gets no "runs" member at all, rather than a zero.
    if (full > 0) {
        members.push_back(f_ck_pair("runs", f_ck_int_value(top)));
        // Going through setMember means a run kind spelled like an earlier member, for instance
        // "text", replaces that member's value instead of adding a second one with the same key.
        for (const auto& [kind, count] : kinds) setMember(members, kind, f_ck_int_value(count));
    }
    return f_ck_obj(std::move(members));
}

std::string f_ck_expect_tree(ObservablesState& state, const Value& entry) {
    // The reference must resolve to a block: an unknown identifier, or one with a negative node,
    // fails the entry.
    const IdentifierEntry* found = f_ck_lookup(state, detail::referenceOf(f_pg_get(entry, "at")));
    if (!found || found->node < 0) return "fail";
    const Value expected = f_pg_get(entry, "node");
    if (!isKind(expected, "map")) return "fail";
    // Each expected key that depends on text is reported through f_ck_unsupported. The pass or
    // fail returned below is then provisional, because f_ck_results turns it into "skip" once the
    // state's unsupported count has changed. Expecting only block and level on such a block
    // reports nothing here.
    if (state.blocks.at(static_cast<std::size_t>(found->node)).unsupportedText) {
        for (const Value& member : prelude::mapEntries(expected)) {
            const Value& key = prelude::nodeItem(member, 0);
            if (isKind(key, "text") && !structural(detail::textOf(key))) f_ck_unsupported(state);
        }
    }
    return f_ck_partial(expected, f_ck_tree_value(state, found->node)) ? "pass" : "fail";
}

namespace {

// The members of the document's defaults, then of the named style's chain base first, later
// values replacing earlier ones in place; none when the chain is empty.
std::optional<List> styleFormat(const ObservablesState& state, std::string_view target) {
    const std::vector<Value> chain = f_ck_style_chain(state, target);
    if (chain.empty()) return std::nullopt;
    List entries;
    // Merges one property map into the entries. Anything but a map is ignored, as are keys that
    // are not text, so a style without properties leaves the inherited values alone.
    auto put = [&](const Value& map) {
        if (!isKind(map, "map")) return;
        for (const Value& member : prelude::mapEntries(map)) {
            const Value& key = prelude::nodeItem(member, 0);
            if (!isKind(key, "text")) continue;
            setMember(entries, detail::textOf(key), prelude::nodeItem(member, 1));
        }
    };
    // Defaults go in first so that styles can override them. With a default of 10, a base style
    // saying 12 and a derived style silent on that key, the result is 12.
    put(f_pg_get(state.document, "defaults"));
    for (const Value& style : chain) put(f_pg_get(style, "properties"));
    return entries;
}

}  // namespace

// Judges properties against one of three sources: the merged members of a style, a block, or a
// run. The first branch fills `style`; the other two set the holder, the own map and the em length
// that the property lookup needs.
std::string f_ck_expect_format(ObservablesState& state, const Value& entry) {
    const std::string target = detail::referenceOf(f_pg_get(entry, "at"));
    const Value properties = f_pg_get(entry, "properties");
    if (!isKind(properties, "map")) return "fail";
    const IdentifierEntry* found = f_ck_lookup(state, target);
    std::optional<List> style;
    std::int64_t holder = -1;
    Value own;
    EmuLength em;
    if (!found) {
        // A target that is no known identifier is accepted only as a style reference, and then
        // only if its chain is not empty.
        if (!detail::startsWith(target, "styles.")) return "fail";
        style = styleFormat(state, target);
        if (!style) return "fail";
    } else if (found->node >= 0) {
        const ObservableBlock& block = state.blocks.at(static_cast<std::size_t>(found->node));
        // A block's own map is searched together with its parent as holder, whereas a run below
        // uses the node that owns it.
        holder = block.parent;
        own = block.block;
        em = f_ck_node_size(state, found->node);
    } else {
        holder = found->ownerNode;
        own = found->runMap;
        // Needs `holder` and `own`, so both must be assigned first.
        em = f_ck_holder_size(state, holder, own);
    }
    // A mismatch does not end the loop, so the lookups for later properties still run on the
    // state, whose unsupported count f_ck_results reads afterwards. An empty properties map holds.
    bool holds = true;
    for (const Value& member : prelude::mapEntries(properties)) {
        const Value& key = prelude::nodeItem(member, 0);
        if (!isKind(key, "text")) {
            holds = false;
            continue;
        }
        const std::string_view name = detail::textOf(key);
        // Stays absent when the style lacks the key or f_ck_prop rejects the name, and an absent
        // value fails the entry.
        Value observed = prelude::absentNode();
        if (style) {
            // Style values are compared as written, without the conversion by em and extent that
            // block and run values go through.
            for (const Value& e : *style) {
                if (detail::textOf(e.items()[0]) == name) observed = e.items()[1];
            }
        } else if (f_ck_prop(state, name)) {
            observed = f_ck_convert(state, f_ck_value(state, holder, own, name), em, f_ck_extent_in(state, holder));
        }
        if (prelude::isAbsent(observed) || !f_ck_same(prelude::nodeItem(member, 1), observed)) holds = false;
    }
    return holds ? "pass" : "fail";
}

// Accepts a sequence or a single value, which is treated as a list of one. Each item is read as a
// reference, then as a symbol, then as text; an item that yields no name is dropped, and
// duplicates are kept.
Value f_ck_variant_names(const Value& value) {
    const Value bare = f_pg_unwrap(value);
    const List items = isKind(bare, "seq") ? detail::payload(bare) : List{value};
    List names;
    for (const Value& item : items) {
        std::string name = detail::referenceOf(item);
        if (name.empty()) name = detail::symbolOf(item);
        if (name.empty()) {
            const Value text = f_pg_unwrap(item);
            if (isKind(text, "text")) name = detail::textOf(text);
        }
        if (name.empty()) continue;
        // The prefix is nine characters long, so "variants.print" becomes "print" and a bare
        // "print" is left as it is.
        if (detail::startsWith(name, "variants.")) name.erase(0, 9);
        names.push_back(Value::text(name));
    }
    return Value::list(std::move(names));
}

// Runs the four groups in a fixed order and joins their findings without removing duplicates.
Value f_ck_gate_findings(const Value& document, const Value& argumentMap) {
    List all;
    for (const auto group : {f_pg_rich_document_structure, f_pg_rich_document_styles, f_pg_rich_document_layout,
                             f_pg_rich_document_references}) {
        const Value findings = group(document, argumentMap);
        all.insert(all.end(), findings.items().begin(), findings.items().end());
    }
    return Value::list(std::move(all));
}

// Passes when the gate groups report a finding that matches the expected code. The only "fail" is
// an entry with no document; whatever these groups cannot confirm is "skip".
std::string f_ck_expect_refused(const Value& argumentMap, const Value& entry) {
    if (!prelude::f_pg_has(entry, "document")) return "fail";
    const Value fragment = f_pg_get(entry, "document");
    if (!isKind(fragment, "map") || prelude::f_pg_has(fragment, "signatures")) return "skip";
    const Value error = f_pg_get(entry, "error");
    // The error may be given as text or as a symbol. If neither yields a name, `expected` is empty
    // and any finding that counts is enough.
    const std::string expected = isKind(error, "text") ? std::string(detail::textOf(error)) : detail::symbolOf(error);
    const bool variants = prelude::f_pg_has(entry, "variants");
    const Value findings = f_ck_gate_findings(fragment, argumentMap);
    bool any = false;
    for (const Value& finding : findings.items()) {
        const std::string_view code = finding.items()[0].asText();
        // For an entry that names variants, this code neither matches the expected error nor
        // counts as a finding.
        if (variants && code == "variant-excluded") continue;
        any = true;
        if (!expected.empty() && code == expected) return "pass";
    }
    if (!any) return "skip";
    // Findings exist but none has the expected code. Expecting "a" with only "b" found gives
    // "skip", while "b" followed by "a" has already passed inside the loop.
    return expected.empty() ? "pass" : "skip";
}

// Gives exactly one result per entry, in entry order, since f_pg_rich_document_checks_findings
// uses the position as the entry's index. Every branch, including the early continues, must
// therefore add one result. Without a checks sequence the list is empty.
std::vector<std::string> f_ck_results(const Value& documentNode, const Value& argumentMap) {
    const Value document = f_pg_unwrap(documentNode);
    const Value checks = f_pg_get(document, "checks");
    std::vector<std::string> results;
    if (!isKind(checks, "seq")) return results;
    // Built when the first tree or format entry without variants needs it, then reused by the
    // later ones.
    std::optional<ObservablesState> shared;
    std::size_t ownBuilds = 0;
    for (const Value& item : detail::payload(checks)) {
        const Value entry = f_pg_unwrap(item);
        if (!isKind(entry, "map")) {
            results.emplace_back("fail");
            continue;
        }
        const std::string kind = detail::memberSymbol(entry, "check");
        if (kind == "expect-tree" || kind == "expect-format") {
            // Declared outside the branch below so that `state` can point into it until the entry
            // has been judged.
            std::optional<ObservablesState> own;
            ObservablesState* state;
            if (prelude::f_pg_has(entry, "variants")) {
                // Every entry with variants costs a build of its own, even if an earlier one named
                // the same variants. Once the limit is reached, further such entries are skipped
                // while the others are still judged.
                if (ownBuilds == kExpectationBuildLimit) {
                    results.emplace_back("skip");
                    continue;
                }
                ++ownBuilds;
                own = f_ck_build(document, argumentMap, f_ck_variant_names(f_pg_get(entry, "variants")));
                state = &*own;
            } else {
                if (!shared) shared = f_ck_build(document, argumentMap, f_rr_selected(document));
                state = &*shared;
            }
            // The shared state carries its count from entry to entry, so only a change during this
            // entry matters. If the count goes from 2 to 3 this entry is skipped, and the next one
            // starts from 3. Anything unsupported at build time skips every entry judged on that
            // state.
            const std::uint64_t noted = state->unsupported;
            std::string result = kind == "expect-tree" ? f_ck_expect_tree(*state, entry) : f_ck_expect_format(*state, entry);
            if (state->unsupported != noted || state->unsupportedAtBuild > 0) result = "skip";
            results.push_back(std::move(result));
        } else if (kind == "expect-page") {
            results.emplace_back("skip");
        } else if (kind == "expect-refused") {
            results.push_back(f_ck_expect_refused(argumentMap, entry));
        } else {
            // An entry with a missing or unknown check kind fails rather than being skipped.
            results.emplace_back("fail");
        }
    }
    return results;
}

// Turns only the failures into findings, each located by its index under checks. Results of pass,
// fail, skip give one finding, at index 1.
Value f_pg_rich_document_checks_findings(const Value& document, const Value& argumentMap) {
    List findings;
    const std::vector<std::string> results = f_ck_results(document, argumentMap);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i] != "fail") continue;
        findings.push_back(prelude::f_pg_found(Value::text("check-failed"),
                                               f_rd_index(f_rd_key(Value::list(), "checks"), static_cast<std::int64_t>(i)),
                                               Value::text("a :checks entry whose assertion does not hold over the observables")));
    }
    return Value::list(std::move(findings));
}

// False as soon as one entry was skipped. A failed entry still counts as decided, and a document
// without checks is decidable. The checks are evaluated anew here, not shared with the findings
// call.
bool f_pg_rich_document_checks_decidable(const Value& document, const Value& argumentMap) {
    const std::vector<std::string> results = f_ck_results(document, argumentMap);
    return std::find(results.begin(), results.end(), "skip") == results.end();
}

}  // namespace programs::rich_document
