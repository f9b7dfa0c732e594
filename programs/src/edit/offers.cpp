// Offers at a selection: kinds, heading levels, styles, property offers and commands, each command
// tried on the document in full and judged by the result gate.

#include <algorithm>

#include "edit/edit_internal.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/lect.hpp"
#include "programs/rich_document/spelling.hpp"

namespace programs::edit {

namespace {

Value pairsMap(List pairs) { return node::map(std::move(pairs)); }
Value member(std::string_view key, Value value) { return node::pair(textNode(key), std::move(value)); }

// Run and offset go through runOr0 and offsetOr0, so the commands built on this node name a
// definite spot even when the selection gave only a path and key.
Position written(const Position& p) { return f_de_pos(p.path, p.key, p.runOr0(), p.offsetOr0()); }

// Names a block as a whole: the key is content, and run and offset stay empty, which
// f_de_position_node writes as null.
Value holderPosition(const Path& path) { return f_de_position_node(f_de_pos(path, "content", std::nullopt, std::nullopt)); }

bool contains(const std::vector<std::string>& names, std::string_view s) {
    return std::find(names.begin(), names.end(), s) != names.end();
}

Value lectKey(std::string_view k) { return Value::list({Value::text("key"), Value::text(k)}); }

// Turns a document path into the tagged steps that f_lc_match compares: an integer step becomes an
// index step and a text step a key step, with the steps in `more` appended as they are. The path
// content, 2 followed by a format key gives [key content], [index 2], [key format].
Value lectSteps(const Path& path, std::initializer_list<Value> more) {
    List steps;
    for (const Value& s : path) {
        steps.push_back(s.isInt() ? Value::list({Value::text("index"), s}) : lectKey(s.asText()));
    }
    for (const Value& m : more) steps.push_back(m);
    return Value::list(std::move(steps));
}

// Works on a copy, because the caller extends the same base path once for every property key.
Value withLectKey(const Value& steps, std::string_view k) {
    List out = steps.items();
    out.push_back(lectKey(k));
    return Value::list(std::move(out));
}

// The pattern steps of a row's `at`, or nothing when it is not a path.
std::optional<Value> patternOf(const Value& row) {
    const Value parsed = rich_document::f_lc_at(row);
    // The first item tells what sort of place the row names, and the second is read as a pattern
    // only when that is a path. Callers skip a row that yields nothing.
    if (parsed.items().at(0).asText() != "path") return std::nullopt;
    return parsed.items().at(1);
}

// A key may be written as text or as a symbol. Both come out as the same plain string, which can
// then be compared with a property's symbol name.
std::string nameOf(const Value& item) {
    std::string text;
    if (textNodeText(item, text) && isNodeKind(f_pg_unwrap(item), "text")) return text;
    return symbolName(item);
}

}  // namespace

// Builds [name, payload], runs it as a real command on the long document and passes the result
// through the gate. Only the refused flag survives; the changed document is dropped. The document
// must already be in the long spelling, since `true` tells f_de_one_in not to expand it. A command
// that refuses by itself never reaches the gate, because f_de_gated returns it at once.
bool f_de_trial(Env& env, const Value& requestDocument, const Value& longDocument, std::string_view name, List payload) {
    const Value command = node::seq({textNode(name), node::map(std::move(payload))});
    return !f_de_gated(env, requestDocument, f_de_one_in(env, longDocument, command, true)).refused;
}

// Answers from the block-contract rows alone, without a trial, which lets kinds() skip the costly
// run for a kind the parent rules out. A caption is turned down everywhere.
bool f_de_parent_admits(const Value& document, const Path& path, std::string_view kind, const Value& context) {
    if (kind == "caption") return false;
    if (path.size() <= 2) return true;
    // A nested block's path ends in a key and an index, so two steps less gives its parent:
    // content, 3, children, 0 lies in content, 3. A path of two steps or fewer is at the top and
    // has no parent block to ask.
    const std::string parent = f_de_kind(f_de_at(document, f_de_prefix(path, path.size() - 2)));
    for (const Value& row : f_de_rows(context, "block-contract")) {
        if (symbolName(f_de_get(row, "block")) != parent) continue;
        const Value children = f_de_get(row, "children");
        // The tag is tested besides the name, so only a symbol `any` opens the parent to every
        // kind. Otherwise the first row for the parent decides by its list, and a parent without a
        // row admits the kind.
        if (symbolName(children) == "any" && isTagged(f_pg_unwrap(children), prelude::kSymbolTag)) return true;
        return contains(f_de_symbols(children), kind);
    }
    return true;
}

// Tries the path itself first and then ever shorter prefixes, so the innermost match wins: in a
// table within a list, asking for a table gives the table. The order of `kinds` does not matter,
// and an empty path finds nothing.
std::optional<Path> f_de_enclosing(const Value& document, const Path& path, std::initializer_list<std::string_view> kinds) {
    for (std::size_t n = path.size(); n >= 1; --n) {
        const Path prefix = f_de_prefix(path, n);
        const std::string kind = f_de_kind(f_de_at(document, prefix));
        for (std::string_view k : kinds) {
            if (kind == k) return prefix;
        }
    }
    return std::nullopt;
}

// Collects the names of the styles whose applies-to is `both` or the given group, in the order the
// document declares them. A style without a symbol there is not offered to either group.
Value f_de_style_offers(const Value& document, std::string_view group) {
    List names;
    const Value styles = f_pg_unwrap(f_de_get(document, "styles"));
    if (!isNodeKind(styles, "map")) return node::seq({});
    for (const Value& entry : pairsOf(styles)) {
        // An entry that is not a pair with a text key is passed over, so one malformed style does
        // not cost the others their offer.
        if (!entry.isList() || entry.items().size() != 2 || !isNodeKind(entry.items()[0], "text")) continue;
        const Value value = f_pg_unwrap(entry.items()[1]);
        if (!isNodeKind(value, "map")) continue;
        const Value appliesTo = f_pg_unwrap(f_de_get(value, "applies-to"));
        if (!isTagged(appliesTo, prelude::kSymbolTag)) continue;
        const std::string a = symbolName(appliesTo);
        if (a == "both" || a == group) names.push_back(entry.items()[0]);
    }
    return node::seq(std::move(names));
}

// The lect of the check context counts only when it has an identifier and one of the document's
// targets refers to it. In every other case the answer is absent, and f_de_property_offers then
// applies no refusals or restrictions from it.
Value f_de_claimed_lect(const Env& env, const Value& document) {
    const Value lect = f_de_get(env.checkContext, "lect");
    if (!isMapNode(lect)) return absent();
    const std::string id = identifierOf(lect);
    if (id.empty()) return absent();
    for (const Value& item : f_de_items(f_de_get(document, "targets"))) {
        std::string target;
        if (f_de_ref_target(item, target) && target == id) return f_pg_unwrap(lect);
    }
    return absent();
}

// Works in two passes: the lect's rows first fill `refused` and `allowed`, then the property rows
// are walked in their own order to build the offers. A refused key gets no offer, while a
// restricted key keeps its offer with a narrower set of values.
Value f_de_property_offers(const Env& env, const Value& document, const Value& context, const Path& path) {
    const Value lect = f_de_claimed_lect(env, document);
    // A property can be set on the block or on a run, so each pattern is tried against both format
    // paths and one match is enough. The run at index 0 is the one tested for the content.
    const Value blockFormat = lectSteps(path, {lectKey("format")});
    const Value runFormat = lectSteps(path, {lectKey("content"), Value::list({Value::text("index"), Value::integer(0)}), lectKey("format")});
    const List rows = f_de_rows(context, "properties");
    std::vector<std::string> refused;
    std::vector<std::pair<std::string, Value>> allowed;
    if (!isAbsent(lect)) {
        const Value refusesRows = rich_document::f_lc_rows(lect, "refuses");
        for (const Value& row : refusesRows.items()) {
            const std::optional<Value> pattern = patternOf(row);
            if (!pattern) continue;
            if (!rich_document::f_lc_match(*pattern, blockFormat) && !rich_document::f_lc_match(*pattern, runFormat)) continue;
            const Value keys = f_pg_unwrap(f_de_get(row, "keys"));
            // A refusing row must say which keys it refuses. Missing keys, or keys that are no
            // sequence, are failures here, whereas a restricting row without a usable value list
            // is only skipped.
            if (isAbsent(keys)) fail("index out of bounds");
            if (!isNodeKind(keys, "seq")) fail("expected list");
            for (const Value& item : f_de_items(keys)) {
                const Value bare = f_pg_unwrap(item);
                if (isNodeKind(bare, "text") || isTagged(bare, prelude::kSymbolTag)) refused.push_back(nameOf(bare));
            }
        }
        const Value restrictsRows = rich_document::f_lc_rows(lect, "restricts");
        for (const Value& row : restrictsRows.items()) {
            const std::optional<Value> pattern = patternOf(row);
            const Value values = f_de_get(row, "allowed");
            if (!pattern || !isSeqNode(values)) continue;
            for (const Value& property : rows) {
                const std::string key = symbolName(f_de_get(property, "key"));
                if (key.empty()) continue;
                // The pattern of a restriction reaches down to the single property, so the key is
                // added to both format paths before matching. One row can therefore restrict
                // several properties.
                if (!rich_document::f_lc_match(*pattern, withLectKey(blockFormat, key)) &&
                    !rich_document::f_lc_match(*pattern, withLectKey(runFormat, key)))
                    continue;
                // Each key is held once, and a later row replaces the values of an earlier one. If
                // two rows match the same key, the offer carries the second row's list, not a mix
                // of both.
                auto it = std::find_if(allowed.begin(), allowed.end(), [&key](const auto& a) { return a.first == key; });
                if (it == allowed.end()) {
                    allowed.push_back({key, values});
                } else {
                    it->second = values;
                }
            }
        }
    }
    List offers;
    for (const Value& row : rows) {
        const std::string key = symbolName(f_de_get(row, "key"));
        if (key.empty() || contains(refused, key)) continue;
        List offer{member("property", symbolNode(key))};
        // A member the row lacks is left out, which readers by key see as absent.
        for (std::string_view copied : {"covers", "kind"}) {
            const Value v = f_de_get(row, copied);
            if (!isAbsent(v)) offer.push_back(member(copied, v));
        }
        auto it = std::find_if(allowed.begin(), allowed.end(), [&key](const auto& a) { return a.first == key; });
        // The values a lect allows take the place of the enum in the property's own rule. Without
        // either, the offer has no values member at all, which differs from an empty list.
        if (it != allowed.end()) {
            offer.push_back(member("values", it->second));
        } else {
            const Value rule = f_pg_unwrap(f_de_get(row, "rule"));
            const Value choices = f_de_get(rule, "enum");
            if (isNodeKind(rule, "map") && isSeqNode(choices)) offer.push_back(member("values", choices));
        }
        offers.push_back(pairsMap(std::move(offer)));
    }
    return node::seq(std::move(offers));
}

namespace {

// Finds a name the notes map does not hold yet, for the insert-note trial. With note and note-1
// taken it returns note-2; without a notes map, or with note free, it returns plain note.
std::string freeNoteName(const Value& document) {
    const Value notes = f_pg_unwrap(f_de_get(document, "notes"));
    if (!isNodeKind(notes, "map") || !f_de_has(notes, "note")) return "note";
    for (std::size_t i = 1;; ++i) {
        std::string name = "note-";
        name += std::to_string(i);
        if (!f_de_has(notes, name)) return name;
    }
}

}  // namespace

namespace {

// The trials of one offers request, all on the same long-spelling document and selection.
struct Trials {
    // The members are references to the caller's values, so a Trials must not outlive the call
    // that made it. The Env is shared and not const: the trials run on it one after another.
    Env& env;
    const Value& requestDocument;
    const Value& longDocument;
    const Position& anchor;
    const Position& focus;

    bool run(std::string_view name, List payload) const {
        return f_de_trial(env, requestDocument, longDocument, name, std::move(payload));
    }

    List kinds(const Value& block, const std::string& kind, const Value& context) const {
        List out;
        if (!isMapNode(block)) return out;
        for (const std::string& k : env.tables().kernel) {
            // The cheap contract test comes first. The block's present kind is then offered
            // without a trial, and every other kind must pass a real set-block through the gate.
            if (!f_de_parent_admits(longDocument, anchor.path, k, context)) continue;
            if (k == kind || run("set-block", {member("at", f_de_position_node(anchor)), member("block", symbolNode(k))}))
                out.push_back(symbolNode(k));
        }
        return out;
    }

    // The anchor's level and the levels set-heading-level takes there.
    std::pair<std::int64_t, List> levels() const {
        const Outline outline = f_de_outline(longDocument);
        const std::int64_t entry = f_de_entry_for(outline, longDocument, anchor.path);
        // Without an outline entry for the anchor there is no level to change, so the level is 0
        // and nothing is tried.
        if (entry < 0) return {0, {}};
        const auto at = static_cast<std::size_t>(entry);
        const std::int64_t level = outline[at].heading ? outline[at].level : 0;
        // A heading may go at most one level below the nearest heading before it. After a level 2
        // heading the trials cover 0 to 3; with no heading before it they cover 0 and 1, where 0
        // stands for a paragraph.
        std::int64_t most = 1;
        // The decrement happens in the test, so the walk starts just before the anchor's entry and
        // does not run at all when that entry is the first.
        for (std::size_t i = at; i-- > 0;) {
            if (outline[i].heading) {
                most = outline[i].level + 1;
                break;
            }
        }
        List out;
        for (std::int64_t o = 0; o <= most; ++o) {
            if (run("set-heading-level", {member("at", f_de_position_node(anchor)), member("level", intNode(o))}))
                out.push_back(intNode(o));
        }
        return {level, std::move(out)};
    }

    List commands() const {
        const Value atNode = f_de_position_node(written(anchor));
        // Flat offsets are compared instead of run and offset, so two spellings of the same spot,
        // such as the end of one run and the start of the next, can count as a collapsed
        // selection.
        const bool collapsed = f_de_same_path(anchor.path, focus.path) && anchor.key == focus.key &&
                               f_de_flat(longDocument, anchor) == f_de_flat(longDocument, focus);
        List out;
        // The `word` is what the answer lists and `name` is the command tried. They differ where
        // one command is offered in several forms, as with merge-blocks previous and merge-blocks
        // next.
        auto offer = [&](std::string_view word, std::string_view name, List payload) {
            if (run(name, std::move(payload))) out.push_back(textNode(word));
        };
        offer("insert-text", "insert-text", {member("at", atNode), member("text", textNode("x"))});
        // Deleting and linking need a stretch of text, so they are tried only when anchor and
        // focus lie apart.
        if (!collapsed) {
            const Value focusNode = f_de_position_node(focus);
            offer("delete-text", "delete-text", {member("from", atNode), member("to", focusNode)});
            offer("set-link", "set-link",
                  {member("from", atNode), member("to", focusNode), member("destination", textNode(kTrialUrl))});
        }
        offer("split-block", "split-block", {member("at", atNode)});
        offer("merge-blocks previous", "merge-blocks", {member("at", atNode), member("direction", symbolNode("previous"))});
        offer("merge-blocks next", "merge-blocks", {member("at", atNode), member("direction", symbolNode("next"))});
        offer("toggle-list", "toggle-list", {member("at", atNode)});
        // List and table commands are addressed to the innermost enclosing list, table or cell
        // rather than to the anchor, which may lie much deeper. Outside such a block they are not
        // tried.
        if (const std::optional<Path> list = f_de_enclosing(longDocument, anchor.path, {"list"}))
            offer("insert-list-item", "insert-list-item", {member("at", holderPosition(*list))});
        if (const std::optional<Path> table = f_de_enclosing(longDocument, anchor.path, {"table"})) {
            offer("insert-table-row", "insert-table-row", {member("at", holderPosition(*table))});
            offer("insert-table-column", "insert-table-column", {member("at", holderPosition(*table))});
        }
        if (const std::optional<Path> cell = f_de_enclosing(longDocument, anchor.path, {"table-cell", "table-header"})) {
            // Columns and rows are tried apart, each with a count of 2, so a cell may offer one
            // merge without the other.
            offer("merge-cells columns", "merge-cells", {member("at", holderPosition(*cell)), member("columns", intNode(2))});
            offer("merge-cells rows", "merge-cells", {member("at", holderPosition(*cell)), member("rows", intNode(2))});
            // Only a cell that carries a span has something to split, so the trial is spared for
            // the others.
            if (f_de_has(f_de_at(longDocument, *cell), "span"))
                offer("split-cell", "split-cell", {member("at", holderPosition(*cell))});
        }
        offer("insert-note", "insert-note", {member("at", atNode), member("name", textNode(freeNoteName(longDocument)))});
        return out;
    }
};

}  // namespace

Value f_de_offers(Env& env, const Value& requestDocument, const Value& document, const Value& selection, const Value& context) {
    // The trials start from a default fresh state, so they do not work from the identifiers the
    // request's context had set up.
    env.fresh = FreshState{};
    // The document is expanded once here, and every trial then runs on this same long form without
    // expanding again.
    const Value longDocument = rich_document::f_rs_expand(document, 0);
    const List items = f_de_items(selection);
    if (items.empty()) stop("a selection is [anchor, focus]");
    const Position anchor = f_de_position(items[0]);
    // A selection of one position is a caret: the focus equals the anchor, which makes commands()
    // treat it as collapsed.
    const Position focus = items.size() > 1 ? f_de_position(items[1]) : anchor;
    const Value block = f_de_at(longDocument, anchor.path);
    const std::string kind = f_de_kind(block);
    const Trials trials{env, requestDocument, longDocument, anchor, focus};
    List kinds = trials.kinds(block, kind, context);
    auto [level, levels] = trials.levels();
    List commands = trials.commands();
    return pairsMap({
        member("at", f_de_position_node(anchor)),
        member("block", f_de_path_node(anchor.path)),
        member("kind", symbolNode(kind)),
        member("blocks", node::seq(std::move(kinds))),
        member("level", intNode(level)),
        member("levels", node::seq(std::move(levels))),
        member("styles", f_de_mp({{"block", f_de_style_offers(longDocument, "block")}, {"text", f_de_style_offers(longDocument, "text")}})),
        member("properties", f_de_property_offers(env, document, context, anchor.path)),
        member("commands", node::seq(std::move(commands))),
    });
}

}  // namespace programs::edit
