// The observables program's run maps, destinations, picture sources, canonical values and
// format table.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "programs/prelude/prelude.hpp"
#include "programs/render/rich_document_observables.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "render/observables_internal.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::render::rich_document_observables {

using namespace programs::rich_document;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

bool isKind(const Value& n, std::string_view kind) { return node::kindOf(n) == kind; }
std::string symbolOf(const Value& n) { return std::string(prelude::f_pg_symbol(n).asText()); }
std::string refOf(const Value& n) { return std::string(prelude::f_pg_ref(n).asText()); }
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The payload items of a tagged node whose payload is a seq, or null.
const List* seqPayload(const Value& tagged) {
    const List& parts = tagged.items();
    if (parts.size() < 3 || !isKind(parts[2], "seq")) return nullptr;
    return &prelude::seqItems(parts[2]);
}

mpz_class intOf(const Value& intNode) {
    const Value& t = prelude::nodeItem(intNode, 1);
    return t.isText() ? r_decimal(t).toMpz() : t.toMpz();
}

// ---- runs ------------------------------------------------------------------------------

Value destinationMap(const RunDestination& d) {
    MapBuilder m;
    if (d[0] == "document") {
        m.add("document", f_ck_text_or_null(d[1]));
        if (d.size() > 2 && !d[2].empty()) m.add("fragment", node::text(d[2]));
        return m.done();
    }
    return m.add(d[0], node::text(d[1])).done();
}

// The reference text of a reference run, when there is one.
std::optional<std::string> referenceText(const ObservablesState& state, const ObservableRun& run) {
    const RunDestination& d = run.destination;
    if (d.size() != 2) return std::nullopt;
    if (d[0] == "derived" && d[1] == "document-title") {
        const Value title = f_pg_get(state.document, "title");
        if (isKind(title, "text")) return std::string(prelude::textOf(title));
        return std::nullopt;
    }
    if (d[0] != "note" && d[0] != "internal") return std::nullopt;
    const IdentifierEntry* entry = f_ck_lookup(state, d[0] == "note" ? "notes." + d[1] : d[1]);
    if (!entry || !isKind(entry->number, "text")) return std::nullopt;
    return std::string(prelude::textOf(entry->number));
}

// A normalised text member of a run map, when it is a text that is not empty once normalised.
std::optional<std::string> normalisedMember(const Value& runMap, std::string_view key) {
    const Value v = f_pg_get(runMap, key);
    if (!isKind(v, "text")) return std::nullopt;
    std::string text(prelude::textOf(v));
    if (f_ck_normalise(text).empty()) return std::nullopt;
    return text;
}

Value runMap(const ObservablesState& state, RunId id, int depth) {
    if (depth >= kDepthLimit) throw ArgumentError(std::string(kDepthLimitMessage));
    const ObservableRun& run = state.runs[id];
    const std::string& kind = run.kind;
    const bool written = !prelude::isAbsent(run.runMap);
    const Value& m = run.runMap;
    MapBuilder out;
    out.add("run", f_ck_text_or_null(kind)).add("at", pathNode(state, run.pathText));
    if (!run.identifier.empty()) out.add("id", node::text(run.identifier));
    if (kind == "reference") {
        if (std::optional<std::string> text = referenceText(state, run)) out.add("text", node::text(*text));
    } else if (isKind(run.text, "text")) {
        out.add("text", run.text);
    }
    if (written) {
        if (kind == "text") {
            if (auto actual = normalisedMember(m, "actual-text")) out.add("actualText", node::text(*actual));
            if (auto expansion = normalisedMember(m, "expansion")) out.add("expansion", node::text(*expansion));
        }
        if (isKind(run.language, "text") && !prelude::textOf(run.language).empty()) out.add("language", run.language);
    }
    const RunDestination& d = run.destination;
    if (kind == "note") {
        if (isKind(run.number, "text")) out.add("number", run.number);
        if (d.size() == 2 && d[0] == "note" && !d[1].empty()) out.add("note", node::text(d[1]));
    } else if (kind == "cite") {
        if (isKind(run.number, "text")) out.add("citation", run.number);
    } else if (kind == "image") {
        const Value decorative = f_pg_get(m, "decorative");
        if (isKind(decorative, "bool") && decorative.items()[1].asBool()) out.add("decorative", node::boolean(true));
        if (!run.name.empty()) out.add("name", node::text(f_ck_runs_text(state, run.name.front())));
    } else if (kind == "field") {
        if (std::string field = refOf(f_pg_get(m, "field")); !field.empty()) out.add("field", node::text(field));
    } else if (kind == "marker") {
        if (std::string f = symbolOf(f_pg_get(m, "for")); !f.empty()) out.add("for", node::text(f));
        out.add("readingOrder", node::boolean(false));
    } else if (kind == "reference") {
        if (d.size() == 2 && d[0] == "derived") out.add("derived", node::text(d[1]));
    }
    if (!d.empty()) out.add("to", destinationMap(d));
    if (kind == "image") {
        List source = f_ro_source(f_pg_get(m, "source"));
        if (!source.empty()) out.add("source", source.front());
    } else if (kind == "link") {
        out.add("content", f_ro_runs(state, run.content, depth));
    } else if (kind == "ruby") {
        out.add("base", f_ro_runs(state, run.base, depth));
        out.add("reading", f_ro_runs(state, run.reading, depth));
    }
    return out.done();
}

// ---- format table ------------------------------------------------------------------------

// The spelling of a small value, item by item with the marks of its lists, as a key: two values
// with one key are equal and alike in marks. Values past the bounds get none.
class SmallValueKey {
public:
    std::string key;

    bool of(const Value& value) {
        key.clear();
        return add(value, 0);
    }

private:
    static constexpr std::size_t kDepth = 8;
    static constexpr std::size_t kBytes = 256;

    bool add(const Value& value, std::size_t depth) {
        if (key.size() > kBytes || depth > kDepth) return false;
        switch (value.kind()) {
            case Kind::Null: key += 'n'; return true;
            case Kind::Bool: key += value.asBool() ? 't' : 'f'; return true;
            case Kind::Int: {
                if (!value.isSmall()) return false;
                const std::int64_t n = value.asSmall();
                key += 'i';
                key.append(reinterpret_cast<const char*>(&n), sizeof n);
                return true;
            }
            case Kind::Text: {
                const std::string_view text = value.asText();
                if (text.size() > 255) return false;  // its length is one byte of the key
                key += 's';
                key += static_cast<char>(text.size());
                key += text;
                return true;
            }
            case Kind::List: {
                if (value.items().size() > 255) return false;
                key += value.frozen() ? (value.sealed() ? 'L' : 'F') : (value.sealed() ? 'S' : '[');
                key += static_cast<char>(value.items().size());
                for (const Value& item : value.items()) {
                    if (!add(item, depth + 1)) return false;
                }
                return true;
            }
            default: return false;
        }
    }
};

// The rows of one request: the property keys as nodes, made once and shared by every row.
class RowMaker {
public:
    RowMaker(ObservablesState& state, bool shareEqual) : _state(state), _shareEqual(shareEqual) {
        for (const PropertyRow& row : f_ck_props(state)) {
            _keys.push_back(node::text(row.key));
            _index.push_back(f_ck_prop_index(state, row.key));
        }
        _last.resize(_keys.size());
        // Which defaults cannot be read: a probe whose count is taken back, so that rows only
        // read again the defaults that report.
        for (std::size_t r = 0; r < _keys.size(); ++r) {
            const std::uint64_t before = state.unsupported;
            f_ck_default(state, state.propertyRows[r].key);
            _unreadable.push_back(state.unsupported != before);
            state.unsupported = before;
        }
    }

    // A block's converted values, read through the builder's per-block cache and filling it.
    Value block(std::int64_t b) {
        const std::size_t at = static_cast<std::size_t>(b);
        const std::int64_t parent = _state.blocks[at].parent;
        const obs::HolderView holder = obs::holderView(_state, parent, _state.blocks[at].block);
        // A row reads the parent, the holder's style and format maps, and what the block has
        // kept; blocks alike in those and keeping nothing yet get the row of the first, when
        // that row raised nothing, and its kept values.
        const bool keepsNothing = _state.blocks[at].convertedProperties.empty();
        std::vector<const void*> key;
        if (keepsNothing && sameRowKey(parent, holder, key)) {
            if (const auto hit = _alike.find(key); hit != _alike.end()) {
                _state.blocks[at].convertedProperties = hit->second.kept;
                _state.blocks[at].convertedSlots = hit->second.slots;
                return hit->second.row;
            }
        }
        const std::uint64_t before = _state.unsupported;
        Value row = rowOf(b, parent, holder);
        if (!key.empty() && _state.unsupported == before) {
            _alike.emplace(std::move(key), Alike{row, _state.blocks[at].convertedProperties, _state.blocks[at].convertedSlots});
        }
        return row;
    }

private:
    Value rowOf(std::int64_t b, std::int64_t parent, const obs::HolderView& holder) {
        const std::size_t at = static_cast<std::size_t>(b);
        const EmuLength em = f_ck_node_size(_state, b);
        const EmuLength extent = f_ck_extent_in(_state, parent);
        List pairs;
        pairs.reserve(_keys.size());
        // The rows were read before the walk and do not change during it.
        for (std::size_t r = 0; r < _keys.size(); ++r) {
            const PropertyRow& row = _state.propertyRows[r];
            const Value* cached = f_ck_converted_at(_state.blocks[at], _index[r]);
            Value value;
            if (cached) {
                value = *cached;
                readDefault(r, false);
            } else {
                readDefault(r, !(row.inherited && parent >= 0));
                value = f_ck_convert(_state, obs::effectiveValue(_state, holder, row), em, extent);
                if (const Value* again = f_ck_converted_at(_state.blocks[at], _index[r])) {
                    value = *again;
                } else {
                    f_ck_keep_converted_at(_state, b, _index[r], row.key, value);
                }
            }
            pairs.push_back(pairOf(r, value));
        }
        return sharedRow(std::move(pairs));
    }

public:
    // A run map's values: its size first, then every property with the run's block as parent.
    Value run(std::int64_t block, const Value& map) {
        const EmuLength size = f_ck_holder_size(_state, block, map);
        const obs::HolderView holder = obs::holderView(_state, block, map);
        const EmuLength extent = f_ck_extent_in(_state, block);
        List pairs;
        pairs.reserve(_keys.size());
        for (std::size_t r = 0; r < _keys.size(); ++r) {
            const PropertyRow& row = _state.propertyRows[r];
            readDefault(r, !row.inherited);
            const Value value = f_ck_convert(_state, obs::effectiveValue(_state, holder, row), size, extent);
            pairs.push_back(pairOf(r, value));
        }
        return sharedRow(std::move(pairs));
    }

private:
    // Every row reads each default afresh, also where an inherited or cached value then stands
    // for it, so that an unreadable default is reported on every row (the builder skips those
    // reads); `builderReads` when the value about to be resolved reads it anyway.
    void readDefault(std::size_t r, bool builderReads) {
        if (!builderReads && _unreadable[r]) f_ck_default(_state, _state.propertyRows[r].key);
    }

    // The member of property r: rows share it while the value is the same node (most values are
    // defaults or cached conversions); the kept pair keeps that node, and so its identity, alive.
    // Values equal item by item (marks included) share one pair as well, so that rows of blocks
    // under different parents can be one row.
    Value pairOf(std::size_t r, const Value& value) {
        Shared& last = _last[r];
        if (last.pair.isList() && last.source.identity() == value.identity()) return last.pair;
        last.source = value;
        Value canon = f_ro_canon(value, 0);
        if (_shareEqual && _valueKey.of(canon)) {
            const auto [at, made] = _byValue.try_emplace(std::to_string(r) + ':' + _valueKey.key);
            if (made) at->second = node::pair(_keys[r], std::move(canon));
            last.pair = at->second;
        } else {
            last.pair = node::pair(_keys[r], std::move(canon));
        }
        return last.pair;
    }

    // Rows whose members are the same pairs are one row: it equals a row made anew.
    Value sharedRow(List pairs) {
        if (!_shareEqual) return node::map(std::move(pairs));
        std::vector<const void*> key;
        key.reserve(pairs.size());
        for (const Value& pair : pairs) key.push_back(pair.identity());
        const auto [at, made] = _rows.try_emplace(std::move(key));
        if (made) at->second = node::map(std::move(pairs));
        return at->second;
    }

    struct Shared {
        Value source;
        Value pair;
    };

    struct Alike {
        Value row;
        std::vector<std::pair<std::string, Value>> kept;
        std::vector<std::int32_t> slots;
    };

    // The parent and the identities of the holder's maps; false when one has none.
    static bool sameRowKey(std::int64_t parent, const obs::HolderView& holder, std::vector<const void*>& key) {
        key.clear();
        key.reserve(holder.styleProperties.size() + 3);
        key.push_back(reinterpret_cast<const void*>(static_cast<std::intptr_t>(parent)));
        key.push_back(reinterpret_cast<const void*>(holder.styleProperties.size()));
        for (const Value& properties : holder.styleProperties) {
            if (!properties.identity()) return key.clear(), false;
            key.push_back(properties.identity());
        }
        if (prelude::isAbsent(holder.format)) {
            key.push_back(nullptr);
        } else if (holder.format.identity()) {
            key.push_back(holder.format.identity());
        } else {
            return key.clear(), false;
        }
        return true;
    }

    ObservablesState& _state;
    const bool _shareEqual;
    std::vector<Value> _keys;
    std::vector<std::int64_t> _index;  // each row's index as a name lookup gives it
    std::vector<Shared> _last;
    std::vector<bool> _unreadable;
    std::map<std::vector<const void*>, Alike> _alike;
    std::map<std::vector<const void*>, Value> _rows;  // the rows hold their pairs alive
    SmallValueKey _valueKey;
    std::unordered_map<std::string, Value> _byValue;  // pairs by property and value
};

}  // namespace

void f_ro_undecided(List& facts, const AnswerPath& at, std::string_view fact) {
    List steps;
    steps.reserve(at.size());
    for (const Value& step : at) steps.push_back(step.isText() ? node::text(step) : node::integer(step.toMpz()));
    facts.push_back(MapBuilder().add("at", node::seq(std::move(steps))).add("fact", node::text(fact)).done());
}

Value f_ro_runs(const ObservablesState& state, const RunList& runs, int depth) {
    List out;
    out.reserve(runs.size());
    for (RunId id : runs) out.push_back(runMap(state, id, depth + 1));
    return node::seq(std::move(out));
}

List f_ro_source(const Value& value) {
    const Value bare = f_pg_unwrap(value);
    if (isKind(bare, "map")) {
        return {MapBuilder().add("kind", node::text("scene")).add("scene", f_ro_canon(bare, 0)).done()};
    }
    const std::string name = refOf(value);
    if (name.empty()) return {};
    if (startsWith(name, "resources.")) {
        return {MapBuilder().add("kind", node::text("resource")).add("name", node::text(name.substr(10))).done()};
    }
    return {MapBuilder().add("kind", node::text("document")).add("document", node::text(name)).done()};
}

Value f_ro_decimal(const mpz_class& exponent, const mpz_class& mantissa) {
    mpz_class e = exponent;
    mpz_class m = mantissa;
    if (m == 0) {
        e = 0;
    } else {
        // Trailing zeros removed in one step: repeated division is quadratic in their count.
        e += static_cast<unsigned long>(mpz_remove(m.get_mpz_t(), m.get_mpz_t(), mpz_class(10).get_mpz_t()));
    }
    return node::tagged("4", node::seq({node::integer(e), node::integer(m)}));
}

namespace {

// The items in canonical form; the same list when none changed, so unchanged values are shared.
Value canonItems(const Value& value, const List& items, bool map, int depth) {
    List out;
    bool changed = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& inner = map ? prelude::nodeItem(items[i], 1) : items[i];
        Value c = f_ro_canon(inner, depth + 1);
        if (!changed && c.identity() == inner.identity()) continue;
        if (!changed) {
            changed = true;
            out.reserve(items.size());
            out.assign(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i));
        }
        out.push_back(map ? node::pair(prelude::nodeItem(items[i], 0), std::move(c)) : std::move(c));
    }
    if (!changed) return value;
    return map ? node::map(std::move(out)) : node::seq(std::move(out));
}

}  // namespace

Value f_ro_canon(const Value& value, int depth) {
    if (depth >= kDepthLimit) throw ArgumentError(std::string(kDepthLimitMessage));
    const std::string_view kind = node::kindOf(value);
    if (kind == "seq") return canonItems(value, prelude::seqItems(value), false, depth);
    if (kind == "map") return canonItems(value, prelude::mapEntries(value), true, depth);
    if (kind == "absent") return node::null();
    if (kind != "tagged" || value.items().size() < 3 || !value.items()[1].isText()) return value;
    const std::string_view tag = value.items()[1].asText();
    if (tag == "4") {
        const List* parts = seqPayload(value);
        if (!parts || parts->size() != 2 || !isKind((*parts)[0], "int") || !isKind((*parts)[1], "int")) return value;
        const mpz_class e = intOf((*parts)[0]);
        const mpz_class m = intOf((*parts)[1]);
        const bool canonical = m == 0 ? e == 0 : mpz_divisible_ui_p(m.get_mpz_t(), 10) == 0;
        return canonical ? value : f_ro_decimal(e, m);
    }
    if (tag == prelude::kAnnotationTag) {
        const List* parts = seqPayload(value);
        if (!parts || parts->size() != 2 || !isKind((*parts)[0], "seq")) return value;
        Value annotations = f_ro_canon((*parts)[0], depth + 1);
        Value annotated = f_ro_canon((*parts)[1], depth + 1);
        if (annotations.identity() == (*parts)[0].identity() && annotated.identity() == (*parts)[1].identity()) return value;
        return node::tagged(tag, node::seq({std::move(annotations), std::move(annotated)}));
    }
    const Value& inner = value.items()[2];
    Value c = f_ro_canon(inner, depth + 1);
    return c.identity() == inner.identity() ? value : node::tagged(tag, std::move(c));
}

Value f_ro_format(ObservablesState& state, List& facts, bool shareEqual) {
    RowMaker rows(state, shareEqual);
    std::vector<std::optional<Value>> blockRows(state.blocks.size());
    MapBuilder table;
    // Requests of the builder's walk; a block's row is read once and kept for its plain runs.
    for (std::size_t k = 0; k < state.events.size(); ++k) {
        const DocumentEvent event = state.events[k];
        const std::size_t b = static_cast<std::size_t>(event.block);
        const std::string key = event.form == "block" ? state.blocks[b].pathText : event.pathText;
        const std::uint64_t before = state.unsupported;
        Value row;
        if (event.form == "run") {
            row = rows.run(event.block, event.runMap);
        } else {
            if (!blockRows[b]) blockRows[b] = rows.block(event.block);
            row = *blockRows[b];
        }
        if (state.unsupported != before) {
            f_ro_undecided(facts, {Value::text("format-table"), Value::text(key)},
                           "a property whose default this program does not read");
        }
        table.pairs.push_back(node::pair(pathNode(state, key), std::move(row)));
    }
    return table.done();
}

}  // namespace programs::render::rich_document_observables
