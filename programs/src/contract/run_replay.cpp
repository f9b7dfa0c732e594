// Walks a run keeps and takes again: those of scalar values that only their kind decides, and
// those of small maps alike in all the walk reads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "contract/engine_run.hpp"
#include "programs/runtime/primitives.hpp"

namespace programs::contract::engine {

namespace {

// Maps of more nodes than this (keys counted) are walked afresh every time.
constexpr std::size_t kMapWalkNodes = 64;

// Map walks kept per rule; a run stops looking for one once its misses pass its hits by this.
constexpr std::size_t kMapWalksKept = 8;
constexpr std::uint32_t kMapWalkMisses = 8;
// A kept walk is tried no more once it has missed this often without being taken once.
constexpr std::uint32_t kMapWalkTries = 16;

// The node's kind where it is well formed as the codec makes nodes, else false.
bool formedKind(const Value& node, NodeKind& kind) {
    if (!node.isList()) return false;
    const List& items = node.items();
    if (items.empty() || !items[0].isText()) return false;
    kind = kindOfText(items[0].asText());
    switch (kind) {
    case NodeKind::Null: return items.size() == 1;
    case NodeKind::Bool: return items.size() == 2 && items[1].isBool();
    case NodeKind::Int:
    case NodeKind::Bytes:
    case NodeKind::Text: return items.size() == 2 && items[1].isText();
    case NodeKind::Float: return items.size() == 3 && items[1].isText() && items[2].isText();
    case NodeKind::Seq: return items.size() == 2 && items[1].isList();
    case NodeKind::Map:
        if (items.size() != 2 || !items[1].isList()) return false;
        for (const Value& entry : items[1].items())
            if (!entry.isList() || entry.items().size() != 2) return false;
        return true;
    case NodeKind::Tagged: return items.size() == 3 && items[1].isText();
    default: return false;
    }
}

// Appends the node and those below it in walk order; false past `kMapWalkNodes` or at a node
// not well formed.
bool flattenNode(const Value& node, bool whole, std::vector<MapNode>& out) {
    NodeKind kind = NodeKind::Other;
    if (out.size() >= kMapWalkNodes || !formedKind(node, kind)) return false;
    const std::size_t at = out.size();
    out.push_back(MapNode{&node, 0, kind, whole});
    if (!whole) {
        const List& items = node.items();
        switch (kind) {
        case NodeKind::Seq:
            for (const Value& item : items[1].items())
                if (!flattenNode(item, false, out)) return false;
            break;
        case NodeKind::Map:
            for (const Value& entry : items[1].items())
                if (!flattenNode(entry.items()[0], true, out) || !flattenNode(entry.items()[1], false, out)) return false;
            break;
        case NodeKind::Tagged:
            if (!flattenNode(items[2], false, out)) return false;
            break;
        default: break;
        }
    }
    out[at].end = static_cast<std::uint32_t>(out.size());
    return true;
}

// `deepEqual` of a kept node (of `kMapWalkNodes` at most) and another, lists and texts in line.
bool sameNode(const Value& kept, const Value& value) {
    if (kept.isList() && value.isList()) {
        if (kept.identity() == value.identity()) return true;
        const List& a = kept.items();
        const List& b = value.items();
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameNode(a[i], b[i])) return false;
        return true;
    }
    if (kept.isText() && value.isText()) return kept.asText() == value.asText();
    return deepEqual(kept, value);
}

// Whether the value is alike the kept nodes from `at` on (then past them): the same kinds,
// sizes and tags, and equal where the node is compared whole.
bool alike(const std::vector<MapNode>& nodes, std::size_t& at, const Value& value) {
    const MapNode& n = nodes[at];
    const Value& kept = *n.node;
    if (kept.identity() == value.identity()) {
        at = n.end;
        return true;
    }
    if (n.whole) {
        at = n.end;
        return sameNode(kept, value);
    }
    NodeKind kind = NodeKind::Other;
    if (!formedKind(value, kind) || kind != n.kind) return false;
    if (n.points) {
        at = n.end;
        return kept.items()[1].textPoints() == value.items()[1].textPoints();
    }
    ++at;
    const List& a = kept.items();
    const List& b = value.items();
    switch (kind) {
    case NodeKind::Seq: {
        const List& x = a[1].items();
        const List& y = b[1].items();
        if (x.size() != y.size()) return false;
        for (const Value& item : y)
            if (!alike(nodes, at, item)) return false;
        return true;
    }
    case NodeKind::Map: {
        const List& x = a[1].items();
        const List& y = b[1].items();
        if (x.size() != y.size()) return false;
        for (const Value& entry : y)
            if (!alike(nodes, at, entry.items()[0]) || !alike(nodes, at, entry.items()[1])) return false;
        return true;
    }
    case NodeKind::Tagged:
        return sameText(a[1].asText(), b[1].asText()) && alike(nodes, at, b[2]);
    default: return true;
    }
}

}  // namespace

// Whether a proven paragraph is alike the kept walk, known from the shapes alone: 1 alike, 0 not,
// -1 unknown (then `alike` reads it). Two proven paragraphs of one shape and as many runs differ
// only in their run texts and identifier: alike whenever the walk read neither those nor a node
// above them beyond kind and size. In walk order a paragraph's nodes are the map, its :block key,
// the symbol and its text, its :content key, the run list and the runs; one under a layer has
// the layer, its content, the identifier list, the identifier and its text first, that text's
// length in code points the one read of it a walk may make.
int Run::provenAlike(MapWalk& walk, const decoder::ProvenParagraph& value) {
    if (walk.proven == MapWalk::Proven::unread) {
        walk.proven = MapWalk::Proven::none;
        if (const decoder::ProvenParagraph* shape = walk.provenMap) {
            const std::size_t base = shape->identified ? 5 : 0;
            bool fixed = walk.nodes.size() == base + 6 + shape->runs;
            for (std::size_t i = 0; fixed && i < walk.nodes.size(); ++i) {
                const bool read = walk.nodes[i].whole || walk.nodes[i].points;
                fixed = !read || (i > base && i <= base + 4) || (base != 0 && i == 4 && !walk.nodes[i].whole);
            }
            if (fixed) {
                walk.proven = MapWalk::Proven::fixed;
                walk.shape = *shape;
                walk.identifierPoints = base != 0 && walk.nodes[4].points;
            }
        }
    }
    if (walk.proven != MapWalk::Proven::fixed) return -1;
    if (walk.shape.identified != value.identified || walk.shape.runs != value.runs) return 0;
    return !walk.identifierPoints || walk.shape.identifierPoints == value.identifierPoints ? 1 : 0;
}

// A rule frame of a rule that keeps its walks of scalar values of this kind: the walk kept is
// taken again (true), its steps, depth and errors as the frames would give them, unless it
// would pass the budget or the depth limit, where the frames meet the stop themselves. A walk
// not kept yet is kept as its frames go (false: the frame is expanded as ever).
bool Run::replayLeaf(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path,
                     std::uint64_t stepWord) {
    const auto kind = static_cast<std::size_t>(kindOfText(kindText(value)));
    if (kind > static_cast<std::size_t>(NodeKind::Text) || !(rule.leafReplay >> kind & 1)) return false;
    const std::size_t slot = rule.leafIndex * 6 + kind;
    if (slot >= _leafWalks.size()) _leafWalks.resize(slot + 1);
    LeafWalk& walk = _leafWalks[slot];
    const std::int64_t depth = Frame::depthOf(head);
    const SinkId sink = Frame::sinkOf(head);
    if (walk.state == 2) {
        const std::int64_t before = _counter - 1;  // this frame's step is the walk's first
        const std::int64_t after = before + walk.steps;
        if (after > _budget && _sizing) raiseBudget(after);
        if (after > _budget || depth + walk.depth > kValidationDepthLimit) return false;
        _counter = after;
        if (depth + walk.depth > _deepest) _deepest = depth + walk.depth;
        if (!walk.codes.empty()) {
            At at = At::of(Frame::byteOf(head), path, stepWord);
            for (const Code code : walk.codes) record(sink, here(at, sink), code);
        }
        return true;
    }
    if (walk.state == 0) {
        walk.state = 1;
        _leafRuns.push_back(LeafRun{slot, _counter - 1, depth, _deepest, _leafCodes.size(), sink});
        _deepest = depth;
        _stack.push(Frame::headOf(Frame::Kind::LeafEnd, 0, 0, 0), 0, nullptr, nullptr, 0);
    }
    return false;
}

// The end of a leaf walk being kept: everything its first frame made has been visited.
void Run::keepLeaf() {
    const LeafRun run = _leafRuns.back();
    _leafRuns.pop_back();
    LeafWalk& walk = _leafWalks[run.slot];
    walk.steps = _counter - run.counter;
    walk.depth = _deepest - run.depth;
    for (std::size_t i = run.codes; i < _leafCodes.size(); ++i)
        if (_leafCodes[i].first == run.sink) walk.codes.push_back(_leafCodes[i].second);
    walk.state = 2;
    if (run.deepest > _deepest) _deepest = run.deepest;
    if (_leafRuns.empty()) _leafCodes.clear();
}

// A rule frame of a rule that keeps its walks of small maps, over a map: a walk kept of a map
// alike is taken again (true), its steps, depth and errors as the frames would give them,
// unless it would pass the budget or the depth limit, where the frames meet the stop
// themselves. Otherwise the walk may be kept as its frames go (false: the frame is expanded
// as ever). One walk is kept at a time, and none taken again inside it.
bool Run::replayMap(const Rule& rule, const Value& value, std::uint64_t head, const PathLink* path,
                    std::uint64_t stepWord) {
    // A map, or a tagged value around one (an annotation layer, as identified blocks have).
    const std::string_view kind = kindText(value);
    if (_mapRunning || (rule.mapIndex < _mapWalks.size() && _mapWalks[rule.mapIndex].off) ||
        !(spelled(kind, "map") || spelled(kind, "tagged")))
        return false;
    if (rule.mapIndex >= _mapWalks.size()) _mapWalks.resize(rule.mapIndex + 1);
    MapWalks& walks = _mapWalks[rule.mapIndex];
    const std::int64_t depth = Frame::depthOf(head);
    const SinkId sink = Frame::sinkOf(head);
    const decoder::ProvenParagraph* proven = _provenLookup.at(value);
    for (std::size_t k = 0; k < walks.kept.size(); ++k) {
        MapWalk& tried = walks.kept[k];
        // A walk never taken again in many tries is most likely of a value no other map repeats
        // (one holding an identifier read whole): it is tried no more.
        if (tried.taken == 0 && tried.missed >= kMapWalkTries) continue;
        std::size_t at = 0;
        const int known = proven ? provenAlike(tried, *proven) : -1;
        if (known == 0 || (known < 0 && !alike(tried.nodes, at, value))) {
            ++tried.missed;
            continue;
        }
        ++tried.taken;
        // The walk taken is tried first next time: values alike tend to come in runs.
        if (k != 0) std::swap(walks.kept[k], walks.kept[0]);
        const MapWalk& walk = walks.kept[0];
        const std::int64_t before = _counter - 1;  // this frame's step is the walk's first
        const std::int64_t after = before + walk.steps;
        if (after > _budget && _sizing) raiseBudget(after);
        if (after > _budget || depth + walk.depth > kValidationDepthLimit) return false;
        if (sink == 0 && !walk.paths && !walk.codes.empty()) return false;
        ++walks.hits;
        _counter = after;
        if (depth + walk.depth > _deepest) _deepest = depth + walk.depth;
        if (walk.codes.empty()) return true;
        At here0 = At::of(Frame::byteOf(head), path, stepWord);
        for (const MapFound& found : walk.codes) {
            if (sink != 0) {
                record(sink, nullptr, found.code);
                continue;
            }
            const PathLink* link = here(here0, sink);
            const Value* node = &value;
            for (const std::uint32_t s : found.steps) {
                if (s == kContentStep) {
                    link = step(PathLink{PathLink::Step::Content, link, nullptr, 0});
                    node = &itemOf(*node, 2);
                } else if (spelled(kindText(*node), "map")) {
                    const Value& entry = listAt(*node)[s];
                    link = keyStep(link, itemOf(entry, 0));
                    node = &itemOf(entry, 1);
                } else {
                    link = step(PathLink{PathLink::Step::Index, link, nullptr, s});
                    node = &listAt(*node)[s];
                }
            }
            if (found.fixedKey) link = keyStep(link, *found.fixedKey);
            record(sink, link, found.code);
        }
        return true;
    }
    ++walks.misses;
    if (walks.misses > walks.hits + kMapWalkMisses) walks.off = true;
    if (walks.kept.size() >= kMapWalksKept) return false;
    _mapRun.nodes.clear();
    if (!flattenNode(value, false, _mapRun.nodes)) return false;
    _mapRun.rule = &rule;
    _mapRun.map = value;
    _mapRun.counter = _counter - 1;
    _mapRun.depth = depth;
    _mapRun.deepest = _deepest;
    _mapRun.sink = sink;
    _mapRun.path = path;
    _mapRun.pending = Frame::byteOf(head) != 0;
    _mapRun.proven = proven;
    _mapRunning = true;
    _mapReads.clear();
    _mapPointReads.clear();
    _mapCodes.clear();
    _deepest = depth;
    _stack.push(Frame::headOf(Frame::Kind::MapEnd, 0, 0, 0), 0, nullptr, nullptr, 0);
    return false;
}

// The end of a map walk being kept: everything its first frame made has been visited.
void Run::keepMap() {
    _mapRunning = false;
    MapRun& run = _mapRun;
    MapWalk walk;
    walk.steps = _counter - run.counter;
    walk.depth = _deepest - run.depth;
    if (run.deepest > _deepest) _deepest = run.deepest;
    walk.paths = run.sink == 0;
    std::sort(_mapReads.begin(), _mapReads.end());
    std::sort(_mapPointReads.begin(), _mapPointReads.end());
    for (MapNode& node : run.nodes) {
        if (std::binary_search(_mapReads.begin(), _mapReads.end(), node.node->identity())) {
            node.whole = true;
        } else if (node.kind == NodeKind::Text &&
                   std::binary_search(_mapPointReads.begin(), _mapPointReads.end(), node.node->identity())) {
            node.points = true;
        }
    }
    std::vector<const PathLink*> links;
    for (const MapCode& c : _mapCodes) {
        if (c.sink != run.sink) continue;
        MapFound found{c.code, {}, nullptr};
        if (walk.paths) {
            // The links below the map's own place, read back as indices from the map down.
            links.clear();
            const PathLink* link = c.path;
            for (; link && link != run.path; link = link->parent) links.push_back(link);
            if (link != run.path || (run.pending && links.empty())) return;  // not below the map: kept none
            if (run.pending) links.pop_back();
            const Value* node = &run.map;
            for (auto it = links.rbegin(); it != links.rend(); ++it) {
                const PathLink& l = **it;
                if (!node) return;
                if (l.step == PathLink::Step::Content) {
                    found.steps.push_back(kContentStep);
                    node = &itemOf(*node, 2);
                } else if (l.step == PathLink::Step::Index) {
                    found.steps.push_back(static_cast<std::uint32_t>(l.index));
                    node = &listAt(*node)[l.index];
                } else {
                    const List& entries = listAt(*node);
                    std::size_t e = 0;
                    while (e < entries.size() && &itemOf(entries[e], 0) != l.key) ++e;
                    if (e < entries.size()) {
                        found.steps.push_back(static_cast<std::uint32_t>(e));
                        node = &itemOf(entries[e], 1);
                    } else {
                        found.fixedKey = l.key;  // a key the rule names, not one the map holds
                        node = nullptr;
                    }
                }
            }
        }
        walk.codes.push_back(std::move(found));
    }
    _mapCodes.clear();
    walk.nodes = std::move(run.nodes);
    walk.map = std::move(run.map);
    walk.provenMap = run.proven;
    _mapWalks[run.rule->mapIndex].kept.push_back(std::move(walk));
}

// While a map walk is kept: the nodes whose content the rule's expansion reads beyond their
// kind, their keys and sizes and their tags, those of an any-of's limit keys among them. A key
// of a rule that reads more of a value must be told here too, or maps apart in it would be
// walked alike.
void Run::markReads(const Rule& rule, const Value& value) {
    const NodeKind kind = kindOfText(kindText(value));
    // A text's bounds read its length in code points alone.
    const bool sized = kind == NodeKind::Int || kind == NodeKind::Bytes;
    if (rule.enumItems || (rule.names && (kind == NodeKind::Text || kind == NodeKind::Tagged)) ||
        ((rule.min || rule.max) && sized) || (rule.bitsNode && kind == NodeKind::Float) ||
        ((rule.form || rule.octets) && kind == NodeKind::Text) ||
        ((rule.digits || rule.places) && (kind == NodeKind::Int || kind == NodeKind::Tagged)) ||
        (rule.uniqueBy && kind == NodeKind::Seq))
        _mapReads.push_back(value.identity());
    else if ((rule.min || rule.max) && kind == NodeKind::Text)
        _mapPointReads.push_back(value.identity());
    if (rule.anyOf && kind == NodeKind::Map) {
        const std::vector<std::string>& keys = rule.plan.keys;
        for (const Value& entry : listAt(value)) {
            const Value& key = itemOf(entry, 0);
            const bool text = spelled(kindText(key), "text");
            if (!rule.plan.planned || !text ||
                std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return sameText(k, textAt(key)); }) !=
                    keys.end())
                _mapReads.push_back(itemOf(entry, 1).identity());
        }
    }
}

}  // namespace programs::contract::engine
