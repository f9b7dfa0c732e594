// decode(encode(node)) without the bytes between: a structural copy that checks what the codec
// would check and rebuilds what it would rebuild (fresh lists, maps in key order, lower-case
// hex), sharing the immutable texts. Whatever the copy does not settle by itself (floats of
// unusual form, big integers, tags the decoder inspects, unordered or duplicate keys that need
// the refusal) goes through the codec, so answers and refusals stay the codec's own.

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/cbor_float.hpp"
#include "codec/cbor_write.hpp"
#include "codec/node_words.hpp"
#include "programs/codec/codec.hpp"
#include "programs/runtime/errors.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/text_order.hpp"
#include "runtime/spelling.hpp"
#include "programs/runtime/wtf8.hpp"

namespace programs::decoder {

namespace {

using Words = codec::NodeWords;

const Words& words() { return codec::nodeWords(); }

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

// The two items of a seq node, or null.
const List* twoItems(const Value& node) {
    if (kindText(node) != "seq" || node.items().size() != 2 || !node.items()[1].isList()) return nullptr;
    const List& items = node.items()[1].items();
    return items.size() == 2 ? &items : nullptr;
}

// The checks the decoder makes of a tag's content, on the source side: the copy keeps kinds.
bool plainTag(std::string_view tag, const Value& content) {
    if (tag == "2" || tag == "3" || tag == "40" || tag == "1040" || tag == "70107") return false;
    if (tag.size() == 2 && tag[0] >= '6' && tag[0] <= '8') {  // 64 to 87: typed arrays
        const int n = (tag[0] - '0') * 10 + (tag[1] - '0');
        if (n >= 64 && n <= 87) return false;
    }
    if (tag == "70100" || tag == "70102" || tag == "70103" || tag == "70106") return kindText(content) == "text";
    if (tag == "4" || tag == "70104" || tag == "70105") {
        const List* pair = twoItems(content);
        if (!pair) return false;
        if (tag == "4") return kindText((*pair)[0]) == "int" && kindText((*pair)[1]) == "int";
        return kindText((*pair)[0]) == "text" && (tag == "70105" || kindText((*pair)[1]) == "bytes");
    }
    if (tag == "70101") {
        const List* pair = twoItems(content);
        if (!pair) return false;
        const Value& annotations = (*pair)[0];
        if (kindText(annotations) != "seq" || annotations.items().size() != 2 || !annotations.items()[1].isList()) {
            return false;
        }
        for (const Value& annotation : annotations.items()[1].items()) {
            if (kindText(annotation) != "tagged" || annotation.items().size() != 3) return false;
            const Value& t = annotation.items()[1];
            if (!t.isText() || (t.asText() != "70100" && t.asText() != "70102")) return false;
        }
    }
    return true;
}

struct Task {
    const Value* source;
    Value* target;
    std::size_t depth;
};

class Copier {
public:
    std::optional<Value> copy(const Value& root) {
        Value result;
        _work.push_back({&root, &result, 0});
        while (!_work.empty()) {
            const Task task = _work.back();
            _work.pop_back();
            if (!one(*task.source, *task.target, task.depth)) return std::nullopt;
        }
        return result;
    }

private:
    // Fills `out` with the copy of `node`, queueing its children; false where the codec decides.
    bool one(const Value& node, Value& out, std::size_t depth) {
        const std::string_view kind = kindText(node);
        if (kind.empty()) return false;
        const List& items = node.items();
        if (kind == "text") {
            if (items.size() != 2 || !items[1].isText() || wtf8::hasSurrogate(items[1].asText())) return false;
            out = pairOf(_words.text, items[1]);
        } else if (kind == "seq") {
            if (items.size() != 2 || depth >= kCodecDepthLimit || !items[1].isList()) return false;
            const List& children = items[1].items();
            if (children.empty()) {
                out = pairOf(_words.seq, Value::list());
                return true;
            }
            List copies(children.size());
            Value payload = Value::list(std::move(copies));
            List& slots = payload.mutableItems();
            for (std::size_t i = children.size(); i-- > 0;) _work.push_back({&children[i], &slots[i], depth + 1});
            out = pairOf(_words.seq, std::move(payload));
        } else if (kind == "map") {
            return map(items, out, depth);
        } else if (kind == "int") {
            if (items.size() != 2 || !headDecimal(items[1], true)) return false;
            out = pairOf(_words.integer, items[1]);
        } else if (kind == "tagged") {
            if (items.size() != 3 || depth >= kCodecDepthLimit || !headDecimal(items[1], false)) return false;
            if (!plainTag(items[1].asText(), items[2])) return false;
            List three(3);
            three[0] = node::word("tagged");
            three[1] = items[1];
            Value copy = Value::list(std::move(three));
            _work.push_back({&items[2], &copy.mutableItems()[2], depth + 1});
            out = std::move(copy);
        } else if (kind == "null") {
            if (items.size() != 1) return false;
            out = Value::list({_words.null});
        } else if (kind == "bool") {
            if (items.size() != 2 || !items[1].isBool()) return false;
            out = pairOf(_words.boolean, items[1]);
        } else if (kind == "bytes") {
            if (items.size() != 2 || !items[1].isText()) return false;
            const std::string_view hex = items[1].asText();
            if (hex.size() % 2 != 0 || !lowerHexText(hex)) return false;
            out = pairOf(_words.bytes, items[1]);
        } else if (kind == "float") {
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
        const std::size_t bytes = width == "f16" ? 2 : width == "f32" ? 4 : width == "f64" ? 8 : 0;
        const std::string_view hex = items[2].asText();
        if (bytes == 0 || hex.size() != 2 * bytes || !lowerHexText(hex)) return false;
        std::uint8_t pattern[8];
        spelling::readHex(hex, pattern);
        if (!codec::f_float_valid(pattern, bytes, true)) return false;
        out = Value::list({_words.floating, node::word(width), items[2]});
        return true;
    }

    // Pairs in the order of their encoded keys; an order to mend or a repeated key goes to the codec.
    bool map(const List& items, Value& out, std::size_t depth) {
        if (items.size() != 2 || depth >= kCodecDepthLimit || !items[1].isList()) return false;
        const List& pairs = items[1].items();
        for (const Value& pair : pairs) {
            if (!pair.isList() || pair.items().size() != 2) return false;
        }
        if (pairs.empty()) {
            out = pairOf(_words.map, Value::list());
            return true;
        }
        _keyBytes.clear();
        _keySpans.clear();
        try {
            for (const Value& pair : pairs) {
                const std::size_t start = _keyBytes.size();
                const Value& key = pair.items()[0];
                if (kindText(key) == "text" && key.items().size() == 2 && key.items()[1].isText()) {
                    const std::string_view text = key.items()[1].asText();  // as the encoder writes it
                    codec::f_head(_keyBytes, 3, text.size());
                    _keyBytes.insert(_keyBytes.end(), text.begin(), text.end());
                } else {
                    encoder::encodeInto(key, _keyBytes);
                }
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
            std::stable_sort(_order.begin(), _order.end(), [&](std::size_t a, std::size_t b) {
                return text_order::compareBytes(key(a), key(b)) < 0;
            });
            for (std::size_t i = 1; i < pairs.size(); ++i) {
                if (text_order::compareBytes(key(_order[i - 1]), key(_order[i])) == 0) return false;
            }
        }
        List copies(pairs.size());
        Value payload = Value::list(std::move(copies));
        List& slots = payload.mutableItems();
        for (std::size_t i = pairs.size(); i-- > 0;) {
            List two(2);
            slots[i] = Value::list(std::move(two));
            List& pair = slots[i].mutableItems();
            const List& source = pairs[_order[i]].items();
            _work.push_back({&source[1], &pair[1], depth + 1});
            _work.push_back({&source[0], &pair[0], depth + 1});
        }
        out = pairOf(_words.map, std::move(payload));
        return true;
    }

    const Words& _words = words();
    std::vector<Task> _work;
    std::vector<std::size_t> _order;
    codec::Out _keyBytes;
    std::vector<std::pair<std::size_t, std::size_t>> _keySpans;
};

}  // namespace

Value f_recode(const Value& node) {
    Copier copier;
    if (std::optional<Value> copy = copier.copy(node)) return std::move(*copy);
    return f_decode(encoder::f_encode(node));
}

}  // namespace programs::decoder
