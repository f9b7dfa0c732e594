// The resolution refusal check: used documents, includes, derived uses and references that
// cannot be resolved, found by walking the resolved :content.

#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/resolution.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/resolution_internal.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// The list inside the slot is changed in place although the context is passed as const. This is
// how the walk hands its destinations and references on to f_rr_references.
List& slotItems(const Value& context, std::size_t n) { return r_list(context).items().at(n).mutableItems(); }

// The member as f_pg_get reads it when it is a seq node, else null; nothing is built for a
// member the block lacks.
const Value* seqMember(const Value& map, std::string_view name) {
    const Value* member = prelude::f_pg_member(map, name);
    return member && isKind(*member, "seq") ? member : nullptr;
}

}  // namespace

// Follows the same cases as f_rr_child_items but builds its blocks with transientBlockMap, so a
// change to one belongs in the other too. The caller passes holder as f_rr_holder found it, and a
// holder's content then becomes the content of a single paragraph child.
Value detail::walkedChildItems(const Value& context, const Value& blockMap, std::string_view kind, const Value& mode,
                               bool holder) {
    if (holder) return Value::list({transientBlockMap("paragraph", prelude::f_vv_get(blockMap, "content"))});
    const Value* member = prelude::f_pg_member(blockMap, "children");
    const Value children = member ? f_rd_seq(*member) : Value::list();
    // The first item of the mode says whether short spellings are expanded. When it is false, the
    // children come back as they were written.
    const bool expand = r_bool(r_get(mode, Value::integer(0))).asBool();
    const Value plain = expand ? f_rr_plain_of(context, kind) : Value::text("");
    if (plain.asText().empty()) return children;
    List out;
    out.reserve(children.items().size());
    for (const Value& child : children.items()) {
        if (node::kindOf(child) == "text") {
            // A bare text is first put into a one-item sequence, because a block's content is a
            // sequence of runs. A child that is already a sequence becomes the content directly,
            // and any other child is kept as it is.
            out.push_back(transientBlockMap(plain.asText(), node::seq({child})));
        } else if (node::kindOf(child) == "seq") {
            out.push_back(transientBlockMap(plain.asText(), child));
        } else {
            out.push_back(child);
        }
    }
    return Value::list(std::move(out));
}

namespace {

namespace frame {
// Positions in the frames that f_rr_push builds and f_rr_walk reads. The two must change together,
// since a frame is a plain list and nothing else ties a position to its meaning.
constexpr std::size_t kBlock = 0, kPath = 1, kMode = 2, kNumbering = 3, kDepth = 4, kMain = 5, kListNumbered = 6;
}

}  // namespace

// Makes two checks on the used documents: each must be among those the host was given, and no two
// declarations may share a name within one table. Problems are recorded as findings and the result
// is true either way.
bool f_rr_uses(const Value& document, const Value& context) {
    const Value uses = f_pg_get(document, "uses");
    if (!isKind(uses, "seq")) return true;
    std::vector<std::string> declared;
    for (const Value& item : payload(uses)) {
        const Value found = f_rr_find(context, referenceOf(item));
        // f_rr_find gives an empty list when nothing matches, otherwise an identifier and block
        // pair, whose second item is read below.
        if (found.items().empty()) {
            addFinding(context, onePath("uses"), "uses names a document this host was not given");
            continue;
        }
        for (std::string_view table : {"styles", "numbering", "fonts", "derived"}) {
            const Value map = f_pg_get(found.items()[1], table);
            if (!isKind(map, "map")) continue;
            for (const Value& entry : prelude::mapEntries(map)) {
                const Value& key = prelude::nodeItem(entry, 0);
                if (!isKind(key, "text")) continue;
                // The table name is part of the compared name, so an entry "body" in styles and
                // another in fonts become "styles.body" and "fonts.body" and do not clash.
                std::string qualified = joined({table, ".", textOf(key)});
                bool seen = false;
                for (const std::string& d : declared) seen = seen || d == qualified;
                if (seen) {
                    // The first declaration stays on record and each later one draws a finding, so
                    // a name declared three times gives two findings.
                    addFinding(context, onePath("uses"), joined({"two libraries declare ", qualified}));
                } else {
                    declared.push_back(std::move(qualified));
                }
            }
        }
    }
    return true;
}

// Each entry is a list of node, mode and depth, to which this adds the path, the inherited
// numbering and the two flags, in the order of the frame constants.
bool f_rr_push(const Value& stack, const Value& entries, const Value& path, std::string_view key,
               const Value& numbering, bool mainFlow, bool listNumbered) {
    const Value base = f_rd_key(path, key);
    List& out = r_list(stack).mutableItems();
    const List& list = r_list(entries).items();
    // The entries go on in reverse because the walk takes frames from the back: A, B, C are pushed
    // as C, B, A and visited as A, B, C. The index in the path is still the entry's own, and an
    // empty list pushes nothing.
    for (std::size_t i = list.size(); i-- > 0;) {
        const List& entry = list[i].items();
        out.push_back(Value::list({entry[0], f_rd_index(base, static_cast<std::int64_t>(i)), entry[1], numbering,
                                   entry[2], Value::boolean(mainFlow), Value::boolean(listNumbered)}));
    }
    return true;
}

// Gives the target that must exist as an identifier in this document, or an empty text when there
// is nothing to look up: an external target, a plain text, notes, bibliography entries and derived
// destinations.
Value f_rr_destination(const Value& runMap, const Value& context) {
    const Value to = prelude::f_vv_get(runMap, "to");
    const Value none = Value::text("");
    // The external mark is a qualifier, so it is read from the annotated value before any
    // unwrapping.
    if (prelude::f_vv_has(f_rr_quals(to), Value::text("external"))) return none;
    if (isKind(f_pg_unwrap(to), "text")) return none;
    const Value target = prelude::f_pg_ref(to);
    const std::string_view t = target.asText();
    if (t.empty() || startsWith(t, "notes.") || startsWith(t, "bibliography.")) return none;
    if (prelude::f_vv_has(r_list(context).items().at(context_slot::kDerivedDestinations), target)) return none;
    if (prelude::f_vv_has(r_list(context).items().at(context_slot::kBibliography), target)) return none;
    return target;
}

// Walks nested runs with its own stack instead of recursion, so deep nesting does not use up the
// call stack. It records run identifiers as destinations and collects references for
// f_rr_references to judge later.
bool f_rr_runs(const Value& runs, const Value& path, const Value& context) {
    struct Frame {
        Value identifier;  // a register frame when not null
        Value items;
        std::size_t next;
        Value path;
    };
    std::vector<Frame> stack;
    stack.push_back({Value(), r_list(runs), 0, path});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A register frame lies under the frames of its run's inner content, so the identifier is
        // recorded once that content is done. The false says that a run carries no number.
        if (top.identifier.isText()) {
            slotItems(context, context_slot::kDestinations).push_back(Value::list({top.identifier, Value::boolean(false)}));
            stack.pop_back();
            continue;
        }
        if (top.next >= top.items.items().size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before anything is pushed. A push can move the stack's storage
        // and leave top dangling, which is also why the run and the list path are copied out.
        const std::size_t i = top.next++;
        const Value run = top.items.items()[i];
        const Value map = f_pg_unwrap(run);
        if (!isKind(map, "map")) continue;
        // The run's path, made only for the runs that record it or step into it.
        const Value listPath = top.path;
        std::optional<Value> madePath;
        const auto runPath = [&]() -> const Value& {
            if (!madePath) madePath = f_rd_index(listPath, static_cast<std::int64_t>(i));
            return *madePath;
        };
        const std::string kind = memberSymbol(map, "kind");
        const Value identifier = f_rd_identifier(run);
        // This must be pushed before the member frames, or the identifier would be recorded ahead
        // of the runs inside it.
        if (!identifier.asText().empty()) stack.push_back({identifier, Value(), 0, Value()});
        auto pushMember = [&](std::string_view member) {
            stack.push_back({Value(), f_rd_seq(f_pg_get(map, member)), 0, f_rd_key(runPath(), member)});
        };
        if (kind == "link") {
            pushMember("content");
        } else if (kind == "reference") {
            const Value target = f_rr_destination(map, context);
            if (!target.asText().empty()) {
                // The reference is only stored here, since its destination may come later in the
                // document.
                slotItems(context, context_slot::kReferences).push_back(Value::list({runPath(), target}));
            }
        } else if (kind == "image") {
            if (isKind(f_pg_get(map, "name"), "seq")) pushMember("name");
        } else if (kind == "ruby") {
            // The reading is pushed first so that the base, on top of the stack, is walked first.
            pushMember("reading");
            pushMember("base");
        }
    }
    return true;
}

// Takes blocks from the stack until it is empty. For each one it records the identifier and inline
// runs if the block counts, then pushes the resolved alternative and children with the state they
// inherit.
bool f_rr_walk(const Value& stack, const Value& context) {
    List& frames = r_list(stack).mutableItems();
    while (!frames.empty()) {
        // The frame is moved out before it is popped and kept for the whole turn, because the
        // references to its path and mode point into it and later pushes change the stack.
        const Value top = std::move(frames.back());
        frames.pop_back();
        const List& f = top.items();
        const Value map = f_pg_unwrap(f[frame::kBlock]);
        if (!isKind(map, "map")) continue;
        // The members read below, found in one scan; where the scan fails, each is looked up on
        // its own as it is read, so a failure comes where and as the lookup raises it.
        static constexpr std::string_view kMembers[] = {"name",  "content", "source",   "description",
                                                        "lines", "instead", "children", "block"};
        const Value* found[std::size(kMembers)] = {};
        const bool scanned = scanMembers(map, kMembers, found);
        // Gives the member at a position of kMembers if it is a sequence, else null. The numbers
        // used below depend on the order of that array.
        const auto seqAt = [&](std::size_t m) -> const Value* {
            if (!scanned) return seqMember(map, kMembers[m]);
            if (!found[m]) return nullptr;
            const Value& member = prelude::f_pg_unwrapped(*found[m]);
            return isKind(member, "seq") ? &member : nullptr;
        };
        const std::string kind = !scanned ? memberSymbol(map, "block")
                                 : found[7] ? symbolOf(prelude::f_pg_unwrapped(*found[7]))
                                            : std::string();
        const Value& path = f[frame::kPath];
        const Value& mode = f[frame::kMode];
        Value numbering = f[frame::kNumbering];
        // Only blocks with a kind in the main flow are recorded. Blocks under "instead" are pushed
        // with the flag off and pass it to their children, so nothing in them can serve as a
        // destination or is checked as a reference.
        const bool counts = !kind.empty() && r_bool(f[frame::kMain]).asBool();
        const bool holder = f_rr_holder(context, map, kind, mode);
        if (counts) {
            const Value identifier = f_rd_identifier(f[frame::kBlock]);
            bool numbered = false;
            if (kind == "section") {
                const std::string own = referenceOf(f_pg_get(map, "numbering"));
                // A section's own numbering replaces the inherited one for itself and its
                // descendants. Without one, the section keeps what it inherits and counts as
                // numbered if that is not empty.
                if (!own.empty()) numbering = Value::text(own);
                numbered = !numbering.asText().empty();
            } else if (kind == "figure" || kind == "table") {
                numbered = true;
            } else if (kind == "list-item") {
                // A list item has no numbering of its own to read; the flag was set when its
                // parent list pushed its children.
                numbered = r_bool(f[frame::kListNumbered]).asBool();
            }
            if (!identifier.asText().empty()) {
                slotItems(context, context_slot::kDestinations).push_back(Value::list({identifier, Value::boolean(numbered)}));
            }
            for (std::size_t m = 0; m < 4; ++m) {
                const std::string_view member = kMembers[m];
                // The content of a holder is walked later as the paragraph that walkedChildItems
                // makes from it. Walking it here as well would record its runs twice.
                if (member == "content" && holder) continue;
                if (const Value* value = seqAt(m)) {
                    f_rr_runs(prelude::nodeItem(*value, 1), f_rd_key(path, member), context);
                }
            }
            // Lines are a sequence of sequences, so each line is walked as its own run list with
            // its index in the path. An item that is not a sequence is passed over.
            if (const Value* lines = seqAt(4)) {
                const Value linesPath = f_rd_key(path, "lines");
                const List& items = payload(*lines);
                for (std::size_t i = 0; i < items.size(); ++i) {
                    const Value line = f_pg_unwrap(items[i]);
                    if (isKind(line, "seq")) {
                        f_rr_runs(prelude::nodeItem(line, 1), f_rd_index(linesPath, static_cast<std::int64_t>(i)), context);
                    }
                }
            }
        }
        const Value depth = r_add(f[frame::kDepth], Value::integer(1));
        if (const Value* instead = seqAt(5)) {
            const Value resolved = f_rr_seq(prelude::nodeItem(*instead, 1), mode, depth.asSmall(), context);
            // The alternative goes on the stack before the children, so the children are visited
            // first.
            f_rr_push(stack, resolved, path, "instead", numbering, false, false);
        }
        const bool listNumbered = kind == "list" && !referenceOf(f_pg_get(map, "numbering")).empty();
        if (seqAt(6) || holder) {
            const Value children = walkedChildItems(context, map, kind, mode, holder);
            const Value resolved = f_rr_seq(children, mode, depth.asSmall(), context);
            // Children take over whether this block counts, so anything under a block without a
            // kind is left out of the records too.
            f_rr_push(stack, resolved, path, "children", numbering, counts, listNumbered);
        }
    }
    return true;
}

// Must run after the walk, when every destination has been recorded. A reference draws one of two
// findings: its target is unknown, or it is known but has no number.
bool f_rr_references(const Value& context) {
    const List& destinations = r_list(context).items().at(context_slot::kDestinations).items();
    const List& references = r_list(context).items().at(context_slot::kReferences).items();
    if (references.empty()) return true;
    // The last destination of each identifier decides.
    std::unordered_map<std::string_view, const Value*> last;
    last.reserve(destinations.size());
    // The keys are views into texts held by the context, so the destination list must not change
    // while this map is in use.
    for (const Value& d : destinations) last[d.items()[0].asText()] = &d;
    for (const Value& reference : references) {
        const Value& path = reference.items()[0];
        const std::string_view target = reference.items()[1].asText();
        const auto found = last.find(target);
        const Value* deciding = found == last.end() ? nullptr : found->second;
        if (!deciding) {
            addFinding(context, path, joined({"a :reference to @", target, ", which is not in this document"}));
        } else if (!deciding->items()[1].asBool()) {
            addFinding(context, path,
                       joined({"a :reference to @", target, ", which has no number of the kind the reference needs"}));
        }
    }
    return true;
}

namespace {

// Runs the checks in a fixed order: fill the context, check the variants and used documents, walk
// the content, then judge the references against what the walk recorded. The result is the
// findings list in the context.
Value refusals(const Value& document, const Value& argumentMap, bool plainWalk) {
    const Value context = f_rr_context(document, argumentMap, f_rr_selected(document));
    // One finding is added for each unnamed variant key, all with the same path and message.
    for (std::int64_t n = unnamedVariantKeys(document); n > 0; --n) addFinding(context, onePath("variants"), kVariantKeyMessage);
    f_rr_uses(document, context);
    const Value content = f_pg_get(document, "content");
    // With plainWalk set, walkUnresolved is tried first, and the full walk below is skipped when
    // it returns true. When it returns false, the content is resolved and walked in full.
    if (isKind(content, "seq") && !(plainWalk && walkUnresolved(prelude::nodeItem(content, 1), context))) {
        const Value resolved = f_rr_seq(prelude::nodeItem(content, 1), documentMode(), 0, context);
        const Value stack = Value::list();
        // The top-level blocks start in the main flow with no inherited numbering and outside any
        // numbered list.
        f_rr_push(stack, resolved, Value::list(), "content", Value::text(""), true, false);
        f_rr_walk(stack, context);
        // The flag is read after the walk because f_rr_walk resolves nested blocks as it goes. It
        // is a single flag, so any number of cycles gives one finding.
        if (r_list(context).items()[context_slot::kIncludeCycle].items()[0].asBool()) {
            addFinding(context, onePath("include"), "a cycle among includes");
        }
    }
    f_rr_references(context);
    return r_list(context).items()[context_slot::kFindings];
}

}  // namespace

// Leaves out the walkUnresolved attempt, so the content is always resolved first.
Value detail::refusalsByTheFullWalk(const Value& document, const Value& argumentMap) {
    return refusals(document, argumentMap, false);
}

Value f_rr_refusals(const Value& document, const Value& argumentMap) { return refusals(document, argumentMap, true); }

}  // namespace programs::rich_document
