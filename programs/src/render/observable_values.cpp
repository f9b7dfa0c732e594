// The observables program's run maps, destinations, picture sources, canonical values and
// format table.

#include <optional>

#include "programs/prelude/prelude.hpp"
#include "programs/render/rich_document_observables.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/primitives.hpp"
#include "render/observables_internal.hpp"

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
    out.add("run", f_ck_text_or_null(kind)).add("at", node::text(run.pathText));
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

Value blockRow(ObservablesState& state, std::int64_t block) {
    MapBuilder row;
    const std::size_t count = f_ck_props(state).size();
    for (std::size_t r = 0; r < count; ++r) {
        const std::string key = state.propertyRows[r].key;
        row.add(key, f_ro_canon(f_ck_conv(state, block, key), 0));
    }
    return row.done();
}

Value runRow(ObservablesState& state, std::int64_t block, const Value& map) {
    const EmuLength size = f_ck_holder_size(state, block, map);
    MapBuilder row;
    const std::size_t count = f_ck_props(state).size();
    for (std::size_t r = 0; r < count; ++r) {
        const std::string key = state.propertyRows[r].key;
        row.add(key, f_ro_canon(f_ck_holder_conv(state, block, map, size, key), 0));
    }
    return row.done();
}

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

Value f_ro_canon(const Value& value, int depth) {
    if (depth >= kDepthLimit) throw ArgumentError(std::string(kDepthLimitMessage));
    const std::string_view kind = node::kindOf(value);
    if (kind == "seq") {
        List out;
        for (const Value& item : prelude::seqItems(value)) out.push_back(f_ro_canon(item, depth + 1));
        return node::seq(std::move(out));
    }
    if (kind == "map") {
        List out;
        for (const Value& entry : prelude::mapEntries(value)) {
            out.push_back(node::pair(prelude::nodeItem(entry, 0), f_ro_canon(prelude::nodeItem(entry, 1), depth + 1)));
        }
        return node::map(std::move(out));
    }
    if (kind == "absent") return node::null();
    if (kind != "tagged" || value.items().size() < 3 || !value.items()[1].isText()) return value;
    const std::string_view tag = value.items()[1].asText();
    if (tag == "4") {
        const List* parts = seqPayload(value);
        if (!parts || parts->size() != 2 || !isKind((*parts)[0], "int") || !isKind((*parts)[1], "int")) return value;
        return f_ro_decimal(intOf((*parts)[0]), intOf((*parts)[1]));
    }
    if (tag == prelude::kAnnotationTag) {
        const List* parts = seqPayload(value);
        if (!parts || parts->size() != 2 || !isKind((*parts)[0], "seq")) return value;
        return node::tagged(tag, node::seq({f_ro_canon((*parts)[0], depth + 1), f_ro_canon((*parts)[1], depth + 1)}));
    }
    return node::tagged(tag, f_ro_canon(value.items()[2], depth + 1));
}

Value f_ro_format(ObservablesState& state, List& facts) {
    f_ck_props(state);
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
            row = runRow(state, event.block, event.runMap);
        } else {
            if (!blockRows[b]) blockRows[b] = blockRow(state, event.block);
            row = *blockRows[b];
        }
        if (state.unsupported != before) {
            f_ro_undecided(facts, {Value::text("format-table"), Value::text(key)},
                           "a property whose default this program does not read");
        }
        table.add(key, std::move(row));
    }
    return table.done();
}

}  // namespace programs::render::rich_document_observables
