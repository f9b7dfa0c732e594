// The vocabulary-definition program: bound tables and checked-by cells, rule sites judged for
// bare free text and opaque shapes, overlong prose, and six section rules.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interface/reading.hpp"
#include "programs/interface/interface.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::vocabulary_definition {

namespace {

using namespace interface_reading;
using prelude::f_pg_block;
using prelude::f_pg_get;
using prelude::f_pg_has;
using prelude::f_pg_unwrap;
using prelude::f_vv_get;
using rich_document::f_rd_index;
using rich_document::f_rd_key;
using Texts = std::vector<std::string>;

constexpr std::string_view kVocabularyIdentifier = "vocab/vocabulary/v0";

// Linear search by exact, case-sensitive match. The lists keep their insertion order, which
// f_vo_bound relies on for its result.
bool contains(const Texts& list, std::string_view value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Builds a finding path by appending one key step per argument to an empty list, so
// path({"tables", "a"}) leads to member a of :tables. Row positions are not keys; callers add them
// afterwards with f_rd_index.
Value path(std::initializer_list<std::string_view> keys) {
    Value p = Value::list();
    for (std::string_view k : keys) p = f_rd_key(p, k);
    return p;
}

// The name of a plain symbol (nothing stripped).
std::optional<std::string> f_vo_symname(const Value& node) {
    std::string_view name;
    // The view refers to text held by the node, so it is copied into a string that can outlive a
    // temporary argument.
    if (taggedText(node, prelude::kSymbolTag, name)) return std::string(name);
    return std::nullopt;
}

// Readable rows: a seq whose items, stripped, are all maps.
std::optional<List> f_vo_rows(const Value& node) {
    const Value stripped = f_pg_unwrap(node);
    // One item that is not a map makes the whole table unreadable, rather than being dropped, so
    // row indexes in the result match the positions in the source. An empty sequence is readable
    // and gives an empty list, which callers must tell apart from nullopt.
    const List* items = seqOf(stripped);
    if (!items) return std::nullopt;
    List rows;
    for (const Value& item : *items) {
        Value row = f_pg_unwrap(item);
        if (!isKind(row, "map")) return std::nullopt;
        rows.push_back(std::move(row));
    }
    return rows;
}

// One member of :tables. The rows are empty both for an empty table and for one that f_vo_rows
// could not read.
struct Table {
    std::string name;
    List rows;
};

// Lists the text-keyed members of :tables in document order. An unreadable table is kept with no
// rows, so f_vo_table_unbound can still report its name while the checks that go row by row find
// nothing in it.
std::vector<Table> f_vo_tables(const Value& block) {
    std::vector<Table> out;
    const Value tables = f_pg_get(block, "tables");
    const List* pairs = pairsOf(tables);
    if (!pairs) return out;
    for (const Value& pair : *pairs) {
        if (!isKind(pairKey(pair), "text")) continue;
        std::optional<List> rows = f_vo_rows(pairValue(pair));
        out.push_back({std::string(prelude::textOf(pairKey(pair))), rows ? std::move(*rows) : List()});
    }
    return out;
}

// Finds the identifier of the block under judgement: takes the member of the context's document
// that the context's name selects, and returns the first non-empty identifier among its
// annotations. Every failure gives "", which matches neither kVocabularyIdentifier nor a /v0
// ending, so callers need no separate check.
std::string f_vo_identifier(const Value& context) {
    const Value name = f_vv_get(context, "name");
    const Value document = f_vv_get(context, "document");
    if (!isKind(name, "text") || !isKind(document, "map")) return "";
    const Value member = f_vv_get(document, prelude::textOf(name));
    const Value* inner = taggedContent(member, prelude::kAnnotationTag);
    const List* items = inner ? seqOf(*inner) : nullptr;
    // The content of an annotation is read as a pair whose first item is the list of annotations;
    // another length yields no identifier.
    if (!items || items->size() != 2) return "";
    const List* annotations = seqOf((*items)[0]);
    if (!annotations) return "";
    for (const Value& annotation : *annotations) {
        std::string_view id;
        if (taggedText(annotation, prelude::kIdentifierTag, id) && !id.empty()) return std::string(id);
    }
    return "";
}

// Resolves a ref name to rows. The name keys is taken by the block's own :keys section, so a
// member of :tables called keys cannot be reached through here. nullopt means that the name leads
// to no readable table, as when a ref names something else.
std::optional<List> f_vo_table_rows(const Value& block, std::string_view name) {
    if (name == "keys") return f_vo_rows(f_pg_get(block, "keys"));
    const Value tables = f_pg_get(block, "tables");
    return f_vo_rows(f_pg_get(tables, name));
}

// The `ref` texts a rule reaches; annotated parts are not entered.
void f_vo_refs(const Value& rule, Texts& out) {
    // An explicit stack replaces recursion, so deep nesting costs heap and not call stack. The
    // last child pushed is visited first, which means the order in out is not document order.
    std::vector<Value> stack{rule};
    while (!stack.empty()) {
        const Value node = std::move(stack.back());
        stack.pop_back();
        if (const List* pairs = pairsOf(node)) {
            for (const Value& pair : *pairs) {
                const Value& key = pairKey(pair);
                const Value& value = pairValue(pair);
                if (isKind(key, "text") && prelude::textOf(key) == "ref" && isKind(value, "text")) {
                    out.emplace_back(prelude::textOf(value));
                }
                // The value is pushed even under a ref key. A ref that holds a map or sequence is
                // therefore searched for further refs, while a text value, already recorded, is
                // popped without effect.
                stack.push_back(value);
            }
        } else if (const List* items = seqOf(node)) {
            for (const Value& item : *items) stack.push_back(item);
        }
    }
}

Value contractOf(const Value& block) { return f_pg_block(f_pg_get(block, "contract")); }

// Computes which tables the contract reaches, directly or through the rules of other tables. Refs
// from :root and :definitions seed the work list, and each table newly reached adds the refs of
// its own rows. If the root refers to a, a refers to b and b back to a, work grows to a, b, a and
// bound ends as a, b.
Texts f_vo_bound(const Value& block) {
    const Value contract = contractOf(block);
    Texts work;
    const Value root = f_pg_get(contract, "root");
    // Only maps are searched for refs; a :root of another kind seeds nothing.
    if (isKind(root, "map")) f_vo_refs(root, work);
    const Value definitions = f_pg_get(contract, "definitions");
    if (const List* pairs = pairsOf(definitions)) {
        for (const Value& pair : *pairs) {
            const Value rule = f_pg_unwrap(pairValue(pair));
            if (isKind(rule, "map")) f_vo_refs(rule, work);
        }
    }
    Texts bound;
    // The loop goes by index because f_vo_refs appends to work while it runs, which would
    // invalidate iterators. Skipping names already in bound is what ends the loop when tables
    // refer to each other in a cycle.
    for (std::size_t i = 0; i < work.size(); ++i) {
        const std::string entry = work[i];
        if (contains(bound, entry)) continue;
        const std::optional<List> rows = f_vo_table_rows(block, entry);
        if (!rows) continue;
        // Recorded before the rows are read, so a table whose rule refers to itself is not
        // expanded twice. An empty but readable table counts as bound too.
        bound.push_back(entry);
        for (const Value& row : *rows) {
            const Value rule = f_pg_get(row, "rule");
            if (isKind(rule, "map")) f_vo_refs(rule, work);
        }
    }
    return bound;
}

// Reports each table that has none of three ties: a rule that reaches it, a mention in :reads or
// :lends, or a :checked-by column.
void f_vo_table_unbound(List& findings, const Value& block) {
    const Texts bound = f_vo_bound(block);
    const Value contract = contractOf(block);
    Texts listed;
    // Both members feed one list, since a mention in either is enough. Items that are not plain
    // symbols are passed over.
    for (std::string_view member : {"reads", "lends"}) {
        const Value list = f_pg_get(contract, member);
        if (const List* items = seqOf(list)) {
            for (const Value& item : *items) {
                if (auto name = f_vo_symname(item)) listed.push_back(std::move(*name));
            }
        }
    }
    for (const Table& table : f_vo_tables(block)) {
        // A bound name keys stands for the :keys section, as f_vo_table_rows resolves it, so it
        // must not excuse a table of that name inside :tables. Such a table needs a listing or a
        // :checked-by column. The column is looked for in the first row only.
        const bool isBound = (contains(bound, table.name) && table.name != "keys") || contains(listed, table.name) ||
                             (!table.rows.empty() && f_pg_has(table.rows[0], "checked-by"));
        if (isBound) continue;
        findings.push_back(finding("table-unbound", path({"tables", table.name}),
                                   "binds nothing: no rule of the contract reaches it, neither :contract.reads nor "
                                   ":contract.lends lists it, and it has no :checked-by column. An argument belongs "
                                   "in :rationale"));
    }
}

// Adds the plain symbols of one column to known. An unreadable table adds nothing, and a cell that
// is no plain symbol is skipped, so neither stops the other sources from counting.
void knownNames(Texts& known, const Value& table, std::string_view column) {
    const std::optional<List> rows = f_vo_rows(table);
    if (!rows) return;
    for (const Value& row : *rows) {
        if (auto name = f_vo_symname(f_vv_get(row, column))) known.push_back(std::move(*name));
    }
}

// Pools the names a :checked-by cell may use from three places, the context's checked-by-values
// table and this block's :refusals and :observables, and then tests each cell against the pool.
void f_vo_checked_by_unknown(List& findings, const Value& block, const Value& context) {
    Texts known;
    knownNames(known, f_pg_get(f_pg_get(context, "tables"), "checked-by-values"), "value");
    knownNames(known, f_pg_get(block, "refusals"), "id");
    knownNames(known, f_pg_get(block, "observables"), "observable");
    for (const Table& table : f_vo_tables(block)) {
        // The first row decides whether the table has the column. Once it does, all rows are
        // judged.
        if (table.rows.empty() || !f_pg_has(table.rows[0], "checked-by")) continue;
        for (std::size_t j = 0; j < table.rows.size(); ++j) {
            const auto name = f_vo_symname(f_vv_get(table.rows[j], "checked-by"));
            // A cell that is not a plain symbol leaves name empty and falls through to the
            // finding, just like an unknown name.
            if (name && contains(known, *name)) continue;
            // The path ends at the cell: for the second row of table a it is tables, a, index 1,
            // checked-by.
            const Value at = f_rd_key(f_rd_index(path({"tables", table.name}), static_cast<std::int64_t>(j)), "checked-by");
            findings.push_back(finding("checked-by-unknown", at,
                                       "names no refusal of this vocabulary, no observable of it, and none of the "
                                       "values of checked-by-values"));
        }
    }
}

// ---- Rule sites ----

struct Site {
    // Where a finding about this rule points; built along with the site so that the checks need
    // not know which section the rule came from.
    Value path;
    Value rule;
    std::string definition;  // the definition's key for contract definitions, else ""
    bool isDefinition = false;
};

// Gathers the rules that the free-text and opaque-shape checks judge, in a fixed order: rows of
// :keys, rows of each table, the contract's :root, then its :definitions. Both checks report in
// this order.
std::vector<Site> f_vo_rule_sites(const Value& block) {
    std::vector<Site> sites;
    auto rowSites = [&](const List& rows, const Value& tablePath) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Value rule = f_pg_get(rows[i], "rule");
            // A row without a map under :rule is no site. The index still counts it, so paths keep
            // pointing at the right row.
            if (isKind(rule, "map")) {
                sites.push_back({f_rd_key(f_rd_index(tablePath, static_cast<std::int64_t>(i)), "rule"), std::move(rule), "", false});
            }
        }
    };
    if (const auto keys = f_vo_rows(f_pg_get(block, "keys"))) rowSites(*keys, path({"keys"}));
    for (const Table& table : f_vo_tables(block)) rowSites(table.rows, path({"tables", table.name}));
    const Value contract = contractOf(block);
    if (isKind(contract, "map")) {
        Value root = f_pg_get(contract, "root");
        if (isKind(root, "map")) sites.push_back({path({"contract", "root"}), std::move(root), "", false});
        const Value definitions = f_pg_get(contract, "definitions");
        if (const List* pairs = pairsOf(definitions)) {
            for (const Value& pair : *pairs) {
                if (!isKind(pairKey(pair), "text")) continue;
                Value rule = f_pg_unwrap(pairValue(pair));
                if (!isKind(rule, "map")) continue;
                // The key is copied because it serves twice, as the last step of the path and as
                // the name that f_vo_text_kind tests.
                const std::string key(prelude::textOf(pairKey(pair)));
                sites.push_back({path({"contract", "definitions", key}), std::move(rule), key, true});
            }
        }
    }
    return sites;
}

// Collects a rule and the rules nested in it, through :fields, :values, :items, :content, :tuple,
// :any-of and :all-of. A :ref is not followed, so a definition is judged at its own site and not
// again wherever it is used. The order is that of a stack, which is enough for callers that ask
// only whether some node matches.
List f_vo_rule_nodes(const Value& rule) {
    List nodes;
    std::vector<Value> stack{rule};
    while (!stack.empty()) {
        Value node = f_pg_unwrap(stack.back());
        stack.pop_back();
        // Parts that are not maps once stripped are dropped here, which lets the pushes below go
        // without checks.
        if (!isKind(node, "map")) continue;
        const Value fields = f_pg_get(node, "fields");
        if (const List* pairs = pairsOf(fields)) {
            for (const Value& pair : *pairs) stack.push_back(pairValue(pair));
        }
        for (std::string_view member : {"values", "items", "content"}) {
            if (f_pg_has(node, member)) stack.push_back(f_pg_get(node, member));
        }
        for (std::string_view member : {"tuple", "any-of", "all-of"}) {
            const Value list = f_pg_get(node, member);
            if (const List* items = seqOf(list)) {
                for (const Value& item : *items) stack.push_back(item);
            }
        }
        // The node is moved out last, because the lookups above still read from it.
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Gives "" both for a missing :type and for one that is not a plain symbol; opaque treats the two
// alike.
std::string typeName(const Value& node) { return f_vo_symname(f_pg_get(node, "type")).value_or(""); }

// A definition of the contract named "text-" and at least one more code point.
bool f_vo_text_kind(const Site& site) {
    // The prefix text- is five bytes long, so the size test turns away a definition named exactly
    // text- and accepts text-name.
    return site.isDefinition && site.definition.starts_with("text-") && site.definition.size() > 5;
}

// Reports a site once if some node in it has the type text, however many such nodes there are.
void f_vo_free_text_untyped(List& findings, const Value& block, const Value& context) {
    // Only the vocabulary with this identifier may define the text kinds in terms of bare text.
    // Its other rules are judged as usual, and a block without an identifier gets no exemption.
    const bool exempt = f_vo_identifier(context) == kVocabularyIdentifier;
    for (const Site& site : f_vo_rule_sites(block)) {
        if (exempt && f_vo_text_kind(site)) continue;
        const List nodes = f_vo_rule_nodes(site.rule);
        if (std::any_of(nodes.begin(), nodes.end(), [](const Value& n) { return typeName(n) == "text"; })) {
            findings.push_back(finding("free-text-untyped", site.path,
                                       "holds bare free text. Give the value its structure, or refer to the text kind "
                                       "it is: text-name, text-note, text-content, text-quotation, text-locator or "
                                       "text-written"));
        }
    }
}

// Says whether a node leaves its contents open. A map needs :fields or :values, and a seq needs
// :items or :tuple. A node without a readable :type needs :ref, :enum, :any-of or :all-of, so one
// that has only :fields still counts as opaque. Other types pass.
bool opaque(const Value& node) {
    const std::string type = typeName(node);
    if (type == "map") return !f_pg_has(node, "fields") && !f_pg_has(node, "values");
    if (type == "seq") return !f_pg_has(node, "items") && !f_pg_has(node, "tuple");
    if (type.empty()) {
        return !f_pg_has(node, "ref") && !f_pg_has(node, "enum") && !f_pg_has(node, "any-of") && !f_pg_has(node, "all-of");
    }
    return false;
}

// A nested opaque node is reported at the path of its site, not at its own position, and several
// in one site give a single finding.
void f_vo_shape_opaque(List& findings, const Value& block) {
    for (const Site& site : f_vo_rule_sites(block)) {
        const List nodes = f_vo_rule_nodes(site.rule);
        if (std::any_of(nodes.begin(), nodes.end(), opaque)) {
            findings.push_back(finding("shape-opaque", site.path,
                                       "accepts a map or sequence whose contents have no shape. State its :fields, "
                                       ":values, :items or :tuple"));
        }
    }
}

bool f_vo_long(const Value& node, std::size_t limit) {
    const Value stripped = f_pg_unwrap(node);
    // The limit itself is allowed: with a limit of 400, a text of 400 passes and one of 401 is
    // reported. Values that are not text are never long.
    return isKind(stripped, "text") && r_text(prelude::nodeItem(stripped, 1)).textPoints() > limit;
}

// Measures :doc and the :rationale entries against 400, and the cells of tables against 300. Only
// text directly in a cell is measured; text nested deeper in a map or sequence is not.
void f_vo_prose_overlong(List& findings, const Value& block) {
    constexpr std::size_t kProseLimit = 400;
    constexpr std::size_t kCellLimit = 300;
    // The kind is tested before memberOf is called, and the null pointer from either branch means
    // that there is no :doc to measure.
    if (const Value* doc = isKind(block, "map") ? memberOf(block, "doc") : nullptr; doc && f_vo_long(*doc, kProseLimit)) {
        findings.push_back(finding("prose-overlong", path({"doc"}), "is longer than 400 characters"));
    }
    const Value rationale = f_pg_get(block, "rationale");
    if (const List* pairs = pairsOf(rationale)) {
        for (const Value& pair : *pairs) {
            if (isKind(pairKey(pair), "text") && f_vo_long(pairValue(pair), kProseLimit)) {
                findings.push_back(finding("prose-overlong", path({"rationale", prelude::textOf(pairKey(pair))}),
                                           "is longer than 400 characters"));
            }
        }
    }
    auto cells = [&](const List& rows, const Value& tablePath) {
        for (std::size_t j = 0; j < rows.size(); ++j) {
            for (const Value& pair : prelude::mapEntries(rows[j])) {
                if (isKind(pairKey(pair), "text") && f_vo_long(pairValue(pair), kCellLimit)) {
                    const Value at = f_rd_key(f_rd_index(tablePath, static_cast<std::int64_t>(j)), prelude::textOf(pairKey(pair)));
                    findings.push_back(finding("prose-overlong", at, "is longer than 300 characters"));
                }
            }
        }
    };
    // These sections hold rows directly under the block, so their paths start with the section
    // name, whereas the tables below add a step for :tables. A section that is absent or
    // unreadable is skipped.
    for (std::string_view member : {"keys", "not-here", "prior-art", "refusals", "observables", "what-stopped-conforming"}) {
        if (const auto rows = f_vo_rows(f_pg_get(block, member))) cells(*rows, path({member}));
    }
    for (const Table& table : f_vo_tables(block)) cells(table.rows, path({"tables", table.name}));
}

// ---- Section rules ----

bool f_vo_governs(const Value& block) { return f_pg_has(contractOf(block), "root"); }

// A missing :consumer, or one that is not a plain symbol, counts as not for tools.
bool f_vo_for_tools(const Value& block) {
    const auto consumer = f_vo_symname(f_vv_get(block, "consumer"));
    return consumer && (*consumer == "tool" || *consumer == "both");
}

// The slash is part of the test: a/v0 matches, while a/v10 and the empty identifier do not.
bool f_vo_ends_first_version(std::string_view text) { return text.ends_with("/v0"); }

// These are the codes the checks in this namespace pass to finding, and they must be kept in step
// with them. The size is written out, so removing a code without lowering 11 would leave an empty
// string in the published list.
constexpr std::array<std::string_view, 11> kDecided = {
    "table-unbound",     "checked-by-unknown", "keys-absent",  "refusals-absent",   "contract-absent", "observables-absent",
    "prior-art-absent", "predecessor-at-first-version", "free-text-untyped", "shape-opaque", "prose-overlong"};

}  // namespace

// Runs the checks in a fixed order and returns their findings unsorted, so the order of the calls
// is the order of the result. Each check only appends, and none reads what an earlier one found.
Value f_pg_vocabulary(const Value& block, const Value& context) {
    List findings;
    f_vo_table_unbound(findings, block);
    f_vo_checked_by_unknown(findings, block, context);
    // A :root in the contract is what makes :keys and :refusals compulsory; without it their
    // absence goes unreported.
    if (f_vo_governs(block)) {
        if (!f_pg_has(block, "keys")) {
            findings.push_back(finding("keys-absent", path({"keys"}),
                                       "is absent, and the :contract has a :root, so this vocabulary governs a document shape"));
        }
        if (!f_pg_has(block, "refusals")) {
            findings.push_back(finding("refusals-absent", path({"refusals"}),
                                       "is absent, and the :contract has a :root, so a gate runs over documents in this "
                                       "vocabulary"));
        }
    }
    if (f_vo_for_tools(block)) {
        // This test asks only whether a :contract is present, while the next one needs a contract
        // with a :root. A contract without :root therefore triggers neither.
        if (f_pg_has(block, "keys") && !f_pg_has(block, "contract")) {
            findings.push_back(finding("contract-absent", path({"contract"}),
                                       "is absent from a :tool or :both vocabulary that has a :keys table"));
        }
        if (f_vo_governs(block) && !f_pg_has(block, "observables")) {
            findings.push_back(finding("observables-absent", path({"observables"}),
                                       "is absent from a :tool or :both vocabulary that governs a document shape, so "
                                       "nothing says what two consumers must agree on"));
        }
    }
    const auto evidence = f_vo_symname(f_vv_get(block, "evidence"));
    if (evidence && *evidence == "prior-art" && !f_pg_has(block, "prior-art")) {
        findings.push_back(finding("prior-art-absent", path({"prior-art"}), "is absent, and :evidence is :prior-art"));
    }
    // Without a known identifier the version cannot be told, so a :predecessor is then accepted.
    if (f_pg_has(block, "predecessor") && f_vo_ends_first_version(f_vo_identifier(context))) {
        findings.push_back(finding("predecessor-at-first-version", path({"predecessor"}),
                                   "is present, and no identifier precedes a /v0"));
    }
    f_vo_free_text_untyped(findings, block, context);
    f_vo_shape_opaque(findings, block);
    f_vo_prose_overlong(findings, block);
    return Value::list(std::move(findings));
}

// Publishes the codes in the order of kDecided, independent of any block.
Value f_pg_vocabulary_decided() {
    List out;
    for (std::string_view code : kDecided) out.push_back(textValue(code));
    return Value::list(std::move(out));
}

}  // namespace programs::vocabulary_definition
