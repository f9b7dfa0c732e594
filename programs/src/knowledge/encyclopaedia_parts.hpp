#pragma once

// Shared state and rules of the encyclopaedia analysis.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::encyclopaedia::detail {

/// Rows [name, value] with unique names, kept in first-declared order.
template <class T>
class KeyedRows {
public:
    void put(const std::string& name, T value) {
        const auto it = _slots.find(name);
        if (it != _slots.end()) {
            _rows[it->second].second = std::move(value);
            return;
        }
        _slots.emplace(name, _rows.size());
        _rows.emplace_back(name, std::move(value));
    }
    const T* find(const std::string& name) const {
        const auto it = _slots.find(name);
        return it == _slots.end() ? nullptr : &_rows[it->second].second;
    }
    bool holds(const std::string& name) const { return _slots.count(name) != 0; }
    const std::vector<std::pair<std::string, T>>& rows() const { return _rows; }

private:
    std::vector<std::pair<std::string, T>> _rows;
    std::unordered_map<std::string, std::size_t> _slots;
};

struct Property {
    std::string datatype;
    bool temporal = false;
    bool single = false;
    std::vector<std::string> allowed;
};

/// A block of a context document: its key, value as held, and map.
struct BlockEntry {
    std::string key;
    Value raw;
    Value map;
};

/// The context's documents, with an identifier index built on first use.
class Documents {
public:
    explicit Documents(const Value& context);
    bool empty() const { return _documents.empty(); }
    const List& all() const { return _documents; }
    /// Names an identifier that `find` or `carries` will be asked about; only those are indexed.
    void want(std::string identifier) { _wanted.insert(std::move(identifier)); }
    /// The map of the first block carrying a wanted identifier, or absent.
    Value find(const std::string& identifier) const;
    bool carries(const std::string& identifier) const;

private:
    // Wanted identifier to the first block value (as held) carrying it; views into the documents.
    const std::unordered_map<std::string_view, const Value*>& index() const;

    List _documents;
    std::unordered_set<std::string> _wanted;
    mutable std::unique_ptr<std::unordered_map<std::string_view, const Value*>> _index;
};

/// The items of a seq node (layers stripped), as a list of its own; [] for other nodes.
List sequence(const Value& node);
std::vector<BlockEntry> blocksOf(const Value& document);
std::vector<std::string> identifiersOf(const Value& raw);
/// A reference's text less one leading "@", else "".
std::string refText(const Value& node);
/// The symbol text of a node (layers stripped), else "".
std::string symbolText(const Value& node);

class Undecided {
public:
    void note(const std::string& code);
    bool holds(const std::string& code) const;
    const std::vector<std::string>& codes() const { return _codes; }

private:
    std::vector<std::string> _codes;
};

struct Analysis {
    Value block;
    Value context;
    Value findings = Value::list();
    Undecided undecided;
    std::string role;
    bool incomplete = false;
    KeyedRows<Property> properties;
    KeyedRows<std::string> extensions;
    KeyedRows<std::string> closed;
    std::vector<std::string> relationNames;
};

void claims(Analysis& a);
void classify(Analysis& a);
void roles(Analysis& a);
void targets(Analysis& a);
void relations(Analysis& a);
/// The distinct entry references of a block, in the order first met.
std::vector<std::string> entryTargets(const Value& block);
void unresolved(Analysis& a, const Documents& documents, const std::vector<std::string>& targets);
void duplicates(Analysis& a, const Documents& documents, int self);

/// Instants as ordered texts, and the overlap of two scopes [from, to] ("" an open end).
std::string yearText(std::string_view digits);
bool textLess(std::string_view a, std::string_view b);
bool overlaps(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b);
/// Every pair (j, k), k before j, of scopes that overlap, ordered by j, then k.
std::vector<std::pair<std::size_t, std::size_t>> overlappingPairs(
    const std::vector<std::pair<std::string, std::string>>& scopes);

}  // namespace programs::encyclopaedia::detail
