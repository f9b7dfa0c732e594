// Block structure checks over the long spelling: kinds, keys, required keys, children,
// kind-specific values, :format and :requires, then the block's runs.

#include <string>
#include <vector>

#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/structure.hpp"
#include "programs/rich_document/walk.hpp"
#include "programs/rich_document/spelling.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "rich_document/checks/shared_records.hpp"
#include "rich_document/nodes.hpp"
#include "rich_document/structure_internal.hpp"

namespace programs::rich_document {

using namespace detail;
using prelude::f_pg_get;
using prelude::f_pg_unwrap;

namespace {

// Key applicability, memoised per key in cache 3.
Value applicability(const Value& ctx, std::string_view key) {
    const Value kept = f_rst_kept(ctx, structure_cache::kBlockApplies, key, "");
    if (!kept.items().empty()) return kept.items()[2];
    return f_rst_keep(ctx, structure_cache::kBlockApplies, key, "", f_rst_block_applies_read(ctx, key));
}

using KeyVerdict = StructureIndex::KeyVerdict;

// The verdict on one key of a block, read from the tables.
KeyVerdict keyVerdictRead(const Value& ctx, std::string_view key, std::string_view kind, bool derived) {
    if (f_rst_universal_block(ctx, key)) return KeyVerdict::kPasses;
    if (f_rst_has_key(ctx, "properties", key)) return KeyVerdict::kPropertyAsKey;
    if (derived) return KeyVerdict::kPasses;
    const Value applies = applicability(ctx, key);
    const std::string_view which = applies.items()[0].asText();
    if (which == "derived") return KeyVerdict::kDerivedOnly;
    if (which == "kinds" && !inKept(ctx, applies.items()[1], kind)) return KeyVerdict::kRefusedOnKind;
    return KeyVerdict::kPasses;
}

void checkKeys(const Value& ctx, const Value& map, std::string_view kind, bool derived, const Value& path) {
    StructureIndex* index = StructureIndex::of(ctx);
    for (const Value& entry : prelude::mapEntries(map)) {
        const Value& keyNode = prelude::nodeItem(entry, 0);
        if (!isKind(keyNode, "text")) continue;
        const std::string_view key = textOf(keyNode);
        const KeyVerdict* kept = index ? index->keyVerdict(kind, derived, key) : nullptr;
        const KeyVerdict verdict = kept ? *kept : keyVerdictRead(ctx, key, kind, derived);
        if (index && !kept) index->keepKeyVerdict(kind, derived, key, verdict);
        switch (verdict) {
        case KeyVerdict::kPasses: break;
        case KeyVerdict::kPropertyAsKey:
            f_rst_found(ctx, "property-as-key", path, joined({":", key, " is a property and belongs inside :format"}));
            break;
        case KeyVerdict::kDerivedOnly:
            f_rst_found(ctx, "key-not-for-block", path, joined({":", key, " is permitted only on a derived block"}));
            break;
        case KeyVerdict::kRefusedOnKind:
            f_rst_found(ctx, "key-not-for-block", path, joined({":", key, " is refused on a :", kind}));
            break;
        }
    }
}

void checkCapabilities(const Value& ctx, const Value& map, const Value& path) {
    const Value* requires_ = prelude::f_pg_member(map, "requires");
    if (!requires_ || !isKind(*requires_, "seq")) return;
    for (const Value& item : payload(*requires_)) {
        const std::string capability = symbolOf(item);
        if (capability.empty() || !inKept(ctx, f_rst_column(ctx, "capabilities", "capability"), capability)) {
            f_rst_found(ctx, "property-value", path, "not a capability this vocabulary declares");
        }
    }
}

}  // namespace

bool f_rst_tree(const Value& ctx, const Value& document) {
    const Value records = f_rd_blocks(document);
    for (const Value& record : records.items()) f_rst_block(ctx, record);
    return true;
}

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

void checkBlockAndRuns(const Value& ctx, const Value& record);

// The position of the entry that a raw lookup of `name` finds, or kNone.
std::size_t entryAt(const Value& map, std::string_view name) {
    const Value* found = prelude::vvFind(map, name);
    if (!found) return kNone;
    const List& entries = prelude::mapEntries(map);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (&prelude::nodeItem(entries[i], 1) == found) return i;
    }
    return kNone;
}

// Findings made while it lives go to a list of their own, appended after the context's at the end.
class AsideFindings {
public:
    explicit AsideFindings(const Value& ctx) : _slot(r_list(ctx).mutableItems().at(structure_slot::kFindings)) {}
    AsideFindings(const AsideFindings&) = delete;
    AsideFindings& operator=(const AsideFindings&) = delete;
    // Runs `f` with its findings set aside.
    template <class F>
    void run(F&& f) {
        _slot.swap(_aside);
        struct Back {
            AsideFindings& self;
            ~Back() { self._slot.swap(self._aside); }
        } back{*this};
        f();
    }
    void appendAside() {
        List& out = r_list(_slot).mutableItems();
        for (const Value& finding : r_list(_aside).items()) out.push_back(finding);
        _aside = Value::list();
    }

private:
    Value& _slot;
    Value _aside = Value::list();
};

bool checkBlock(const Value& ctx, const Value& record);

// The block's checks, then those of its runs, from the records the groups of a whole check share.
// The walk of the long spelling gives the same records for a block it leaves as written, but for
// the parent positions, which the checks only tell apart from -1.
void checkWrittenBlock(const Value& ctx, const Value& record) {
    if (!checkBlock(ctx, record)) return;
    const Value runs = runsOf(record);
    for (const Value& run : runs.items()) f_rst_run(ctx, run);
}

// Where the records of each of the `count` :content items begin among the shared block records
// `written` of `document`, with the end of the last; empty unless a whole check shares them.
std::vector<std::size_t> sharedItemStarts(const Value& document, const Value& written, std::size_t count) {
    SharedRecords* shared = SharedRecords::current();
    if (!shared || shared->blocksOf(document) == nullptr) return {};
    std::vector<std::size_t> starts;
    starts.reserve(count + 1);
    const List& records = written.items();
    std::size_t r = 0;
    for (; r < records.size(); ++r) {
        const List& record = records[r].items();
        if (record[block_record::kParent].asSmall() != -1) continue;
        // Top-level records of :content have a path of two steps; those of notes and pages longer.
        if (record[block_record::kPath].items().size() != 2) break;
        starts.push_back(r);
    }
    if (starts.size() != count) return {};
    starts.push_back(r);
    return starts;
}

// The walk of checkSpellingAndTree. A root that the long spelling rewrites itself (a holder or a
// plain parent) is checked as a whole, as the two checks do; otherwise every root value is
// expanded at depth 1 as the whole expansion would, except a bare :content sequence, whose items
// are checked as written and expanded at depth 2 one at a time. Values the walk does not read
// are expanded only for the failures that would end the whole expansion.
void blockByBlock(const Value& ctx, const Value& document) {
    const std::string kind = memberSymbol(document, "block");
    if (!isKind(document, "map") || f_rst_holds_kind(kind) || !f_rst_plain_kind(kind).empty()) {
        f_rst_spelling(ctx, document);
        f_rst_tree(ctx, f_rst_expand(document, 0));
        return;
    }
    const List& entries = prelude::mapEntries(document);
    const std::size_t contentAt = entryAt(document, "content");
    const std::size_t notesAt = entryAt(document, "notes");
    const std::size_t pagesAt = entryAt(document, "pages");
    Value content = prelude::absentNode();
    Value notes = prelude::absentNode();
    Value pages = prelude::absentNode();
    bool itemByItem = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The key is read as the whole expansion reads it, for the same failures.
        if (const Value& key = prelude::nodeItem(entries[i], 0); isKind(key, "text")) textOf(key);
        const Value& value = prelude::nodeItem(entries[i], 1);
        if (i == contentAt && isKind(value, "seq")) {
            itemByItem = true;
            continue;
        }
        Value expanded = expandTransient(value, 1);
        if (i == contentAt) content = prelude::f_pg_unwrap(expanded);
        if (i == notesAt) notes = prelude::f_pg_unwrap(expanded);
        if (i == pagesAt) pages = prelude::f_pg_unwrap(expanded);
    }
    // The spelling check reads the block records of the document as written, the ones the other
    // groups of a whole check read too. Its findings come before the tree's either way, and any
    // failure hands the outcome to the two whole checks below.
    const Value written = blocksOf(document);
    for (const Value& record : written.items()) spellingOf(ctx, record);
    std::int64_t checked = 0;
    const auto check = [&ctx](const Value& record) { checkBlockAndRuns(ctx, record); };
    static const Value contentPath = f_rd_key(Value::list(), "content").pinned();
    AsideFindings tree(ctx);
    if (itemByItem) {
        const Value& items = prelude::nodeItem(prelude::nodeItem(entries[contentAt], 1), 1);
        const std::vector<std::size_t> starts = sharedItemStarts(document, written, r_list(items).items().size());
        for (std::size_t i = 0; i < r_list(items).items().size(); ++i) {
            const Value expanded = expandTransient(items.items()[i], 2);
            if (!starts.empty() && sameList(expanded, items.items()[i])) {
                // Left as written: its records and their runs are the shared ones, in walk order.
                tree.run([&] {
                    for (std::size_t r = starts[i]; r < starts[i + 1]; ++r) checkWrittenBlock(ctx, written.items()[r]);
                });
                checked += static_cast<std::int64_t>(starts[i + 1] - starts[i]);
                continue;
            }
            tree.run([&] { eachBlock(items, i, i + 1, contentPath, -1, checked, check, &expanded); });
        }
    } else if (isKind(content, "seq")) {
        tree.run([&] { eachBlock(prelude::nodeItem(content, 1), 0, kNone, contentPath, -1, checked, check); });
    }
    tree.run([&] { eachNoteAndPageBlock(notes, pages, checked, check); });
    tree.appendAside();
}

}  // namespace

void detail::checkSpellingAndTree(const Value& ctx, const Value& document) {
    const List& slots = r_list(ctx).items();
    const std::size_t findings = r_list(slots.at(structure_slot::kFindings)).items().size();
    const std::size_t claimed = r_list(slots.at(structure_slot::kClaimed)).items().size();
    try {
        blockByBlock(ctx, document);
    } catch (...) {
        // Whatever failed, the two checks over the whole document and its whole expansion decide
        // the outcome: their error where they fail, else their findings in place of those made.
        List& found = slots[structure_slot::kFindings].mutableItems();
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(findings), found.end());
        List& claims = slots[structure_slot::kClaimed].mutableItems();
        claims.erase(claims.begin() + static_cast<std::ptrdiff_t>(claimed), claims.end());
        f_rst_spelling(ctx, document);
        f_rst_tree(ctx, f_rst_expand(document, 0));
    }
}

namespace {

// The checks of one block record before its runs; false when its runs are not checked.
bool checkBlock(const Value& ctx, const Value& record) {
    const List& r = r_list(record).items();
    const Value& path = r[block_record::kPath];
    const Value& value = r[block_record::kValue];
    const Value& map = r[block_record::kMap];
    if (!isKind(map, "map")) {
        if (r[block_record::kParent].asSmall() != -1 && (isKind(value, "text") || isKind(value, "seq"))) {
            f_rst_found(ctx, "child-refused", path, "runs as an entry of :children that only a :table-row and a :list take");
        } else {
            f_rst_found(ctx, "not-a-block", path, "a block is a map");
        }
        return false;
    }
    const std::string_view kind = r[block_record::kKind].asText();
    bool derived = false;
    const Value* blockMember = prelude::f_pg_member(map, "block");
    const std::string reference = blockMember ? referenceOf(*blockMember) : std::string();
    if (!reference.empty()) {
        const std::string_view name =
            startsWith(reference, "derived.") ? std::string_view(reference).substr(8) : std::string_view(reference);
        derived = inKept(ctx, r_list(ctx).items().at(structure_slot::kDerivedNames), name);
    }
    if (kind.empty() && !derived) {
        f_rst_found(ctx, "unknown-block", path, "a block that is neither kernel nor declared in :derived");
        return false;
    }
    StructureIndex* index = StructureIndex::of(ctx);
    StructureIndex::KindFacts* facts = index && !kind.empty() ? &index->kindFacts(kind) : nullptr;
    const auto known = [&] {
        if (!facts) return inKept(ctx, f_rst_column(ctx, "blocks", "block"), kind);
        if (!facts->known) facts->known = inKept(ctx, f_rst_column(ctx, "blocks", "block"), kind);
        return *facts->known;
    };
    if (!kind.empty() && !known()) {
        f_rst_found(ctx, "unknown-block", path, joined({":", kind, " is not a kernel block and is not declared in :derived"}));
        return false;
    }
    const std::string_view identifier = r[block_record::kIdentifier].asText();
    if (!identifier.empty()) f_rst_claim(ctx, identifier, path);
    checkKeys(ctx, map, kind, derived, path);
    if (derived) {
        f_rst_format(ctx, map, path, texts({"block", "text"}));
        return false;
    }
    const auto requires_ = [&] {
        if (!facts) return f_rst_block_requires(ctx, kind);
        if (!facts->requires_) facts->requires_ = f_rst_block_requires(ctx, kind);
        return *facts->requires_;
    };
    for (const Value list_ = requires_(); const Value& key : list_.items()) {
        if (!prelude::vvFind(map, key.asText())) {
            f_rst_found(ctx, "required-key", path, joined({":", key.asText(), " is required on a :", kind}));
        }
    }
    f_rst_children(ctx, map, kind, path);
    f_rst_block_values(ctx, map, kind, path);
    static const Value cellKinds = texts({"block", "cell", "text"}).pinned();
    static const Value blockKinds = texts({"block", "text"}).pinned();
    const bool cell = kind == "table-cell" || kind == "table-header";
    f_rst_format(ctx, map, path, cell ? cellKinds : blockKinds);
    checkCapabilities(ctx, map, path);
    return true;
}

// The block's checks, then those of its runs as they are walked.
void checkBlockAndRuns(const Value& ctx, const Value& record) {
    if (!checkBlock(ctx, record)) return;
    eachRunListExactly(record, [&](const Value& items, const Value& path) {
        // A text run passes the run check as it is: it gets no record.
        eachRunButTexts(items, path, record, [&ctx](const Value& run) { f_rst_run(ctx, run); });
    });
}

}  // namespace

bool f_rst_block(const Value& ctx, const Value& record) {
    if (!checkBlock(ctx, record)) return true;
    const Value runs = f_rd_runs(record);
    for (const Value& run : runs.items()) f_rst_run(ctx, run);
    return true;
}

bool f_rst_children(const Value& ctx, const Value& blockMap, std::string_view kind, const Value& path) {
    const Value* childrenMember = prelude::f_pg_member(blockMap, "children");
    if (!childrenMember || !isKind(*childrenMember, "seq")) return true;
    const Value& children = *childrenMember;
    const Value row = f_rst_contract_row(ctx, kind);
    // The row's reading, once per row in a call that opened an index.
    StructureIndex* index = StructureIndex::of(ctx);
    StructureIndex::ChildRule own;
    StructureIndex::ChildRule& rule = index ? index->childRule(row) : (own = StructureIndex::childRuleOf(row));
    const std::string& modeSymbol = rule.mode;
    const Value& allowed = rule.allowed;
    const std::string& caption = rule.caption;
    if (modeSymbol == "none") {
        f_rst_found(ctx, "child-refused", path, joined({"a :", kind, " takes no children"}));
        return true;
    }
    const bool any = modeSymbol == "any";
    const List& items = payload(children);
    std::vector<std::string> kinds;
    kinds.reserve(items.size());
    std::size_t captions = 0;
    for (const Value& child : items) {
        kinds.push_back(memberSymbol(prelude::f_pg_unwrapped(child), "block"));
        if (kinds.back() == "caption") ++captions;
    }
    // Paths are built only for a finding.
    const auto childAt = [&path](std::int64_t i) { return f_rd_index(keyed(path, "children"), i); };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto childPath = [&] { return childAt(static_cast<std::int64_t>(i)); };
        const std::string& child = kinds[i];
        if (child == "caption") {
            if (caption == "first") {
                if (i != 0) f_rst_found(ctx, "child-refused", childPath(), "a :caption on a :table must come first");
                if (captions > 1) f_rst_found(ctx, "child-refused", childPath(), "a :table takes at most one :caption");
            } else if (caption == "only") {
                if (captions > 1) f_rst_found(ctx, "child-refused", childPath(), "a :figure takes at most one :caption");
            } else {
                f_rst_found(ctx, "child-refused", childPath(), joined({"a :caption is refused as a child of a :", kind}));
            }
        } else if (child.empty()) {
            continue;
        } else if (caption == "only") {
            f_rst_found(ctx, "child-refused", childPath(), joined({"a :", kind, " takes at most one :caption and nothing else"}));
        } else if (!any && !f_rst_in(allowed, child)) {
            f_rst_found(ctx, "child-refused", childPath(), joined({"a :", child, " is refused as a child of a :", kind}));
        }
    }
    if (StructureIndex::orderOf(rule) == "alternating") {
        std::int64_t n = 0;
        const List& order = allowed.items();
        for (const std::string& child : kinds) {
            if (child.empty()) continue;
            const std::size_t slot = n % 2 == 0 ? 0 : 1;
            const std::string_view expected = slot < order.size() ? order[slot].asText() : std::string_view{};
            if (child != expected) {
                f_rst_found(ctx, "child-refused", childAt(n),
                            "a :definition-list alternates :term and :definition, beginning with :term");
            }
            ++n;
        }
    }
    return true;
}

bool f_rst_block_values(const Value& ctx, const Value& blockMap, std::string_view kind, const Value& path) {
    if (kind == "table-header") {
        f_rst_one_of(ctx, blockMap, "scope", "block-keys", path, "scope");
    } else if (kind == "contents") {
        f_rst_one_of(ctx, blockMap, "over", "block-keys", path, "over");
    } else if (kind == "code") {
        const Value lines = f_rd_seq(f_pg_get(blockMap, "lines"));
        const Value linesPath = keyed(path, "lines");
        for (std::size_t i = 0; i < lines.items().size(); ++i) {
            const Value line = f_pg_unwrap(lines.items()[i]);
            if (isKind(line, "seq") && payload(line).size() == 1 && isKind(f_pg_unwrap(payload(line)[0]), "text")) {
                f_rst_found(ctx, "code-line", f_rd_index(linesPath, static_cast<std::int64_t>(i)),
                            "a code line that is a sequence holding one string");
            }
        }
    } else if (kind == "figure") {
        f_rst_crop(ctx, blockMap, path);
    }
    return true;
}

}  // namespace programs::rich_document
