#pragma once

// The references group's views of a document (block states, live runs, claimed identifiers),
// built once per run, and the checks that read them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::references {

enum class BlockState { kernel, derived, other };

/// A run record and the index of the block record it counts under.
struct LiveRun {
    Value record;
    std::size_t block;
};

struct Run {
    Value document;     // the root map
    Value argumentMap;
    Value findings = Value::list();

    Value records;      // block records of the whole document
    std::vector<BlockState> states;
    std::vector<LiveRun> liveRuns;
    std::unordered_set<std::string> claimed;
    std::unordered_set<std::string> blockIdentifiers;  // identifiers some block record carries

    void add(std::string_view code, const Value& path, std::string_view message);
    const Value& record(std::size_t i) const { return records.items()[i]; }
};

using Names = std::unordered_set<std::string>;

/// The text keys of a map (annotations stripped), in entry order; none for anything else.
std::vector<std::string> names(const Value& value);
Names nameSet(const Value& value);
/// One text per row of a table: the symbol text of the column, "" where a row has none.
std::vector<std::string> column(const Value& argumentMap, std::string_view table, std::string_view key);
/// The symbol texts of the enum of the rows of `table` keyed `key`.
std::vector<std::string> keyedEnum(const Value& argumentMap, std::string_view table, std::string_view key);
bool stripPrefix(std::string_view text, std::string_view prefix, std::string& rest);
/// The variant a value names: a reference, a symbol or a text, without a leading "variants.".
std::optional<std::string> variantNamed(const Value& value);
/// Whether a :to as written carries the :external qualifier in one of its annotation layers.
bool externalQualifier(const Value& to);

/// The group's findings; without `plainViews` the views are always built.
Value groupFindings(const Value& document, const Value& argumentMap, bool plainViews);

void buildViews(Run& run);
/// True when one walk of the document's nodes shows that the views hold nothing the block, run
/// and form steps report on: no block of a kernel kind they check or with an :only-when, no live
/// run they check (a destination written as a text they pass over). The views stay empty then.
/// False, nothing changed, at the first thing outside that (a malformed node included): the views
/// are then to be built.
bool plainViews(Run& run);

void bibliography(Run& run);
void variants(Run& run);
void derivedCycles(Run& run);
void blocks(Run& run);
void runs(Run& run);
void forms(Run& run);
/// The signature step; true when some entry covers this document.
bool signatures(Run& run);

}  // namespace programs::rich_document::references
