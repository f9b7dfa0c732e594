#pragma once

// The tables of the arguments one whole check judges a document with, each read once for that
// check: a table's rows and, member by member, what its rows hold under that member. Nothing
// outlives the check: the scope drops them when the call that opened it returns.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace programs::rich_document::detail {

class SharedTables {
public:
    // One table: its rows and, for each row asked for that reads as a map of plain text keys,
    // where its members are; other rows are read member by member as they are asked for.
    struct Member {
        std::string_view name;
        const Value* value;
    };
    // The symbol one member holds in each row, for a table whose every row is listed and reads
    // that symbol without failing.
    struct Index {
        std::string member;
        bool usable = false;
        std::vector<std::string_view> symbols;                // by row
        std::vector<std::unique_ptr<std::string>> spelled;    // symbols read through layers
    };
    struct Table {
        std::string name;
        Value rows;
        std::exception_ptr failed;         // f_rd_table failed, and fails again at each ask
        std::vector<std::uint8_t> state;   // by row: kUnread, kListed or kUnlisted
        std::vector<std::uint32_t> first;  // by listed row, where its members start
        std::vector<std::uint32_t> count;  // by listed row, how many
        std::vector<Member> members;
        std::vector<std::unique_ptr<Index>> indexes;
        // Lists row `i` at its first ask; whether it is listed.
        bool listed(std::size_t i);
        const Index& index(std::string_view member);
    };

    // Shares the tables of `argumentMap` until the scope ends.
    explicit SharedTables(const Value& argumentMap);
    ~SharedTables();
    SharedTables(const SharedTables&) = delete;
    SharedTables& operator=(const SharedTables&) = delete;

    // The innermost open scope when `argumentMap` is the very node it shares, else null.
    static SharedTables* of(const Value& argumentMap);

    // The table as f_rd_table reads it from the arguments, its rows listed at the first ask.
    Table& table(std::string_view name);

private:
    Value _arguments;  // held, so no other node can take its identity
    std::vector<std::unique_ptr<Table>> _tables;
    SharedTables* _outer;
};

// One table of the arguments as a reader walks it: inside a whole check of those arguments, the
// members of its rows found in the listing made once for the check; else each looked up as asked.
class TableRows {
public:
    TableRows(const Value& argumentMap, std::string_view table);
    std::size_t size() const { return _rows.items().size(); }
    const Value& row(std::size_t i) const { return _rows.items()[i]; }
    // memberSymbol(f_pg_block(row), member).
    std::string symbol(std::size_t i, std::string_view member) const;
    bool symbolIs(std::size_t i, std::string_view member, std::string_view text) const;
    // f_pg_has(f_pg_block(row), member).
    bool has(std::size_t i, std::string_view member) const;
    // f_pg_get(f_pg_block(row), member).
    Value get(std::size_t i, std::string_view member) const;

    // Calls `each` with the position of every row whose `member` symbol is `text`, in order, until
    // it answers true; whether one did. Reads fail where a walk of every row would fail first.
    template <class Each>
    bool anyWith(std::string_view member, std::string_view text, Each&& each) const {
        if (const std::vector<std::string_view>* symbols = indexed(member)) {
            for (std::size_t i = 0; i < symbols->size(); ++i) {
                if ((*symbols)[i] == text && each(i)) return true;
            }
            return false;
        }
        for (std::size_t i = 0; i < size(); ++i) {
            if (symbolIs(i, member, text) && each(i)) return true;
        }
        return false;
    }
    // Whether `member` is read from an index (never failing for any row).
    bool isIndexed(std::string_view member) const;

private:
    // The symbols of `member` by row when that member is indexed, else null; indexed at the
    // first ask, or only when already indexed.
    const std::vector<std::string_view>* indexed(std::string_view member) const;
    const std::vector<std::string_view>* kept(std::string_view member) const;
    bool listed(std::size_t i) const { return _shared && _shared->listed(i); }
    const Value* find(std::size_t i, std::string_view member) const;

    SharedTables::Table* _shared;
    Value _rows;
};

}  // namespace programs::rich_document::detail
