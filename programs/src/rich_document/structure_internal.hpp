#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "programs/rich_document/structure.hpp"
#include "programs/runtime/value.hpp"

namespace programs::rich_document::detail {

// A list of text values.
Value texts(std::initializer_list<std::string_view> items);
// The path with the key step appended (f_rd_key).
Value keyed(const Value& path, std::string_view key);
// A path of key steps (names) below the root.
Value pathOf(std::initializer_list<std::string_view> keys);

// The block records of items [from, to) of a list and of their descendants, handed to `visit`
// in the order f_rd_walk_blocks appends them; `position` counts the records, parents by it.
// `inPlace`, when given, stands in the place of each of those items.
void eachBlock(const Value& items, std::size_t from, std::size_t to, const Value& path, std::int64_t parent,
               std::int64_t& position, const std::function<void(const Value&)>& visit, const Value* inPlace = nullptr);
// The same for the blocks of the :notes and :pages members (as f_pg_get reads them), in the
// order f_rd_blocks lists them after those of :content.
void eachNoteAndPageBlock(const Value& notes, const Value& pages, std::int64_t& position,
                          const std::function<void(const Value&)>& visit);

// The run records of a list of runs and their descendants, handed to `visit` in the order
// f_rd_walk_runs appends them.
void eachRun(const Value& items, const Value& path, const Value& owner, const std::function<void(const Value&)>& visit);
// eachRun without the records of text nodes, which no run check reads.
void eachRunButTexts(const Value& items, const Value& path, const Value& owner,
                     const std::function<void(const Value&)>& visit);
// The lists of runs of a block record (not of its child blocks), with their paths, in the order
// f_rd_runs walks them.
void eachRunList(const Value& blockRecord, const std::function<void(const Value& items, const Value& path)>& visit);
// eachRunList's lists and its failures, each in its order: the one scan, and where that scan would
// fail, eachRunList itself.
void eachRunListExactly(const Value& blockRecord,
                        const std::function<void(const Value& items, const Value& path)>& visit);

// f_rst_expand for an expansion that is read and dropped: equal to it, with the parts of the
// blocks it builds that never vary shared between them.
Value expandTransient(const Value& node, std::int64_t depth);
// f_rst_block_map for a block that is read and dropped: equal to it, with its :block entry and
// :content key shared constants for the kinds the long spelling builds.
Value transientBlockMap(std::string_view kind, const Value& content);

// The spelling check of one block record of the document as written.
void spellingOf(const Value& ctx, const Value& record);

// Whether the spelling check finds the entry of :children of a plain parent (a :list, a
// :table-row) written long or as a sequence of one string.
bool plainEntryFound(const Value& entry, std::string_view plain);

// The spelling check and the tree check in one walk over the document as written, each block of
// :content checked as written and then expanded to the long spelling on its own and released
// after its checks: the findings of f_rst_spelling(document) followed by those of f_rst_tree over
// f_rst_expand(document, 0), in that order, and their failure when they fail.
void checkSpellingAndTree(const Value& ctx, const Value& document);

// Hash lookups over the lists one structure context holds: its claimed identifiers, its table
// caches, and the kept lists (columns, enumerations, derived names) asked for membership. The
// entry opens one for its context; it lives for that call only. Every answer is the one the scan
// of the list gives: a short list is scanned, a long one is hashed as far as it has grown, and a
// hashed position is checked against the list, so claims cut back after a failed walk are read
// as they are now.
class StructureIndex {
public:
    explicit StructureIndex(const Value& ctx);
    ~StructureIndex();
    StructureIndex(const StructureIndex&) = delete;
    StructureIndex& operator=(const StructureIndex&) = delete;

    // The open index of this very context, or null.
    static StructureIndex* of(const Value& ctx);

    // Whether `name` is among the context's claimed identifiers.
    bool claimed(std::string_view name);
    // Appends the text `name` to the claimed identifiers unless it is among them (then false, appending
    // nothing): claimed and the append in one lookup.
    bool claimIfNew(const Value& name);
    // claimIfNew of each of `count` texts in order, up to the first already claimed: how many
    // were appended.
    std::size_t claimEachIfNew(const Value* const* names, std::size_t count);
    // Makes room for `count` claims in all, so that claiming up to that many moves nothing.
    void reserveClaims(std::size_t count);
    // The first triple of the cache with those keys, or null.
    const Value* kept(std::size_t cache, std::string_view first, std::string_view second);
    // f_rst_in over a list this index holds on to while it lives.
    bool in(const Value& list, std::string_view text);

    // What the children check reads from a contract row, read once per row while it lives.
    struct ChildRule {
        Value row;  // held, so that no other row takes its identity
        std::string mode;
        Value allowed;
        std::string caption;
        std::optional<std::string> order;  // read when first asked for, as the check reads it
    };
    ChildRule& childRule(const Value& row);

    // The verdict of the block key check on one key of a block of one kind, once found, kept
    // while the index lives: the tables it reads do not change within the call.
    enum class KeyVerdict : std::uint8_t { kPasses, kPropertyAsKey, kDerivedOnly, kRefusedOnKind };
    const KeyVerdict* keyVerdict(std::string_view kind, bool derived, std::string_view key) const;
    void keepKeyVerdict(std::string_view kind, bool derived, std::string_view key, KeyVerdict verdict);

    // What the block check reads per kind, each read from the tables at its first ask: whether
    // the kind is a kernel block, and the keys it requires.
    struct KindFacts {
        std::optional<bool> known;
        std::optional<Value> requires_;
    };
    KindFacts& kindFacts(std::string_view kind);
    // The rule's :order, read from its row at the first ask.
    static const std::string& orderOf(ChildRule& rule);
    // The rule of `row` as the check reads it, without an index.
    static ChildRule childRuleOf(const Value& row);

    // Lists up to this long are scanned: a few names compare faster than they hash.
    static constexpr std::size_t kScanned = 32;
    // The hash a claimed name is looked up by: identifiers are short, read a word at a time.
    static std::uint64_t claimHash(std::string_view s) noexcept;

private:
    void hashClaims(const List& claims);
    void roomForClaim(const List& claims, std::size_t hashed);
    void rehashClaims(const List& claims, std::size_t hashed, std::size_t slots);
    void putClaim(const List& claims, std::size_t at, std::uint64_t hash);
    std::size_t claimSlot(const List& claims, std::string_view name, std::uint64_t hash, bool& found) const;
    // FNV-1a: the keys are short names, for which it beats the library's hash.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return hashOf(s); }
    };
    static std::uint64_t hashOf(std::string_view s, std::uint64_t h = 14695981039346656037ull) noexcept {
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return h;
    }
    struct Identity {
        std::size_t operator()(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h); }
    };
    static std::uint64_t keysHash(std::string_view first, std::string_view second) noexcept;
    struct Cache {
        std::size_t indexed = 0;                                // triples hashed so far
        std::unordered_map<std::uint64_t, Value, Identity> first;  // the first triple under each hash
    };
    struct Members {
        Value list;  // held, so that no other list takes its identity
        std::size_t size = 0;
        std::unordered_set<std::string, Hash, std::equal_to<>> texts;
    };

    Value _ctx;
    std::size_t _claimsIndexed = 0;
    std::vector<std::uint64_t> _claimSlots;  // open addressing over claim positions (claimSlot)
    std::size_t _claimsTaken = 0;            // slots not empty
    std::array<Cache, structure_cache::kCount> _caches;
    std::unordered_map<const void*, Members> _members;
    std::unordered_map<const void*, ChildRule> _childRules;
    using Verdicts = std::unordered_map<std::string, KeyVerdict, Hash, std::equal_to<>>;
    std::unordered_map<std::string, Verdicts, Hash, std::equal_to<>> _keyVerdicts[2];  // by derived, kind, key
    std::unordered_map<std::string, KindFacts, Hash, std::equal_to<>> _kindFacts;
    StructureIndex* _outer;
};

// The first triple of the cache with those keys, found by scanning the cache.
const Value* scannedTriple(const Value& ctx, std::size_t cache, std::string_view first, std::string_view second);

// f_rst_in over a list the context keeps for the whole call (a cached column or enumeration, the
// derived names): by hash while the context's index is open.
bool inKept(const Value& ctx, const Value& list, std::string_view text);

// One of the four logical edges start, end, before, after.
inline bool logicalEdge(std::string_view key) {
    return key == "start" || key == "end" || key == "before" || key == "after";
}

}  // namespace programs::rich_document::detail
