#include "shared_leaves.hpp"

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
    Value copy(const Value& value, std::size_t depth) {
        if (value.isText()) return shortText(value);
        if (!value.isList()) return value;
        std::string key;
        if (leafKey(value, kLeafDepth, key)) {
            const auto known = _known.find(key);
            if (known != _known.end()) return known->second;
            Value made = fresh(value, depth);
            _known.emplace(std::move(key), made);
            return made;
        }
        // The walk is recursive: deeper lists stay the value's own.
        if (depth >= kWalkLimit) return value;
        // A list met before (values share their lists) is answered as then.
        if (const auto walked = _walked.find(value.identity()); walked != _walked.end()) return walked->second;
        std::vector<Value> items;
        items.reserve(value.items().size());
        for (const Value& item : value.items()) items.push_back(copy(item, depth + 1));
        Value made = Value::list(std::move(items));
        if (value.sealed()) made.seal();
        _walked.emplace(value.identity(), made);
        return made;
    }

private:
    static constexpr std::size_t kWalkLimit = 256;

    static Value shortText(const Value& text) {
        return text.identity() && text.asText().size() <= kLeafText ? Value::textTrusted(text.asText(), text.textPoints()) : text;
    }

    // A leaf made anew, of leaves held once.
    Value fresh(const Value& leaf, std::size_t depth) {
        std::vector<Value> items;
        items.reserve(leaf.items().size());
        for (const Value& item : leaf.items()) items.push_back(copy(item, depth + 1));
        Value made = Value::list(std::move(items));
        if (leaf.sealed()) made.seal();
        return made;
    }

    // Appends the leaf's key; false when the value is no leaf.
    static bool leafKey(const Value& value, std::size_t depth, std::string& key) {
        const auto& items = value.items();
        if (depth == 0 || items.size() > kLeafItems) return false;
        key += value.sealed() ? '{' : '[';
        for (const Value& item : items) {
            switch (item.kind()) {
                case Kind::Null: key += 'n'; break;
                case Kind::Bool: key += item.asBool() ? 't' : 'f'; break;
                case Kind::Int:
                    if (!item.isSmall()) return false;
                    key += 'i';
                    key += std::to_string(item.asSmall());
                    key += ';';
                    break;
                case Kind::Text: {
                    const std::string_view text = item.asText();
                    if (text.size() > kLeafText) return false;
                    key += 's';
                    key += static_cast<char>(text.size());
                    key += text;
                    break;
                }
                case Kind::List:
                    if (!leafKey(item, depth - 1, key)) return false;
                    break;
                default: return false;
            }
        }
        key += ']';
        return true;
    }

    std::unordered_map<std::string, Value> _known;
    /// By the identity of the list walked (alive while the walk holds the value).
    std::unordered_map<const void*, Value> _walked;
};

}  // namespace

Value sharedLeaves(const Value& value) { return Leaves().copy(value, 0); }

}  // namespace present::detail
