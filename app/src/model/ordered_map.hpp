#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace oskel {

/// Map from text id to value that keeps insertion order; iteration follows that order.
template <typename T>
class OrderedMap {
public:
    using Entry = std::pair<std::string, T>;

    OrderedMap() = default;

    /// Inserts or replaces; a replaced entry keeps its position.
    void set(const std::string& key, T value) {
        auto found = _index.find(key);
        if (found != _index.end()) {
            _entries[found->second].second = std::move(value);
            return;
        }
        _index.emplace(key, _entries.size());
        _entries.emplace_back(key, std::move(value));
    }

    /// Removes the entry when present; later entries keep their order.
    bool erase(const std::string& key) {
        auto found = _index.find(key);
        if (found == _index.end()) return false;
        const std::size_t at = found->second;
        _index.erase(found);
        _entries.erase(_entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < _entries.size(); ++i) _index[_entries[i].first] = i;
        return true;
    }

    const T* find(const std::string& key) const {
        auto found = _index.find(key);
        return found == _index.end() ? nullptr : &_entries[found->second].second;
    }
    bool contains(const std::string& key) const { return _index.count(key) != 0; }
    std::size_t size() const { return _entries.size(); }
    bool empty() const { return _entries.empty(); }
    void reserve(std::size_t n) {
        _entries.reserve(n);
        _index.reserve(n);
    }

    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }

private:
    std::vector<Entry> _entries;
    std::unordered_map<std::string, std::size_t> _index;
};

}  // namespace oskel
