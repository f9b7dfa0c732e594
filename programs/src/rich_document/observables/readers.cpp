// Readers answered on demand from a finished state: contents entries, table geometry, run texts.

#include <algorithm>

#include "programs/rich_document/resolution.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

// The items a contents block sees: the main content's only when it lies there.
template <class T>
std::size_t upto(const ObservablesState& state, std::int64_t c, std::size_t kind, const std::vector<T>& items) {
    // The kind index picks the count in mainCounts: f_ck_entries passes 0 for sections, 1 for
    // figures, 2 for tables and 3 for notes. A contents block outside the main content, or a state
    // without counts, sees the full list.
    if (state.mainBlockCount < 0 || c >= state.mainBlockCount || !state.mainCounts) return items.size();
    // The cut takes a prefix, so it relies on main content items standing first in each list; min
    // keeps callers from indexing past the end.
    return std::min(items.size(), static_cast<std::size_t>((*state.mainCounts)[kind]));
}

std::string nameText(const ObservablesState& state, const ObservableBlock& b) {
    const std::optional<RunList> runs = f_ck_runs_under(b, "name");
    return runs ? f_ck_runs_text(state, *runs) : std::string();
}

Value numberOrNull(const ObservableBlock& b) { return is(b.number, "text") ? b.number : node::null(); }

}  // namespace

// Builds the entry list for contents block c, choosing the source by what the block ranges over.
// An unknown choice gives an empty list, and an index outside the blocks throws through at().
Value f_ck_entries(ObservablesState& state, std::int64_t c) {
    const ObservableBlock& contents = state.blocks.at(static_cast<std::size_t>(c));
    const std::string over = contents.over;
    const std::string of = contents.contentsOf;
    const std::optional<mpz_class> depth = contents.contentsDepth;
    List out;
    if (over == "sections" || over == "landmarks") {
        const bool landmarks = over == "landmarks";
        const std::size_t n = upto(state, c, 0, state.sections);
        for (std::size_t k = 0; k < n; ++k) {
            const ObservableBlock& s = state.blocks[static_cast<std::size_t>(state.sections[k])];
            if (landmarks) {
                // Landmarks are sections with a role; the contentsOf and depth filters do not
                // apply to them.
                if (s.role.empty()) continue;
            } else {
                if (!f_ck_within(state, of, s.pathText)) continue;
                // A depth of 2 keeps levels 1 and 2 and drops level 3; without a depth every level
                // passes.
                if (depth && *depth < s.level) continue;
            }
            // Raised only after the filters, so unsupported text in a section that is not listed
            // does not count against this contents block.
            if (s.unsupportedText) f_ck_unsupported(state);
            // A section's own identifier wins. Without one, a landmark has no target, while an
            // ordinary section gets an identifier derived from its path.
            Value to = !s.identifier.empty() ? textNode(s.identifier)
                       : landmarks           ? node::null()
                                             : textNode(f_ck_derived_id(s.pathText));
            Value number = landmarks ? node::null() : numberOrNull(s);
            out.push_back(f_ck_entry(std::move(to), std::move(number), nameText(state, s), landmarks ? 1 : s.level));
        }
    } else if (over == "figures" || over == "tables") {
        const bool figures = over == "figures";
        const std::vector<std::int64_t>& items = figures ? state.figures : state.tables;
        const std::size_t n = upto(state, c, figures ? 1 : 2, items);
        for (std::size_t k = 0; k < n; ++k) {
            const ObservableBlock& f = state.blocks[static_cast<std::size_t>(items[k])];
            if (!f_ck_within(state, of, f.pathText)) continue;
            if (f.unsupportedText) f_ck_unsupported(state);
            out.push_back(f_ck_entry(f_ck_text_or_null(f.identifier), numberOrNull(f), nameText(state, f), 1));
        }
    } else if (over == "notes") {
        const std::size_t n = upto(state, c, 3, state.notes);
        for (std::size_t k = 0; k < n; ++k) {
            const NoteCall& call = state.notes[k];
            // A note's number comes from the run that calls it, found through the index stored
            // with the call.
            out.push_back(f_ck_entry(textNode("notes." + call.name), state.runs[call.run].number, "", 1));
        }
    } else if (over == "bibliography") {
        // Checked before the loop, so it is raised even when no works are listed. The bibliography
        // is also not cut by upto.
        if (state.authorSortUnsupported) f_ck_unsupported(state);
        for (const ListedWork& w : state.listedWorks) {
            out.push_back(f_ck_entry(textNode("bibliography." + w.work), textNode(w.numberText), "", 1));
        }
    }
    return Value::list(std::move(out));
}

Value f_ck_entry(Value to, Value number, std::string_view name, std::int64_t level) {
    return f_ck_obj({f_ck_pair("to", std::move(to)), f_ck_pair("number", std::move(number)),
                     f_ck_pair("level", f_ck_int_value(level)), f_ck_pair("page", node::null()),
                     f_ck_pair("name", textNode(name))});
}

// Turns a path into an identifier by keeping ASCII letters and digits and replacing each stretch
// of other characters with one dash. For example "a.b[2]" first becomes "a-b-2-", loses its last
// dash and returns as "at-a-b-2". An empty path gives "at-".
std::string f_ck_derived_id(std::string_view pathText) {
    std::string out;
    bool gap = false;
    for (std::size_t i = 0; i < pathText.size();) {
        const unsigned char c = static_cast<unsigned char>(pathText[i]);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum) {
            out += static_cast<char>(c);
            gap = false;
            ++i;
            continue;
        }
        // The gap flag makes "].", two characters in a row, yield a single dash.
        if (!gap) out += '-';
        gap = true;
        // Skip the whole code point.
        ++i;
        while (i < pathText.size() && (static_cast<unsigned char>(pathText[i]) & 0xC0) == 0x80) ++i;
    }
    if (!out.empty() && out.back() == '-') out.pop_back();
    return "at-" + out;
}

// True for paths strictly below the identified one. With an entry at "s[1]", the path "s[1].x"
// passes, while "s[1]" itself and "s[10].x" do not; the added dot makes that difference. An empty
// filter accepts everything, and an unknown identifier accepts nothing.
bool f_ck_within(const ObservablesState& state, std::string_view of, std::string_view pathText) {
    if (of.empty()) return true;
    const IdentifierEntry* entry = f_ck_lookup(state, of);
    if (!entry || entry->pathText.empty()) return false;
    return startsWith(pathText, entry->pathText + ".");
}

// Measures a table by laying its cells on a grid of occupied positions, row by row, and returns
// the row count and the widest row. Children that are not rows are ignored.
TableGeometry f_ck_geometry(ObservablesState& state, std::int64_t t) {
    std::vector<std::int64_t> rows;
    for (std::int64_t child : state.blocks.at(static_cast<std::size_t>(t)).children) {
        if (state.blocks[static_cast<std::size_t>(child)].kind == "table-row") rows.push_back(child);
    }
    // Grid rows below the table's last row are never measured, so spans stop there.
    std::vector<std::vector<bool>> grid(rows.size());
    // Total length of all grid rows so far, kept in step with each resize so that it can be held
    // to kGridPositionLimit.
    std::int64_t positions = 0;
    std::int64_t width = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::size_t c = 0;
        for (const Value& value : state.blocks[static_cast<std::size_t>(rows[r])].childValues) {
            while (c < grid[r].size() && grid[r][c]) ++c;
            mpz_class columns = 1, rowSpan = 1;
            const Value cell = prelude::f_pg_unwrap(value);
            if (is(cell, "map")) {
                const Value span = prelude::f_pg_unwrap(prelude::f_pg_get(cell, "span"));
                if (is(span, "map")) {
                    columns = f_ck_opt_int(prelude::f_pg_get(span, "columns")).value_or(1);
                    rowSpan = f_ck_opt_int(prelude::f_pg_get(span, "rows")).value_or(1);
                }
            }
            // A negative span is reported and the cell then takes no room, which also keeps the
            // unsigned conversions below from seeing a negative number.
            if (columns < 0 || rowSpan < 0) {
                f_ck_unsupported(state);
                columns = rowSpan = 0;
            }
            // Clips the row span to the rows left. In a table of 4 rows, a span of 5 starting at r
            // = 2 is first cut to 4 and then to 2. The comparison comes before get_ui because the
            // integer can be larger than an unsigned long.
            const std::size_t reach = std::min<std::size_t>(
                rows.size() - r, rowSpan > static_cast<unsigned long>(rows.size()) ? rows.size() : rowSpan.get_ui());
            // Positions this cell would add, checked against the grid bound before anything grows.
            bool tooLarge = columns > kGridPositionLimit;
            if (!tooLarge && columns > 0) {
                // Only growth counts: with c = 2 and 3 columns, end is 5, so a row already 4 long
                // adds 1 and a row 6 long adds nothing.
                const std::int64_t end = static_cast<std::int64_t>(c) + columns.get_si();
                std::int64_t added = 0;
                for (std::size_t u = 0; u < reach && !tooLarge; ++u) {
                    added += std::max<std::int64_t>(0, end - static_cast<std::int64_t>(grid[r + u].size()));
                    tooLarge = positions + added > kGridPositionLimit;
                }
            }
            // An oversized cell is left out entirely: the grid, positions and c stay as they were,
            // so the next cell is tried from the same column.
            if (tooLarge) {
                f_ck_unsupported(state);
                columns = 0;
                continue;
            }
            const std::size_t span = columns.get_ui();
            for (std::size_t u = 0; u < reach && span > 0; ++u) {
                std::vector<bool>& line = grid[r + u];
                if (line.size() < c + span) {
                    positions += static_cast<std::int64_t>(c + span - line.size());
                    line.resize(c + span, false);
                }
                for (std::size_t k = 0; k < span; ++k) line[c + k] = true;
            }
            c += span;
        }
        // Spans from rows above have already lengthened this row, so it can have a width even
        // without cells of its own.
        width = std::max(width, static_cast<std::int64_t>(grid[r].size()));
    }
    return {static_cast<std::int64_t>(rows.size()), width};
}

std::optional<mpz_class> f_ck_opt_int(const Value& value) {
    const Value bare = prelude::f_pg_unwrap(value);
    if (is(bare, "int")) return intValue(bare);
    return std::nullopt;
}

// Flattens a run to plain text with an explicit stack, so deep nesting does not use the call
// stack. Ruby gives its base and not its reading; kinds without a branch, such as marker or field,
// add nothing.
std::string f_ck_run_text(const ObservablesState& state, RunId first) {
    std::string out;
    std::vector<RunId> work{first};
    while (!work.empty()) {
        const ObservableRun& run = state.runs[work.back()];
        work.pop_back();
        const std::string& kind = run.kind;
        if (kind == "text" || kind == "cite") {
            if (is(run.text, "text")) out += textIn(run.text);
        } else if (kind == "link" || kind == "ruby") {
            const RunList& inner = kind == "link" ? run.content : run.base;
            // Pushed in reverse because the stack is read from its end; the first inner run is
            // then handled first.
            for (auto it = inner.rbegin(); it != inner.rend(); ++it) work.push_back(*it);
        } else if (kind == "break") {
            out += ' ';
        } else if (kind == "reference" && run.destination.size() == 2) {
            const std::string& dk = run.destination[0];
            const std::string& target = run.destination[1];
            if (dk == "internal" || dk == "note") {
                // A reference reads as the number of its target. A target that is not found, or
                // has no text number, adds nothing.
                const IdentifierEntry* e = f_ck_lookup(state, dk == "note" ? "notes." + target : target);
                if (e && is(e->number, "text")) out += textIn(e->number);
            } else if (dk == "derived" && target == "document-title") {
                const Value title = prelude::f_pg_get(state.document, "title");
                if (is(title, "text")) out += textIn(title);
            }
        }
    }
    return out;
}

std::string f_ck_runs_text(const ObservablesState& state, const RunList& runs) {
    std::string out;
    for (RunId id : runs) out += f_ck_run_text(state, id);
    return out;
}

// When several holders share the key, the last one wins. No holder gives nullopt, which differs
// from a holder with an empty list.
std::optional<RunList> f_ck_runs_under(const ObservableBlock& block, std::string_view key) {
    std::optional<RunList> found;
    for (const RunHolder& h : block.holders) {
        if (h.key == key) found = h.runs;
    }
    return found;
}

}  // namespace programs::rich_document
