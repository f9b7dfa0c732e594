// Note numbers, citation numbers and texts, and the walk of the note bodies.

#include <algorithm>

#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

// Text keys of a map node, in entry order.
std::vector<std::string> textKeys(const Value& map) {
    std::vector<std::string> out;
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = nodeItem(entry, 0);
        if (is(key, "text")) out.emplace_back(textIn(key));
    }
    return out;
}

// Searches from the newest entry back. The result points into state.workNumbers, so it holds just
// until the next push_back there; f_ck_citations copies the entry before going on. A null result
// means the work has no number yet.
const WorkNumber* findWork(const ObservablesState& state, std::string_view name) {
    for (auto it = state.workNumbers.rbegin(); it != state.workNumbers.rend(); ++it) {
        if (it->work == name) return &*it;
    }
    return nullptr;
}

// Number and text of one citation of a numbered work.
void numberCitation(ObservablesState& state, RunId id, const WorkNumber& work) {
    // Settings and locator are copied out of the state because the formatting calls below take
    // that state as mutable. Both texts are built before either is stored in the run.
    const CitationSettings settings = state.citationSettings;
    const std::string locator = state.runs[id].locator;
    Value number = textNode(f_ck_format_counter(state, settings.numbering, mpz_class(static_cast<long>(work.number))));
    Value text = textNode(f_ck_cite_text(state, settings.style, work.work, work.number, locator, settings.numbering));
    state.runs[id].number = std::move(number);
    state.runs[id].text = std::move(text);
}

}  // namespace

// Numbers note calls by their position, not by note name: calls to a, b, a get 1, 2, 3. Formatting
// goes through f_ck_format_counter, and the result is stored in the run, where f_ck_first_number
// later reads it, so this has to run before f_ck_note_bodies.
bool f_ck_number_notes(ObservablesState& state) {
    const std::string fallback = f_ck_default_scheme(state, "notes");
    const Value declarations = f_rd_declared(state.document, "notes");
    for (std::size_t k = 0; k < state.notes.size(); ++k) {
        const NoteCall call = state.notes[k];
        std::string own;
        // A note that names its own numbering changes just the look of its number. The count k + 1
        // is shared by all calls whatever scheme they use.
        if (const Value* member = prelude::vvFind(declarations, call.name)) {
            const Value note = prelude::f_pg_unwrap(*member);
            if (is(note, "map")) own = refMember(note, "numbering");
        }
        const std::string& scheme = own.empty() ? fallback : own;
        const Value number = textNode(f_ck_format_counter(state, scheme, mpz_class(static_cast<unsigned long>(k + 1))));
        ObservableRun& run = state.runs[call.run];
        run.number = number;
        f_ck_add_identifier(state, {"notes." + call.name, "note", number, -1, "", -1, run.blockIndex, run.runMap});
    }
    return true;
}

// Looks at no more than the first count calls, which lets f_ck_note_bodies ignore calls that were
// added while walking bodies. The first call with the name decides: if its run has no text number,
// the result is null and later calls are not tried.
Value f_ck_first_number(const ObservablesState& state, std::string_view name, std::size_t count) {
    const std::size_t n = std::min(count, state.notes.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (state.notes[k].name != name) continue;
        const Value& number = state.runs[state.notes[k].run].number;
        return is(number, "text") ? number : node::null();
    }
    return node::null();
}

// Numbers works in order of first citation, then gives the uncited bibliography entries the
// numbers that follow. With a, b, c declared and c, a, c cited, c is 1, a is 2 and b is 3. The
// work numbers and settings stay in the state for citations found later in note bodies.
bool f_ck_citations(ObservablesState& state) {
    // Cleared before the early return, so a document without a citations map ends up with an empty
    // list of works.
    state.listedWorks.clear();
    const Value citations = prelude::f_pg_get(state.document, "citations");
    if (!is(citations, "map")) return true;
    const std::string style = symbolMember(citations, "style");
    const std::string sort = symbolMember(citations, "sort");
    const std::string numbering = refMember(citations, "numbering");
    state.workNumbers.clear();
    state.citationSettings = {style, numbering};
    std::int64_t counter = 0;
    for (std::size_t k = 0; k < state.citations.size(); ++k) {
        const RunId id = state.citations[k];
        const RunDestination& d = state.runs[id].destination;
        // Runs whose destination is not a work with a name are passed over and use up no number.
        if (d.size() < 2 || d[0] != "work") continue;
        const std::string name = d[1];
        const WorkNumber* found = findWork(state, name);
        if (!found) {
            state.workNumbers.push_back({name, ++counter});
            found = &state.workNumbers.back();
        }
        const WorkNumber work = *found;
        numberCitation(state, id, work);
    }
    const std::vector<std::string> declared = textKeys(f_rd_declared(state.document, "bibliography"));
    for (const std::string& name : declared) {
        if (!findWork(state, name)) state.workNumbers.push_back({name, ++counter});
    }
    std::vector<ListedWork> listed;
    for (const WorkNumber& w : state.workNumbers) {
        // A cited work missing from the bibliography keeps its number but is not listed. Citing
        // undeclared x and then declared a gives x 1 and a 2, and the list holds just a with
        // number 2.
        if (std::find(declared.begin(), declared.end(), w.work) == declared.end()) continue;
        listed.push_back({w.work, f_ck_format_counter(state, numbering, mpz_class(static_cast<long>(w.number)))});
    }
    state.listedWorks = std::move(listed);
    // The list stays in number order; sorting by author is merely flagged. With fewer than two
    // works the order cannot differ, so no flag is set.
    if (sort == "author" && state.listedWorks.size() >= 2) state.authorSortUnsupported = true;
    return true;
}

// Builds one of three forms. For work 3 with locator "p. 4", numeric gives "[3] (p. 4)";
// author-date gives "(Label 2020, p. 4)", or "(Label, p. 4)" when the year is not an integer;
// other styles give "Label, p. 4". The label is the author found by f_ck_author, or the work's own
// key when the work is undeclared or has no named contributor.
std::string f_ck_cite_text(ObservablesState& state, std::string_view style, std::string_view name,
                           std::int64_t number, std::string_view locator, std::string_view numbering) {
    const Value bibliography = f_rd_declared(state.document, "bibliography");
    Value work = absent();
    if (const Value* member = prelude::vvFind(bibliography, name)) {
        const Value bare = prelude::f_pg_unwrap(*member);
        if (is(bare, "map")) work = bare;
    }
    const std::string tail = locator.empty() ? "" : ", " + std::string(locator);
    if (style == "numeric") {
        std::string out(1, '[');
        out += f_ck_format_counter(state, numbering, mpz_class(static_cast<long>(number)));
        out += ']';
        if (!locator.empty()) out += " (" + std::string(locator) + ")";
        return out;
    }
    std::string label(name);
    if (!isAbsent(work)) {
        if (std::optional<std::string> author = f_ck_author(work)) label = *author;
    }
    if (style == "author-date") {
        const Value year = isAbsent(work) ? absent() : prelude::f_pg_get(work, "year");
        if (is(year, "int")) return "(" + label + " " + std::string(textIn(year)) + tail + ")";
        return "(" + label + tail + ")";
    }
    return label + tail;
}

// Takes the first contributor that is a map with a text name and skips the others, so an unnamed
// first contributor does not hide a named second one.
std::optional<std::string> f_ck_author(const Value& work) {
    for (const Value list = f_rd_seq(prelude::f_pg_get(work, "contributors")); const Value& item : list.items()) {
        const Value contributor = prelude::f_pg_unwrap(item);
        if (!is(contributor, "map")) continue;
        const Value name = prelude::f_pg_get(contributor, "name");
        if (is(name, "text")) return std::string(textIn(name));
    }
    return std::nullopt;
}

// Walks the note bodies after the main text, appending their blocks to the same state. It relies
// on the numbers already set by f_ck_number_notes and f_ck_citations.
bool f_ck_note_bodies(ObservablesState& state, const Value& resolution) {
    // The totals are taken before the walk below can add to these lists, so they describe the main
    // text alone.
    state.mainCounts = std::array<std::int64_t, 4>{
        static_cast<std::int64_t>(state.sections.size()), static_cast<std::int64_t>(state.figures.size()),
        static_cast<std::int64_t>(state.tables.size()), static_cast<std::int64_t>(state.notes.size())};
    state.mainBlockCount = static_cast<std::int64_t>(state.blocks.size());
    const Value declared = f_rd_declared(state.document, "notes");
    // Called notes come first, in order of first call, then declared but uncalled notes in entry
    // order. A name called several times is walked once.
    std::vector<std::string> order;
    for (const NoteCall& call : state.notes) {
        if (std::find(order.begin(), order.end(), call.name) == order.end()) order.push_back(call.name);
    }
    for (const std::string& name : textKeys(declared)) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    }
    // These sizes mark where the main text ends; the loops after the walk use them to find the
    // calls and citations that came from note bodies.
    const std::size_t f = state.notes.size();
    const std::size_t g = state.citations.size();
    for (const std::string& name : order) {
        const std::int64_t first = static_cast<std::int64_t>(state.blocks.size());
        const Value number = f_ck_first_number(state, name, f);
        // Stays empty for a note that is called but not declared, or whose children are not a
        // sequence. Such a note still gets an entry in noteBodies.
        Value blocks = Value::list();
        if (const Value* member = prelude::vvFind(declared, name)) {
            const Value note = prelude::f_pg_unwrap(*member);
            if (is(note, "map")) {
                const Value children = prelude::f_pg_get(note, "children");
                if (is(children, "seq")) blocks = nodeItem(children, 1);
            }
        }
        const Value resolved = f_rr_seq(blocks, documentMode(), 0, resolution);
        WorkStack stack;
        const Value base = f_rd_key(f_rd_key(Value::list(), "notes"), name);
        f_ck_push(stack, resolved, base, "children", -1);
        f_ck_walk(state, stack);
        // The last two fields bound the body's blocks as a half-open range: the block count before
        // the walk and the count after it.
        state.noteBodies.push_back({name, number, first, static_cast<std::int64_t>(state.blocks.size())});
    }
    // A call inside a note body takes the number of the first main text call to the same note.
    // Without such a call its run is left as it is.
    for (std::size_t k = f; k < state.notes.size(); ++k) {
        const Value number = f_ck_first_number(state, state.notes[k].name, f);
        if (is(number, "text")) state.runs[state.notes[k].run].number = number;
    }
    for (std::size_t k = g; k < state.citations.size(); ++k) {
        const RunId id = state.citations[k];
        const RunDestination d = state.runs[id].destination;
        if (d.size() < 2 || d[0] != "work") continue;
        // Reuses the numbers given by f_ck_citations and creates no new ones, so a work neither
        // cited in the main text nor declared is left unnumbered here. The loop runs over a copy
        // because numberCitation receives the state as mutable.
        for (const WorkNumber& w : std::vector<WorkNumber>(state.workNumbers)) {
            if (w.work == d[1]) numberCitation(state, id, w);
        }
    }
    return true;
}

}  // namespace programs::rich_document
