// decode(encode(node)) without the bytes between: a structural copy that checks what the codec
// would check and rebuilds what it would rebuild (fresh lists, maps in key order, lower-case
// hex), sharing the immutable texts. Whatever the copy does not settle by itself (floats of
// unusual form, big integers, tags the decoder inspects, unordered or duplicate keys that need
// the refusal) goes through the codec, so answers and refusals stay the codec's own.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/cbor_float.hpp"
#include "codec/cbor_write.hpp"
#include "codec/node_words.hpp"
#include "programs/codec/codec.hpp"
#include "programs/codec/recode.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "runtime/spelling.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::decoder {

namespace {

using Words = codec::NodeWords;

const Words& words() { return codec::nodeWords(); }

// A kind or tag spelled as `word`, compared at the word's known length.
template <std::size_t N>
bool spelled(std::string_view text, const char (&word)[N]) noexcept {
    return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
}

bool lowerHexText(std::string_view s) noexcept {
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A canonical decimal of at most 19 digits: its value fits a CBOR head, and the decoder spells it
// back the same.
bool headDecimal(const Value& t, bool allowNegative) noexcept {
    if (!t.isText()) return false;
    const std::string_view s = t.asText();
    if (!spelling::canonicalDecimal(s)) return false;
    const bool negative = s[0] == '-';
    if (negative && !allowNegative) return false;
    return s.size() - (negative ? 1 : 0) <= 19;
}

std::string_view kindText(const Value& node) noexcept {
    if (!node.isList() || node.items().empty() || !node.items()[0].isText()) return {};
    return node.items()[0].asText();
}

// A map key's encoding, as the encoder writes it: a text key's bytes straight from its text.
void appendKeyBytes(const Value& key, std::vector<std::uint8_t>& out) {
    if (spelled(kindText(key), "text") && key.items().size() == 2 && key.items()[1].isText()) {
        const std::string_view text = key.items()[1].asText();
        codec::f_head(out, 3, text.size());
        out.insert(out.end(), text.begin(), text.end());
    } else {
        encoder::encodeInto(key, out);
    }
}

// The two items of a seq node, or null.
const List* twoItems(const Value& node) {
    if (!spelled(kindText(node), "seq") || node.items().size() != 2 || !node.items()[1].isList()) return nullptr;
    const List& items = node.items()[1].items();
    return items.size() == 2 ? &items : nullptr;
}

// The checks the decoder makes of a tag's content, on the source side: the copy keeps kinds.
bool plainTag(std::string_view tag, const Value& content) {
    if (spelled(tag, "2") || spelled(tag, "3") || spelled(tag, "40") || spelled(tag, "1040") || spelled(tag, "70107")) return false;
    if (tag.size() == 2 && tag[0] >= '6' && tag[0] <= '8') {  // 64 to 87: typed arrays
        const int n = (tag[0] - '0') * 10 + (tag[1] - '0');
        if (n >= 64 && n <= 87) return false;
    }
    if (spelled(tag, "70100") || spelled(tag, "70102") || spelled(tag, "70103") || spelled(tag, "70106")) return spelled(kindText(content), "text");
    if (spelled(tag, "4") || spelled(tag, "70104") || spelled(tag, "70105")) {
        const List* pair = twoItems(content);
        if (!pair) return false;
        if (spelled(tag, "4")) return spelled(kindText((*pair)[0]), "int") && spelled(kindText((*pair)[1]), "int");
        return spelled(kindText((*pair)[0]), "text") && (spelled(tag, "70105") || spelled(kindText((*pair)[1]), "bytes"));
    }
    if (spelled(tag, "70101")) {
        const List* pair = twoItems(content);
        if (!pair) return false;
        const Value& annotations = (*pair)[0];
        if (!spelled(kindText(annotations), "seq") || annotations.items().size() != 2 || !annotations.items()[1].isList()) {
            return false;
        }
        for (const Value& annotation : annotations.items()[1].items()) {
            if (!spelled(kindText(annotation), "tagged") || annotation.items().size() != 3) return false;
            const Value& t = annotation.items()[1];
            if (!t.isText() || (t.asText() != "70100" && t.asText() != "70102")) return false;
        }
    }
    return true;
}

constexpr std::size_t kNoRecord = static_cast<std::size_t>(-1);

// The identities of the containers a proof notes: gathered, then sorted once for look-ups.
class Identities {
public:
    void insert(const void* identity) {
        _items.push_back(identity);
        _sorted = false;
    }
    bool empty() const { return _items.empty(); }
    bool contains(const void* identity) const {
        if (!_sorted) {
            std::sort(_items.begin(), _items.end());
            _sorted = true;
        }
        return std::binary_search(_items.begin(), _items.end(), identity);
    }

private:
    mutable std::vector<const void*> _items;
    mutable bool _sorted = true;
};

// Text keys as their encodings order them: the shorter first, then by bytes.
long compareTextKeys(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.empty() ? 0 : std::memcmp(a.data(), b.data(), a.size());  // bytes as unsigned, as the codec's order
}

// The text of a key that is a plain text node, or null.
const Value* textKeyOf(const Value& key) {
    if (!key.isList()) return nullptr;
    const List& k = key.items();
    if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText()) return nullptr;
    return &k[1];
}

// A text node's text, or null.
const Value* textOfNode(const Value& node) noexcept {
    if (!node.isList()) return nullptr;
    const List& n = node.items();
    return n.size() == 2 && spelled(kindText(node), "text") && n[1].isText() ? &n[1] : nullptr;
}

// Whether the text is one the codec takes: no lone surrogate.
bool codecText(const Value& t) noexcept { return t.textPoints() == t.asText().size() || !wtf8::hasSurrogate(t.asText()); }

// What the one-walk proof finds of a paragraph of plain runs, as notes hold most of their blocks:
// a map of :block, then :content, the block the symbol `paragraph`, the content a seq of text
// nodes; or such a map under an annotation layer of one identifier. Unknown for any other node.
enum class Quick { unknown, taken, refused };

// The runs of a map of :block, then :content, the block the symbol `paragraph`, the content a
// seq; null for any other node.
const List* paragraphRuns(const Value& map) noexcept {
    if (!map.isList() || map.items().size() != 2 || !spelled(kindText(map), "map") || !map.items()[1].isList()) {
        return nullptr;
    }
    const List& pairs = map.items()[1].items();
    if (pairs.size() != 2) return nullptr;
    for (const Value& pair : pairs)
        if (!pair.isList() || pair.items().size() != 2) return nullptr;
    const Value* blockKey = textOfNode(pairs[0].items()[0]);
    const Value* contentKey = textOfNode(pairs[1].items()[0]);
    if (!blockKey || !contentKey || !spelled(blockKey->asText(), "block") || !spelled(contentKey->asText(), "content")) {
        return nullptr;
    }
    const Value& block = pairs[0].items()[1];
    if (!block.isList() || block.items().size() != 3 || !spelled(kindText(block), "tagged") || !block.items()[1].isText() ||
        !spelled(block.items()[1].asText(), "70100")) {
        return nullptr;
    }
    const Value* symbol = textOfNode(block.items()[2]);
    if (!symbol || !spelled(symbol->asText(), "paragraph")) return nullptr;
    const Value& content = pairs[1].items()[1];
    if (!content.isList() || content.items().size() != 2 || !spelled(kindText(content), "seq") || !content.items()[1].isList()) {
        return nullptr;
    }
    return &content.items()[1].items();
}

Quick plainParagraphProof(const Value& map) noexcept {
    const List* content = paragraphRuns(map);
    if (!content) return Quick::unknown;
    const List& runs = *content;
    for (const Value& run : runs)
        if (!textOfNode(run)) return Quick::unknown;
    for (const Value& run : runs)
        if (!codecText(run.items()[1])) return Quick::refused;
    return Quick::taken;
}

// A map of one text key whose value is a symbol, as a line break `{kind :break}` is: nothing in it
// the copy reorders, and its texts the codec takes.
bool symbolRunProof(const Value& run) noexcept {
    if (!run.isList() || run.items().size() != 2 || !spelled(kindText(run), "map") || !run.items()[1].isList()) return false;
    const List& pairs = run.items()[1].items();
    if (pairs.size() != 1 || !pairs[0].isList() || pairs[0].items().size() != 2) return false;
    const Value* key = textOfNode(pairs[0].items()[0]);
    const Value& value = pairs[0].items()[1];
    if (!key || !codecText(*key) || !value.isList() || value.items().size() != 3 || !spelled(kindText(value), "tagged") ||
        !value.items()[1].isText() || !spelled(value.items()[1].asText(), "70100")) {
        return false;
    }
    const Value* symbol = textOfNode(value.items()[2]);
    return symbol && codecText(*symbol);
}

// A paragraph whose runs are texts and such maps, as the lines of a plain text become: true when
// the copy would take it as it is; false where the walk must read it (it may refuse it).
bool linesParagraphProof(const Value& map) noexcept {
    const List* runs = paragraphRuns(map);
    if (!runs) return false;
    for (const Value& run : *runs) {
        if (const Value* text = textOfNode(run)) {
            if (!codecText(*text)) return false;
        } else if (!symbolRunProof(run)) {
            return false;
        }
    }
    return true;
}

Quick identifiedParagraphProof(const Value& tagged) noexcept {
    if (!tagged.isList() || tagged.items().size() != 3 || !spelled(kindText(tagged), "tagged") || !tagged.items()[1].isText() ||
        !spelled(tagged.items()[1].asText(), "70101")) {
        return Quick::unknown;
    }
    const List* pair = twoItems(tagged.items()[2]);
    if (!pair) return Quick::unknown;
    const Value& layer = (*pair)[0];
    if (!layer.isList() || layer.items().size() != 2 || !spelled(kindText(layer), "seq") || !layer.items()[1].isList() ||
        layer.items()[1].items().size() != 1) {
        return Quick::unknown;
    }
    const Value& identifier = layer.items()[1].items()[0];
    if (!identifier.isList() || identifier.items().size() != 3 || !spelled(kindText(identifier), "tagged") ||
        !identifier.items()[1].isText() || !spelled(identifier.items()[1].asText(), "70102")) {
        return Quick::unknown;
    }
    const Value* name = textOfNode(identifier.items()[2]);
    if (!name) return Quick::unknown;
    const Quick inner = plainParagraphProof((*pair)[1]);
    if (inner != Quick::taken) return inner;
    return codecText(*name) ? Quick::taken : Quick::refused;
}

// Maps of at most this many pairs are put in key order by insertion.
constexpr std::size_t kInsertionSort = 16;

struct Task {
    const Value* source;
    Value* target;        // null when proving
    std::size_t depth;
    std::size_t parent;   // proving: the record of the container holding the node
};

// Copy: the fresh copy. Prove: the same checks, building nothing, noting each map the copy would
// put in key order and every container above one ("reordered"); the copy equals the node where
// nothing is noted. Share: the copy, but of the noted containers only; the rest is the node's own.
enum class Mode { Copy, Prove, Share };

template <Mode M>
class Copier {
public:
    std::optional<Value> copy(const Value& root) {
        Value result;
        _work.push_back({&root, &result, 0, kNoRecord});
        while (!_work.empty()) {
            const Task task = _work.back();
            _work.pop_back();
            if (!one(*task.source, *task.target, task.depth, task.parent)) return std::nullopt;
        }
        return result;
    }

    // Prove: false where the codec decides; then `reordered` tells whether the copy differs.
    bool prove(const Value& root) {
        Value unused;  // what `one` is handed in place of a copy
        _work.push_back({&root, nullptr, 0, kNoRecord});
        while (!_work.empty()) {
            const Task task = _work.back();
            _work.pop_back();
            if (!one(*task.source, unused, task.depth, task.parent)) return false;
        }
        return true;
    }

    const Identities& reordered() const { return _reordered; }
    Identities takeReordered() { return std::move(_reordered); }
    void share(Identities reordered) { _reordered = std::move(reordered); }

private:
    struct Record {
        const void* identity;
        std::size_t parent;
        bool noted;
    };

    // Prove: a record for a container, its children's parent.
    std::size_t record(const Value& node, std::size_t parent) {
        if constexpr (M != Mode::Prove) return kNoRecord;
        _records.push_back({node.identity(), parent, false});
        return _records.size() - 1;
    }

    // Share: true when the node is one the proof noted (only containers are).
    bool isNoted(const Value& node) const {
        const std::string_view kind = kindText(node);
        if (!spelled(kind, "map") && !spelled(kind, "seq") && !spelled(kind, "tagged")) return false;
        return _reordered.contains(node.identity());
    }

    void note(std::size_t index) {
        while (index != kNoRecord && !_records[index].noted) {
            _records[index].noted = true;
            _reordered.insert(_records[index].identity);
            index = _records[index].parent;
        }
    }

    // Fills `out` with the copy of `node`, queueing its children; false where the codec decides.
    bool one(const Value& node, Value& out, std::size_t depth, std::size_t parent) {
        if constexpr (M == Mode::Share) {
            // Proven already; only what the copy reorders, and what holds it, is built.
            if (!_reordered.contains(node.identity())) {
                out = node;
                return true;
            }
        }
        constexpr bool build = M != Mode::Prove;
        const std::string_view kind = kindText(node);
        if (kind.empty()) return false;
        const List& items = node.items();
        if (spelled(kind, "text")) {
            if (items.size() != 2 || !items[1].isText()) return false;
            // A text of as many points as bytes is ASCII: no surrogate to look for.
            const Value& t = items[1];
            if (t.textPoints() != t.asText().size() && wtf8::hasSurrogate(t.asText())) return false;
            if constexpr (build) out = pairOf(_words.text, items[1]);
        } else if (spelled(kind, "seq")) {
            if (items.size() != 2 || depth >= kCodecDepthLimit || !items[1].isList()) return false;
            const List& children = items[1].items();
            if constexpr (build) {
                if (children.empty()) {
                    out = pairOf(_words.seq, Value::list());
                    return true;
                }
                List copies(children.size());
                Value payload = Value::list(std::move(copies));
                List& slots = payload.mutableItems();
                for (std::size_t i = children.size(); i-- > 0;) {
                    _work.push_back({&children[i], &slots[i], depth + 1, kNoRecord});
                }
                out = pairOf(_words.seq, std::move(payload));
            } else {
                const std::size_t self = record(node, parent);
                for (std::size_t i = children.size(); i-- > 0;) _work.push_back({&children[i], nullptr, depth + 1, self});
            }
        } else if (spelled(kind, "map")) {
            return map(node, items, out, depth, parent);
        } else if (spelled(kind, "int")) {
            if (items.size() != 2 || !headDecimal(items[1], true)) return false;
            if constexpr (build) out = pairOf(_words.integer, items[1]);
        } else if (spelled(kind, "tagged")) {
            if (items.size() != 3 || depth >= kCodecDepthLimit || !headDecimal(items[1], false)) return false;
            if (!plainTag(items[1].asText(), items[2])) return false;
            if constexpr (build) {
                List three(3);
                three[0] = node::word("tagged");
                three[1] = items[1];
                Value copy = Value::list(std::move(three));
                _work.push_back({&items[2], &copy.mutableItems()[2], depth + 1, kNoRecord});
                out = std::move(copy);
            } else {
                _work.push_back({&items[2], nullptr, depth + 1, record(node, parent)});
            }
        } else if (spelled(kind, "null")) {
            if (items.size() != 1) return false;
            if constexpr (build) out = Value::list({_words.null});
        } else if (spelled(kind, "bool")) {
            if (items.size() != 2 || !items[1].isBool()) return false;
            if constexpr (build) out = pairOf(_words.boolean, items[1]);
        } else if (spelled(kind, "bytes")) {
            if (items.size() != 2 || !items[1].isText()) return false;
            const std::string_view hex = items[1].asText();
            if (hex.size() % 2 != 0 || !lowerHexText(hex)) return false;
            if constexpr (build) out = pairOf(_words.bytes, items[1]);
        } else if (spelled(kind, "float")) {
            return floating(items, out);
        } else {
            return false;
        }
        return true;
    }

    static Value pairOf(const Value& a, Value b) {
        List two;
        two.reserve(2);
        two.push_back(a);
        two.push_back(std::move(b));
        return Value::list(std::move(two));
    }

    bool floating(const List& items, Value& out) {
        if (items.size() != 3 || !items[1].isText() || !items[2].isText()) return false;
        const std::string_view width = items[1].asText();
        const std::size_t bytes = spelled(width, "f16") ? 2 : spelled(width, "f32") ? 4 : spelled(width, "f64") ? 8 : 0;
        const std::string_view hex = items[2].asText();
        if (bytes == 0 || hex.size() != 2 * bytes || !lowerHexText(hex)) return false;
        std::uint8_t pattern[8];
        spelling::readHex(hex, pattern);
        if (!codec::f_float_valid(pattern, bytes, true)) return false;
        if constexpr (M != Mode::Prove) out = Value::list({_words.floating, node::word(width), items[2]});
        return true;
    }

    // Pairs in the order of their encoded keys; an order to mend or a repeated key goes to the codec.
    bool map(const Value& node, const List& items, Value& out, std::size_t depth, std::size_t parent) {
        if (items.size() != 2 || depth >= kCodecDepthLimit || !items[1].isList()) return false;
        const List& pairs = items[1].items();
        for (const Value& pair : pairs) {
            if (!pair.isList() || pair.items().size() != 2) return false;
        }
        if (pairs.empty()) {
            if constexpr (M != Mode::Prove) out = pairOf(_words.map, Value::list());
            return true;
        }
        if constexpr (M == Mode::Share) {
            // Proven: the keys are apart; text keys are put in order by their texts.
            if (textOrder(pairs)) return pairsInOrder(pairs, out, depth);
        }
        _keyBytes.clear();
        _keySpans.clear();
        try {
            for (const Value& pair : pairs) {
                const std::size_t start = _keyBytes.size();
                appendKeyBytes(pair.items()[0], _keyBytes);
                _keySpans.emplace_back(start, _keyBytes.size());
            }
        } catch (const ArgumentError&) {
            return false;
        }
        auto key = [&](std::size_t i) {
            return std::span<const std::uint8_t>(_keyBytes.data() + _keySpans[i].first,
                                                 _keySpans[i].second - _keySpans[i].first);
        };
        _order.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) _order[i] = i;
        bool ascending = true;
        for (std::size_t i = 1; i < pairs.size() && ascending; ++i) {
            ascending = text_order::compareBytes(key(i - 1), key(i)) < 0;
        }
        if (!ascending) {
            const auto before = [&](std::size_t a, std::size_t b) { return text_order::compareBytes(key(a), key(b)) < 0; };
            if (pairs.size() <= kInsertionSort) {
                // Stable as the sort below, without its buffer.
                for (std::size_t i = 1; i < _order.size(); ++i) {
                    const std::size_t moving = _order[i];
                    std::size_t j = i;
                    for (; j > 0 && before(moving, _order[j - 1]); --j) _order[j] = _order[j - 1];
                    _order[j] = moving;
                }
            } else {
                std::stable_sort(_order.begin(), _order.end(), before);
            }
            for (std::size_t i = 1; i < pairs.size(); ++i) {
                if (text_order::compareBytes(key(_order[i - 1]), key(_order[i])) == 0) return false;
            }
        }
        if constexpr (M == Mode::Prove) {
            const std::size_t self = record(node, parent);
            if (!ascending) note(self);
            for (std::size_t i = pairs.size(); i-- > 0;) {
                const List& source = pairs[i].items();
                _work.push_back({&source[1], nullptr, depth + 1, self});
                _work.push_back({&source[0], nullptr, depth + 1, self});
            }
            return true;
        }
        return pairsInOrder(pairs, out, depth);
    }

    // Share: `_order` by the keys' texts where every key is a text node; false otherwise.
    bool textOrder(const List& pairs) {
        _texts.clear();
        for (const Value& pair : pairs) {
            const Value* text = textKeyOf(pair.items()[0]);
            if (!text) return false;
            _texts.push_back(text->asText());
        }
        _order.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::size_t moving = i;
            std::size_t j = i;
            for (; j > 0 && compareTextKeys(_texts[moving], _texts[_order[j - 1]]) < 0; --j) _order[j] = _order[j - 1];
            _order[j] = moving;
        }
        return true;
    }

    // The pairs in `_order`, those the copy keeps as they are kept whole, the rest queued.
    bool pairsInOrder(const List& pairs, Value& out, std::size_t depth) {
        List copies(pairs.size());
        Value payload = Value::list(std::move(copies));
        List& slots = payload.mutableItems();
        for (std::size_t i = pairs.size(); i-- > 0;) {
            const Value& sourcePair = pairs[_order[i]];
            const List& source = sourcePair.items();
            if constexpr (M == Mode::Share) {
                // A pair whose key and value the copy keeps as they are is kept whole.
                if (!isNoted(source[0]) && !isNoted(source[1])) {
                    slots[i] = sourcePair;
                    continue;
                }
            }
            List two(2);
            slots[i] = Value::list(std::move(two));
            List& pair = slots[i].mutableItems();
            _work.push_back({&source[1], &pair[1], depth + 1, kNoRecord});
            _work.push_back({&source[0], &pair[0], depth + 1, kNoRecord});
        }
        out = pairOf(_words.map, std::move(payload));
        return true;
    }

    const Words& _words = words();
    std::vector<Task> _work;
    std::vector<std::size_t> _order;
    std::vector<std::string_view> _texts;
    codec::Out _keyBytes;
    std::vector<std::pair<std::size_t, std::size_t>> _keySpans;
    std::vector<Record> _records;
    Identities _reordered;
};


// Copier<Mode::Prove>'s answer in one walk that keeps no record per container: the containers
// open on the walk's stack are exactly those holding the node it reads, so a map out of key order
// notes them there. Text keys are ordered as their encodings are (length, then bytes) without
// being written out; a map with another key is ordered by its keys' encodings as the copier
// orders them.
class Prover {
    // The depth below a paragraph the quick proof reads.
    static constexpr std::size_t kQuickDepth = 8;

public:
    bool prove(const Value& root) {
        _stack.clear();
        if (!visit(root, 0)) return false;
        while (!_stack.empty()) {
            Frame& top = _stack.back();
            if (top.next == top.end) {
                _stack.pop_back();
                continue;
            }
            const Value* child = nullptr;
            if (top.pairs) {
                const List& pair = top.next->items();
                child = &pair[top.second ? 1 : 0];
                if (top.second) ++top.next;
                top.second = !top.second;
            } else {
                child = top.next++;
                if (top.read) {
                    const int read = readBefore(top, *child);
                    if (read == 0) return false;
                    if (read == 1) continue;
                }
            }
            if (!visit(*child, top.depth)) return false;
        }
        return true;
    }

    const Identities& reordered() const { return _reordered; }
    Identities takeReordered() { return std::move(_reordered); }

    // Where the paragraphs proven by their shape are noted.
    void noteProven(std::vector<ProvenParagraph>& proven) { _proven = &proven; }

private:
    // A paragraph the quick proof took: its runs are the content's items.
    static ProvenParagraph provenOf(const Value& node, bool identified) noexcept {
        const List* layer = identified ? twoItems(node.items()[2]) : nullptr;
        const Value& map = layer ? (*layer)[1] : node;
        const Value& content = map.items()[1].items()[1].items()[1];
        // The identifier's text: the layer's one element's content.
        const std::size_t points =
            layer ? (*layer)[0].items()[1].items()[0].items()[2].items()[1].textPoints() : 0;
        return {node.identity(), content.items()[1].items().size(), points, identified};
    }

    struct Frame {
        const Value* next;
        const Value* end;
        std::size_t depth;  // of the children
        const void* identity;
        bool pairs;    // a map's entries: key, then value
        bool second;   // the value of the entry at `next` is read next
        bool noted;
        const ReadParagraph* read = nullptr;  // a sequence's items as read before, or null
        const Value* first = nullptr;         // the first of those items
    };

    void open(const Value& node, const List& items, std::size_t from, std::size_t depth, bool pairs,
              const ReadParagraph* read = nullptr) {
        _stack.push_back({items.data() + from, items.data() + items.size(), depth + 1, node.identity(), pairs, false,
                          false, read, items.data()});
    }

    // A sequence item read before as a proven paragraph: noted as the quick proof would note it,
    // true; false where the proof would refuse it. -1 for any other item (visit reads it).
    int readBefore(const Frame& frame, const Value& child) {
        const ReadParagraph& read = frame.read[&child - frame.first];
        if ((read.form != 1 && read.form != 3) || frame.depth + kQuickDepth >= kCodecDepthLimit) return -1;
        if (!read.codecTexts) return 0;
        if (_proven) _proven->push_back({child.identity(), read.runs, read.identifierPoints, read.form == 3});
        return 1;
    }

    // The open containers, the innermost first, down to one noted already (and all below it are).
    void note() {
        for (auto frame = _stack.rbegin(); frame != _stack.rend() && !frame->noted; ++frame) {
            frame->noted = true;
            _reordered.insert(frame->identity);
        }
    }

    // A kind or tag spelled as `word`, compared at the word's known length.
    template <std::size_t N>
    static bool spelled(std::string_view text, const char (&word)[N]) noexcept {
        return text.size() == N - 1 && std::memcmp(text.data(), word, N - 1) == 0;
    }

    bool visit(const Value& node, std::size_t depth) {
        // A paragraph of plain runs, bare or identified, is proven by its shape: it holds no map
        // out of order, and its nodes stand well inside the depth limit.
        if (depth + kQuickDepth < kCodecDepthLimit) {
            Quick quick = plainParagraphProof(node);
            bool identified = false;
            if (quick == Quick::unknown) {
                quick = identifiedParagraphProof(node);
                identified = true;
            }
            if (quick == Quick::taken && _proven) _proven->push_back(provenOf(node, identified));
            if (quick != Quick::unknown) return quick == Quick::taken;
            // Not noted as proven: the validation reads such a paragraph itself.
            if (linesParagraphProof(node)) return true;
        }
        const std::string_view kind = kindText(node);
        if (kind.empty()) return false;
        const List& items = node.items();
        if (spelled(kind, "text")) {
            if (items.size() != 2 || !items[1].isText()) return false;
            const Value& t = items[1];
            return t.textPoints() == t.asText().size() || !wtf8::hasSurrogate(t.asText());
        }
        if (spelled(kind, "seq")) {
            if (items.size() != 2 || depth >= kCodecDepthLimit || !items[1].isList()) return false;
            const ReadParagraphs* before = ReadParagraphs::current();
            const List& children = items[1].items();
            open(node, children, 0, depth, false, before ? before->readOf(children) : nullptr);
            return true;
        }
        if (spelled(kind, "map")) return map(node, items, depth);
        if (spelled(kind, "int")) return items.size() == 2 && headDecimal(items[1], true);
        if (spelled(kind, "tagged")) {
            if (items.size() != 3 || depth >= kCodecDepthLimit) return false;
            // A symbol, the commonest tag: a canonical head whose content must be a text.
            if (items[1].isText() && spelled(items[1].asText(), "70100")) {
                if (kindText(items[2]) != "text") return false;
            } else if (!headDecimal(items[1], false) || !plainTag(items[1].asText(), items[2])) {
                return false;
            }
            open(node, items, 2, depth, false);
            return true;
        }
        if (spelled(kind, "null")) return items.size() == 1;
        if (spelled(kind, "bool")) return items.size() == 2 && items[1].isBool();
        if (spelled(kind, "bytes")) {
            if (items.size() != 2 || !items[1].isText()) return false;
            const std::string_view hex = items[1].asText();
            return hex.size() % 2 == 0 && lowerHexText(hex);
        }
        if (spelled(kind, "float")) {
            if (items.size() != 3 || !items[1].isText() || !items[2].isText()) return false;
            const std::string_view width = items[1].asText();
            const std::size_t bytes = width == "f16" ? 2 : width == "f32" ? 4 : width == "f64" ? 8 : 0;
            const std::string_view hex = items[2].asText();
            if (bytes == 0 || hex.size() != 2 * bytes || !lowerHexText(hex)) return false;
            std::uint8_t pattern[8];
            spelling::readHex(hex, pattern);
            return codec::f_float_valid(pattern, bytes, true);
        }
        return false;
    }

    static const std::string_view* textKey(const Value& key, std::string_view& out) {
        if (!key.isList()) return nullptr;
        const List& k = key.items();
        if (k.size() != 2 || !k[0].isText() || !spelled(k[0].asText(), "text") || !k[1].isText()) return nullptr;
        out = k[1].asText();
        return &out;
    }


    bool map(const Value& node, const List& items, std::size_t depth) {
        if (items.size() != 2 || depth >= kCodecDepthLimit || !items[1].isList()) return false;
        const List& pairs = items[1].items();
        _texts.clear();
        bool allText = true;
        for (const Value& pair : pairs) {
            if (!pair.isList() || pair.items().size() != 2) return false;
            std::string_view text;
            if (allText && textKey(pair.items()[0], text)) {
                _texts.push_back(text);
            } else {
                allText = false;
            }
        }
        if (pairs.empty()) return true;
        open(node, pairs, 0, depth, true);
        bool ascending = true;
        if (allText) {
            for (std::size_t i = 1; i < _texts.size() && ascending; ++i) {
                ascending = compareTextKeys(_texts[i - 1], _texts[i]) < 0;
            }
            if (!ascending) {
                std::sort(_texts.begin(), _texts.end(),
                          [](std::string_view a, std::string_view b) { return compareTextKeys(a, b) < 0; });
                for (std::size_t i = 1; i < _texts.size(); ++i) {
                    if (_texts[i - 1] == _texts[i]) return false;
                }
            }
        } else {
            const std::optional<bool> ordered = encodedOrder(pairs);
            if (!ordered) return false;
            ascending = *ordered;
        }
        if (!ascending) note();
        return true;
    }

    // Whether the keys' encodings ascend; none where they cannot be written or one repeats.
    std::optional<bool> encodedOrder(const List& pairs) {
        _keyBytes.clear();
        _keySpans.clear();
        try {
            for (const Value& pair : pairs) {
                const std::size_t start = _keyBytes.size();
                appendKeyBytes(pair.items()[0], _keyBytes);
                _keySpans.emplace_back(start, _keyBytes.size());
            }
        } catch (const ArgumentError&) {
            return std::nullopt;
        }
        auto key = [&](std::size_t i) {
            return std::span<const std::uint8_t>(_keyBytes.data() + _keySpans[i].first,
                                                 _keySpans[i].second - _keySpans[i].first);
        };
        bool ascending = true;
        for (std::size_t i = 1; i < pairs.size() && ascending; ++i) {
            ascending = text_order::compareBytes(key(i - 1), key(i)) < 0;
        }
        if (ascending) return true;
        _order.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) _order[i] = i;
        std::sort(_order.begin(), _order.end(),
                  [&](std::size_t a, std::size_t b) { return text_order::compareBytes(key(a), key(b)) < 0; });
        for (std::size_t i = 1; i < pairs.size(); ++i) {
            if (text_order::compareBytes(key(_order[i - 1]), key(_order[i])) == 0) return std::nullopt;
        }
        return false;
    }

    std::vector<Frame> _stack;
    std::vector<std::string_view> _texts;
    std::vector<std::size_t> _order;
    codec::Out _keyBytes;
    std::vector<std::pair<std::size_t, std::size_t>> _keySpans;
    Identities _reordered;
    std::vector<ProvenParagraph>* _proven = nullptr;
};

}  // namespace

namespace {
thread_local const ReadParagraphs* innermostRead = nullptr;
}  // namespace

ReadParagraphs::ReadParagraphs() : _outer(innermostRead) { innermostRead = this; }
ReadParagraphs::~ReadParagraphs() { innermostRead = _outer; }
const ReadParagraphs* ReadParagraphs::current() { return innermostRead; }

Value f_recode(const Value& node) {
    Copier<Mode::Copy> copier;
    if (std::optional<Value> copy = copier.copy(node)) return std::move(*copy);
    return f_decode(encoder::f_encode(node));
}

namespace {

template <class P>
Value recodeSharedBy(const Value& node) {
    P prover;
    if (!prover.prove(node)) return f_recode(node);
    if (prover.reordered().empty()) return node;
    Copier<Mode::Share> sharer;
    sharer.share(prover.takeReordered());
    return std::move(*sharer.copy(node));
}

template <class P>
bool recodeKeepsBy(const Value& node) {
    P prover;
    if (prover.prove(node)) return prover.reordered().empty();
    try {
        return deepEqual(f_recode(node), node);
    } catch (const ArgumentError&) {
        return false;
    } catch (const ProgramError&) {
        return false;
    }
}

}  // namespace

Value f_recode_shared(const Value& node) { return recodeSharedBy<Prover>(node); }

Value f_recode_shared(const Value& node, std::vector<ProvenParagraph>& proven) {
    proven.clear();
    Prover prover;
    prover.noteProven(proven);
    if (!prover.prove(node)) {
        proven.clear();
        return f_recode(node);
    }
    // The proven paragraphs hold no map out of order, so the copy shares each of them.
    if (prover.reordered().empty()) return node;
    Copier<Mode::Share> sharer;
    sharer.share(prover.takeReordered());
    return std::move(*sharer.copy(node));
}
bool f_recode_keeps(const Value& node) { return recodeKeepsBy<Prover>(node); }

namespace detail {
Value recodeSharedByRecords(const Value& node) { return recodeSharedBy<Copier<Mode::Prove>>(node); }
bool recodeKeepsByRecords(const Value& node) { return recodeKeepsBy<Copier<Mode::Prove>>(node); }
}  // namespace detail

}  // namespace programs::decoder
