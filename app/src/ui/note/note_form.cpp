#include "ui/note/note_form.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <hollet_store/cbor/canonical_cbor.hpp>
#include <programs/runtime/node.hpp>

#include "velto_present/editor/editing.hpp"

namespace oskel {

using hollet::Bytes;
using hollet::VValue;

namespace {

struct Head {
    unsigned major;
    std::uint64_t argument;
    std::size_t size;
};

std::optional<Head> headAt(const Bytes& bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    const unsigned major = bytes[at] >> 5, low = bytes[at] & 31u;
    if (low < 24) return Head{major, low, 1};
    const std::size_t width = low == 24 ? 1 : low == 25 ? 2 : low == 26 ? 4 : low == 27 ? 8 : 0;
    if (width == 0 || width > bytes.size() - at - 1) return std::nullopt;
    std::uint64_t argument = 0;
    for (std::size_t i = 0; i < width; ++i) argument = argument << 8 | bytes[at + 1 + i];
    return Head{major, argument, 1 + width};
}

/// Where the item at `at` ends; none for what is not a whole definite item.
std::optional<std::size_t> itemEnd(const Bytes& bytes, std::size_t at, int depth = 0) {
    const std::optional<Head> head = headAt(bytes, at);
    if (!head || depth > hollet::kMaxNesting + 8) return std::nullopt;
    std::size_t end = at + head->size;
    switch (head->major) {
        case 0:
        case 1:
        case 7: return end;
        case 2:
        case 3:
            if (head->argument > bytes.size() - end) return std::nullopt;
            return end + static_cast<std::size_t>(head->argument);
        case 4:
        case 5: {
            const std::uint64_t items = head->major == 5 ? 2 * head->argument : head->argument;
            if (items > bytes.size() - end) return std::nullopt;
            for (std::uint64_t i = 0; i < items; ++i) {
                const std::optional<std::size_t> next = itemEnd(bytes, end, depth + 1);
                if (!next) return std::nullopt;
                end = *next;
            }
            return end;
        }
        case 6: return itemEnd(bytes, end, depth + 1);
        default: return std::nullopt;
    }
}

/// Where the document's content sequence stands in its bytes: its head, its end, and its blocks, and
/// how many data items deep the decoder meets the blocks (the outermost item is one deep).
struct ContentPlace {
    std::size_t head = 0;
    std::size_t end = 0;
    std::vector<std::pair<std::size_t, std::size_t>> blocks;
    int depth = 0;
};

/// Where the content sequence of the map at `at` (under any tags), an item `depth` deep, stands in the bytes.
std::optional<ContentPlace> contentPlace(const Bytes& bytes, std::size_t at = 0, int depth = 1) {
    static const std::uint8_t key[] = {0x67, 'c', 'o', 'n', 't', 'e', 'n', 't'};
    std::optional<Head> head = headAt(bytes, at);
    while (head && head->major == 6) {
        at += head->size;
        ++depth;
        head = headAt(bytes, at);
    }
    if (!head || head->major != 5) return std::nullopt;
    std::size_t p = at + head->size;
    for (std::uint64_t pair = 0; pair < head->argument; ++pair) {
        const std::optional<std::size_t> keyEnd = itemEnd(bytes, p);
        if (!keyEnd) return std::nullopt;
        const bool content = *keyEnd - p == sizeof key && std::memcmp(bytes.data() + p, key, sizeof key) == 0;
        if (!content) {
            const std::optional<std::size_t> valueEnd = itemEnd(bytes, *keyEnd);
            if (!valueEnd) return std::nullopt;
            p = *valueEnd;
            continue;
        }
        const std::optional<Head> seq = headAt(bytes, *keyEnd);
        if (!seq || seq->major != 4) return std::nullopt;
        ContentPlace place;
        place.head = *keyEnd;
        place.depth = depth + 2;
        std::size_t item = *keyEnd + seq->size;
        place.blocks.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(seq->argument, bytes.size())));
        for (std::uint64_t i = 0; i < seq->argument; ++i) {
            const std::optional<std::size_t> end = itemEnd(bytes, item);
            if (!end) return std::nullopt;
            place.blocks.emplace_back(item, *end);
            item = *end;
        }
        place.end = item;
        return place;
    }
    return std::nullopt;
}

bool sameSlice(const Bytes& a, std::pair<std::size_t, std::size_t> x, const Bytes& b, std::pair<std::size_t, std::size_t> y) {
    return x.second - x.first == y.second - y.first &&
           std::memcmp(a.data() + x.first, b.data() + y.first, x.second - x.first) == 0;
}

bool sameBytes(const Bytes& a, std::size_t from, std::size_t to, const Bytes& b) {
    return to - from == b.size() && std::memcmp(a.data() + from, b.data(), b.size()) == 0;
}

}  // namespace

bool DecodedFrame::holds(const Bytes& part, std::size_t head, std::size_t end) const {
    return sameBytes(part, 0, head, before) && sameBytes(part, end, part.size(), after);
}

namespace {

/// The items [from, end) of `bytes`, `count` of them, decoded where the decoder meets them `depth` items
/// deep: inside as many sequences of one item, so that it refuses them as it would refuse them there.
std::vector<VValue> decodedItemsAt(const Bytes& bytes, std::size_t from, std::size_t end, std::size_t count, int depth) {
    Bytes alone(static_cast<std::size_t>(std::max(0, depth - 2)), 0x81);
    hollet::detail::writeHead(alone, 4, count);
    alone.insert(alone.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const VValue value = hollet::decodeCanonicalCbor(hollet::ByteView(alone.data(), alone.size()));
    const VValue* at = &value;
    for (int i = 2; i < depth; ++i) at = &at->as<hollet::VSeq>()->items().front();
    return at->as<hollet::VSeq>()->items();
}

/// The part decoded: the kept frame around its items decoded alone where the bytes around the items
/// [head, end) are the frame's, else the whole part (which then becomes the frame). `around` puts the
/// items into the frame's value.
template <class Around>
VValue decodedPart(const Bytes& part, std::size_t head, std::size_t items, std::size_t end, std::size_t count, int depth,
                   std::optional<DecodedFrame>& frame, bool& alone, const Around& around) {
    if (frame && frame->holds(part, head, end)) {
        std::optional<VValue> decoded = around(frame->value, decodedItemsAt(part, items, end, count, depth));
        if (!decoded) throw std::logic_error("no content in the kept frame");
        alone = true;
        return std::move(*decoded);
    }
    VValue decoded = hollet::decodeCanonicalCbor(hollet::ByteView(part.data(), part.size()));
    frame = DecodedFrame{Bytes(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(head)),
                         Bytes(part.begin() + static_cast<std::ptrdiff_t>(end), part.end()), decoded};
    return decoded;
}

/// The value with its content sequence made again by `make` from the one it holds; none when it has no
/// such map and sequence.
template <class Make>
std::optional<VValue> contentMadeAgain(const VValue& value, const Make& make) {
    if (const auto* annotated = value.as<hollet::VAnnotated>()) {
        std::optional<VValue> inner = contentMadeAgain(annotated->value(), make);
        if (!inner) return std::nullopt;
        return VValue(hollet::VAnnotated(annotated->annotations(), std::move(*inner)));
    }
    const auto* map = value.as<hollet::VMap>();
    if (!map) return std::nullopt;
    std::vector<hollet::VEntry> entries = map->entries();
    for (hollet::VEntry& entry : entries) {
        if (entry.key != "content") continue;
        const auto* seq = entry.value.as<hollet::VSeq>();
        if (!seq) return std::nullopt;
        std::vector<VValue> items = make(*seq);
        entry.value = hollet::VSeq(std::move(items));
        return VValue(hollet::VMap(std::move(entries)));
    }
    return std::nullopt;
}

/// The document's map with its content sequence's items put into `blocks` at `at` (and kept in
/// `middle`); none when it has no such map and sequence.
std::optional<VValue> withContent(const VValue& value, std::vector<VValue>& middle, std::vector<VValue> blocks,
                                  std::size_t at) {
    return contentMadeAgain(value, [&](const hollet::VSeq& seq) {
        middle = seq.items();
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), middle.begin(), middle.end());
        return std::move(blocks);
    });
}

/// The value with its content sequence holding `blocks`; none when it has no such map and sequence.
std::optional<VValue> withAllContent(const VValue& value, std::vector<VValue> blocks) {
    return contentMadeAgain(value, [&](const hollet::VSeq&) { return std::move(blocks); });
}

/// The blocks of a hollet document's content sequence; none when it has no such map and sequence.
const std::vector<VValue>* contentItems(const VValue& value) {
    const VValue* at = &value;
    while (const auto* annotated = at->as<hollet::VAnnotated>()) at = &annotated->value();
    const auto* map = at->as<hollet::VMap>();
    if (!map) return nullptr;
    const VValue* content = (*map)["content"];
    const auto* seq = content ? content->as<hollet::VSeq>() : nullptr;
    return seq ? &seq->items() : nullptr;
}

/// Where a bare map node holds its bare content sequence: the pair's place among the pairs, and the blocks.
struct NodeContent {
    std::size_t pair = 0;
    const programs::List* blocks = nullptr;
};

std::optional<NodeContent> nodeContent(const programs::Value& document) {
    const programs::List* pairs = programs::node::bareItems(document, "map");
    if (!pairs) return std::nullopt;
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        const programs::Value& pair = (*pairs)[i];
        if (!pair.isList() || pair.items().size() != 2) return std::nullopt;
        const programs::Value* key = programs::node::bareText(pair.items()[0]);
        if (!key || key->asText() != "content") continue;
        const programs::List* blocks = programs::node::bareItems(pair.items()[1], "seq");
        if (!blocks) return std::nullopt;
        return NodeContent{i, blocks};
    }
    return std::nullopt;
}

bool sameBlock(const programs::Value& a, const programs::Value& b) {
    return a.identity() != nullptr && a.identity() == b.identity();
}

/// An item of a paragraph's content: small, so equal values count as well as the very same one.
bool sameRun(const programs::Value& a, const programs::Value& b) { return sameBlock(a, b) || programs::deepEqual(a, b); }

/// The document node with its content sequence holding only `blocks`.
programs::Value withBlocks(const programs::Value& document, const NodeContent& content, programs::List blocks) {
    programs::List pairs = document.items()[1].items();
    pairs[content.pair] = programs::node::pair(pairs[content.pair].items()[0], programs::node::seq(std::move(blocks)));
    return programs::Value::list({document.items()[0], programs::Value::list(std::move(pairs))});
}

/// The answer where only the block at `at` changed and it and its last form are bare maps with a
/// content sequence: only the items of that content that are not the last ones are spelled, encoded
/// and decoded, in the document holding that block alone with only those items. The rest of the
/// bytes and values are the last answer's.
struct RunsSplice {
    Bytes bytes;
    std::vector<std::pair<std::size_t, std::size_t>> extents;
    std::size_t kept = 0;
    /// The changed block with its kept items, and the decoded document it stands in alone.
    VValue block;
    VValue decoded;
    /// Where the changed block's content stands in `bytes`.
    ContentPlace runs;
};

std::optional<RunsSplice> splicedRuns(const programs::Value& document, const NodeContent& now, const programs::Value& was,
                                      std::size_t at, const NoteBody& last, const std::vector<VValue>& lastBlocks,
                                      const std::vector<std::pair<std::size_t, std::size_t>>& lastExtents,
                                      std::optional<DecodedFrame>& frame, bool& decodedAlone, const ContentPlace* kept) {
    const programs::Value& block = (*now.blocks)[at];
    const std::optional<NodeContent> runsNow = nodeContent(block);
    const std::optional<NodeContent> runsWas = nodeContent(was);
    if (!runsNow || !runsWas || at >= lastBlocks.size()) return std::nullopt;
    const std::vector<VValue>* lastRuns = contentItems(lastBlocks[at]);
    const Bytes& lastBytes = last.bytes();
    // Where the block's items stand in the last bytes: kept from the last answer where it made them.
    const std::optional<ContentPlace> lastPlace = kept ? *kept : contentPlace(lastBytes, lastExtents[at].first);
    const programs::List& runs = *runsNow->blocks;
    const programs::List& wasRuns = *runsWas->blocks;
    const std::size_t n = runs.size(), m = wasRuns.size();
    if (!lastRuns || !lastPlace || lastRuns->size() != m || lastPlace->blocks.size() != m ||
        lastPlace->end > lastExtents[at].second)
        return std::nullopt;
    std::size_t front = 0;
    while (front < n && front < m && sameRun(runs[front], wasRuns[front])) ++front;
    std::size_t back = 0;
    while (back < n - front && back < m - front && sameRun(runs[n - 1 - back], wasRuns[m - 1 - back])) ++back;
    const std::size_t changed = n - front - back;
    // Nothing to keep: the block's own splice does as well.
    if (front + back == 0) return std::nullopt;
    programs::List middle(runs.begin() + static_cast<std::ptrdiff_t>(front), runs.end() - static_cast<std::ptrdiff_t>(back));
    const programs::Value alone = withBlocks(block, *runsNow, std::move(middle));
    const programs::Value skeleton = withBlocks(document, now, programs::List{alone});
    const Bytes part = present::encodeCbor(present::canonicalSpelling(skeleton));
    const std::optional<ContentPlace> place = contentPlace(part);
    if (!place || place->blocks.size() != 1) return std::nullopt;
    const std::optional<ContentPlace> inner = contentPlace(part, place->blocks.front().first, place->depth);
    if (!inner || inner->blocks.size() != changed || inner->end > place->blocks.front().second) return std::nullopt;
    // Around the changed items the part's bytes are most often the last part's: the document's own
    // entries and the block's.
    const VValue decoded = decodedPart(
        part, inner->head, inner->blocks.empty() ? inner->end : inner->blocks.front().first, inner->end, changed,
        inner->depth, frame, decodedAlone, [](const VValue& around, std::vector<VValue> runs) {
            const std::vector<VValue>* blocks = contentItems(around);
            if (!blocks || blocks->size() != 1) return std::optional<VValue>();
            std::optional<VValue> block = withAllContent(blocks->front(), std::move(runs));
            if (!block) return std::optional<VValue>();
            return withAllContent(around, {std::move(*block)});
        });
    const std::vector<VValue>* decodedBlocks = contentItems(decoded);
    if (!decodedBlocks || decodedBlocks->size() != 1) return std::nullopt;

    Bytes bytes;
    bytes.reserve(part.size() + lastBytes.size());
    std::vector<std::pair<std::size_t, std::size_t>> extents;
    extents.reserve(lastExtents.size());
    const auto copy = [&](const Bytes& from, std::size_t start, std::size_t end) {
        const std::size_t to = bytes.size();
        bytes.insert(bytes.end(), from.begin() + static_cast<std::ptrdiff_t>(start), from.begin() + static_cast<std::ptrdiff_t>(end));
        return static_cast<std::ptrdiff_t>(to) - static_cast<std::ptrdiff_t>(start);
    };
    const auto shifted = [&](std::pair<std::size_t, std::size_t> extent, std::ptrdiff_t by) {
        extents.emplace_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(extent.first) + by),
                             static_cast<std::size_t>(static_cast<std::ptrdiff_t>(extent.second) + by));
    };
    const std::size_t blocks = lastExtents.size();
    const std::size_t itemsStart = lastExtents.front().first, itemsEnd = lastExtents.back().second;
    // The document's bytes up to its content's items, and the blocks before the changed one.
    copy(part, 0, place->head);
    hollet::detail::writeHead(bytes, 4, blocks);
    std::ptrdiff_t by = copy(lastBytes, itemsStart, lastExtents[at].first);
    for (std::size_t i = 0; i < at; ++i) shifted(lastExtents[i], by);
    // The changed block: its own bytes around its content, the kept items' from the last answer.
    const std::size_t blockStart = bytes.size();
    ContentPlace runsPlace;
    runsPlace.depth = lastPlace->depth;
    runsPlace.head = blockStart + (inner->head - place->blocks.front().first);
    runsPlace.blocks.reserve(n);
    const auto shiftedRuns = [&](auto from, auto to, std::ptrdiff_t by) {
        for (auto run = from; run != to; ++run)
            runsPlace.blocks.push_back({static_cast<std::size_t>(static_cast<std::ptrdiff_t>(run->first) + by),
                                        static_cast<std::size_t>(static_cast<std::ptrdiff_t>(run->second) + by)});
    };
    copy(part, place->blocks.front().first, inner->head);
    hollet::detail::writeHead(bytes, 4, n);
    const std::size_t runsStart = lastPlace->blocks.empty() ? lastPlace->end : lastPlace->blocks.front().first;
    by = copy(lastBytes, runsStart, front ? lastPlace->blocks[front - 1].second : runsStart);
    shiftedRuns(lastPlace->blocks.begin(), lastPlace->blocks.begin() + static_cast<std::ptrdiff_t>(front), by);
    by = copy(part, inner->blocks.empty() ? inner->end : inner->blocks.front().first, inner->end);
    shiftedRuns(inner->blocks.begin(), inner->blocks.end(), by);
    by = copy(lastBytes, back ? lastPlace->blocks[m - back].first : lastPlace->end, lastPlace->end);
    shiftedRuns(lastPlace->blocks.end() - static_cast<std::ptrdiff_t>(back), lastPlace->blocks.end(), by);
    runsPlace.end = bytes.size();
    copy(part, inner->end, place->blocks.front().second);
    extents.emplace_back(blockStart, bytes.size());
    by = copy(lastBytes, lastExtents[at].second, itemsEnd);
    for (std::size_t i = at + 1; i < blocks; ++i) shifted(lastExtents[i], by);
    copy(part, place->end, part.size());

    // The value: the decoded block with the kept items, among the last answer's other blocks.
    std::vector<VValue> keptRuns;
    keptRuns.reserve(n);
    keptRuns.insert(keptRuns.end(), lastRuns->begin(), lastRuns->begin() + static_cast<std::ptrdiff_t>(front));
    keptRuns.insert(keptRuns.end(), lastRuns->end() - static_cast<std::ptrdiff_t>(back), lastRuns->end());
    std::vector<VValue> fresh;
    std::optional<VValue> changedBlock = withContent(decodedBlocks->front(), fresh, std::move(keptRuns), front);
    if (!changedBlock || fresh.size() != changed) return std::nullopt;
    return RunsSplice{std::move(bytes), std::move(extents), front + back, std::move(*changedBlock), decoded,
                      std::move(runsPlace)};
}

}  // namespace

namespace detail {

/// Where one block's content stood in the bytes of the answer that changed its items.
struct RunsPlace {
    std::size_t answer = 0;
    std::size_t block = 0;
    ContentPlace place;
};

/// The top-level blocks of one answer: all of them, or those of an earlier answer with a range replaced.
struct NoteBlocks {
    std::shared_ptr<const NoteBlocks> base;
    /// All the blocks without a base; else the blocks that replace the base's [from, to).
    std::vector<VValue> items;
    std::size_t from = 0;
    std::size_t to = 0;
    /// How many replacements lie between these blocks and a whole list.
    std::size_t depth = 0;

    std::vector<VValue> all() const {
        std::vector<const NoteBlocks*> chain;
        const NoteBlocks* whole = this;
        for (; whole->base; whole = whole->base.get()) chain.push_back(whole);
        std::vector<VValue> blocks = whole->items;
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            const NoteBlocks& replaced = **step;
            const auto from = blocks.begin() + static_cast<std::ptrdiff_t>(replaced.from);
            blocks.insert(blocks.erase(from, blocks.begin() + static_cast<std::ptrdiff_t>(replaced.to)),
                          replaced.items.begin(), replaced.items.end());
        }
        return blocks;
    }
};

}  // namespace detail

namespace {

/// A body's blocks are kept whole again after this many replacements, so that making a value walks
/// no longer chain than this and copies the whole list once in as many answers.
constexpr std::size_t kNoteBlocksChain = 32;

}  // namespace

NoteBody NoteFormKeeper::answer(Bytes bytes, const VValue& decoded, std::size_t from, std::size_t to,
                                std::vector<VValue> fresh) {
    const auto at = _blocks.begin() + static_cast<std::ptrdiff_t>(from);
    _blocks.insert(_blocks.erase(at, _blocks.begin() + static_cast<std::ptrdiff_t>(to)), fresh.begin(), fresh.end());
    if (!_list || _list->depth + 1 >= kNoteBlocksChain) {
        _list = std::make_shared<const detail::NoteBlocks>(detail::NoteBlocks{nullptr, _blocks, 0, 0, 0});
    } else {
        _list = std::make_shared<const detail::NoteBlocks>(
            detail::NoteBlocks{_list, std::move(fresh), from, to, _list->depth + 1});
    }
    // The value is made when asked for: the decoded document's own entries around these blocks.
    NoteBody body(
        [frame = decoded, list = _list] {
            // The decoded document holds a content sequence: the splice took its blocks from there.
            return withAllContent(frame, list->all()).value();
        },
        std::move(bytes));
    // Every kept block sits as deep as it sat in the last answer: only the rest is checked for the board.
    body.storableInBoardBeside(*_last, decoded);
    _last = body;
    ++_answers;
    return body;
}

NoteBody noteBodyByRoundTrip(const programs::Value& document) {
    const programs::Value canonical = present::canonicalSpelling(document);
    const programs::Bytes bytes = present::encodeCbor(canonical);
    return NoteBody(hollet::decodeCanonicalCbor(hollet::ByteView(bytes.data(), bytes.size())));
}

NoteBody NoteFormKeeper::decodeAll(Bytes bytes) {
    VValue value = hollet::decodeCanonicalCbor(hollet::ByteView(bytes.data(), bytes.size()));
    _lastDocument.reset();
    _last.reset();
    ++_answers;
    _blocks.clear();
    _list.reset();
    _extents.clear();
    _decoded = _kept = 0;
    return NoteBody(std::move(value), std::move(bytes));
}

NoteBody NoteFormKeeper::bodyOf(const programs::Value& document) {
    _decodedAlone = false;
    _keptRunsPlace = false;
    if (std::optional<NoteBody> body = spliced(document)) return std::move(*body);
    _keptRuns = 0;
    const programs::Value canonical = present::canonicalSpelling(document);
    NoteBody body = fromBytes(present::encodeCbor(canonical));
    if (_last) _lastDocument = document;
    const std::optional<NodeContent> content = nodeContent(document);
    _spelled = content ? content->blocks->size() : 0;
    return body;
}

std::optional<NoteBody> NoteFormKeeper::spliced(const programs::Value& document) {
    if (!_last || !_lastDocument) return std::nullopt;
    const std::optional<NodeContent> now = nodeContent(document);
    const std::optional<NodeContent> before = nodeContent(*_lastDocument);
    const std::vector<VValue>* lastBlocks = &_blocks;
    if (!now || !before || before->blocks->size() != _extents.size() || lastBlocks->size() != _extents.size())
        return std::nullopt;
    const programs::List& blocks = *now->blocks;
    const programs::List& was = *before->blocks;
    const std::size_t n = blocks.size(), m = was.size();
    // The blocks at either end that are the very blocks of the last document: each is spelled and
    // encoded alone, so their bytes are the last answer's.
    std::size_t front = 0;
    while (front < n && front < m && sameBlock(blocks[front], was[front])) ++front;
    std::size_t back = 0;
    while (back < n - front && back < m - front && sameBlock(blocks[n - 1 - back], was[m - 1 - back])) ++back;
    const std::size_t changed = n - front - back;
    try {
        if (changed == 1 && n == m) {
            const bool keptPlace = _runsPlace && _runsPlace->answer == _answers && _runsPlace->block == front;
            if (std::optional<RunsSplice> runs = splicedRuns(document, *now, was[front], front, *_last, _blocks, _extents,
                                                             _runsFrame, _decodedAlone, keptPlace ? &_runsPlace->place : nullptr)) {
                NoteBody body = answer(std::move(runs->bytes), runs->decoded, front, front + 1, {std::move(runs->block)});
                _runsPlace = std::make_shared<detail::RunsPlace>(detail::RunsPlace{_answers, front, std::move(runs->runs)});
                _keptRunsPlace = keptPlace;
                _lastDocument = document;
                _extents = std::move(runs->extents);
                _decoded = _spelled = 1;
                _kept = n - 1;
                _keptRuns = runs->kept;
                return body;
            }
        }
        _keptRuns = 0;
        _decodedAlone = false;
        // The document with only the other blocks, spelled, encoded and decoded as the whole would be:
        // what fails there fails in the whole, with the same words.
        programs::List middle(blocks.begin() + static_cast<std::ptrdiff_t>(front),
                              blocks.end() - static_cast<std::ptrdiff_t>(back));
        const programs::Value skeleton = withBlocks(document, *now, std::move(middle));
        const Bytes part = present::encodeCbor(present::canonicalSpelling(skeleton));
        const std::optional<ContentPlace> place = contentPlace(part);
        if (!place || place->blocks.size() != changed) return std::nullopt;
        const std::size_t items = place->blocks.empty() ? place->end : place->blocks.front().first;
        // Around the changed blocks the part's bytes are most often the last part's: the document's own entries.
        const VValue decoded = decodedPart(part, place->head, items, place->end, changed, place->depth, _blocksFrame,
                                           _decodedAlone, [](const VValue& around, std::vector<VValue> blocks) {
                                               return withAllContent(around, std::move(blocks));
                                           });
        const Bytes& last = _last->bytes();
        // The bytes: the part's own around its content, the kept blocks' from the last answer.
        const std::size_t frontEnd = front ? _extents[front - 1].second : 0;
        const std::size_t frontStart = front ? _extents.front().first : 0;
        const std::size_t backStart = back ? _extents[m - back].first : 0;
        const std::size_t backEnd = back ? _extents.back().second : 0;
        Bytes bytes;
        bytes.reserve(part.size() + (frontEnd - frontStart) + (backEnd - backStart) + 9);
        bytes.insert(bytes.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(place->head));
        hollet::detail::writeHead(bytes, 4, n);
        std::vector<std::pair<std::size_t, std::size_t>> extents;
        extents.reserve(n);
        const auto copy = [&](const Bytes& from, std::size_t start, std::size_t end) {
            const std::size_t at = bytes.size();
            bytes.insert(bytes.end(), from.begin() + static_cast<std::ptrdiff_t>(start),
                         from.begin() + static_cast<std::ptrdiff_t>(end));
            return static_cast<std::ptrdiff_t>(at) - static_cast<std::ptrdiff_t>(start);
        };
        const auto shifted = [&](std::pair<std::size_t, std::size_t> extent, std::ptrdiff_t by) {
            extents.emplace_back(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(extent.first) + by),
                                 static_cast<std::size_t>(static_cast<std::ptrdiff_t>(extent.second) + by));
        };
        std::ptrdiff_t by = copy(last, frontStart, frontEnd);
        for (std::size_t i = 0; i < front; ++i) shifted(_extents[i], by);
        by = copy(part, items, place->end);
        for (const auto& extent : place->blocks) shifted(extent, by);
        by = copy(last, backStart, backEnd);
        for (std::size_t i = m - back; i < m; ++i) shifted(_extents[i], by);
        copy(part, place->end, part.size());
        // The value: the part's decoded, the kept blocks' the last answer's. Both documents are bare
        // maps, so every kept block sits as deep as it sat in the last answer.
        const std::vector<VValue>* fresh = contentItems(decoded);
        if (!fresh || fresh->size() != changed) return std::nullopt;
        NoteBody body = answer(std::move(bytes), decoded, front, m - back, *fresh);
        _lastDocument = document;
        _extents = std::move(extents);
        _decoded = _spelled = changed;
        _kept = n - changed;
        return body;
    } catch (const std::exception&) {
        // The whole round trip says what is wrong, as it would have alone.
        return std::nullopt;
    }
}

NoteBody NoteFormKeeper::fromBytes(Bytes bytes) {
    const std::optional<ContentPlace> place = contentPlace(bytes);
    if (!place) return decodeAll(std::move(bytes));
    static const Bytes none;
    const Bytes& last = _last ? _last->bytes() : none;
    const std::vector<VValue>* lastBlocks = _last ? &_blocks : nullptr;
    const std::size_t n = place->blocks.size();
    const std::size_t m = lastBlocks && lastBlocks->size() == _extents.size() ? _extents.size() : 0;
    // The blocks at either end whose bytes are the last answer's are taken from it.
    std::size_t front = 0;
    while (front < n && front < m && sameSlice(bytes, place->blocks[front], last, _extents[front])) ++front;
    std::size_t back = 0;
    while (back < n - front && back < m - front &&
           sameSlice(bytes, place->blocks[n - 1 - back], last, _extents[m - 1 - back]))
        ++back;
    // The rest is decoded in its place: the document with only those blocks in its content, so that
    // the decoder checks them (and all around them) as it would check the whole.
    Bytes skeleton(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(place->head));
    hollet::detail::writeHead(skeleton, 4, n - front - back);
    if (n - back > front) {
        skeleton.insert(skeleton.end(), bytes.begin() + static_cast<std::ptrdiff_t>(place->blocks[front].first),
                        bytes.begin() + static_cast<std::ptrdiff_t>(place->blocks[n - 1 - back].second));
    }
    skeleton.insert(skeleton.end(), bytes.begin() + static_cast<std::ptrdiff_t>(place->end), bytes.end());
    const VValue decoded = hollet::decodeCanonicalCbor(hollet::ByteView(skeleton.data(), skeleton.size()));
    std::vector<VValue> blocks;
    blocks.reserve(n);
    if (m) {
        blocks.insert(blocks.end(), lastBlocks->begin(), lastBlocks->begin() + static_cast<std::ptrdiff_t>(front));
        blocks.insert(blocks.end(), lastBlocks->end() - static_cast<std::ptrdiff_t>(back), lastBlocks->end());
    }
    std::vector<VValue> middle;
    std::optional<VValue> value = withContent(decoded, middle, std::move(blocks), front);
    if (!value || middle.size() != n - front - back) return decodeAll(std::move(bytes));
    _extents = place->blocks;
    _decoded = middle.size();
    _kept = n - middle.size();
    _last = NoteBody(std::move(*value), std::move(bytes));
    ++_answers;
    _blocks = *contentItems(_last->value());
    _list.reset();
    return *_last;
}

}  // namespace oskel
