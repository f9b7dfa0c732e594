#pragma once

// One run of the validation engine: an explicit stack of rule, error and choice frames, visited
// depth first, with the state it keeps of exclusions, names targets and walks taken again.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contract/engine_rule.hpp"
#include "contract/frame_stack.hpp"
#include "contract/lookup.hpp"
#include "contract/names_internal.hpp"
#include "contract/path_arena.hpp"
#include "contract/proven_lookup.hpp"
#include "contract/seen_keys.hpp"
#include "contract/size_count.hpp"
#include "programs/codec/recode.hpp"
#include "programs/contract/validate.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

// A node of a map whose walk is kept, in walk order (the map, then each key and member).
struct MapNode {
    const Value* node;
    std::uint32_t end;  // past the nodes below it
    NodeKind kind;
    bool whole;  // compared whole: a key, or content the walk read
    bool points = false;  // a text whose length in code points alone the walk read
};

class Run {
public:
    Run(const Value& context, const Value& basePath, const Value& errors, std::int64_t budget, std::int64_t counter,
        bool shareExclusions)
        : _context(context), _basePath(r_list(basePath).items()), _errors(errors), _budget(budget),
          _counter(counter), _shareExclusions(shareExclusions) {
        _tallies.push_back(0);
    }

    void visit(const Value& rule, const Value& value);
    /// Lets a compiled contract's rules take again the walks they keep of scalar values.
    void replayLeaves(bool on) { _replayLeaves = on; }
    /// Lets a compiled contract's rules take again the walks they keep of small maps.
    void replayMaps(bool on) { _replayMaps = on; }
    /// The paragraphs of plain runs the recode of the value walked proved by their shape, in the
    /// order met: a kept map walk of a paragraph of that shape is known alike without a read.
    void provenParagraphs(const std::vector<decoder::ProvenParagraph>* proven) { _provenLookup.reset(proven); }
    /// `visit` from a rule compiled before, with every rule below it compiled.
    void visitCompiled(const Child& root, const Value& value);
    std::int64_t counter() const { return _counter; }
    // The budget of a value's size, the size counted only as far as the counter needs: a
    // budget from part of the count is less than the whole one, so the run stops only once the
    // count is whole (most values never need counting at all).
    void budgetBySize(const Value& value) {
        _sizing = true;
        _size.start(value);
        _budget = kValidationBaseSteps + kValidationStepsPerNode;  // a value has one node at least
    }

private:
    // Nodes counted past what the counter needs, so that counting goes in runs.
    static constexpr std::int64_t kSizeRun = 4096;

    // Counts enough of the size for a counter of `target`, where a budget from the count so far
    // would stop it.
    void raiseBudget(std::int64_t target) {
        const std::int64_t needed = (target - kValidationBaseSteps + kValidationStepsPerNode - 1) / kValidationStepsPerNode;
        _size.countTo(needed + kSizeRun);
        _budget = kValidationBaseSteps + kValidationStepsPerNode * _size.count();
        if (_size.whole()) _sizing = false;
    }

    const Rule& compiled(const Value& node);
    const std::vector<std::uint32_t>& walked(const Rule& rule, const Value& value);
    bool signatureOf(const std::vector<std::string>& keys, const Value& value, std::string& out);
    const Value* memberOf(const Value& map, std::string_view key);
    // `memberOf` of the limit key at `index`, found in its place when one pass read them all.
    const Value* limitMember(const Value& map, const std::vector<std::string>& keys, std::size_t index) {
        const std::string_view name = index < _members.size() ? _members[index].first : std::string_view();
        if (name.data() == keys[index].data() && name.size() == keys[index].size()) return _members[index].second;
        return memberOf(map, keys[index]);
    }
    void membersOf(const Value& map, const std::vector<std::string>& keys);
    void walkedBySpelling(const ExclusionPlan& plan, std::string_view kind, std::vector<std::uint32_t>& out);
    void walkedByAdmitting(const ExclusionPlan& plan, std::string_view kind, std::vector<std::uint32_t>& out);
    const std::vector<std::uint32_t>* walkedByMembers(const Rule& rule, const Value& value);
    AnyOfExclusions& exclusionsOf(const Rule& rule) {
        if (rule.anyOfIndex >= _exclusions.size()) _exclusions.resize(rule.anyOfIndex + 1);
        std::unique_ptr<AnyOfExclusions>& known = _exclusions[rule.anyOfIndex];
        if (!known) known = std::make_unique<AnyOfExclusions>();
        return *known;
    }
    std::vector<Target>& targetsOf(const Rule& rule) {
        if (rule.namesIndex >= _targets.size()) {
            _targets.resize(rule.namesIndex + 1);
            _targetsTaken.resize(rule.namesIndex + 1, 0);
        }
        if (!_targetsTaken[rule.namesIndex]) {
            _targets[rule.namesIndex] = rule.targets;
            _targetsTaken[rule.namesIndex] = 1;
        }
        return _targets[rule.namesIndex];
    }
    bool excludes(const Value& alternative, std::int64_t slot, const Value& value, std::string_view kind);
    bool named(const Rule& rule, const Value& value);
    void expand(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth);
    Value materialise(const PathLink* path) const;
    void record(SinkId sink, const PathLink* path, Code code);

    void error(Code code, const PathLink* path, SinkId sink) {
        _stack.push(Frame::headOf(Frame::Kind::Error, static_cast<std::uint8_t>(code), 0, sink), 0, nullptr, path, 0);
    }
    void apply(const Child& rule, const Value& value, const At& at, SinkId sink, std::int64_t depth) {
        _stack.push(Frame::headOf(Frame::Kind::Rule, at.byte(), depth, sink), reinterpret_cast<std::uintptr_t>(&rule),
                    &value, at.parent, at.word);
    }
    const PathLink* step(const PathLink& link) { return _paths.push(link); }
    // The link of a place, made on first need. Errors of an alternative (every sink but the
    // result's) are only counted, so nothing below one needs a path.
    const PathLink* here(At& at, SinkId sink) {
        if (sink != 0) return nullptr;
        if (at.pending) {
            const bool key = at.step == PathLink::Step::Key;
            const bool index = at.step == PathLink::Step::Index;
            at.parent = step(PathLink{at.step, at.parent, key ? reinterpret_cast<const Value*>(at.word) : nullptr,
                                      index ? static_cast<std::size_t>(at.word) : 0});
            at.pending = false;
            at.word = 0;
        }
        return at.parent;
    }
    const PathLink* keyStep(const PathLink* path, const Value& key) {
        return step(PathLink{PathLink::Step::Key, path, &key, 0});
    }

    void expandMap(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth);
    bool replayLeaf(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path, std::uint64_t stepWord);
    void keepLeaf();
    [[gnu::noinline]] bool replayMap(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path,
                                     std::uint64_t stepWord);
    [[gnu::noinline]] void keepMap();
    [[gnu::noinline]] void markReads(const Rule& rule, const Value& value);
    void expandSeq(const Rule& rule, const Value& value, At& at, SinkId sink, std::int64_t depth);
    void expandNumber(const Rule& rule, const Value& value, NodeKind kind, At& at, SinkId sink);
    UniqueKey uniqueKey(const Value& key);

    detail::ContextView _context;
    detail::Lookup _lookup;
    List _basePath;
    Value _errors;
    std::int64_t _budget;
    std::int64_t _counter;
    Child _root;
    std::unordered_map<const void*, std::unique_ptr<Rule>> _rules;
    RuleCounts _counts;
    std::vector<std::unique_ptr<AnyOfExclusions>> _exclusions;  // by any-of rule
    std::vector<std::vector<Target>> _targets;                  // by names rule
    std::vector<char> _targetsTaken;
    PathArena _paths;
    std::vector<std::size_t> _tallies;  // errors per sink
    FrameStack _stack;
    bool _shareExclusions;
    bool _sizing = false;     // the budget grows with the count of the value's size
    // Walks of rules over scalar values that only their kind decides (see `Rule::leafReplay`):
    // the steps, the deepest frame below the first and the codes each gives its rule's sink.
    struct LeafWalk {
        std::uint8_t state = 0;  // 0 not met, 1 being walked, 2 kept
        std::int64_t steps = 0;
        std::int64_t depth = 0;
        std::vector<Code> codes;
    };
    struct LeafRun {
        std::size_t slot;
        std::int64_t counter;  // before the walk's first step
        std::int64_t depth;
        std::int64_t deepest;  // of the walks around it
        std::size_t codes;
        SinkId sink;
    };
    bool _replayLeaves = false;
    std::int64_t _deepest = 0;          // the deepest rule frame taken, within the leaf walk kept
    std::vector<LeafWalk> _leafWalks;   // by leaf index and kind
    std::vector<LeafRun> _leafRuns;     // walks being kept, innermost last
    std::vector<std::pair<SinkId, Code>> _leafCodes;  // recorded while one is
    // Walks of rules over small maps (see `Rule::mapReplay`), kept with the map walked: its
    // nodes in walk order, those whose content the walk read marked to be compared whole, so
    // that a map alike in every other node (kinds, keys, sizes, tags) is walked alike. Errors
    // that reach the walk's own sink keep their paths below the map, as entry and item indices.
    struct MapFound {
        Code code;
        std::vector<std::uint32_t> steps;  // below the map: an entry's or an item's index, or
                                           // kContentStep
        const Value* fixedKey;             // a last key step's key from the rule (`required`)
    };
    struct MapWalk {
        Value map;
        std::vector<MapNode> nodes;
        std::int64_t steps = 0;
        std::int64_t depth = 0;
        bool paths = false;  // kept from the result's sink, so the errors carry paths
        std::vector<MapFound> codes;
        std::uint32_t taken = 0;   // times taken again
        std::uint32_t missed = 0;  // times tried in vain
        // Whether the walk is of a proven paragraph that read whole (or by length) only nodes
        // every paragraph of its shape holds alike; `shape` then names that shape.
        enum class Proven : std::uint8_t { unread, none, fixed } proven = Proven::unread;
        decoder::ProvenParagraph shape{};
        const decoder::ProvenParagraph* provenMap = nullptr;  // the proven paragraph `map` is, or null
        bool identifierPoints = false;  // the walk read the identifier's length
    };
    struct MapWalks {
        std::vector<MapWalk> kept;
        std::uint32_t hits = 0;
        std::uint32_t misses = 0;
        bool off = false;  // missed too often to be worth trying
    };
    struct MapRun {
        const Rule* rule;
        Value map;
        std::vector<MapNode> nodes;
        std::int64_t counter;  // before the walk's first step
        std::int64_t depth;
        std::int64_t deepest;  // of the walks around it
        SinkId sink;
        const PathLink* path;  // the first frame's
        bool pending;          // its step below `path` not linked yet
        const decoder::ProvenParagraph* proven;  // the proven paragraph `map` is, or null
    };
    struct MapCode {
        SinkId sink;
        const PathLink* path;
        Code code;
    };
    static constexpr std::uint32_t kContentStep = 0xffffffffu;
    bool _replayMaps = false;
    bool _mapRunning = false;
    MapRun _mapRun{};
    std::vector<MapWalks> _mapWalks;          // by map index
    std::vector<const void*> _mapReads;       // nodes whose content the map walk kept reads
    std::vector<const void*> _mapPointReads;  // texts it reads the length of, and nothing else
    std::vector<MapCode> _mapCodes;           // recorded while one is kept
    int provenAlike(MapWalk& walk, const decoder::ProvenParagraph& value);
    ProvenLookup _provenLookup;  // see provenParagraphs
    detail::SizeCount _size;  // until it is whole
    std::vector<std::uint32_t> _unsigned;  // the alternatives walked for a value without a signature
    std::string _signature;                // the signature being read
    std::vector<std::pair<std::string_view, const Value*>> _members;  // of the value an any-of rule reads
    std::vector<std::pair<std::size_t, std::size_t>> _spellings;  // of each key's member in the signature
    std::vector<const std::vector<char>*> _admitting;  // per key, the alternatives admitting the member
    std::vector<const void*> _identities;               // of the members under the limit keys
    std::vector<const Value*> _found;                   // members read in one pass
    const std::vector<char> _admitsNone;                // for a member no limit admits
    std::vector<UniqueKey> _seenList;      // keys met so far in a short seq
    SeenKeys _seenSet;                     // and in a long one
    std::deque<std::string> _encodedKeys;  // the encodings that uniqueness keys view
};

}  // namespace programs::contract::engine
