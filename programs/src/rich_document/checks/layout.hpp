#pragma once

// The layout group's inputs, built once per run, and the checks that read them.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::layout {

/// One block record of the whole document, with whether it takes part in layout (a kernel
/// block or the use of a declared derived block) and whether its kind is a contract block kind.
struct BlockNode {
    Value record;
    bool live = false;
    bool kernel = false;
};

/// One distinct identifier: whether a block carries it, and the kind of the first that does.
struct IdentifierEntry {
    std::string identifier;
    bool held = false;
    std::string kind;
};

/// A property of kind :line-numbers: its key and the node categories it covers.
struct LineProperty {
    std::string key;
    std::vector<std::string> covers;
};

/// Everything the checks read, and the findings they append to.
struct Inputs {
    Value document;                           // the root map, annotations stripped
    Value argumentMap;
    std::string flow;
    std::unordered_set<std::string> numbering;  // declared scheme names
    Value numberingMap;                        // the declarations themselves
    std::vector<BlockNode> blocks;
    Value runs = Value::list();                // run records, in block node order
    std::vector<IdentifierEntry> identifiers;
    std::unordered_map<std::string, std::size_t> identifierIndex;
    std::vector<LineProperty> lineProperties;
    Value findings = Value::list();

    void add(std::string_view code, const Value& path, std::string_view message);
    const IdentifierEntry* identifier(const std::string& name) const;
};

// Readers shared by the checks.
Value member(const Value& map, std::string_view name);          // as written, absent when missing
bool has(const Value& map, std::string_view name);               // map holds an entry under the name
std::string symbolAt(const Value& map, std::string_view name);   // symbol text of a member, or ""
std::string referenceAt(const Value& map, std::string_view name);  // reference text of a member, or ""
const Value& blockPath(const BlockNode& node);
const Value& blockMap(const BlockNode& node);
std::string_view blockKind(const BlockNode& node);
std::string_view blockIdentifier(const BlockNode& node);
/// The non-empty symbol texts of a table column, in row order.
std::vector<std::string> column(const Value& argumentMap, std::string_view table, std::string_view key);
/// The rest of `text` after `prefix`, when it begins with it.
bool stripPrefix(std::string_view text, std::string_view prefix, std::string& rest);
/// True when a run record's run map is a map with a non-empty kind.
bool countedRun(const Value& run);

Inputs buildInputs(const Value& document, const Value& argumentMap);
/// True when no block or run of the document (a root map, annotations stripped) can give a
/// finding, so the checks may read no block or run records; false whenever unsure.
bool recordsQuiet(const Value& document);
void needNumbering(Inputs& in, std::string_view reference, const Value& path);

void flowAndPages(Inputs& in);
void masters(Inputs& in);
void notes(Inputs& in);
void schemes(Inputs& in);
void defaultsAndStyles(Inputs& in);
void blockFormats(Inputs& in);
void runFormats(Inputs& in);
void blocks(Inputs& in);
void narration(Inputs& in);
void notePlacement(Inputs& in);
void pageReferences(Inputs& in);

}  // namespace programs::rich_document::layout
