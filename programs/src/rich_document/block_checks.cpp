// Block structure checks over the long spelling: kinds, keys, required keys, children,
// kind-specific values, :format and :requires, then the block's runs.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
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

// The quick walk: for a :content item in the common forms, whether the spelling and tree checks
// find nothing in it, read straight from the nodes without building records, paths or the
// expansion. Anything outside those forms, and anything that would be found, answers false; the
// caller then checks the item as blockByBlock does.
//
// The walk reads the item as written and the long spelling the expansion would make of it at the
// same time: a holder's :content stands for one :paragraph child, and each string or sequence
// entry of a plain parent for a holder of the parent's plain kind around such a paragraph. Values
// it does not read as blocks or runs must be ones the expansion leaves as they are.
class QuickWalk {
public:
    QuickWalk(const Value& ctx, StructureIndex& index)
        : _ctx(ctx), _index(index), _findings(r_list(ctx).items().at(structure_slot::kFindings)) {}

    // Claims each of `count` names in order, as the claims of items of an identified shape another
    // item passed in, up to the first that is reserved or claimed already: how many were claimed.
    // The item of that one is walked.
    std::size_t claimEachQuietly(const Value* const* names, std::size_t count) {
        if (!_reserved) {
            _reserved = f_rst_column(_ctx, "derived-destinations", "destination");
            for (const Value& item : r_list(*_reserved).items()) {
                if (item.isText()) _reservedNames.push_back(item.asText());
            }
        }
        for (std::size_t j = 0; j < count; ++j) {
            const std::string_view text = names[j]->asText();
            for (const std::string_view reserved : _reservedNames) {
                if (reserved == text) count = j;
            }
        }
        return _index.claimEachIfNew(names, count);
    }

    // Whether both checks find nothing in the :content item at `at`.
    bool itemPasses(const Value& item, std::size_t at) {
        _steps.clear();
        _steps.push_back({"content", -1});
        _steps.push_back({{}, static_cast<std::int64_t>(at)});
        const std::size_t before = r_list(_findings).items().size();
        // The expansion takes a :content item at depth 2.
        return block(item, 2) && r_list(_findings).items().size() == before;
    }

private:
    using Step = detail::PathStep;

    // Depths counted here are at least those of the expansion, which fails at its limit.
    static constexpr std::size_t kDeepest = 192;

    Value path() const { return detail::pathOfSteps(_steps); }

    // Whether the expansion leaves `value` at that depth as it is.
    static bool unchanged(const Value& value, std::size_t depth) {
        std::string_view text;
        if (bareText(value, text)) return true;
        return sameList(expandTransient(value, static_cast<std::int64_t>(depth)), value);
    }

    // The format check where there is a :format map; false when it finds something. A small map
    // is judged once per content and node kinds within the walk: the check reads nothing else.
    bool format(const Value& map, const Value& kinds, char kindsTag) {
        const Value* member = prelude::f_pg_member(map, "format");
        if (!member || !isKind(*member, "map")) return true;
        _format.assign(1, kindsTag);
        std::size_t budget = kFormatNodes;
        const bool keyed = detail::appendContentKey(*member, _format, budget);
        if (keyed) {
            if (const auto found = _formats.find(_format); found != _formats.end()) return found->second;
        }
        const std::size_t before = r_list(_findings).items().size();
        f_rst_format(_ctx, map, path(), kinds);
        const bool passes = r_list(_findings).items().size() == before;
        if (keyed) _formats.emplace(_format, passes);
        return passes;
    }

    // The most values of a :format map judged by its content.
    static constexpr std::size_t kFormatNodes = 64;

    bool keyPasses(std::string_view kind, std::string_view key) {
        const KeyVerdict* kept = _index.keyVerdict(kind, false, key);
        const KeyVerdict verdict = kept ? *kept : keyVerdictRead(_ctx, key, kind, false);
        if (!kept) _index.keepKeyVerdict(kind, false, key, verdict);
        return verdict == KeyVerdict::kPasses;
    }

    // kindAndKeysRead, judged once per shape (the kind and its keys in order) within the walk.
    template <std::size_t N>
    bool kindAndKeys(std::string_view kind, const std::string_view (&keys)[N], std::size_t count) {
        shapeOf('b', kind, keys, count);
        if (const auto found = _shapes.find(_shape); found != _shapes.end()) return found->second;
        const bool passes = kindAndKeysRead(kind, keys, count);
        _shapes.emplace(_shape, passes);
        return passes;
    }

    // `_shape` set to the text of a shape: its tag, its kind and its keys, each ended by a zero.
    void shapeOf(char tag, std::string_view kind, const std::string_view* keys, std::size_t count) {
        _shape.assign(1, tag);
        _shape.append(kind).push_back('\0');
        for (std::size_t i = 0; i < count; ++i) _shape.append(keys[i]).push_back('\0');
    }

    // A kernel kind whose keys `keys` pass and whose required keys are among them.
    bool kindAndKeysRead(std::string_view kind, const std::string_view* keys, std::size_t count) {
        StructureIndex::KindFacts& facts = _index.kindFacts(kind);
        if (!facts.known) facts.known = inKept(_ctx, f_rst_column(_ctx, "blocks", "block"), kind);
        if (!*facts.known) return false;
        for (std::size_t i = 0; i < count; ++i) {
            if (!keyPasses(kind, keys[i])) return false;
        }
        if (!facts.requires_) facts.requires_ = f_rst_block_requires(_ctx, kind);
        for (const Value& key : facts.requires_->items()) {
            if (std::find(keys, keys + count, key.asText()) == keys + count) return false;
        }
        return true;
    }

    // The rule of a kind's children, when the walk can judge children by it alone; read once per
    // kind within the walk.
    StructureIndex::ChildRule* childRule(std::string_view kind) {
        if (const auto found = _rules.find(kind); found != _rules.end()) return found->second;
        StructureIndex::ChildRule* rule = &_index.childRule(f_rst_contract_row(_ctx, kind));
        if (rule->mode == "none" || rule->caption == "only" || StructureIndex::orderOf(*rule) == "alternating") rule = nullptr;
        _rules.emplace(std::string(kind), rule);
        return rule;
    }

    static bool allows(const StructureIndex::ChildRule& rule, std::string_view child) {
        return !child.empty() && child != "caption" && (rule.mode == "any" || f_rst_in(rule.allowed, child));
    }

    // A run list as the run check walks it, at the depth of the list.
    bool runList(const Value& list, std::string_view member, std::size_t depth) {
        if (!bareNode(list, "seq")) return false;
        _steps.push_back({member, -1});
        const List& items = list.items()[1].items();
        bool passes = true;
        for (std::size_t j = 0; passes && j < items.size(); ++j) {
            if (isKind(items[j], "text")) continue;
            _steps.push_back({{}, static_cast<std::int64_t>(j)});
            passes = run(items[j], depth + 1);
            _steps.pop_back();
        }
        _steps.pop_back();
        return passes;
    }

    // A :paragraph the expansion builds around a run list.
    bool paragraph(const Value& runs, std::size_t depth) {
        static constexpr std::string_view keys[] = {"block", "content"};
        return kindAndKeys("paragraph", keys, 2) && runList(runs, "content", depth + 1);
    }

    // A holder of kind `kind` the expansion builds around a run list: {block, children [paragraph]}.
    bool holderAround(std::string_view kind, const Value& runs, std::size_t depth) {
        static constexpr std::string_view keys[] = {"block", "children"};
        if (!kindAndKeys(kind, keys, 2)) return false;
        const StructureIndex::ChildRule* rule = childRule(kind);
        if (!rule || !allows(*rule, "paragraph")) return false;
        _steps.push_back({"children", -1});
        _steps.push_back({{}, 0});
        const bool passes = paragraph(runs, depth + 2);
        _steps.pop_back();
        _steps.pop_back();
        return passes;
    }

    static bool isRunMember(std::string_view key) {
        return key == "name" || key == "content" || key == "source" || key == "description" || key == "base" ||
               key == "reading";
    }

    // The identifier of a block or run under one annotation layer, claimed as the checks claim it.
    void claim(const Value& item) {
        const Value identifier = f_rd_identifier(item);
        if (!identifier.asText().empty()) f_rst_claim(_ctx, identifier.asText(), path());
    }

    bool block(const Value& item, std::size_t depth) {
        if (depth > kDeepest) return false;
        // One annotation layer is read through (its value lies two steps deeper); anything else
        // goes the full way.
        const Value* inner = annotatedInner(item);
        const Value& node = inner ? *inner : item;
        if (inner) depth += 2;
        std::string_view keys[kQuickEntries];
        std::size_t count = 0;
        if (!quickKeys(node, keys, count)) return false;
        const Value* blockMember = quickMember(node, keys, count, "block");
        const std::string_view kind = blockMember ? bareSymbol(*blockMember) : std::string_view{};
        if (kind.empty() || kind == "code" || kind == "figure" || kind == "contents" || kind == "caption") return false;
        const bool holder = f_rst_holds_kind(kind);
        const std::string_view plain = f_rst_plain_kind(kind);
        const Value* children = quickMember(node, keys, count, "children");
        const Value* content = quickMember(node, keys, count, "content");
        // A holder written long, or with both, is for the full walk.
        if (holder && (children || !content)) return false;
        if (children && !bareNode(*children, "seq")) return false;
        // The keys of the long spelling: a holder's :content becomes its :children.
        std::string_view longKeys[kQuickEntries];
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i];
            if (key == "instead" || key == "lines" || key == "requires") return false;
            longKeys[i] = holder && key == "content" ? std::string_view("children") : key;
        }
        if (!kindAndKeys(kind, longKeys, count)) return false;
        if (inner) claim(item);
        const StructureIndex::ChildRule* rule = nullptr;
        if (holder || children) {
            rule = childRule(kind);
            if (!rule) return false;
        }
        if (holder && !allows(*rule, "paragraph")) return false;
        if (children) {
            for (const Value& child : children->items()[1].items()) {
                // The spelling check's entries of a plain parent.
                if (!plain.empty() && plainEntryFound(child, plain)) return false;
                if (!plain.empty() && (isKind(child, "text") || bareNode(child, "seq"))) {
                    if (!allows(*rule, plain)) return false;
                    continue;
                }
                const Value* childInner = annotatedInner(child);
                const Value& childMap = childInner ? *childInner : child;
                std::string_view childKeys[kQuickEntries];
                std::size_t childCount = 0;
                if (!quickKeys(childMap, childKeys, childCount)) return false;
                const Value* member = quickMember(childMap, childKeys, childCount, "block");
                if (!member || !allows(*rule, bareSymbol(*member))) return false;
            }
        }
        if (kind == "table-header") {
            const Value* scope = quickMember(node, keys, count, "scope");
            const std::string symbol = scope ? symbolOf(*scope) : std::string();
            if (!symbol.empty() && !inKept(_ctx, f_rst_rule_enum(_ctx, "block-keys", "scope"), symbol)) return false;
        }
        // Every other value as the expansion leaves it.
        const List& entries = node.items()[1].items();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i];
            if (key == "block" || key == "children" || isRunMember(key)) continue;
            if (!unchanged(entries[i].items()[1], depth + 1)) return false;
        }
        static const Value cellKinds = texts({"block", "cell", "text"}).pinned();
        static const Value blockKinds = texts({"block", "text"}).pinned();
        const bool cell = kind == "table-cell" || kind == "table-header";
        if (!format(node, cell ? cellKinds : blockKinds, cell ? 'c' : 'b')) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i];
            if (!isRunMember(key) || (holder && key == "content")) continue;
            if (!runList(entries[i].items()[1], key, depth + 1)) return false;
        }
        if (holder) {
            _steps.push_back({"children", -1});
            _steps.push_back({{}, 0});
            const bool passes = paragraph(*content, depth + 2);
            _steps.pop_back();
            _steps.pop_back();
            return passes;
        }
        if (!children) return true;
        _steps.push_back({"children", -1});
        const List& items = children->items()[1].items();
        bool passes = true;
        for (std::size_t i = 0; passes && i < items.size(); ++i) {
            _steps.push_back({{}, static_cast<std::int64_t>(i)});
            const Value& child = items[i];
            if (!plain.empty() && isKind(child, "text")) {
                passes = holderAround(plain, node::seq({child}), depth + 2);
            } else if (!plain.empty() && bareNode(child, "seq")) {
                passes = holderAround(plain, child, depth + 2);
            } else {
                passes = block(child, depth + 2);
            }
            _steps.pop_back();
        }
        _steps.pop_back();
        return passes;
    }

    bool run(const Value& item, std::size_t depth) {
        if (depth > kDeepest) return false;
        const Value* inner = annotatedInner(item);
        const Value& node = inner ? *inner : item;
        if (inner) depth += 2;
        std::string_view keys[kQuickEntries];
        std::size_t count = 0;
        if (!quickKeys(node, keys, count) || count == 0) return false;
        if (count == 1 && keys[0] == "text") return false;
        const Value* kindMember = quickMember(node, keys, count, "kind");
        const std::string_view kind = kindMember ? bareSymbol(*kindMember) : std::string_view{};
        if (kind.empty() || kind == "marker" || kind == "image" || kind == "ruby") return false;
        shapeOf('r', kind, keys, count);
        const auto found = _shapes.find(_shape);
        const bool shapePasses = found != _shapes.end() ? found->second : _shapes.emplace(_shape, runShapeRead(kind, keys, count)).first->second;
        if (!shapePasses) return false;
        if (inner) claim(item);
        const List& entries = node.items()[1].items();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i];
            if (key != "kind" && key != "reading" && key != "base" && key != "content" &&
                !unchanged(entries[i].items()[1], depth + 1)) {
                return false;
            }
        }
        static const Value textKinds = texts({"text"}).pinned();
        if (!format(node, textKinds, 't')) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i];
            if (key != "reading" && key != "base" && key != "content") continue;
            if (!runList(entries[i].items()[1], key, depth + 1)) return false;
        }
        return true;
    }

    // A run kind the run check knows, keys it lets stand on that kind, and its required keys.
    bool runShapeRead(std::string_view kind, const std::string_view* keys, std::size_t count) {
        if (!f_rst_run_known(_ctx, kind)) return false;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view key = keys[i];
            // A run map with a :block would be rewritten by the expansion.
            if (key == "block") return false;
            if (f_rst_run_universal(_ctx, key)) continue;
            if (f_rst_has_key(_ctx, "properties", key)) return false;
            const Value applies = f_rst_run_applies(_ctx, key);
            if (applies.items()[0].asText() == "kinds" && !inKept(_ctx, applies.items()[1], kind)) return false;
        }
        for (const Value& key : f_rst_run_requires(_ctx, kind).items()) {
            if (std::find(keys, keys + count, key.asText()) == keys + count) return false;
        }
        return true;
    }

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };

    const Value& _ctx;
    StructureIndex& _index;
    const Value& _findings;
    std::vector<Step> _steps;
    std::string _shape;
    std::unordered_map<std::string, bool, Hash, std::equal_to<>> _shapes;
    std::string _format;
    std::unordered_map<std::string, bool, Hash, std::equal_to<>> _formats;
    std::unordered_map<std::string, StructureIndex::ChildRule*, Hash, std::equal_to<>> _rules;
    std::optional<Value> _reserved;  // the derived destinations' names, read at the first claim
    std::vector<std::string_view> _reservedNames;  // its texts
};

// blockByBlock with the quick walk: the :content items it passes find nothing in either check,
// so only the others are walked, as blockByBlock walks them.
void quickBlockByBlock(const Value& ctx, const Value& document, StructureIndex& index) {
    const std::string kind = memberSymbol(document, "block");
    const std::size_t contentAt = isKind(document, "map") ? entryAt(document, "content") : kNone;
    if (kind != "" || contentAt == kNone || !isKind(prelude::nodeItem(prelude::mapEntries(document)[contentAt], 1), "seq")) {
        blockByBlock(ctx, document);
        return;
    }
    const List& entries = prelude::mapEntries(document);
    const std::size_t notesAt = entryAt(document, "notes");
    const std::size_t pagesAt = entryAt(document, "pages");
    Value notes = prelude::absentNode();
    Value pages = prelude::absentNode();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const Value& key = prelude::nodeItem(entries[i], 0); isKind(key, "text")) textOf(key);
        if (i == contentAt) continue;
        Value expanded = expandTransient(prelude::nodeItem(entries[i], 1), 1);
        if (i == notesAt) notes = prelude::f_pg_unwrap(expanded);
        if (i == pagesAt) pages = prelude::f_pg_unwrap(expanded);
    }
    const Value& items = prelude::nodeItem(prelude::nodeItem(entries[contentAt], 1), 1);
    const std::size_t count = r_list(items).items().size();
    static const Value contentPath = f_rd_key(Value::list(), "content").pinned();
    QuickWalk quick(ctx, index);
    const List& slots = r_list(ctx).items();
    List& found = r_list(slots[structure_slot::kFindings]).mutableItems();
    List& claims = r_list(slots[structure_slot::kClaimed]).mutableItems();
    std::int64_t position = 0;
    std::int64_t checked = 0;
    const auto spelling = [&ctx](const Value& record) { spellingOf(ctx, record); };
    const auto check = [&ctx](const Value& record) { checkBlockAndRuns(ctx, record); };
    // The spelling findings stay in the context's list and the tree's are set aside, so both
    // keep the order of the two whole checks, one after the other.
    AsideFindings tree(ctx);
    // The quick walk's answer for a plain paragraph is the same for each one of a key order.
    const PlainParagraphs plain(items.items());
    std::optional<bool> plainPasses[3];
    // So is its answer for an item of a shape another item passed in.
    const ItemShapes shapes(items.items());
    std::vector<bool> shapePasses(shapes.count());
    // Items of identified shapes claim one identifier each.
    index.reserveClaims(claims.size() + shapes.identifiedItems());
    // Whether item j only claims its identifier: of an identified shape another item passed in.
    const auto onlyClaims = [&](std::size_t j) {
        if (plain.at(j) != PlainParagraph::kNone) return false;
        const std::uint32_t shape = shapes.at(j);
        return shape != 0 && shapePasses[shape] && shapes.identified(shape) && shapes.identifier(j) != nullptr;
    };
    // Such items side by side claim together, so the table's slots for a run of them are asked
    // for at once, and the walk goes on after the last that claimed.
    constexpr std::size_t kClaimRun = 32;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t findingsBefore = found.size();
        const std::size_t claimsBefore = claims.size();
        const PlainParagraph form = plain.at(i);
        const std::uint32_t shape = form == PlainParagraph::kNone ? shapes.at(i) : 0;
        std::optional<bool>& known = plainPasses[static_cast<std::size_t>(form)];
        if (form != PlainParagraph::kNone && known) {
            if (*known) continue;
        } else if (shape != 0 && shapePasses[shape]) {
            // An item of an identified shape also claims its own identifier.
            if (!shapes.identified(shape)) continue;
            if (const Value* identifier = shapes.identifier(i)) {
                const Value* names[kClaimRun] = {identifier};
                std::size_t run = 1;
                while (run < kClaimRun && i + run < count && onlyClaims(i + run)) {
                    names[run] = shapes.identifier(i + run);
                    ++run;
                }
                if (const std::size_t claimed = quick.claimEachQuietly(names, run); claimed > 0) {
                    i += claimed - 1;
                    continue;
                }
            }
        } else {
            const bool passes = quick.itemPasses(items.items()[i], i);
            if (form != PlainParagraph::kNone) known = passes;
            if (passes && shape != 0) shapePasses[shape] = true;
            if (passes) continue;
        }
        // What a walk that gave up found or claimed is found and claimed again by the full walk.
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(findingsBefore), found.end());
        claims.erase(claims.begin() + static_cast<std::ptrdiff_t>(claimsBefore), claims.end());
        eachBlock(items, i, i + 1, contentPath, -1, position, spelling);
        const Value expanded = expandTransient(items.items()[i], 2);
        tree.run([&] { eachBlock(items, i, i + 1, contentPath, -1, checked, check, &expanded); });
    }
    eachNoteAndPageBlock(prelude::f_pg_get(document, "notes"), prelude::f_pg_get(document, "pages"), position, spelling);
    tree.run([&] { eachNoteAndPageBlock(notes, pages, checked, check); });
    tree.appendAside();
}

}  // namespace

void detail::checkSpellingAndTree(const Value& ctx, const Value& document) {
    const List& slots = r_list(ctx).items();
    const std::size_t findings = r_list(slots.at(structure_slot::kFindings)).items().size();
    const std::size_t claimed = r_list(slots.at(structure_slot::kClaimed)).items().size();
    try {
        StructureIndex* index = StructureIndex::of(ctx);
        if (quickWalks() && index) {
            quickBlockByBlock(ctx, document, *index);
        } else {
            blockByBlock(ctx, document);
        }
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
