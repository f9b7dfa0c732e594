// The references group's views, its table readers, and its document-level checks: bibliography,
// variants and their exclusions, cycles among derived blocks.

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/references.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/checks/shared_tables.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::references {

using detail::isKind;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

void Run::add(std::string_view code, const Value& path, std::string_view message) {
    // Findings are only appended, so the order in which the steps run is the order of the result.
    findings.mutableItems().push_back(prelude::f_pg_found(Value::text(code), path, Value::text(message)));
}

// Lists the text keys of a map in the order written. Keys of other kinds are skipped, and a value
// that is not a map gives an empty list.
std::vector<std::string> names(const Value& value) {
    std::vector<std::string> out;
    const Value map = f_pg_unwrap(value);
    if (!isKind(map, "map")) return out;
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (isKind(key, "text")) out.emplace_back(detail::textOf(key));
    }
    return out;
}

Names nameSet(const Value& value) {
    std::vector<std::string> list = names(value);
    return Names(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

std::vector<std::string> column(const Value& argumentMap, std::string_view table, std::string_view key) {
    std::vector<std::string> out;
    const detail::TableRows rows(argumentMap, table);
    out.reserve(rows.size());
    // One element per row, duplicates included, so positions in the result match row numbers.
    for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows.symbol(i, key));
    return out;
}

std::vector<std::string> keyedEnum(const Value& argumentMap, std::string_view table, std::string_view key) {
    std::vector<std::string> out;
    const detail::TableRows rows(argumentMap, table);
    // The callback returns false on purpose, telling anyWith that nothing was settled, so the
    // choices of all the rows for this key are gathered instead of those of the first.
    rows.anyWith("key", key, [&](std::size_t i) {
        const Value choices = f_pg_get(rows.get(i, "rule"), "enum");
        if (!isKind(choices, "seq")) return false;
        for (const Value& item : detail::payload(choices)) out.push_back(detail::symbolOf(item));
        return false;
    });
    return out;
}

// Writes rest only on success. With the prefix styles., the text styles.body leaves body, and the
// text styles. alone succeeds with an empty rest, so callers still have to look the name up.
bool stripPrefix(std::string_view text, std::string_view prefix, std::string& rest) {
    if (!detail::startsWith(text, prefix)) return false;
    rest.assign(text.substr(prefix.size()));
    return true;
}

// Accepts a reference, a symbol or a text, tried in that order, with or without the variants.
// prefix: variants.draft and draft both give draft. Any other value gives nullopt, which callers
// report like an unknown name.
std::optional<std::string> variantNamed(const Value& value) {
    std::string name = detail::referenceOf(value);
    if (name.empty()) name = detail::symbolOf(value);
    if (name.empty()) {
        const Value bare = f_pg_unwrap(value);
        if (!isKind(bare, "text")) return std::nullopt;
        name = detail::textOf(bare);
    }
    std::string rest;
    if (stripPrefix(name, "variants.", rest)) return rest;
    return name;
}

namespace {

const Value& root() {
    static const Value empty = Value::list();
    return empty;
}

bool bareTextRun(const Value& map) {
    // True for a run holding just its text and no second member. Such a run carries no kind,
    // identifier or destination, so it can be left out of the live runs.
    const List& entries = prelude::mapEntries(map);
    return entries.size() == 1 && detail::isTextKey(prelude::nodeItem(entries[0], 0), "text");
}

// The kind a bare entry among the children of `kind` stands for: the first row with a plain form.
std::string plainOf(const Value& argumentMap, std::string_view kind) {
    const detail::TableRows rows(argumentMap, "block-contract");
    std::string plain;
    // A row marked none does not end the scan, so a later row for the same block can still supply
    // the plain form. After a scan without success plain may hold that none, which is why the
    // result depends on found.
    const bool found = rows.anyWith("block", kind, [&](std::size_t i) {
        plain = rows.symbol(i, "plain");
        return plain != "none";
    });
    return found ? plain : std::string();
}

}  // namespace

// Fills records, states, blockIdentifiers, liveRuns and claimed, in an order that matters: run
// collection needs the block states, and claiming needs both the states and the live runs.
void buildViews(Run& run) {
    run.records = detail::blocksOf(run.document);
    const std::vector<std::string> kernelList = column(run.argumentMap, "blocks", "block");
    const Names kernel(kernelList.begin(), kernelList.end());
    const Names derived = nameSet(prelude::f_vv_get(run.document, "derived"));
    const std::vector<std::string> runKindList = keyedEnum(run.argumentMap, "run-keys", "kind");
    const Names runKinds(runKindList.begin(), runKindList.end());
    const List& records = run.records.items();
    run.states.reserve(records.size());
    for (const Value& record : records) {
        const Value& map = record.items()[block_record::kMap];
        const std::string_view kind = record.items()[block_record::kKind].asText();
        // Stays other for an entry that is not a map, for a kind outside the blocks table, and for
        // a block without a kind whose reference names no declared derived block.
        BlockState state = BlockState::other;
        if (isKind(map, "map")) {
            if (!kind.empty()) {
                if (kernel.contains(std::string(kind))) state = BlockState::kernel;
            } else {
                const std::string reference = detail::referenceOf(f_pg_get(map, "block"));
                std::string name;
                // The prefix is optional: derived.card and card both stand for the derived block
                // card.
                if (!stripPrefix(reference, "derived.", name)) name = reference;
                if (!reference.empty() && derived.contains(name)) state = BlockState::derived;
            }
        }
        run.states.push_back(state);
        const std::string_view identifier = record.items()[block_record::kIdentifier].asText();
        // Taken from blocks of any state, so a block that claims nothing is in this set all the
        // same.
        if (!identifier.empty()) run.blockIdentifiers.emplace(identifier);
    }

    // Admits a run to the live runs if it is a map, holds more than text and has a kind listed in
    // the run-keys table. The steps for runs and forms see no others.
    auto keep = [&](const Value& runRecord, std::size_t block) {
        const Value& map = runRecord.items()[run_record::kMap];
        if (!isKind(map, "map") || bareTextRun(map)) return;
        if (!runKinds.contains(std::string(runRecord.items()[run_record::kKind].asText()))) return;
        run.liveRuns.push_back({runRecord, block});
    };
    // Remembers plainOf by the holder's kind, because each call scans the block-contract table.
    std::unordered_map<std::string, std::string> plainKinds;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Value& record = records[i];
        if (run.states[i] == BlockState::kernel) {
            const Value blockRuns = detail::runsOf(record);
            for (const Value& r : blockRuns.items()) keep(r, i);
        }
        if (isKind(record.items()[block_record::kMap], "map")) continue;
        // A plain entry: a bare sequence of runs among the children of a block with a plain form.
        const std::int64_t parent = record.items()[block_record::kParent].asSmall();
        if (parent < 0) continue;
        const Value& value = record.items()[block_record::kValue];
        if (!isKind(value, "seq")) continue;
        const List& path = record.items()[block_record::kPath].items();
        if (path.size() < 2) continue;
        // The last step is the entry's position, so the one before it tells which member holds the
        // entry. For a path ending in key children and then an index the entry qualifies; an entry
        // of :instead does not. The size test above keeps this subtraction from wrapping.
        const Value& step = path[path.size() - 2];
        if (step.items()[0].asText() != "key" || detail::textOf(step.items()[1]) != "children") continue;
        const Value& holder = records[static_cast<std::size_t>(parent)];
        const std::string holderKind(holder.items()[block_record::kKind].asText());
        auto found = plainKinds.find(holderKind);
        if (found == plainKinds.end()) found = plainKinds.emplace(holderKind, plainOf(run.argumentMap, holderKind)).first;
        // An empty string is a cached answer too: blocks of this kind have no plain form, and the
        // entry's runs are not live.
        if (found->second.empty()) continue;
        Value entryRuns = Value::list();
        f_rd_walk_runs(r_list(prelude::nodeItem(value, 1)), record.items()[block_record::kPath], holder, entryRuns);
        // Credited to the holder, since the entry itself is no block; formAt later climbs from
        // that index.
        for (const Value& r : entryRuns.items()) keep(r, static_cast<std::size_t>(parent));
    }

    const std::vector<std::string> destinationList = column(run.argumentMap, "derived-destinations", "destination");
    const Names destinations(destinationList.begin(), destinationList.end());
    // Gathers the identifiers an internal destination may name. Names of derived destinations are
    // left out, because the run step judges those by position and not by claim.
    auto claim = [&](std::string_view identifier) {
        if (!identifier.empty() && !destinations.contains(std::string(identifier))) run.claimed.emplace(identifier);
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Kernel and derived blocks claim their identifiers; a block of state other does not, so a
        // link to it is reported as unresolved.
        if (run.states[i] != BlockState::other) claim(records[i].items()[block_record::kIdentifier].asText());
    }
    for (const LiveRun& live : run.liveRuns) claim(live.record.items()[run_record::kIdentifier].asText());
}

namespace {

// Where plainViews stops.
struct Outside {};

// The walk of plainViews: the blocks as the block records list them, the runs of kernel blocks
// and of plain entries as their run records do, each read as buildViews and the steps after it
// read them.
class PlainWalk {
public:
    // Reads the same tables and name sets as buildViews and the run step, so that both ways
    // through the checks judge by the same data.
    explicit PlainWalk(const Run& run) : _run(run) {
        const std::vector<std::string> kernelList = column(run.argumentMap, "blocks", "block");
        _kernel = Names(kernelList.begin(), kernelList.end());
        nameSet(prelude::f_vv_get(run.document, "derived"));
        const std::vector<std::string> runKindList = keyedEnum(run.argumentMap, "run-keys", "kind");
        _runKinds = Names(runKindList.begin(), runKindList.end());
        const std::vector<std::string> destinations = column(run.argumentMap, "derived-destinations", "destination");
        _derivedDestinations = Names(destinations.begin(), destinations.end());
        _bibliography = nameSet(prelude::f_vv_get(run.document, "bibliography"));
        const detail::TableRows rows(run.argumentMap, "derived-destinations");
        for (std::size_t i = 0; i < rows.size(); ++i) {
            _legalIn.try_emplace(rows.symbol(i, "destination"), rows.symbol(i, "legal-in"));
        }
    }

    // Returns normally only when the walk met nothing it must leave to the full steps; everything
    // else leaves through Outside.
    void document() {
        const Value& document = _run.document;
        // The walk enters only :content, so a document with either of these members goes to the
        // full route.
        if (prelude::vvFind(document, "notes") || prelude::vvFind(document, "pages")) throw Outside{};
        const Value* content = prelude::f_pg_member(document, "content");
        if (content && isKind(*content, "seq")) blocks(prelude::nodeItem(*content, 1));
        // Delayed claims matter only if some destination has to be resolved, so without targets
        // they are not made at all.
        if (!_targets.empty()) claimPending();
        // Every internal destination is claimed by a block or a live run, or the run step reports it.
        for (const std::string& target : _targets) {
            if (!_claimed.contains(target)) throw Outside{};
        }
    }

private:
    // Holds a pointer into the document rather than a copy, which is sound because the document is
    // not changed during the walk.
    struct Frame {
        const List* items;
        std::size_t next;
        Value parentKind;  // the kind of the block whose :children these are; null for others
    };

    // The order must match kMembers below: findMembers fills the array by position, and these
    // constants index it. kCount gives the array size.
    enum Member : std::size_t { kBlock, kInstead, kChildren, kOnlyWhen, kName, kContent, kSource, kDescription, kBase,
                                kReading, kLines, kCount };
    static constexpr std::string_view kMembers[kCount] = {"block",   "instead", "children",    "only-when",
                                                          "name",    "content", "source",      "description",
                                                          "base",    "reading", "lines"};

    static const List* seqItems(const Value& bare) {
        return isKind(bare, "seq") ? &r_list(prelude::nodeItem(bare, 1)).items() : nullptr;
    }

    // Walks blocks depth first with an explicit stack. The bottom frame is :content itself, where
    // two shortcuts apply: plain paragraphs are stepped over, and items of a shape already found
    // quiet are not walked again.
    void blocks(const Value& items) {
        std::vector<Frame> stack{{&r_list(items).items(), 0, Value()}};
        // A plain paragraph claims nothing and holds no live run.
        const detail::PlainParagraphs plain(*stack.front().items);
        // Nor does an item of a shape another item was walked in without either.
        const detail::ItemShapes shapes(*stack.front().items);
        // An item of an identified shape claims its own identifier and nothing else: a shape
        // is quiet once an item of it was walked claiming its identifier or nothing, as told by
        // an identifier claimed by no earlier item.
        enum class Quiet : std::uint8_t { kUnknown, kSilent, kClaiming };
        // Indexed by shape number. Zero means an item has no identified shape, so its slot is not
        // used for skipping.
        std::vector<Quiet> quiet(shapes.count(), Quiet::kUnknown);
        std::uint32_t walked = 0;  // the shape of the :content item last walked
        std::size_t claimedBefore = 0;
        std::size_t targetsBefore = 0;
        std::string_view own;  // the identifier of the item last walked, if of an identified shape
        bool ownFree = false;  // claimed before by no item and no derived destination
        while (!stack.empty()) {
            Frame& top = stack.back();
            // Being back at the bottom frame means the item last walked is finished with all its
            // descendants, so comparing the counts shows what it added. If it added a destination
            // the shape stays unknown, because the destinations of later items have to be read one
            // by one.
            if (stack.size() == 1 && walked != 0) {
                if (_targets.size() == targetsBefore) {
                    // No new claim proves silence only if the item had no identifier or one that
                    // could have been claimed. An identifier already taken would leave the count
                    // unchanged too, so that case settles nothing.
                    if (_claimed.size() == claimedBefore && (own.empty() || ownFree)) {
                        quiet[walked] = Quiet::kSilent;
                    } else if (ownFree && _claimed.size() == claimedBefore + 1) {
                        // With 4 claims before and an identifier s1 that was free, 5 claims
                        // afterwards mark the shape as claiming. Had s1 been claimed earlier, the
                        // count would stay at 4 and the shape would wait for another item to
                        // settle it.
                        quiet[walked] = Quiet::kClaiming;
                    }
                }
                walked = 0;
            }
            if (top.next >= top.items->size()) {
                stack.pop_back();
                continue;
            }
            // Limited to the bottom frame, because plain and shapes are indexed by position in
            // :content; top.next of a nested frame counts in another list.
            if (stack.size() == 1 && plain.at(top.next) != detail::PlainParagraph::kNone) {
                ++top.next;
                continue;
            }
            if (stack.size() == 1) {
                const std::uint32_t shape = shapes.at(top.next);
                const Value* identifier = shape != 0 ? shapes.identifier(top.next) : nullptr;
                own = identifier ? identifier->asText() : std::string_view{};
                if (shape != 0 && quiet[shape] != Quiet::kUnknown) {
                    // Only the destinations of live runs read the claims: they are made when read.
                    if (quiet[shape] == Quiet::kClaiming) _pending.push_back(own);
                    ++top.next;
                    continue;
                }
                // Must come before the counts are taken. A claim still pending would let an
                // identifier already used look free, and would spoil the comparison made after the
                // walk.
                claimPending();
                walked = shape;
                claimedBefore = _claimed.size();
                targetsBefore = _targets.size();
                ownFree = !own.empty() && !_claimed.contains(std::string(own)) &&
                          !_derivedDestinations.contains(std::string(own));
            }
            const Value& item = (*top.items)[top.next++];
            // The frame is not read past this line, since the pushes at the end of the loop may
            // move the stack's elements.
            const Value parentKind = top.parentKind;
            const Value& bare = prelude::f_pg_unwrapped(item);
            if (!isKind(bare, "map")) {
                // Only a frame made from :children carries a parent kind, so a bare sequence is
                // read as runs there alone, and only when that kind has a plain form. This is the
                // test buildViews makes by looking at the path.
                if (parentKind.isText() && isKind(item, "seq") && !plainKind(parentKind.asText()).empty()) {
                    runs(prelude::nodeItem(item, 1));
                }
                continue;
            }
            const Value* found[kCount] = {};
            detail::findMembers(bare, kMembers, found);
            const Value kind = found[kBlock] ? prelude::f_pg_symbol(prelude::f_pg_unwrapped(*found[kBlock]))
                                             : Value::text("");
            const Value identifier = f_rd_identifier(item);
            // A block whose :block names no symbol may stand for a derived block.
            if (kind.asText().empty()) throw Outside{};
            // A block of an unlisted kind claims nothing and its own runs are not read, yet its
            // children are still walked, as blocks among them may be kernel ones.
            if (_kernel.contains(std::string(kind.asText()))) {
                claim(identifier.asText());
                kernelBlock(kind.asText(), found);
            }
            const auto seqAt = [&](Member m) {
                return found[m] ? seqItems(prelude::f_pg_unwrapped(*found[m])) : nullptr;
            };
            const List* instead = seqAt(kInstead);
            const List* children = seqAt(kChildren);
            // Pushed before the children so that the children are walked first. It gets no parent
            // kind, which keeps its bare sequences from being read as runs.
            if (instead) stack.push_back({instead, 0, Value()});
            if (children) stack.push_back({children, 0, kind});
        }
    }

    void kernelBlock(std::string_view kind, const Value* const (&found)[kCount]) {
        // These blocks have checks of their own in the block and form steps, which need the
        // records, so the walk gives up on them.
        if (found[kOnlyWhen] || kind == "include" || kind == "contents" || kind == "form") throw Outside{};
        // The members that hold runs directly. Those that hold blocks are pushed by the caller.
        for (Member m : {kName, kContent, kSource, kDescription, kBase, kReading}) {
            if (!found[m]) continue;
            if (const List* list = seqItems(prelude::f_pg_unwrapped(*found[m]))) runList(*list);
        }
        if (!found[kLines]) return;
        const List* lines = seqItems(prelude::f_pg_unwrapped(prelude::f_pg_unwrapped(*found[kLines])));
        if (!lines) return;
        // Unlike the members above, :lines is a sequence of sequences, with one list of runs for
        // each line.
        for (const Value& line : *lines) {
            if (const List* list = seqItems(prelude::f_pg_unwrapped(line))) runList(*list);
        }
    }

    void runs(const Value& items) { runList(r_list(items).items()); }

    void runList(const List& items) {
        static constexpr std::string_view kRunMembers[] = {"kind", "reading", "base", "content", "external", "to"};
        std::vector<std::pair<const List*, std::size_t>> stack{{&items, 0}};
        while (!stack.empty()) {
            // Both names refer into the top of the stack, so they must not be used after a push;
            // the item is fetched and next advanced before that.
            auto& [list, next] = stack.back();
            if (next >= list->size()) {
                stack.pop_back();
                continue;
            }
            const Value& item = (*list)[next++];
            const Value& bare = prelude::f_pg_unwrapped(item);
            if (!isKind(bare, "map")) continue;
            const Value* found[std::size(kRunMembers)] = {};
            detail::findMembers(bare, kRunMembers, found);
            const Value kind = found[0] ? prelude::f_pg_symbol(prelude::f_pg_unwrapped(*found[0])) : Value::text("");
            const Value identifier = f_rd_identifier(item);
            // Decides only whether this run itself is live. Runs nested in it are visited either
            // way.
            if (!bareTextRun(bare) && _runKinds.contains(std::string(kind.asText()))) {
                claim(identifier.asText());
                liveRun(kind.asText(), found[4], found[5]);
            }
            // Positions 1 to 3 of kRunMembers are reading, base and content, the members that nest
            // further runs; 4 and 5 are external and to. Reordering that array would break these
            // numbers.
            for (std::size_t m = 1; m <= 3; ++m) {
                if (!found[m]) continue;
                if (const List* nested = seqItems(prelude::f_pg_unwrapped(*found[m]))) stack.push_back({nested, 0});
            }
        }
    }

    void claim(std::string_view identifier) {
        if (!identifier.empty() && !_derivedDestinations.contains(std::string(identifier))) _claimed.emplace(identifier);
    }

    void claimPending() {
        for (const std::string_view identifier : _pending) claim(identifier);
        _pending.clear();
    }

    // A live run as the run and form steps read it: one they would report on, or whose report
    // is not known from it alone, stops the walk; an internal destination waits for every claim.
    void liveRun(std::string_view kind, const Value* external, const Value* to) {
        // The run step would report external written as a key, and a field can be judged only
        // together with its form.
        if (external || kind == "field") throw Outside{};
        if (kind == "cite") {
            std::string name = to ? detail::referenceOf(prelude::f_pg_unwrapped(*to)) : std::string();
            std::string rest;
            if (stripPrefix(name, "bibliography.", rest)) name = std::move(rest);
            // Such a citation would be reported, so the full steps have to produce the finding and
            // its path.
            if (name.empty() || !_bibliography.contains(name)) throw Outside{};
            return;
        }
        if (kind != "link" && kind != "reference" && kind != "note") return;
        // A destination written as a text (a URI) is not examined.
        if (to && isKind(prelude::f_pg_unwrapped(*to), "text")) return;
        if (!to || externalQualifier(*to)) throw Outside{};
        const std::string reference = detail::referenceOf(*to);
        std::string rest;
        // Each of these forms gets a finding from the run step or needs a lookup that this walk
        // does not make. With :notes absent, a reference such as notes.a cannot resolve.
        if (reference.empty() || reference.find('/') != std::string::npos || stripPrefix(reference, "notes.", rest) ||
            reference.find('.') != std::string::npos) {
            throw Outside{};
        }
        if (const auto legal = _legalIn.find(reference); legal != _legalIn.end()) {
            // No page master here: a destination legal only in one is reported.
            if (legal->second == "running") throw Outside{};
            // Legal outside page masters, so the destination is settled and does not need a claim.
            return;
        }
        _targets.push_back(reference);
    }

    std::string_view plainKind(std::string_view kind) {
        auto found = _plainKinds.find(std::string(kind));
        // The view returned points into the cached string, which stays in place when the map
        // grows.
        if (found == _plainKinds.end()) found = _plainKinds.emplace(kind, plainOf(_run.argumentMap, kind)).first;
        return found->second;
    }

    const Run& _run;
    Names _kernel;
    Names _runKinds;
    Names _derivedDestinations;
    Names _bibliography;
    std::unordered_map<std::string, std::string> _legalIn;  // derived destination -> where it is legal
    std::unordered_map<std::string, std::string> _plainKinds;
    Names _claimed;
    // Views into the document's own texts, so they depend on the document outliving the walk.
    std::vector<std::string_view> _pending;  // claims of items of a shape, not yet in _claimed
    std::vector<std::string> _targets;       // internal destinations of live runs
};

}  // namespace

// Tries to show that the block, run and form steps would find nothing, without building their
// views. The walk holds the run as const, so after false nothing in it has changed and buildViews
// starts from a clean state.
bool plainViews(Run& run) {
    try {
        PlainWalk(run).document();
        return true;
    } catch (const Outside&) {
        return false;
    } catch (const std::exception&) {
        // An error raised during the walk is not passed on; it only means that the full route has
        // to be taken.
        return false;
    }
}

void bibliography(Run& run) {
    const Value entries = f_pg_get(run.document, "bibliography");
    const Value citations = f_pg_get(run.document, "citations");
    // An empty :bibliography needs no :citations; one with a single entry does.
    if (isKind(entries, "map") && !prelude::mapEntries(entries).empty() && !isKind(citations, "map")) {
        run.add("bibliography", f_rd_key(root(), "bibliography"), "a :bibliography with no :citations");
    }
    if (isKind(citations, "map") && detail::memberSymbol(citations, "style") == "numeric" &&
        !prelude::f_pg_has(citations, "numbering")) {
        run.add("bibliography", f_rd_key(root(), "citations"), "a :citations of :numeric style with no :numbering");
    }
}

// First collects the variants that are on by default and checks that each :excludes names a
// declared variant, then looks for exclusions between the variants collected.
void variants(Run& run) {
    const Value declared = f_pg_get(run.document, "variants");
    if (!isKind(declared, "map")) return;
    const Names names = nameSet(declared);
    std::vector<std::string> selected;
    for (const Value& entry : prelude::mapEntries(declared)) {
        const Value& key = prelude::nodeItem(entry, 0);
        if (!isKind(key, "text")) continue;
        const Value variant = f_pg_unwrap(prelude::nodeItem(entry, 1));
        const Value isDefault = f_pg_get(variant, "default");
        if (isKind(variant, "map") && isKind(isDefault, "bool") && prelude::nodeItem(isDefault, 1).isBool() &&
            prelude::nodeItem(isDefault, 1).asBool()) {
            // Only an explicit boolean true selects a variant; a missing :default or one of
            // another kind does not.
            selected.emplace_back(detail::textOf(key));
        }
    }
    const Value members = prelude::f_pg_members(declared);
    for (const Value& row : members.items()) {
        const Value excludes = f_rd_seq(f_pg_get(row.items()[1], "excludes"));
        for (const Value& item : excludes.items()) {
            const auto other = variantNamed(item);
            if (!other || !names.contains(*other)) {
                // A row holds the key and its value, so the finding points at the variant whose
                // :excludes is wrong and not at the name it lists.
                run.add("variant-undeclared", f_rd_key(f_rd_key(root(), "variants"), row.items()[0]),
                        ":excludes names a variant that is not declared");
            }
        }
    }
    const Names selectedSet(selected.begin(), selected.end());
    for (const std::string& name : selected) {
        const Value excludes = f_rd_seq(f_pg_get(f_pg_get(declared, name), "excludes"));
        for (const Value& item : excludes.items()) {
            const auto other = variantNamed(item);
            // Looked at from each selected variant in turn. If a and b are both selected and only
            // a excludes b there is one finding; if each excludes the other there are two, both at
            // :variants.
            if (other && selectedSet.contains(*other)) {
                run.add("variant-excluded", f_rd_key(root(), "variants"), "the selection holds two variants that exclude each other");
            }
        }
    }
}

namespace {

// The distinct declared names a derived block's body uses, in the order first met; children are
// walked before `instead`, both before the next item.
std::vector<std::size_t> usesOf(const Value& body, const std::unordered_map<std::string, std::size_t>& index) {
    std::vector<std::size_t> out;
    std::unordered_set<std::size_t> seen;
    struct Frame {
        Value items;
        std::size_t next;
    };
    std::vector<Frame> stack{{f_rd_seq(body), 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.items.items().size()) {
            stack.pop_back();
            continue;
        }
        // Unwrapped into a value of its own, since the pushes below may move the frame that owns
        // the items.
        const Value item = f_pg_unwrap(top.items.items()[top.next++]);
        if (!isKind(item, "map")) continue;
        std::string used = detail::memberSymbol(item, "block");
        if (used.empty()) {
            std::string rest;
            // For a reference the derived. prefix is required here, while a plain symbol is taken
            // as the name directly.
            if (stripPrefix(detail::referenceOf(f_pg_get(item, "block")), "derived.", rest)) used = std::move(rest);
        }
        if (!used.empty()) {
            const auto found = index.find(used);
            // insert reports whether the index is new, so a body using a, b and a again yields a
            // and b once each. Names that are not declared are dropped.
            if (found != index.end() && seen.insert(found->second).second) out.push_back(found->second);
        }
        Value instead = f_rd_seq(f_pg_get(item, "instead"));
        Value children = f_rd_seq(f_pg_get(item, "children"));
        // Pushed first so that the children, pushed after it, are taken off the stack first.
        stack.push_back({std::move(instead), 0});
        stack.push_back({std::move(children), 0});
    }
    return out;
}

}  // namespace

// Numbers the declared blocks, builds the list of blocks each one uses, and searches that graph
// depth first with an explicit stack. A use that leads back to a block still on the current path
// is a cycle.
void derivedCycles(Run& run) {
    const Value declared = f_pg_get(run.document, "derived");
    const std::vector<std::string> list = names(declared);
    std::unordered_map<std::string, std::size_t> index;
    // A name declared twice keeps its first number, so uses of it lead to one node.
    for (std::size_t k = 0; k < list.size(); ++k) index.try_emplace(list[k], k);
    std::vector<std::vector<std::size_t>> uses(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        uses[k] = usesOf(f_pg_get(f_pg_get(declared, list[k]), "body"), index);
    }
    std::vector<bool> done(list.size(), false);
    std::vector<std::size_t> onStack(list.size(), 0);
    struct Frame {
        std::size_t node, next;
    };
    for (std::size_t q = 0; q < list.size(); ++q) {
        if (done[q]) continue;
        std::vector<Frame> stack{{q, 0}};
        ++onStack[q];
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next >= uses[top.node].size()) {
                // Marked only after all its uses were followed. From then on the block is skipped
                // wherever it is met, which keeps the search from repeating work and from
                // reporting its cycles again.
                done[top.node] = true;
                --onStack[top.node];
                stack.pop_back();
                continue;
            }
            const std::size_t t = uses[top.node][top.next++];
            if (done[t]) continue;
            if (onStack[t] > 0) {
                // With a as 0 and b as 1, each using the other, the search goes from 0 to 1 and
                // then meets 0 again while onStack[0] is 1, so the finding names a. A block that
                // uses itself is caught in the same way.
                run.add("derived-cycle", f_rd_key(f_rd_key(root(), "derived"), list[t]), "a cycle among derived blocks");
            } else {
                stack.push_back({t, 0});
                ++onStack[t];
            }
        }
    }
}

}  // namespace programs::rich_document::references
