/*
 * Reads each argument table at most once per open SharedTables scope and answers row lookups from
 * what was kept. Open scopes form a stack per thread; a TableRows uses the innermost one when its
 * argument map is that scope's own node, and otherwise reads the table for itself. Rows are listed
 * lazily into one member vector per table, and symbol indexes are built over those listings.
 * Members and symbols point into the rows, so they are valid only while the Table that holds the
 * rows lives.
 */
#include "rich_document/checks/shared_tables.hpp"


#include "programs/prelude/prelude.hpp"
#include "programs/rich_document/walk.hpp"
#include "rich_document/nodes.hpp"

namespace programs::rich_document::detail {

namespace {

// Each scope saves the previous value in _outer and restores it on destruction, so scopes on a
// thread must end in the reverse order of their opening.
thread_local SharedTables* innermost = nullptr;

constexpr std::uint8_t kUnread = 0;
constexpr std::uint8_t kListed = 1;
// Remembers that listing was tried and failed, so the row is not tried again.
constexpr std::uint8_t kUnlisted = 2;

bool isTextWord(const Value& v) {
    if (!v.isText()) return false;
    const std::string_view t = v.asText();
    return t.size() == 4 && t[0] == 't' && t[1] == 'e' && t[2] == 'x' && t[3] == 't';
}

// The members of a row when it reads as a map whose every entry is a pair under a plain text
// key, where a lookup finds exactly what vvFind finds and nothing fails; false for any other row.
bool isMapWord(const Value& v) {
    if (!v.isText()) return false;
    const std::string_view t = v.asText();
    return t.size() == 3 && t[0] == 'm' && t[1] == 'a' && t[2] == 'p';
}

// Appends the row's members to `out`. A false result leaves `out` at its old size; true with
// nothing appended means the row has no members to find.
bool listMembers(const Value& row, std::vector<SharedTables::Member>& out) {
    const Value* block = &row;
    // A map node is its own block; anything else is unwrapped and read as f_pg_block reads it.
    if (!(row.isList() && !row.items().empty() && isMapWord(row.items()[0]))) {
        try {
            block = &prelude::f_pg_unwrapped(row);
            if (!prelude::hasKind(*block, "map")) return true;  // f_pg_block reads it as absent
        } catch (...) {
            return false;
        }
    }
    const List& node = block->items();
    if (node.size() < 2 || !node[1].isList()) return false;
    const List& entries = node[1].items();
    const std::size_t start = out.size();
    for (const Value& entry : entries) {
        // Leaving the loop early is how a bad entry is signalled: with 5 entries and a malformed
        // third, 2 members are pushed, 2 differs from 5, and the resize below drops them again.
        if (!entry.isList()) break;
        const List& pair = entry.items();
        if (pair.size() < 2 || !pair[0].isList()) break;
        const List& key = pair[0].items();
        if (key.size() < 2 || !isTextWord(key[0]) || !key[1].isText()) break;
        // A repeated key is pushed again; lookups scan from the front, so the first entry wins.
        out.push_back(SharedTables::Member{key[1].asText(), &pair[1]});
    }
    if (out.size() - start == entries.size()) return true;
    out.resize(start);
    return false;
}

}  // namespace

SharedTables::SharedTables(const Value& argumentMap) : _arguments(argumentMap), _outer(innermost) { innermost = this; }

SharedTables::~SharedTables() { innermost = _outer; }

SharedTables* SharedTables::of(const Value& argumentMap) {
    SharedTables* scope = innermost;
    // Compares node identity, not content: an equal map in another node gets null, and so does the
    // node of an outer scope while an inner one shares a different node.
    if (!scope || !argumentMap.isList() || argumentMap.identity() != scope->_arguments.identity()) return nullptr;
    return scope;
}

bool SharedTables::Table::listed(std::size_t i) {
    if (state[i] == kUnread) {
        const std::size_t start = members.size();
        state[i] = listMembers(rows.items()[i], members) ? kListed : kUnlisted;
        // Kept as a position, not a pointer, because listing a later row can reallocate `members`.
        // A row's members are contiguous, and an unlisted row has a count of 0.
        first[i] = static_cast<std::uint32_t>(start);
        count[i] = static_cast<std::uint32_t>(members.size() - start);
    }
    return state[i] == kListed;
}

// An index that turns out unusable is kept too, so the rows are not read again for it at the next
// ask.
const SharedTables::Index& SharedTables::Table::index(std::string_view member) {
    for (const auto& ix : indexes) {
        if (ix->member == member) return *ix;
    }
    auto made = std::make_unique<Index>();
    made->member = std::string(member);
    const std::size_t n = rows.items().size();
    made->usable = true;
    made->symbols.reserve(n);
    for (std::size_t i = 0; i < n && made->usable; ++i) {
        if (!listed(i)) {
            made->usable = false;
            break;
        }
        // Taken only after listed(i), which may have moved the vector's storage.
        const Member* m = members.data() + first[i];
        const Value* found = nullptr;
        for (std::uint32_t k = 0; k < count[i]; ++k) {
            if (m[k].name == member) {
                found = m[k].value;
                break;
            }
        }
        std::string_view symbol;
        if (found) {
            try {
                const Value& value = prelude::f_pg_unwrapped(*found);
                symbol = bareSymbol(value);
                if (symbol.empty()) {
                    // The spelled symbol is a temporary, so it needs an owner. Each string has its
                    // own allocation because a short string stored directly in the vector would
                    // move when the vector grows, leaving the view dangling.
                    made->spelled.push_back(std::make_unique<std::string>(symbolOf(value)));
                    symbol = *made->spelled.back();
                }
            } catch (...) {
                // The error is not passed on here: callers fall back to reading row by row, so a
                // walk that stops earlier never meets it.
                made->usable = false;
                break;
            }
        }
        made->symbols.push_back(symbol);
    }
    if (!made->usable) made->symbols.clear();
    indexes.push_back(std::move(made));
    return *indexes.back();
}

SharedTables::Table& SharedTables::table(std::string_view name) {
    for (const auto& t : _tables) {
        if (t->name == name) return *t;
    }
    auto made = std::make_unique<Table>();
    made->name = std::string(name);
    try {
        made->rows = f_rd_table(_arguments, name);
    } catch (...) {
        // Kept rather than thrown, so that each TableRows built on this table rethrows the same
        // failure without a new read.
        made->failed = std::current_exception();
    }
    if (!made->failed) {
        const std::size_t rows = made->rows.items().size();
        made->state.assign(rows, kUnread);
        made->first.resize(rows);
        made->count.resize(rows);
        // Sets capacity only: 10 rows get room for 80 members, and the vector still grows past
        // that.
        made->members.reserve(rows * 8);
    }
    _tables.push_back(std::move(made));
    return *_tables.back();
}

TableRows::TableRows(const Value& argumentMap, std::string_view table) : _shared(nullptr) {
    SharedTables* scope = SharedTables::of(argumentMap);
    if (!scope) {
        _rows = f_rd_table(argumentMap, table);
        return;
    }
    SharedTables::Table& t = scope->table(table);
    if (t.failed) std::rethrow_exception(t.failed);
    // Points into the scope, so a TableRows made inside a scope must not outlive it. The Table's
    // address holds while _tables grows, since each one is allocated separately.
    _shared = &t;
    _rows = t.rows;
}

// Valid only for a row that listed(i) has accepted, which also guarantees that _shared is set.
const Value* TableRows::find(std::size_t i, std::string_view member) const {
    const SharedTables::Member* m = _shared->members.data();
    for (std::uint32_t at = _shared->first[i], end = at + _shared->count[i]; at < end; ++at) {
        if (m[at].name == member) return m[at].value;
    }
    return nullptr;
}

const std::vector<std::string_view>* TableRows::indexed(std::string_view member) const {
    if (!_shared) return nullptr;
    const SharedTables::Index& index = _shared->index(member);
    return index.usable ? &index.symbols : nullptr;
}

// Never builds an index, so asking for one row's symbol does not cost a read of every row.
const std::vector<std::string_view>* TableRows::kept(std::string_view member) const {
    if (!_shared) return nullptr;
    for (const auto& ix : _shared->indexes) {
        if (ix->member == member) return ix->usable ? &ix->symbols : nullptr;
    }
    return nullptr;
}

// Builds the index if there is none yet, so a first call can read the whole table.
bool TableRows::isIndexed(std::string_view member) const { return _shared && _shared->index(member).usable; }

std::string TableRows::symbol(std::size_t i, std::string_view member) const {
    if (const std::vector<std::string_view>* symbols = kept(member)) return std::string((*symbols)[i]);
    if (!listed(i)) return memberSymbol(prelude::f_pg_block(row(i)), member);
    const Value* found = find(i, member);
    return found ? symbolOf(prelude::f_pg_unwrapped(*found)) : std::string();
}

bool TableRows::symbolIs(std::size_t i, std::string_view member, std::string_view text) const {
    if (const std::vector<std::string_view>* symbols = kept(member)) return (*symbols)[i] == text;
    if (!listed(i)) return memberSymbol(prelude::f_pg_block(row(i)), member) == text;
    const Value* found = find(i, member);
    // A missing member counts as the empty symbol, matching the empty view an index stores for
    // such a row.
    if (!found) return text.empty();
    const Value& value = prelude::f_pg_unwrapped(*found);
    const std::string_view bare = bareSymbol(value);
    return bare.empty() ? symbolOf(value) == text : bare == text;
}

bool TableRows::has(std::size_t i, std::string_view member) const {
    if (!listed(i)) return prelude::f_pg_has(prelude::f_pg_block(row(i)), member);
    return find(i, member) != nullptr;
}

Value TableRows::get(std::size_t i, std::string_view member) const {
    if (!listed(i)) return prelude::f_pg_get(prelude::f_pg_block(row(i)), member);
    const Value* found = find(i, member);
    return found ? prelude::f_pg_unwrapped(*found) : prelude::absentNode();
}

}  // namespace programs::rich_document::detail
