#pragma once

// The proven paragraph noted for a node a run meets, if any.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "programs/codec/recode.hpp"
#include "programs/runtime/value.hpp"

namespace programs::contract::engine {

class ProvenLookup {
public:
    void reset(const std::vector<decoder::ProvenParagraph>* proven) {
        _proven = proven;
        _at = 0;
        _byNode.clear();
    }

    // Whether the node has the shape of every proven paragraph: a map of two entries, its
    // :block first, or a layer's tagged value. No other node is looked for.
    static bool mayBeProven(const Value& node) noexcept {
        if (!node.isList()) return false;
        const List& n = node.items();
        if (n.empty() || !n[0].isText()) return false;
        const std::string_view kind = n[0].asText();
        if (kind == "tagged") return n.size() == 3 && n[1].isText() && n[1].asText() == "70101";
        if (kind != "map" || n.size() != 2 || !n[1].isList()) return false;
        const List& entries = n[1].items();
        if (entries.size() != 2 || !entries[0].isList() || entries[0].items().size() != 2) return false;
        const Value& key = entries[0].items()[0];
        if (!key.isList() || key.items().size() != 2 || !key.items()[1].isText()) return false;
        return key.items()[1].asText() == "block";
    }

    // The proven paragraph noted for this node, or null; of a node noted twice, the first. The
    // run meets nodes in the order the proof did, so the one after the last met is looked at first.
    const decoder::ProvenParagraph* at(const Value& node) {
        if (!_proven || _proven->empty()) return nullptr;
        const std::vector<decoder::ProvenParagraph>& proven = *_proven;
        const void* identity = node.identity();
        for (std::size_t i = _at; i < proven.size() && i < _at + 2; ++i) {
            if (proven[i].node == identity) {
                _at = i;
                return &proven[i];
            }
        }
        if (!mayBeProven(node)) return nullptr;
        // Elsewhere by halving, in one list by node made at need (often in order already).
        if (_byNode.empty()) {
            _byNode.reserve(proven.size());
            for (std::size_t i = 0; i < proven.size(); ++i) _byNode.push_back({proven[i].node, i});
            if (!std::is_sorted(_byNode.begin(), _byNode.end())) std::sort(_byNode.begin(), _byNode.end());
        }
        const auto found =
            std::lower_bound(_byNode.begin(), _byNode.end(), std::pair<const void*, std::size_t>(identity, 0));
        if (found == _byNode.end() || found->first != identity) return nullptr;
        _at = found->second;
        return &proven[found->second];
    }

private:
    const std::vector<decoder::ProvenParagraph>* _proven = nullptr;
    std::size_t _at = 0;                                   // the last one met
    std::vector<std::pair<const void*, std::size_t>> _byNode;  // made at need
};

}  // namespace programs::contract::engine
