// Observable runs: one record per run, nested run lists built on an explicit stack, merging of
// neighbouring runs of the same format, and white space across run boundaries.

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <variant>

#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

// Only these four ASCII characters count as white space. Bytes of multi-byte UTF-8 characters
// never match, so a no-break space is kept as it is.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Says where a finished list goes: Result hands it back from RunBuilder::run, the others store it
// in the owner run's record.
enum class Slot { Result, Content, Base, Reading, Name };

// A run list being built: its items, then merging and (for some) normalising.
struct ListJob {
    Value items;
    std::int64_t block;
    // Text keeps its white space as written, and the list is neither merged nor normalised.
    bool inLines;
    std::string pathText;  // of the list (of the run itself when single)
    bool normalise;
    bool single;  // one run under its own path (f_ck_run)
    // Index in state.runs of the run that receives the list; not read when slot is Result.
    RunId owner;
    Slot slot;
    std::size_t next = 0;
    // Finished runs in item order, as indices into state.runs.
    RunList kept;
};

// A run whose nested lists are being built; `stage` counts the lists done.
struct RunJob {
    RunId id;
    int stage = 0;
};

using Job = std::variant<ListJob, RunJob>;

// The converted value of every property row for one run of block k, as the format comparison
// reads it.
std::vector<Value> formatOf(ObservablesState& state, std::int64_t k, RunId id) {
    // A run without a map is a plain string and takes the format of the block itself, so the
    // block's own map is the holder and its parent the context. For a run with a map, the run is
    // the holder and block k the context.
    const Value runMap = state.runs[id].runMap;
    const bool plain = isAbsent(runMap);
    const std::int64_t parent = plain ? state.blocks[static_cast<std::size_t>(k)].parent : k;
    const EmuLength em = plain ? f_ck_node_size(state, k) : f_ck_holder_size(state, k, runMap);
    const EmuLength extent = f_ck_extent_in(state, parent);
    const HolderView holder = holderView(state, parent, plain ? state.blocks[static_cast<std::size_t>(k)].block : runMap);
    std::vector<Value> out;
    // Values are pushed in property row order, so two results can be compared position by
    // position.
    const std::size_t rows = f_ck_props(state).size();
    for (std::size_t r = 0; r < rows; ++r) {
        const PropertyRow& row = state.propertyRows[r];
        out.push_back(f_ck_convert(state, effectiveValue(state, holder, row), em, extent));
    }
    return out;
}

bool sameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) {
        // An absent value matches only another absent one; f_ck_equal is reached only when both
        // are present.
        if (isAbsent(a[i]) || isAbsent(b[i])) {
            same = kindOf(a[i]) == kindOf(b[i]);
        } else {
            same = f_ck_equal(a[i], b[i]);
        }
    }
    return same;
}

// Formats of the runs of one list, each read once: a run meets at most two neighbours, and every
// plain run of a block has the block's format. A reading that raised `unsupported` is not kept,
// so it raises again as the comparison would.
class FormatCache {
public:
    const std::vector<Value>& of(ObservablesState& state, std::int64_t k, RunId id) {
        const bool plain = isAbsent(state.runs[id].runMap);
        // The stored plain format carries no block number, so one cache must serve a single block;
        // mergeKept makes a new one for each list.
        if (plain && _plain) return *_plain;
        if (auto found = _byRun.find(id); found != _byRun.end()) return found->second;
        // Comparing the counter before and after shows whether this reading raised anything.
        const std::uint64_t before = state.unsupported;
        std::vector<Value> values = formatOf(state, k, id);
        if (state.unsupported != before) {
            // A deque keeps references to earlier elements valid when it grows at the end, so a
            // result handed out before stays usable.
            _scratch.push_back(std::move(values));
            return _scratch.back();
        }
        if (plain) return *(_plain = std::move(values));
        return _byRun.emplace(id, std::move(values)).first->second;
    }

private:
    std::optional<std::vector<Value>> _plain;
    std::unordered_map<RunId, std::vector<Value>> _byRun;
    std::deque<std::vector<Value>> _scratch;
};

// f_ck_mergeable with the formats read through the cache.
bool mergeableCached(ObservablesState& state, RunId earlier, RunId later, std::int64_t block, FormatCache& cache) {
    const ObservableRun& p = state.runs[earlier];
    const ObservableRun& r = state.runs[later];
    if (p.kind != "text" || r.kind != "text") return false;
    if (!p.identifier.empty() || !r.identifier.empty()) return false;
    if (p.hasActualText || p.hasExpansion || r.hasActualText || r.hasExpansion) return false;
    if (!f_ck_same_optional(p.language, r.language)) return false;
    // Two plain runs share the block's format, so they merge without any format being read. The
    // cheaper tests above likewise come before the formats, whose reading can raise unsupported.
    if (isAbsent(p.runMap) && isAbsent(r.runMap)) return true;
    const std::vector<Value> a = cache.of(state, block, earlier);
    return sameValues(a, cache.of(state, block, later));
}

// Appends a text to a collapsed text so that the whole stays collapsed.
void appendCollapsed(std::string& collapsed, std::string_view more) {
    // Needs the first text to be collapsed already. Appending " b" to "a " gives "a b", because
    // the second space meets one at the end.
    for (char c : more) {
        if (!isSpace(c)) {
            collapsed += c;
        } else if (collapsed.empty() || collapsed.back() != ' ') {
            collapsed += ' ';
        }
    }
}

// Joins each run into the one before it where the two are mergeable. If 4 and 5 of the runs 4, 5,
// 6 merge, the result is 4, 6 and run 4 holds both texts. Record 5 stays in state.runs, so indices
// held elsewhere do not shift.
RunList mergeKept(ObservablesState& state, const RunList& kept, std::int64_t block) {
    RunList out;
    FormatCache cache;
    // The text of the last kept record while others merge into it, written back once.
    std::string pending;
    bool merging = false;
    // Writes to the last run in out, so it must be called before another run is pushed there.
    // Collecting the text in pending avoids making a new node for every merged run.
    auto flush = [&] {
        if (merging) state.runs[out.back()].text = textNode(pending);
        merging = false;
    };
    for (RunId r : kept) {
        if (!out.empty() && mergeableCached(state, out.back(), r, block, cache)) {
            if (!merging) pending = f_ck_collapse(textIn(state.runs[out.back()].text));
            merging = true;
            appendCollapsed(pending, textIn(state.runs[r].text));
        } else {
            flush();
            out.push_back(r);
        }
    }
    flush();
    return out;
}

// The last steps of a map run: its event and its identifier entry.
void finishRun(ObservablesState& state, RunId id) {
    const ObservableRun& run = state.runs[id];
    // A run with nested lists gets here only once they are built, so its event follows the events
    // of the runs inside it. Plain strings record their own event in begin instead.
    state.events.push_back({"run", run.pathText, run.blockIndex, run.runMap});
    if (!run.identifier.empty()) {
        f_ck_add_identifier(state, {run.identifier, "run:" + run.kind, absent(), -1, "", -1, run.blockIndex, run.runMap});
    }
}

// Works through a stack where list jobs and run jobs alternate: a list opens a run job for an item
// with nested lists, and that run opens a list job for each of them. A run job always sits
// directly on the list that holds it, which is why the code may read the back of the stack as a
// ListJob after popping a run.
class RunBuilder {
public:
    explicit RunBuilder(ObservablesState& state) : _state(state) {}

    RunList run(ListJob root) {
        _jobs.emplace_back(std::move(root));
        while (!_jobs.empty()) {
            if (std::holds_alternative<ListJob>(_jobs.back())) {
                stepList();
            } else {
                stepRun();
            }
        }
        return std::move(_result);
    }

private:
    // Handles one item per call and finishes the list once none are left.
    void stepList() {
        ListJob& job = std::get<ListJob>(_jobs.back());
        const List& items = job.items.items();
        if (job.next < items.size()) {
            // The index is advanced and the item copied before begin is called, since begin can
            // push onto _jobs and leave the job reference dangling.
            const std::size_t i = job.next++;
            const Value item = items[i];
            std::string pathText = job.pathText;
            // Item 2 of a list at "p" gets the path "p[2]"; a single run keeps the given path
            // unchanged.
            if (!job.single) {
                pathText += '[';
                pathText += std::to_string(i);
                pathText += ']';
            }
            begin(item, std::move(pathText), job.block, job.inLines);
            return;
        }
        // Moved out before the pop destroys the job, as the steps below still need its fields.
        ListJob done = std::move(job);
        _jobs.pop_back();
        // Merging comes before normalising, so that the spaces at run boundaries are judged on the
        // runs that remain.
        RunList list = done.inLines || done.single ? std::move(done.kept) : mergeKept(_state, done.kept, done.block);
        if (done.normalise && !done.inLines) f_ck_normalise_runs(_state, list);
        if (done.slot == Slot::Result) {
            _result = std::move(list);
            return;
        }
        ObservableRun& owner = _state.runs[done.owner];
        switch (done.slot) {
            case Slot::Content: owner.content = std::move(list); break;
            case Slot::Base: owner.base = std::move(list); break;
            case Slot::Reading: owner.reading = std::move(list); break;
            // This is the Name slot: a run's name is a list of run lists, so the finished one is
            // appended rather than assigned.
            default: owner.name.push_back(std::move(list)); break;
        }
    }

    void stepRun() {
        RunJob& job = std::get<RunJob>(_jobs.back());
        const RunId id = job.id;
        const ObservableRun& run = _state.runs[id];
        const Value m = run.runMap;
        const std::int64_t block = run.blockIndex;
        // Each return to the run moves one stage on. Ruby builds its base at stage 0, its reading
        // at stage 1 and finishes at stage 2; a link finishes at stage 1. All that is needed from
        // job is read before nested pushes onto _jobs and invalidates it.
        const int stage = job.stage++;
        auto nested = [&](std::string_view key, Slot slot, bool normalise) {
            const Value items = f_rd_seq(prelude::f_pg_get(m, key));
            std::string pathText = _state.runs[id].pathText;
            pathText += '.';
            pathText += key;
            // Nested lists are always built with inLines false, even inside a run that keeps its
            // lines.
            _jobs.emplace_back(ListJob{items, block, false, std::move(pathText), normalise, false, id, slot, 0, {}});
        };
        // Link content is not normalised by itself, because f_ck_leaves looks through links and
        // the enclosing list treats their text as its own. Ruby and image lists are not reached
        // that way, so they ask for normalising here.
        if (run.kind == "link" && stage == 0) return nested("content", Slot::Content, false);
        if (run.kind == "image" && stage == 0 && is(prelude::f_pg_get(m, "name"), "seq")) {
            return nested("name", Slot::Name, true);
        }
        if (run.kind == "ruby" && stage == 0) return nested("base", Slot::Base, true);
        if (run.kind == "ruby" && stage == 1) return nested("reading", Slot::Reading, true);
        _jobs.pop_back();
        finishRun(_state, id);
        std::get<ListJob>(_jobs.back()).kept.push_back(id);
    }

    // Steps 1 to 5 of a run's record; a run with nested lists goes onto the stack.
    void begin(const Value& item, std::string pathText, std::int64_t block, bool inLines) {
        ObservablesState& s = _state;
        ObservableRun r;
        r.pathText = std::move(pathText);
        r.identifier = std::string(f_rd_identifier(item).asText());
        r.inLines = inLines;
        r.blockIndex = block;
        r.language = absent();
        r.number = absent();
        r.text = absent();
        const Value bare = prelude::f_pg_unwrap(item);
        if (is(bare, "text")) {
            r.kind = "text";
            // Collapsed but not trimmed: a space at either end may separate this run from its
            // neighbour, and f_ck_normalise_runs decides on it later.
            r.text = inLines ? textNodeOf(bare, textIn(bare)) : textNodeOf(bare, f_ck_collapse(textIn(bare)));
            // The absent map is what marks a run as plain for the format comparison.
            r.runMap = absent();
            s.events.push_back({"string", r.pathText, block, Value()});
            s.runs.push_back(std::move(r));
            std::get<ListJob>(_jobs.back()).kept.push_back(s.runs.size() - 1);
            return;
        }
        // Items that are neither text nor a map leave no run, but they still use up an index, so
        // later paths keep matching the source positions.
        if (!is(bare, "map")) return;
        const Value& m = bare;
        r.kind = symbolMember(m, "kind");
        r.runMap = m;
        r.language = f_ck_optional_text(prelude::f_pg_get(m, "language"));
        const std::string kind = r.kind;
        if (kind == "text") {
            const std::optional<std::string> prose = f_ck_prose(s, prelude::f_pg_get(m, "text"), block);
            const std::string t = prose ? *prose : "";
            r.text = textNode(inLines ? t : f_ck_collapse(t));
            const Value actual = prelude::f_pg_get(m, "actual-text");
            // Text of white space only normalises to nothing and does not count. Either flag keeps
            // the run from being merged, since its replacement text belongs to that run alone.
            if (is(actual, "text")) r.hasActualText = !f_ck_normalise(textIn(actual)).empty();
            const Value expansion = prelude::f_pg_get(m, "expansion");
            if (is(expansion, "text")) r.hasExpansion = !f_ck_normalise(textIn(expansion)).empty();
        } else if (kind == "marker") {
            const Value t = prelude::f_pg_get(m, "text");
            // A marker is trimmed as well as collapsed, whether or not lines are kept.
            r.text = textNode(is(t, "text") ? f_ck_normalise(textIn(t)) : std::string());
        } else if (kind == "field") {
            r.text = textNode(f_ck_field_value(s, m, block));
        } else if (kind == "link" || kind == "reference" || kind == "note" || kind == "cite") {
            r.destination = f_ck_destination(s, m);
            if (kind == "cite") {
                const Value locator = prelude::f_pg_get(m, "locator");
                if (is(locator, "text")) r.locator = std::string(textIn(locator));
            }
        }
        s.runs.push_back(std::move(r));
        const RunId id = s.runs.size() - 1;
        const ObservableRun& made = s.runs[id];
        // Only a target written with the "notes." prefix gives a "note" destination, so other note
        // runs are not listed in state.notes.
        if (kind == "note" && made.destination.size() == 2 && made.destination[0] == "note") {
            s.notes.push_back({id, made.destination[1]});
        }
        if (kind == "cite") s.citations.push_back(id);
        // The run is not yet added to the list: stepRun does that when its nested lists are done.
        // The list below waits meanwhile, so the order of items is kept.
        if (kind == "link" || kind == "image" || kind == "ruby") {
            _jobs.emplace_back(RunJob{id});
            return;
        }
        finishRun(s, id);
        std::get<ListJob>(_jobs.back()).kept.push_back(id);
    }

    ObservablesState& _state;
    std::vector<Job> _jobs;
    RunList _result;
};

}  // namespace

// Wraps the run in a list of one, so it takes the same route as a list but with its own path. An
// item that is neither text nor a map gives nullopt.
std::optional<RunId> f_ck_run(ObservablesState& state, const Value& run, std::int64_t blockIndex, bool inLines,
                              const Value& path) {
    RunList made = RunBuilder(state).run(
        ListJob{Value::list({run}), blockIndex, inLines, f_ck_path_text(path), false, true, 0, Slot::Result, 0, {}});
    if (made.empty()) return std::nullopt;
    return made.front();
}

// Merges neighbours but leaves spaces at run boundaries and at the ends; f_ck_runs also treats
// those. With inLines set, both return the runs unmerged and unchanged.
RunList f_ck_runs_merged(ObservablesState& state, const Value& runs, std::int64_t blockIndex, bool inLines,
                         const Value& path) {
    return RunBuilder(state).run(ListJob{runs, blockIndex, inLines, f_ck_path_text(path), false, false, 0, Slot::Result, 0, {}});
}

RunList f_ck_runs(ObservablesState& state, const Value& runs, std::int64_t blockIndex, bool inLines,
                  const Value& path) {
    return RunBuilder(state).run(ListJob{runs, blockIndex, inLines, f_ck_path_text(path), true, false, 0, Slot::Result, 0, {}});
}

// Appends to the given list, without clearing it, the runs reached by opening links only. Ruby and
// images count as leaves themselves.
RunList& f_ck_leaves(const ObservablesState& state, const RunList& runs, RunList& leaves) {
    std::vector<std::pair<const RunList*, std::size_t>> stack{{&runs, 0}};
    while (!stack.empty()) {
        auto& [list, next] = stack.back();
        if (next == list->size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before a link is pushed, because growing the stack invalidates
        // both list and next.
        const RunId id = (*list)[next++];
        if (state.runs[id].kind == "link") {
            stack.emplace_back(&state.runs[id].content, 0);
        } else {
            leaves.push_back(id);
        }
    }
    return leaves;
}

// The test is on the text and not the kind, so markers and fields take part in the space handling
// too.
bool f_ck_textual(const ObservableRun& run) { return is(run.text, "text") && !run.inLines; }

// Removes a leading space from a run whose predecessor ends in one, then trims the outer ends. "a
// " followed by " b" becomes "a " and "b". Changes are made in the shared records, so text inside
// links changes as well.
bool f_ck_normalise_runs(ObservablesState& state, const RunList& runs) {
    RunList leaves;
    f_ck_leaves(state, runs, leaves);
    for (std::size_t i = 1; i < leaves.size(); ++i) {
        ObservableRun& prev = state.runs[leaves[i - 1]];
        ObservableRun& cur = state.runs[leaves[i]];
        // A leaf without usable text, such as an image, separates its neighbours: spaces on its
        // two sides are not compared.
        if (!f_ck_textual(prev) || !f_ck_textual(cur)) continue;
        const std::string_view p = textIn(prev.text);
        const std::string_view c = textIn(cur.text);
        if (!p.empty() && p.back() == ' ' && !c.empty() && c.front() == ' ') {
            cur.text = textNodeOf(cur.text, f_ck_drop_first_space(c));
        }
    }
    // Returning here protects the front and back calls below, which need at least one leaf.
    if (leaves.empty()) return true;
    ObservableRun& first = state.runs[leaves.front()];
    if (f_ck_textual(first)) first.text = textNodeOf(first.text, f_ck_drop_first_space(textIn(first.text)));
    // With a single leaf, first and last are the same record; it is read again here, so the second
    // trim works on the result of the first.
    ObservableRun& last = state.runs[leaves.back()];
    if (f_ck_textual(last)) last.text = textNodeOf(last.text, f_ck_drop_last_space(textIn(last.text)));
    return true;
}

// Values of one kind that are not text count as equal, so two absent languages match, while an
// absent one and a text do not.
bool f_ck_same_optional(const Value& x, const Value& y) {
    if (kindOf(x) != kindOf(y)) return false;
    if (!is(x, "text")) return true;
    return textIn(x) == textIn(y);
}

// Applies the same conditions as mergeableCached, but reads the formats afresh. A change to the
// rules has to be made in both, as mergeKept decides through the cached one.
bool f_ck_mergeable(ObservablesState& state, RunId earlier, RunId later, std::int64_t blockIndex) {
    const ObservableRun& p = state.runs[earlier];
    const ObservableRun& r = state.runs[later];
    if (p.kind != "text" || r.kind != "text") return false;
    if (!p.identifier.empty() || !r.identifier.empty()) return false;
    if (p.hasActualText || p.hasExpansion || r.hasActualText || r.hasExpansion) return false;
    if (!f_ck_same_optional(p.language, r.language)) return false;
    if (isAbsent(p.runMap) && isAbsent(r.runMap)) return true;
    return f_ck_same_format(state, blockIndex, earlier, later);
}

bool f_ck_same_format(ObservablesState& state, std::int64_t k, RunId a, RunId b) {
    const std::vector<Value> fa = formatOf(state, k, a);
    return sameValues(fa, formatOf(state, k, b));
}

// Three results must be told apart: the text; nullopt for null or absent; and an empty string for
// a value that cannot be read as prose, which also marks the block.
std::optional<std::string> f_ck_prose(ObservablesState& state, const Value& value, std::int64_t blockIndex) {
    const Value bare = prelude::f_pg_unwrap(value);
    const std::string_view kind = kindOf(bare);
    if (kind == "text" || kind == "int") return std::string(textIn(bare));
    if (kind == "bool") return std::string(nodeItem(bare, 1).asBool() ? "true" : "false");
    if (kind == "null" || kind == "absent") return std::nullopt;
    // An empty symbol or reference does not return here; it falls through to the unsupported case.
    if (const Value* s = textPayload(bare, prelude::kSymbolTag); s && !s->asText().empty()) {
        return std::string(s->asText());
    }
    if (const Value* r = textPayload(bare, prelude::kReferenceTag); r && !r->asText().empty()) {
        return std::string(r->asText());
    }
    // A negative index means there is no block to mark. The flag set here is what f_ck_entries
    // later checks for the sections, figures and tables it lists.
    if (blockIndex >= 0) state.blocks[static_cast<std::size_t>(blockIndex)].unsupportedText = true;
    return std::string();
}

// Returns a kind followed by its target, with a third part, the fragment, for external documents
// only; nothing usable gives an empty list. The order of the tests decides: "notes.n1" becomes
// "note" and "n1" before any lookup by name.
RunDestination f_ck_destination(const ObservablesState& state, const Value& runMap) {
    const Value* to = prelude::vvFind(runMap, "to");
    if (!to) return {};
    // The list is held in a named value because the loop walks items that belong to it.
    for (const Value list = f_rr_quals(*to); const Value& q : list.items()) {
        if (q.asText() == "external") return {"document", refText(*to), refMember(runMap, "fragment")};
    }
    const Value bare = prelude::f_pg_unwrap(*to);
    if (is(bare, "text")) return {"uri", std::string(textIn(bare))};
    const std::string n = refText(*to);
    if (n.empty()) return {};
    if (startsWith(n, "notes.")) return {"note", after(n, "notes.")};
    if (startsWith(n, "bibliography.")) return {"work", after(n, "bibliography.")};
    const List& context = state.resolution.items();
    auto among = [&](std::size_t slot) {
        for (const Value& name : context.at(slot).items()) {
            if (name.isText() && name.asText() == n) return true;
        }
        return false;
    };
    // Derived destinations are tried before the bibliography, so a name found in both counts as
    // derived. A name in neither is taken as internal.
    if (among(context_slot::kDerivedDestinations)) return {"derived", n};
    if (among(context_slot::kBibliography)) return {"work", n};
    return {"internal", n};
}

// Follows the field to its initial value: "controls.x" names a control of the nearest form, whose
// value "state.y" names an entry of the declared state. Any broken step gives an empty string.
std::string f_ck_field_value(const ObservablesState& state, const Value& runMap, std::int64_t blockIndex) {
    const std::string field = refMember(runMap, "field");
    if (field.empty()) return "";
    std::int64_t form = blockIndex;
    // The search starts at the block itself and climbs through its parents; a negative index ends
    // it.
    while (form >= 0 && state.blocks[static_cast<std::size_t>(form)].kind != "form") {
        form = state.blocks[static_cast<std::size_t>(form)].parent;
    }
    if (form < 0) return "";
    const Value controls = prelude::f_pg_get(state.blocks[static_cast<std::size_t>(form)].block, "controls");
    const Value control = prelude::f_pg_get(controls, after(field, "controls."));
    const std::string bound = refMember(control, "value");
    if (bound.empty()) return "";
    const Value* entry = prelude::vvFind(f_rd_declared(state.document, "state"), after(bound, "state."));
    if (!entry) return "";
    const Value initial = prelude::f_pg_get(prelude::f_pg_unwrap(*entry), "initial");
    if (is(initial, "text")) return std::string(textIn(initial));
    if (is(initial, "int")) {
        const std::string_view digits = textIn(initial);
        // An integer written with more than 15 characters yields an empty string rather than a
        // shortened number.
        return digits.size() <= 15 ? std::string(digits) : "";
    }
    return "";
}

// Anything but text becomes absent, so f_ck_same_optional treats a language of the wrong type like
// a missing one.
Value f_ck_optional_text(const Value& value) {
    const Value bare = prelude::f_pg_unwrap(value);
    return is(bare, "text") ? textNode(textIn(bare)) : absent();
}

// Turns each stretch of white space into one space and keeps one at the ends: " a", a tab, a
// newline and "b" give " a b".
std::string f_ck_collapse(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inSpace = false;
    for (char c : text) {
        if (isSpace(c)) {
            if (!inSpace) out += ' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

// Drops at most one space, which is enough for text that is already collapsed.
std::string f_ck_drop_first_space(std::string_view text) {
    return std::string(!text.empty() && text.front() == ' ' ? text.substr(1) : text);
}

std::string f_ck_drop_last_space(std::string_view text) {
    return std::string(!text.empty() && text.back() == ' ' ? text.substr(0, text.size() - 1) : text);
}

// Collapsing comes first, so that each end has at most one space left to drop: a newline followed
// by "a  b " becomes " a b " and then "a b".
std::string f_ck_normalise(std::string_view text) {
    return f_ck_drop_last_space(f_ck_drop_first_space(f_ck_collapse(text)));
}

}  // namespace programs::rich_document
