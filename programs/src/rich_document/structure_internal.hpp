#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::detail {

// A list of text values.
Value texts(std::initializer_list<std::string_view> items);
// The path with the key step appended (f_rd_key).
Value keyed(const Value& path, std::string_view key);
// A path of key steps (names) below the root.
Value pathOf(std::initializer_list<std::string_view> keys);
// The column's symbol text of a row read as a map.
std::string rowSymbol(const Value& row, std::string_view column);

// The block records of items [from, to) of a list and of their descendants, handed to `visit`
// in the order f_rd_walk_blocks appends them; `position` counts the records, parents by it.
// `inPlace`, when given, stands in the place of each of those items.
void eachBlock(const Value& items, std::size_t from, std::size_t to, const Value& path, std::int64_t parent,
               std::int64_t& position, const std::function<void(const Value&)>& visit, const Value* inPlace = nullptr);
// The same for the blocks of the :notes and :pages members (as f_pg_get reads them), in the
// order f_rd_blocks lists them after those of :content.
void eachNoteAndPageBlock(const Value& notes, const Value& pages, std::int64_t& position,
                          const std::function<void(const Value&)>& visit);

// The run records of a list of runs and their descendants, handed to `visit` in the order
// f_rd_walk_runs appends them.
void eachRun(const Value& items, const Value& path, const Value& owner, const std::function<void(const Value&)>& visit);
// The lists of runs of a block record (not of its child blocks), with their paths, in the order
// f_rd_runs walks them.
void eachRunList(const Value& blockRecord, const std::function<void(const Value& items, const Value& path)>& visit);
// eachRunList's lists and its failures, each in its order: the one scan, and where that scan would
// fail, eachRunList itself.
void eachRunListExactly(const Value& blockRecord,
                        const std::function<void(const Value& items, const Value& path)>& visit);

// f_rst_expand for an expansion that is read and dropped: equal to it, with the parts of the
// blocks it builds that never vary shared between them.
Value expandTransient(const Value& node, std::int64_t depth);

// The spelling check of one block record of the document as written.
void spellingOf(const Value& ctx, const Value& record);

// The spelling check and the tree check in one walk over the document as written, each block of
// :content checked as written and then expanded to the long spelling on its own and released
// after its checks: the findings of f_rst_spelling(document) followed by those of f_rst_tree over
// f_rst_expand(document, 0), in that order, and their failure when they fail.
void checkSpellingAndTree(const Value& ctx, const Value& document);

// One of the four logical edges start, end, before, after.
inline bool logicalEdge(std::string_view key) {
    return key == "start" || key == "end" || key == "before" || key == "after";
}

}  // namespace programs::rich_document::detail
