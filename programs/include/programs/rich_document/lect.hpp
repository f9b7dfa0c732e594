#pragma once

// Lect paths and places: the path language of a lect's rows ("**.format", "styles.*.properties",
// "content[2]"), the places of a document, and matching a path against a place. The edit program
// reads a lect's rows with these too.
//
// A step is ["key", text], ["index", integer], ["any"] ("*", one step) or ["deep"] ("**", any
// number of steps); a place path holds key and index steps only, from the root.

#include <cstddef>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::rich_document {

/// ["path", steps] or ["malformed"]. An index with a leading zero fails with "invalid integer
/// spelling"; a lone surrogate with "invalid Unicode scalar".
Value f_lc_parse(const Value& text);
/// The parse of a row's `at` (annotations removed), "malformed" when it is not a text.
Value f_lc_at(const Value& row);
/// The text of a row's `at`, or "".
Value f_lc_at_text(const Value& row);
/// The rows of a lect table: the items of the member that are maps, annotations removed.
Value f_lc_rows(const Value& lect, std::string_view table);
/// The place records [place path, node as written, bare node] of a node and everything below
/// it, each place before those below it, siblings in order.
Value f_lc_places(const Value& node);
/// Which places a set of patterns can match at all, told by their last steps: the root, places
/// whose last step is one of `keys`, index places when `indexes`, every place when `every`.
struct LectWanted {
    bool every = false;
    bool indexes = false;
    std::vector<Value> patterns;                  // holds the texts `keys` views
    std::unordered_set<std::string_view> keys;

    /// Takes in a parsed path (a list of steps).
    void add(const Value& pattern);
};

/// The places f_lc_places lists, in its order, each path made only when it is read. Holds
/// references into the node, which must outlive it.
class LectPlaces {
public:
    explicit LectPlaces(const Value& node);
    /// Only the places `wanted` names, in the same order, each with its path made at once (the
    /// other places are walked but not recorded); `wanted` must outlive this.
    LectPlaces(const Value& node, const LectWanted& wanted);
    std::size_t size() const { return _places.size(); }
    /// The place path (built from its parent's on first read).
    const Value& path(std::size_t i);
    const Value& written(std::size_t i) const { return *_places[i].written; }
    const Value& bare(std::size_t i) const { return *_places[i].bare; }
    /// The key text of the place's last step when that is a key step, else null.
    const Value* lastKey(std::size_t i) const;
    /// True when the place's last step is an index step.
    bool lastIsIndex(std::size_t i) const { return _places[i].step == Step::Index; }

private:
    enum class Step : unsigned char { Root, Key, Index, Made };
    struct Place {
        std::size_t parent;
        Step step;
        std::size_t index;   // Index: the item's position
        const Value* key;    // Key: the key node's text; Made: the step itself
        const Value* written;
        const Value* bare;
        Value path;          // null until built
    };
    Value stepOf(Step step, std::size_t index, const Value* key);
    Value stepOf(const Place& place) { return stepOf(place.step, place.index, place.key); }

    std::vector<Place> _places;
    std::deque<Value> _made;  // steps of keys whose item is not a text
    std::vector<Value> _indexSteps;
    std::unordered_map<std::string_view, Value> _keySteps;
};

/// The first node, in the order LectPlaces lists the places of `node`, that carries the identifier
/// written as `written` ("@name"), or none; failing where that listing and f_dk_identifiers fail.
std::optional<Value> f_lc_identified(const Value& node, std::string_view written);

/// True when the pattern matches the whole place path.
bool f_lc_match(const Value& pattern, const Value& placePath);
/// True when the place lies at or under a place one of the patterns names.
bool f_lc_under(const Value& placePath, const Value& patterns);
/// True when the pattern holds an any or a deep step.
bool f_lc_wild(const Value& pattern);
/// The place path as text: content[2].format.
std::string f_lc_text(const Value& placePath);

}  // namespace programs::rich_document
