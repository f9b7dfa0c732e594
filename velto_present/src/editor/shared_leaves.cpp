#include "shared_leaves.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace present::detail {
namespace {

using programs::Kind;
using programs::Value;

class Leaves {
public:
    /// A copy and how deep a leaf it is: lists of leaf items nested `height` deep, 0 for an
    /// item a leaf may hold, -1 for a value that is no leaf and in no leaf.
    struct Copied {
        Value value;
        int height = -1;
    };

    Copied copy(const Value& value, std::size_t depth) {
        if (!value.isList()) return scalar(value);
        // A decoded note's own node, held by the note anyway: kept as it is, and a leaf by its
        // identity when it is one.
        if (value.frozen()) return {value, value.sealed() ? 0 : -1};
        // The walk is recursive: deeper lists stay the value's own.
        if (depth >= kWalkLimit) return {value, -1};
        // A list held more than once may be met again: answered as then.
        const bool shared = !value.heldOnce();
        if (shared) {
            if (const auto walked = _walked.find(value.identity()); walked != _walked.end()) return walked->second;
        }
        const auto& from = value.items();
        std::vector<Value> items;
        items.reserve(from.size());
        int height = from.size() <= kLeafItems ? 1 : -1;
        for (const Value& item : from) {
            Copied made = copy(item, depth + 1);
            if (made.height < 0) height = -1;
            if (height > 0 && made.value.isList()) height = std::max(height, made.height + 1);
            items.push_back(std::move(made.value));
        }
        if (height > static_cast<int>(kLeafDepth)) height = -1;
        Copied answer{height > 0 ? leaf(std::move(items), value.sealed()) : Value::list(std::move(items)), height};
        if (height <= 0 && value.sealed()) answer.value.seal();
        if (shared) _walked.emplace(value.identity(), answer);
        return answer;
    }

private:
    static constexpr std::size_t kWalkLimit = 256;

    static Copied scalar(const Value& value) {
        switch (value.kind()) {
            case Kind::Null:
            case Kind::Bool: return {value, 0};
            case Kind::Int: return {value, value.isSmall() ? 0 : -1};
            case Kind::Text: {
                // Made anew beside the copy's lists, longer ones too: a text left in the tree's
                // slabs would keep them half empty once the tree is gone.
                const std::string_view text = value.asText();
                Value made = value.identity() ? Value::textTrusted(text, value.textPoints()) : value;
                return {std::move(made), text.size() > kLeafText ? -1 : 0};
            }
            default: return {value, -1};
        }
    }

    // The one list of these items: its items are scalars and leaves already held once, so the
    // leaves are told apart by identity.
    Value leaf(std::vector<Value> items, bool sealed) {
        _key.clear();
        _key += sealed ? '{' : '[';
        for (const Value& item : items) {
            switch (item.kind()) {
                case Kind::Null: _key += 'n'; break;
                case Kind::Bool: _key += item.asBool() ? 't' : 'f'; break;
                case Kind::Int: {
                    const std::int64_t n = item.asSmall();
                    _key += 'i';
                    _key.append(reinterpret_cast<const char*>(&n), sizeof n);
                    break;
                }
                case Kind::Text: {
                    const std::string_view text = item.asText();
                    _key += 's';
                    _key += static_cast<char>(text.size());
                    _key += text;
                    break;
                }
                default: {
                    const void* at = item.identity();
                    _key += 'l';
                    _key.append(reinterpret_cast<const char*>(&at), sizeof at);
                    break;
                }
            }
        }
        if (const auto known = _known.find(std::string_view(_key)); known != _known.end()) return known->second;
        Value made = Value::list(std::move(items));
        if (sealed) made.seal();
        _known.emplace(_key, made);
        return made;
    }

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, Value, Hash, std::equal_to<>> _known;
    std::string _key;
    /// By the identity of the list walked (alive while the walk holds the value).
    std::unordered_map<const void*, Copied> _walked;
};

}  // namespace

Value sharedLeaves(const Value& value) { return Leaves().copy(value, 0).value; }

std::vector<Value> sharedLeaves(const std::vector<Value>& values) {
    Leaves leaves;
    std::vector<Value> copies;
    copies.reserve(values.size());
    for (const Value& value : values) copies.push_back(leaves.copy(value, 0).value);
    return copies;
}

}  // namespace present::detail
