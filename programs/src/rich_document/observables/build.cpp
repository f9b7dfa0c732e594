// The build of the observable model: the work-stack walk, block records, the identifier index
// and the node makers.

#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/observables/internal.hpp"

namespace programs::rich_document {

using namespace obs;

namespace {

// Turns a document into a flat list of block records, with their runs, identifiers and numbers.
// f_ck_build resolves the content sequence and seeds a work stack; f_ck_walk takes frames off it,
// and f_ck_open records a block and pushes its resolved children, so nesting costs stack entries
// rather than recursion. Lists and list items also get a close frame, because f_ck_close numbers
// an item only after its subtree. Records refer to one another by index into state.blocks, since
// that vector grows during the walk.
const char* const kHolderKeys[] = {"name", "content", "source", "description"};

}  // namespace

// The note and citation passes come after the walk because they work on the finished state.
// Content that is not a sequence skips the walk, but those passes still run.
ObservablesState f_ck_build(const Value& document, const Value& hostContext, const Value& selected) {
    ObservablesState state;
    state.resolution = f_rr_context(document, hostContext, selected);
    state.document = document;
    state.hostContext = hostContext;
    state.flow = symbolMember(document, "flow");
    const Value content = prelude::f_pg_get(document, "content");
    if (is(content, "seq")) {
        const Value resolved = f_rr_seq(f_rd_seq(content), documentMode(), 0, state.resolution);
        WorkStack stack;
        f_ck_push(stack, resolved, Value::list(), "content", -1);
        f_ck_walk(state, stack);
    }
    f_ck_number_notes(state);
    f_ck_citations(state);
    f_ck_note_bodies(state, state.resolution);
    state.unsupportedAtBuild = state.unsupported;
    return state;
}

// Each resolved entry is a triple of block, options and include level. Entries are pushed from
// last to first so that the walk pops them in written order: for three entries the pushes run 2,
// 1, 0 and entry 0 comes off first.
bool f_ck_push(WorkStack& stack, const Value& resolved, const Value& basePath, std::string_view key,
               std::int64_t parent) {
    const List& items = resolved.items();
    const Value under = f_rd_key(basePath, key);
    for (std::size_t i = items.size(); i-- > 0;) {
        const List& entry = items[i].items();
        WorkFrame frame;
        frame.block = entry.at(0);
        frame.path = f_rd_index(under, static_cast<std::int64_t>(i));
        frame.options = entry.at(1);
        frame.parent = parent;
        // -1 stands for an entry without an include level; f_ck_open adds one, so the children of
        // such a block are resolved at level 0.
        frame.includeLevel = entry.at(2).isInt() ? entry.at(2).asSmall() : -1;
        stack.push_back(std::move(frame));
    }
    return true;
}

bool f_ck_walk(ObservablesState& state, WorkStack& stack) {
    while (!stack.empty()) {
        // Moved out first, since opening a block pushes onto this same vector and could leave a
        // reference into it dangling.
        WorkFrame frame = std::move(stack.back());
        stack.pop_back();
        if (frame.close) {
            f_ck_close(state, frame.node);
        } else {
            f_ck_open(state, stack, frame);
        }
    }
    return true;
}

void f_ck_add_identifier(ObservablesState& state, IdentifierEntry entry) {
    // The size before the append is the new entry's position. A repeated identifier keeps both
    // entries in the list, while the index points to the later one.
    state.identifierIndex[entry.identifier] = state.identifiers.size();
    state.identifiers.push_back(std::move(entry));
}

namespace {

// Step 4 of opening: what each kind records.
void recordKind(ObservablesState& state, std::int64_t i) {
    ObservableBlock& b = state.blocks[static_cast<std::size_t>(i)];
    const Value& map = b.block;
    const std::string kind = b.kind;
    if (kind == "section") {
        const std::int64_t parentDepth = b.sectionDepth;
        // The record still holds the depth copied from its parent, so a section inside one at
        // depth 1 gets 2, and blocks within it copy that in turn.
        b.level = b.sectionDepth = parentDepth + 1;
        if (std::string own = refMember(map, "numbering"); !own.empty()) b.scheme = own;
        b.role = symbolMember(map, "role");
        b.master = refMember(map, "master");
        state.sections.push_back(i);
        if (!b.scheme.empty()) {
            const std::string scheme = b.scheme;
            const std::int64_t depth = b.sectionDepth;
            std::string number = f_ck_next_number(state, scheme, depth);
            state.blocks[static_cast<std::size_t>(i)].number = textNode(number);
        }
    } else if (kind == "figure" || kind == "table") {
        const bool figure = kind == "figure";
        std::string scheme = figure ? refMember(map, "numbering") : std::string();
        if (scheme.empty()) scheme = f_ck_default_scheme(state, figure ? "figures" : "tables");
        std::vector<std::int64_t>& family = figure ? state.figures : state.tables;
        // Appended before numbering, so that without a scheme the family size is the number: the
        // first figure gets 1, the third gets 3.
        family.push_back(i);
        const std::string number = scheme.empty() ? decimal(static_cast<std::int64_t>(family.size()))
                                                  : f_ck_next_flat(state, scheme, figure ? "figures" : "tables");
        ObservableBlock& r = state.blocks[static_cast<std::size_t>(i)];
        r.number = textNode(number);
        if (figure) {
            const Value d = prelude::f_pg_get(map, "decorative");
            r.decorative = is(d, "bool") ? d : node::boolean(false);
        }
    } else if (kind == "table-header") {
        b.scope = symbolMember(map, "scope");
    } else if (kind == "contents") {
        b.over = symbolMember(map, "over");
        b.contentsOf = refMember(map, "of");
        b.contentsDepth = f_ck_opt_int(prelude::f_pg_get(map, "depth"));
    } else if (kind == "list") {
        b.listScheme = refMember(map, "numbering");
        const std::string continues = refMember(map, "continues");
        if (!continues.empty()) {
            // Only a list that has already closed is found here; one still open leaves the count
            // unchanged. After a closed list of 3 items, the first item here becomes 4 when
            // f_ck_close adds one.
            const auto found = state.closedListIndex.find(continues);
            if (found != state.closedListIndex.end()) b.itemCount = state.closedLists[found->second].itemCount;
        }
    }
}

// Steps 7 and 8 of opening: the run holders and the lines.
void observeRuns(ObservablesState& state, std::int64_t i, bool holder) {
    const std::size_t at = static_cast<std::size_t>(i);
    const Value map = state.blocks[at].block;
    const Value path = state.blocks[at].path;
    for (const char* key : kHolderKeys) {
        // A holder's items are opened as child blocks by f_ck_open, so its content is not read as
        // runs here.
        if (holder && std::string_view(key) == "content") continue;
        const Value member = prelude::f_pg_get(map, key);
        if (!is(member, "seq")) continue;
        RunList runs = f_ck_runs_merged(state, nodeItem(member, 1), i, false, f_rd_key(path, key));
        f_ck_normalise_runs(state, runs);
        state.blocks[at].holders.push_back({key, std::move(runs)});
    }
    const Value lines = prelude::f_pg_get(map, "lines");
    if (!is(lines, "seq")) return;
    state.blocks[at].hasLines = true;
    const Value linesPath = f_rd_key(path, "lines");
    const List& entries = itemsIn(lines);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Value entryPath = f_rd_index(linesPath, static_cast<std::int64_t>(k));
        const Value entry = prelude::f_pg_unwrap(entries[k]);
        if (is(entry, "seq")) {
            RunList runs = f_ck_runs_merged(state, nodeItem(entry, 1), i, true, entryPath);
            state.blocks[at].lines.push_back(std::move(runs));
            continue;
        }
        // An entry that is not a sequence becomes one plain run, empty when it is not text, so
        // line k still matches entry k.
        ObservableRun run;
        run.kind = "text";
        run.text = textNode(is(entry, "text") ? textIn(entry) : std::string_view());
        run.runMap = absent();
        run.inLines = true;
        run.language = absent();
        run.number = absent();
        run.blockIndex = i;
        run.pathText = f_ck_path_text(entryPath);
        state.runs.push_back(std::move(run));
        state.blocks[at].lines.push_back({state.runs.size() - 1});
    }
}

}  // namespace

// An item that is not a map, or has no block symbol, is skipped without a record, yet its index
// stays used up in the paths of its siblings.
bool f_ck_open(ObservablesState& state, WorkStack& stack, const WorkFrame& frame) {
    const Value map = prelude::f_pg_unwrap(frame.block);
    if (!is(map, "map")) return true;
    const std::string kind = symbolMember(map, "block");
    if (kind.empty()) return true;
    const std::int64_t i = static_cast<std::int64_t>(state.blocks.size());
    ObservableBlock record;
    if (frame.parent >= 0) {
        ObservableBlock& parent = state.blocks[static_cast<std::size_t>(frame.parent)];
        record.sectionDepth = parent.sectionDepth;
        record.scheme = parent.scheme;
        // Must happen before the new record is appended: that push_back may reallocate the vector
        // and invalidate the reference to the parent.
        parent.children.push_back(i);
    }
    record.kind = kind;
    record.identifier = std::string(f_rd_identifier(frame.block).asText());
    record.parent = frame.parent;
    record.path = frame.path;
    record.pathText = f_ck_path_text(frame.path);
    record.block = map;
    record.number = absent();
    record.decorative = absent();
    state.blocks.push_back(std::move(record));
    state.events.push_back({"block", "", i, Value()});
    // Runs before the identifier is registered, so that the entry carries the section level and
    // the number. A list item has no number yet; f_ck_close fills it in.
    recordKind(state, i);
    const ObservableBlock& b = state.blocks[static_cast<std::size_t>(i)];
    if (!b.identifier.empty()) {
        f_ck_add_identifier(state, {b.identifier, b.kind, b.number, b.level, b.pathText, i, -1, absent()});
    }
    const bool holder = f_rr_holder(state.resolution, map, kind, frame.options);
    observeRuns(state, i, holder);
    // The close frame goes beneath the children, so it is popped only after the whole subtree has
    // been handled.
    if (kind == "list" || kind == "list-item") {
        WorkFrame close;
        close.close = true;
        close.node = i;
        stack.push_back(std::move(close));
    }
    if (holder || is(prelude::f_pg_get(map, "children"), "seq")) {
        const Value items = f_rr_child_items(state.resolution, map, kind, frame.options);
        const Value resolved = f_rr_seq(items, frame.options, frame.includeLevel + 1, state.resolution);
        // Takes the resolved blocks, including items the walk will later skip, so it can be longer
        // than the list of child records.
        List& values = state.blocks[static_cast<std::size_t>(i)].childValues;
        for (const Value& entry : resolved.items()) values.push_back(entry.items().at(0));
        f_ck_push(stack, resolved, frame.path, "children", i);
    }
    return true;
}

// Siblings close in order, so the count follows the written order, and the items of a nested list
// add to their own list only. Items of a list without a scheme are counted too, so a later list
// that continues it starts from their total.
bool f_ck_close(ObservablesState& state, std::int64_t i) {
    ObservableBlock& r = state.blocks[static_cast<std::size_t>(i)];
    if (r.kind == "list-item" && r.parent >= 0) {
        ObservableBlock& p = state.blocks[static_cast<std::size_t>(r.parent)];
        if (p.kind == "list") {
            p.itemCount += 1;
            if (!p.listScheme.empty()) {
                const std::string scheme = p.listScheme;
                const std::int64_t count = p.itemCount;
                const Value number = textNode(f_ck_format_counter(state, scheme, mpz_class(static_cast<long>(count))));
                ObservableBlock& item = state.blocks[static_cast<std::size_t>(i)];
                item.number = number;
                if (!item.identifier.empty()) {
                    const auto found = state.identifierIndex.find(item.identifier);
                    // With a repeated identifier the index may point to another block, whose
                    // number must not be overwritten.
                    if (found != state.identifierIndex.end() && state.identifiers[found->second].node == i) {
                        state.identifiers[found->second].number = number;
                    }
                }
            }
        }
    }
    const ObservableBlock& list = state.blocks[static_cast<std::size_t>(i)];
    // From here on the list can be continued. Its total includes the count it began with: one that
    // continues 3 items and adds 2 is stored as 5. A later list with the same identifier replaces
    // the total.
    if (list.kind == "list" && !list.identifier.empty()) {
        const auto found = state.closedListIndex.find(list.identifier);
        if (found != state.closedListIndex.end()) {
            state.closedLists[found->second].itemCount = list.itemCount;
        } else {
            state.closedListIndex[list.identifier] = state.closedLists.size();
            state.closedLists.push_back({list.identifier, list.itemCount});
        }
    }
    return true;
}

// Gives null for an empty or unknown name. The pointer refers into a vector, so a later
// f_ck_add_identifier may invalidate it.
const IdentifierEntry* f_ck_lookup(const ObservablesState& state, std::string_view identifier) {
    if (identifier.empty()) return nullptr;
    const auto found = state.identifierIndex.find(std::string(identifier));
    return found == state.identifierIndex.end() ? nullptr : &state.identifiers[found->second];
}

// A matching row whose tag is not text, or is the text none, does not end the search; a later row
// for the same kind can still supply one.
Value f_ck_tag(const ObservablesState& state, std::string_view kind) {
    const Value rows = f_rd_table(state.hostContext, "blocks");
    for (const Value& written : rows.items()) {
        const Value row = prelude::f_pg_block(written);
        if (symbolMember(row, "block") != kind) continue;
        const Value tag = prelude::f_pg_get(row, "tag");
        if (is(tag, "text") && textIn(tag) != "none") return textNode(textIn(tag));
    }
    return node::null();
}

// Keys are joined with dots and indexes set in brackets, as in content[2].children[0]. A dot is
// written before each key, so a leading one is removed at the end.
std::string f_ck_path_text(const Value& path) {
    std::string out;
    for (const Value& step : path.items()) {
        const List& s = step.items();
        if (s.at(0).asText() == "key") {
            out += '.';
            out += textIn(s.at(1));
        } else {
            out += '[';
            const Value& n = s.at(1);
            out += n.isSmall() ? std::to_string(n.asSmall()) : n.toMpz().get_str();
            out += ']';
        }
    }
    if (!out.empty() && out[0] == '.') out.erase(0, 1);
    return out;
}

Value f_ck_pair(std::string_view key, Value value) { return node::pair(textNode(key), std::move(value)); }

Value f_ck_obj(List entries) { return node::tagged("obj", node::map(std::move(entries))); }

Value f_ck_symbol(std::string_view name) { return node::tagged(prelude::kSymbolTag, textNode(name)); }

Value f_ck_int_value(const mpz_class& n) { return node::integer(n); }

Value f_ck_int_value(std::int64_t n) { return node::integer(std::to_string(n)); }

Value f_ck_text_or_null(std::string_view text) { return text.empty() ? node::null() : textNode(text); }

}  // namespace programs::rich_document
