// The lect group: when the document targets the host's lect, every place where it departs from
// the lect's fixes, refusals and restrictions.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "programs/contract/validate.hpp"
#include "programs/prelude/prelude.hpp"
#include "programs/prelude/typed_kinds.hpp"
#include "programs/rich_document/checks.hpp"
#include "programs/rich_document/lect.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document {

using detail::isKind;

namespace {

// Compares a document with the lect in the argument map and turns each departure into a finding.
// lectFindings returns an empty list unless the lect has an identifier that the document's targets
// name. check then reads the fixes, refuses and restricts tables, lists the places their patterns
// can name, and has Matches pair rows with places. Fixes must run first, because they collect the
// patterns under which the other two tables report nothing. Departures gathers the results and
// drops repeats.
struct Departure {
    std::string code;
    Value path;  // place form
    Value at;    // the row's at text
};

class Departures {
public:
    void add(std::string code, const Value& placePath, const Value& row) {
        // The same code at the same place is kept once, with the at text of the first row that
        // found it. The set takes a copy of code, which leaves the original free to be moved
        // below.
        if (!_seen.emplace(code, f_lc_text(placePath)).second) return;
        _list.push_back({std::move(code), placePath, f_lc_at_text(row)});
    }
    const std::vector<Departure>& list() const { return _list; }

private:
    std::set<std::pair<std::string, std::string>> _seen;
    std::vector<Departure> _list;
};

// The node without identifier annotations on its outer layers.
Value bare(const Value& node) {
    Value current = node;
    while (prelude::f_dk_annotated(current)) {
        const Value& layer = prelude::nodeItem(current, 2);
        const List& items = detail::payload(layer);
        List kept;
        for (const Value& annotation : detail::payload(items[0])) {
            if (!prelude::f_dk_tagged(annotation, prelude::kIdentifierTag)) kept.push_back(annotation);
        }
        // The first layer that holds anything besides identifiers is rebuilt without them and ends
        // the loop; layers further in stay as they are. Only layers made up wholly of identifiers
        // are peeled off.
        if (!kept.empty()) return node::tagged(prelude::kAnnotationTag, node::seq({node::seq(std::move(kept)), items[1]}));
        // items is a reference into current, so the inner node is held on its own before current
        // is replaced.
        const Value next = items[1];
        current = next;
    }
    return current;
}

// Tells whether a value meets a restriction. A sequence of allowed values decides alone, even if
// there is also a rule, and an empty one admits nothing. Identifier annotations are left out of
// the comparison on both sides.
bool admits(const Value& node, const Value& allowed, const Value& rule) {
    const Value value = bare(node);
    if (isKind(allowed, "seq")) {
        for (const Value& item : detail::payload(allowed)) {
            if (prelude::f_vv_equal(bare(item), value)) return true;
        }
        return false;
    }
    // The rule becomes the root of a small contract, and the value is admitted when validation
    // returns an empty list.
    const Value contract = node::map({node::pair(node::text("root"), rule)});
    return contract::f_vocabulary_validate(Value::list({contract, value})).items().empty();
}

// The path in the finding form: key steps hold their key as a text node.
Value findingPath(const Value& placePath) {
    List steps;
    for (const Value& step : placePath.items()) {
        if (step.items()[0].asText() == "key") {
            steps.push_back(prelude::f_pg_k(step.items()[1].asText()));
        } else {
            steps.push_back(step);
        }
    }
    return Value::list(std::move(steps));
}

Value extendedKey(const Value& placePath, std::string_view key) {
    List steps = placePath.items();
    steps.push_back(Value::list({Value::text("key"), Value::text(key)}));
    return Value::list(std::move(steps));
}

// The places a pattern matches, in place order, worked out once per pattern text: many rows
// share one.
class Matches {
public:
    // A pattern whose last step is a key or an index matches only places whose last step is one,
    // so the places are grouped by their last step, in place order; only the paths of those
    // places are made.
    explicit Matches(LectPlaces& places) : _places(places) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (const Value* key = places.lastKey(i)) {
                _byKey[key->asText()].push_back(i);
            } else if (places.lastIsIndex(i)) {
                _byIndex.push_back(i);
            }
        }
    }
    const std::vector<std::size_t>& of(const Value& row, const Value& pattern) {
        // Results are kept under the row's at text, not the pattern, so rows with equal text must
        // come with equal patterns. References into a std::map stay valid as entries are added, so
        // a returned list survives later calls.
        auto [hit, made] = _byText.try_emplace(std::string(f_lc_at_text(row).asText()));
        if (made) {
            const std::vector<std::size_t>* candidates = candidatesOf(pattern);
            if (candidates) {
                for (const std::size_t i : *candidates) {
                    // The grouping looks only at the last step; the full match still has to judge
                    // the steps before it.
                    if (f_lc_match(pattern, _places.path(i))) hit->second.push_back(i);
                }
            } else {
                for (std::size_t i = 0; i < _places.size(); ++i) {
                    if (f_lc_match(pattern, _places.path(i))) hit->second.push_back(i);
                }
            }
        }
        return hit->second;
    }

private:
    // The places a pattern can match at all, or null for every place.
    const std::vector<std::size_t>* candidatesOf(const Value& pattern) const {
        const List& steps = pattern.items();
        // Relies on the place without steps being listed first, at position 0.
        if (steps.empty()) return &_root;  // only the place without steps
        const List& last = steps.back().items();
        const std::string_view kind = last[0].asText();
        if (kind == "index") return &_byIndex;
        // Another kind of last step may match places in more than one group, so null sends the
        // caller through all of them.
        if (kind != "key") return nullptr;
        const auto found = _byKey.find(last[1].asText());
        return found == _byKey.end() ? &_none : &found->second;
    }

    LectPlaces& _places;
    std::map<std::string, std::vector<std::size_t>> _byText;
    std::unordered_map<std::string_view, std::vector<std::size_t>> _byKey;  // texts held by the places' nodes
    std::vector<std::size_t> _byIndex;
    const std::vector<std::size_t> _root{0};
    std::vector<std::size_t> _none;
};

// The tables' rows and their parsed paths, read once, and the places the paths can name. A
// table that fails to read here fails again, in its turn, below: the rows are then read there
// and every place is listed, so the failure stays what it was.
struct Tables {
    // The rows and parsed paths may be used only once this is true; a read that failed midway can
    // leave them partly filled.
    bool read = false;
    Value rows[3];
    std::vector<Value> parsed[3];
    LectWanted wanted;
};

// The order is fixed: check asks for these tables by the numbers 0, 1 and 2.
constexpr std::string_view kTables[3] = {"fixes", "refuses", "restricts"};

// f_lc_at, each path text parsed once: the rows share a few.
Value atParsed(const Value& row, std::unordered_map<std::string, Value>& byText) {
    const Value at = prelude::f_dk_value(prelude::f_dk_get(row, "at"));
    // An at that is not a plain text node goes to f_lc_at, which handles it without the shared
    // map.
    if (!isKind(at, "text") || !prelude::nodeItem(at, 1).isText()) return f_lc_at(row);
    const Value& text = prelude::nodeItem(at, 1);
    const auto [hit, made] = byText.try_emplace(std::string(text.asText()));
    // If parsing throws, an empty value stays in the map, but the map goes away with the try block
    // in readTables.
    if (made) hit->second = f_lc_parse(text);
    return hit->second;
}

void readTables(const Value& lect, Tables& tables) {
    try {
        std::unordered_map<std::string, Value> byText;
        for (int t = 0; t < 3; ++t) {
            tables.rows[t] = f_lc_rows(lect, kTables[t]);
            for (const Value& row : tables.rows[t].items()) {
                tables.parsed[t].push_back(atParsed(row, byText));
                const Value& parsed = tables.parsed[t].back();
                // A parsed at is a kind text followed by its content; only the "path" kind names
                // places to list.
                if (parsed.items()[0].asText() == "path") tables.wanted.add(parsed.items()[1]);
            }
        }
        tables.read = true;
    } catch (...) {
        tables.wanted.every = true;
    }
}

std::vector<Departure> check(const Value& documentMap, const Value& lectWritten, bool everyPlace) {
    const Value document = prelude::f_dk_value(documentMap);
    const Value lect = prelude::f_dk_value(lectWritten);
    Tables tables;
    if (!everyPlace) readTables(lect, tables);
    const auto rowsOf = [&](int t) { return tables.read ? tables.rows[t] : f_lc_rows(lect, kTables[t]); };
    const auto parsedOf = [&](int t, std::size_t i, const Value& row) { return tables.read ? tables.parsed[t][i] : f_lc_at(row); };
    // An optional lets one of two constructors be picked at run time. The places must outlive
    // matches, which keeps a reference to them and views of their key texts, so they are declared
    // first.
    std::optional<LectPlaces> listed;
    if (everyPlace || tables.wanted.every) {
        listed.emplace(document);
    } else {
        listed.emplace(document, tables.wanted);
    }
    LectPlaces& places = *listed;
    Matches matches(places);
    Departures departures;
    Value fixed = Value::list();

    const Value fixes = rowsOf(0);
    for (std::size_t r = 0; r < fixes.items().size(); ++r) {
        const Value& row = fixes.items()[r];
        const Value parsed = parsedOf(0, r, row);
        if (parsed.items()[0].asText() != "path") continue;
        const Value& pattern = parsed.items()[1];
        // Recorded before the comparison, so a pattern shields its places from the later tables
        // whether or not the fixed value was met.
        fixed.mutableItems().push_back(pattern);
        Value expected = prelude::f_dk_get(row, "value");
        const Value reference = prelude::f_dk_read("reference", expected);
        if (!reference.items().empty()) {
            // A value written as a reference stands for the node with that identifier in the lect.
            // If there is none, the reference itself remains the expected value.
            if (auto node = f_lc_identified(lectWritten, reference.items()[0].asText())) expected = *node;
        }
        const bool absent = prelude::isAbsent(expected);
        const Value expectedBare = absent ? expected : bare(expected);
        bool matched = false;
        for (const std::size_t i : matches.of(row, pattern)) {
            matched = true;
            // Both sides go through bare, so a document may add identifiers to a fixed value
            // without departing from it. A row with no value makes each matching place a
            // departure.
            if (absent || !prelude::f_vv_equal(bare(places.written(i)), expectedBare)) {
                departures.add("lect-value-fixed", places.path(i), row);
            }
        }
        // With no matching place, the pattern itself serves as the path of the departure, unless
        // f_lc_wild holds for it; then nothing is reported.
        if (!matched && !f_lc_wild(pattern)) departures.add("lect-value-fixed", pattern, row);
    }

    const Value refuses = rowsOf(1);
    for (std::size_t r = 0; r < refuses.items().size(); ++r) {
        const Value& row = refuses.items()[r];
        const Value keysNode = prelude::f_dk_value(prelude::f_dk_get(row, "keys"));
        std::vector<std::string> keys;
        // Keys may be written as texts or as symbols; items of other kinds are ignored.
        for (const Value& item : prelude::seqItems(keysNode)) {
            const Value value = prelude::f_dk_value(item);
            if (isKind(value, "text")) {
                keys.emplace_back(detail::textOf(value));
            } else {
                const Value name = prelude::f_dk_tag_text(value, prelude::kSymbolTag);
                if (!name.items().empty()) keys.emplace_back(name.items()[0].asText());
            }
        }
        const Value parsed = parsedOf(1, r, row);
        if (parsed.items()[0].asText() != "path") continue;
        for (const std::size_t i : matches.of(row, parsed.items()[1])) {
            if (!isKind(places.bare(i), "map")) continue;
            for (const std::string& key : keys) {
                if (prelude::isAbsent(prelude::f_dk_get(places.bare(i), key))) continue;
                const Value memberPath = extendedKey(places.path(i), key);
                // A fix outranks a refusal: the refused key is not reported where its own path,
                // the map's path plus the key, lies under a fixed pattern.
                if (!f_lc_under(memberPath, fixed)) departures.add("lect-key-refused", memberPath, row);
            }
        }
    }

    const Value restricts = rowsOf(2);
    for (std::size_t r = 0; r < restricts.items().size(); ++r) {
        const Value& row = restricts.items()[r];
        const Value parsed = parsedOf(2, r, row);
        const Value allowed = prelude::f_dk_value(prelude::f_dk_get(row, "allowed"));
        const Value rule = prelude::f_dk_value(prelude::f_dk_get(row, "rule"));
        const Value state = prelude::f_dk_read("symbol", prelude::f_dk_get(row, "state"));
        const bool checked = !state.items().empty() && state.items()[0].asText() == "checked";
        // A row counts only if its state is the symbol "checked" and it has an allowed sequence or
        // a rule map, so admits has something to judge by.
        if (!checked || !(isKind(allowed, "seq") || isKind(rule, "map")) || parsed.items()[0].asText() != "path") continue;
        for (const std::size_t i : matches.of(row, parsed.items()[1])) {
            // Places under a fixed pattern belong to the fixes loop and are not judged a second
            // time.
            if (f_lc_under(places.path(i), fixed)) continue;
            if (!admits(places.written(i), allowed, rule)) departures.add("lect-value-restricted", places.path(i), row);
        }
    }
    return departures.list();
}

// One target whose reference equals the identifier is enough; the other targets do not matter.
bool claims(const Value& document, std::string_view identifier) {
    const Value targets = f_rd_seq(prelude::f_pg_get(document, "targets"));
    for (const Value& item : targets.items()) {
        const Value reference = prelude::f_pg_ref(item);
        if (reference.asText() == identifier) return true;
    }
    return false;
}

}  // namespace

namespace {

Value lectFindings(const Value& documentNode, const Value& argumentMap, bool everyPlace) {
    Value findings = Value::list();
    const Value context = prelude::f_pg_block(argumentMap);
    if (!isKind(context, "map")) return findings;
    const Value* lect = prelude::vvFind(context, "lect");
    if (!lect || !isKind(prelude::f_pg_unwrap(*lect), "map")) return findings;
    // Read from the lect as written, not from its unwrapped map, and the same written node goes on
    // to check.
    const std::string identifier(f_rd_identifier(*lect).asText());
    if (identifier.empty()) return findings;
    const Value document = prelude::f_pg_unwrap(documentNode);
    if (!isKind(document, "map") || !claims(document, identifier)) return findings;
    for (const Departure& d : check(document, *lect, everyPlace)) {
        const std::string at(d.at.asText());
        // A refused key keeps its code only when the row's at text is "."; at other places it
        // becomes lect-property-refused. Departures has already dropped repeats under the first
        // code by then.
        const std::string code = d.code == "lect-key-refused" && at != "." ? "lect-property-refused" : d.code;
        findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), findingPath(d.path),
                                                              Value::text("the lect @" + identifier + " departs at " + at)));
    }
    return findings;
}

}  // namespace

Value f_pg_rich_document_lect(const Value& documentNode, const Value& argumentMap) {
    return lectFindings(documentNode, argumentMap, false);
}

// Runs the same checks without reading the tables ahead: all places are listed and rows are read
// as each table's turn comes.
Value f_pg_rich_document_lect_every_place(const Value& documentNode, const Value& argumentMap) {
    return lectFindings(documentNode, argumentMap, true);
}

}  // namespace programs::rich_document
