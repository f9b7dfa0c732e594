// Reading a workbook into the book record; the structure checks over it.

#include "book.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "programs/prelude/prelude.hpp"
#include "programs/runtime/node.hpp"
#include "programs/runtime/primitives.hpp"
#include "programs/runtime/text_order.hpp"
#include "programs/spreadsheet/readers.hpp"

namespace programs::spreadsheet {

namespace {

constexpr std::string_view kInadmissible = "is not a value of any type this vocabulary admits";

using prelude::f_pg_unwrap;

std::string_view kindOf(const Value& node) { return node::kindOf(node); }

bool less(const Value& a, const Value& b) { return text_order::compareCodePoints(a.asText(), b.asText()) < 0; }

// Gives the node's integer in 64 bits whether the value stores it as small or big.
std::int64_t int64Of(const Value& node) {
    const Value v = f_su_int(node);
    return v.isSmall() ? v.asSmall() : v.asBig().get_si();  // within 64 bits by f_su_int
}

// [name, map] members of a map-valued member, in entry order (text keys, map values).
std::vector<std::pair<Value, Value>> members(const Value& node) {
    std::vector<std::pair<Value, Value>> out;
    // Held in a local because the loop below walks its items by reference.
    const Value rows = prelude::f_pg_members(node);
    for (const Value& row : rows.items()) out.emplace_back(row.items()[0], row.items()[1]);
    return out;
}

// True when the integer typed array is one the reader accepts.
bool intArray(const Value& tagged) {
    const Value& tag = prelude::nodeItem(tagged, 1);
    if (!tag.isText()) return false;
    const std::string_view t = tag.asText();
    int e;
    // The last digit gives the item width: e runs from 0 to 3, for items of 1, 2, 4 or 8 bytes.
    if (t == "64" || t == "65" || t == "66" || t == "67") {
        e = t[1] - '4';
    } else if (t == "72" || t == "73" || t == "74" || t == "75") {
        e = t[1] - '2';
    } else {
        return false;
    }
    const Value& content = prelude::nodeItem(tagged, 2);
    if (kindOf(content) != "bytes") return false;
    const Value& hex = prelude::nodeItem(content, 1);
    if (!hex.isText()) return false;
    // Two hex digits make a byte, and the bytes must fill whole items. With tag 66 an item takes 4
    // bytes, so 16 digits (8 bytes) pass and 12 digits (6 bytes) do not.
    return (hex.asText().size() / 2) % (std::size_t{1} << e) == 0 && hex.asText().size() % 2 == 0;
}

// Fills the node's values from an integer typed array or from a sequence. A refused array or any
// other form adds no values and no finding here, and only leaves valuesOk false.
void readVector(NodeRecord& node, const Value& valuesMember, Value& findings) {
    const Value bare = f_pg_unwrap(valuesMember);
    node.valuesOk = false;
    if (kindOf(bare) == "tagged") {
        if (intArray(bare)) {
            node.values = spreadsheet::readVector(bare);
            node.valuesOk = true;
        }
        return;
    }
    if (kindOf(bare) != "seq") return;
    const List& items = prelude::seqItems(bare);
    node.values.reserve(items.size());
    node.valuesOk = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (auto v = admissibleValue(items[i])) {
            node.values.push_back(std::move(*v));
        } else {
            // A blank stands in so that index i stays the row of the value and checkLengths still
            // counts it. checkTypes passes over blanks, so the value is not reported a second
            // time.
            node.values.push_back(CalcValue::blank());
            node.valuesOk = false;
            found(findings, "column-type", pathWith(node.path, keyStep("values"), indexStep(static_cast<std::int64_t>(i))),
                  kInadmissible);
        }
    }
}

// Builds the record of one column or cell. A value that is not admitted is reported and flagged,
// and the node is still returned, so the structure checks can look at its place.
NodeRecord readNode(const SheetRecord& sheet, const Value& name, bool isColumn, const Value& map, Value& findings) {
    NodeRecord node;
    node.sheet = sheet.name;
    node.name = name;
    node.isColumn = isColumn;
    node.path = Value::list({keyStep("sheets"), keyStep(sheet.name), keyStep(isColumn ? "columns" : "cells"), keyStep(name)});
    Value formula = prelude::f_vv_get(map, "formula");
    // An explicit null becomes the absent node, so hasFormula answers the same for both.
    node.formula = kindOf(formula) == "null" ? prelude::absentNode() : std::move(formula);
    const Value at = prelude::f_vv_get(map, "at");
    bool readable;
    if (isColumn) {
        node.column = int64Of(at);
        readable = f_su_is_int(at);
        readVector(node, prelude::f_vv_get(map, "values"), findings);
    } else {
        const Value position = f_pg_unwrap(at);
        // Stays false unless the place is a sequence of exactly two integers, column then row. For
        // a sequence of another length, or no sequence, neither field is set here.
        readable = false;
        if (kindOf(position) == "seq" && prelude::seqItems(position).size() == 2) {
            const List& items = prelude::seqItems(position);
            node.column = int64Of(items[0]);
            node.row = int64Of(items[1]);
            readable = f_su_is_int(items[0]) && f_su_is_int(items[1]);
        }
        const Value value = prelude::f_vv_get(map, "value");
        if (prelude::isAbsent(value)) {
            node.values.push_back(CalcValue::blank());
            node.valuesOk = true;
            // A cell without a value gets a blank and no finding, but clearing readable keeps it
            // from being ready.
            readable = false;
        } else if (auto v = admissibleValue(value)) {
            node.values.push_back(std::move(*v));
            node.valuesOk = true;
        } else {
            found(findings, "column-type", pathWith(node.path, keyStep("value")), kInadmissible);
            node.values.push_back(CalcValue::blank());
            node.valuesOk = false;
        }
    }
    node.ready = readable && node.valuesOk;
    node.type = f_su_sym(prelude::f_vv_get(map, "type"));
    node.unit = f_su_sym(prelude::f_vv_get(map, "unit"));
    // Copied from the sheet so that the checks can test a node without looking its sheet up.
    node.sheetOrdinal = sheet.ordinal;
    node.sheetRows = sheet.rows;
    return node;
}

// Columns come before cells; then column, row and name decide. The name settles the order of nodes
// that claim the same place.
bool nodeBefore(const NodeRecord& a, const NodeRecord& b) {
    if (a.isColumn != b.isColumn) return a.isColumn;
    if (a.column != b.column) return a.column < b.column;
    if (a.row != b.row) return a.row < b.row;
    return less(a.name, b.name);
}

// Appends the sheet's columns and then its cells to out, each group in nodeBefore order.
void readSheet(const SheetRecord& sheet, std::vector<NodeRecord>& out, bool& collisions, Value& findings) {
    std::vector<NodeRecord> columns, cells;
    std::unordered_set<std::string> columnNames;
    // Columns are read first, so that their names are all known before the first cell is looked
    // at.
    for (auto& [name, map] : members(prelude::f_pg_get(sheet.map, "columns"))) {
        columns.push_back(readNode(sheet, name, true, map, findings));
        columnNames.emplace(name.asText());
    }
    for (auto& [name, map] : members(prelude::f_pg_get(sheet.map, "cells"))) {
        if (columnNames.count(std::string(name.asText()))) {
            found(findings, "name-collision",
                  Value::list({keyStep("sheets"), keyStep(sheet.name), keyStep("cells"), keyStep(name)}),
                  "is the name of a column of this sheet as well");
            // The cell is dropped here and never becomes a node, so the later checks do not see
            // it. The flag and the finding are what remain of it.
            collisions = true;
            continue;
        }
        cells.push_back(readNode(sheet, name, false, map, findings));
    }
    std::stable_sort(columns.begin(), columns.end(), nodeBefore);
    std::stable_sort(cells.begin(), cells.end(), nodeBefore);
    for (auto& n : columns) out.push_back(std::move(n));
    for (auto& n : cells) out.push_back(std::move(n));
}

}  // namespace

bool NodeRecord::hasFormula() const { return !prelude::isAbsent(formula); }

// Adds one finding as a list of code, path and message; findings must already be a list that can
// be written to.
void found(Value& findings, std::string_view code, Value path, std::string_view message) {
    findings.mutableItems().push_back(Value::list({Value::text(code), std::move(path), Value::text(message)}));
}

Value keyStep(std::string_view key) { return prelude::f_pg_k(key); }
Value keyStep(const Value& keyText) { return prelude::f_pg_k(keyText.asText()); }
Value indexStep(std::int64_t index) { return Value::list({Value::text("index"), Value::integer(index)}); }

// Works on a copy of the steps, so one node's path can be the base of many findings.
Value pathWith(const Value& path, Value step) {
    List steps = path.items();
    steps.push_back(std::move(step));
    return Value::list(std::move(steps));
}

Value pathWith(const Value& path, Value step, Value second) {
    List steps = path.items();
    steps.push_back(std::move(step));
    steps.push_back(std::move(second));
    return Value::list(std::move(steps));
}

// Without the length, sheet ab with name c and sheet a with name bc would both give abc. The
// length goes in as raw bytes in the machine's own order, so the key is not portable between
// machines.
std::string pairKey(const Value& sheet, const Value& name) {
    std::string key;
    const std::string_view s = sheet.asText(), n = name.asText();
    key.reserve(s.size() + n.size() + 9);
    const std::uint64_t size = s.size();
    key.append(reinterpret_cast<const char*>(&size), sizeof size);  // the length keeps the parts apart
    key.append(s);
    key.append(n);
    return key;
}

// Nodes come out sheet by sheet in ordinal order, and findings are added in the same order as the
// sheets are read.
Book readBook(const Value& block, Value& findings) {
    Book book;
    auto sheets = members(prelude::f_pg_get(block, "sheets"));
    // The name order is kept by the stable sort on ordinals below, so sheets that share an ordinal
    // still come out by name.
    std::stable_sort(sheets.begin(), sheets.end(), [](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (auto& [name, map] : sheets) {
        book.sheets.push_back({name, map, int64Of(prelude::f_vv_get(map, "ordinal")), int64Of(prelude::f_vv_get(map, "rows"))});
    }
    std::stable_sort(book.sheets.begin(), book.sheets.end(),
                     [](const SheetRecord& a, const SheetRecord& b) { return a.ordinal < b.ordinal; });
    for (const SheetRecord& sheet : book.sheets) readSheet(sheet, book.nodes, book.collisions, findings);
    return book;
}

// Structure checks.

void checkOrdinals(const Book& book, Value& findings) {
    // Ordinals must fill the places 0 to n - 1, each once. With three sheets carrying 0, 0 and 5,
    // places 0, 1 and 2 each give a finding, and the 5 gives one more in the last loop.
    const auto n = static_cast<std::int64_t>(book.sheets.size());
    std::unordered_map<std::int64_t, std::int64_t> counts;
    for (const SheetRecord& s : book.sheets) ++counts[s.ordinal];
    for (std::int64_t k = 0; k < n; ++k) {
        const auto it = counts.find(k);
        if (it == counts.end() || it->second != 1) {
            found(findings, "sheet-ordinal", Value::list({keyStep("sheets")}),
                  "no sheet, or more than one, carries the ordinal of each place among the sheets");
        }
    }
    // Sheets sharing an ordinal past the end give one finding, on the first of them. A negative
    // ordinal is not looked for, but it leaves too few sheets for the n places, so the loop above
    // has already reported a gap.
    std::unordered_set<std::int64_t> reported;
    for (const SheetRecord& s : book.sheets) {
        if (s.ordinal >= n && reported.insert(s.ordinal).second) {
            found(findings, "sheet-ordinal", Value::list({keyStep("sheets"), keyStep(s.name)}),
                  "carries an ordinal past the last of the sheets");
        }
    }
}

void checkPositions(const Book& book, Value& findings) {
    // Column and row go in as raw bytes of fixed size. Keys with a row are used only for cells
    // against cells; the shorter form lets a cell be looked up among the columns.
    auto positionKey = [](const NodeRecord& n, bool withRow) {
        std::string key(n.sheet.asText());
        key.push_back('\0');
        key.append(reinterpret_cast<const char*>(&n.column), sizeof n.column);
        if (withRow) key.append(reinterpret_cast<const char*>(&n.row), sizeof n.row);
        return key;
    };
    std::unordered_set<std::string> allColumns, columnsSoFar, cellsSoFar;
    for (const NodeRecord& n : book.nodes) {
        if (n.isColumn) allColumns.insert(positionKey(n, false));
    }
    for (const NodeRecord& a : book.nodes) {
        if (a.isColumn) {
            // The first column at a place is accepted, and the later ones in node order are
            // reported.
            if (!columnsSoFar.insert(positionKey(a, false)).second) {
                found(findings, "column-position", a.path, "sits at a column another column of this sheet already occupies");
            }
            continue;
        }
        // A cell gets at most one finding here, and a clash with another cell goes before one with
        // a column. A column covers rows 0 to sheetRows - 1: with 3 rows, a cell at row 2 clashes
        // and one at row 3 does not.
        if (!cellsSoFar.insert(positionKey(a, true)).second) {
            found(findings, "cell-occupied", a.path, "sits where another cell already sits");
        } else if (allColumns.count(positionKey(a, false)) && a.row >= 0 && a.row < a.sheetRows) {
            found(findings, "cell-occupied", a.path, "sits on a row of a column");
        }
    }
}

// Items that were not admitted still count, since blanks took their place. A column whose values
// could not be read at all holds none, so it is reported too unless the sheet has zero rows.
void checkLengths(const Book& book, Value& findings) {
    for (const NodeRecord& n : book.nodes) {
        if (n.isColumn && static_cast<std::int64_t>(n.values.size()) != n.sheetRows) {
            found(findings, "column-length", pathWith(n.path, keyStep("values")),
                  "holds a number of values other than the sheet's rows");
        }
    }
}

void checkIdentities(const Book& book, Value& findings) {
    for (const SheetRecord& sheet : book.sheets) {
        const Value identities = prelude::f_pg_get(sheet.map, "identities");
        // Anything but a sequence is passed over without a finding, a missing member included.
        if (kindOf(identities) != "seq") continue;
        const Value path = Value::list({keyStep("sheets"), keyStep(sheet.name), keyStep("identities")});
        const List& items = prelude::seqItems(identities);
        if (static_cast<std::int64_t>(items.size()) != sheet.rows) {
            found(findings, "row-identity", path, "holds a number of identities other than the sheet's rows");
        }
        struct Entry {
            Value bytes;
            std::int64_t index;
        };
        std::vector<Entry> entries;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Value bare = f_pg_unwrap(items[i]);
            // Items that are not text are left out of the comparison, so each entry carries its
            // own index for the path.
            if (kindOf(bare) != "text") continue;
            entries.push_back({r_utf8(prelude::nodeItem(bare, 1)), static_cast<std::int64_t>(i)});
        }
        // Sorting brings equal identities together, and stability keeps them in row order, so the
        // earliest row is spared and each later one is reported. For b, a, b, a the findings name
        // row 3 and then row 2.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return text_order::compareBytes(a.bytes.asBytes(), b.bytes.asBytes()) < 0;
        });
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if (entries[i].bytes.asBytes() == entries[i - 1].bytes.asBytes()) {
                found(findings, "row-identity", pathWith(path, indexStep(entries[i].index)),
                      "repeats an identity an earlier row of the sheet holds");
            }
        }
    }
}

void checkTypes(const Book& book, Value& findings) {
    for (const NodeRecord& n : book.nodes) {
        for (std::size_t i = 0; i < n.values.size(); ++i) {
            const CalcKind kind = n.values[i].kind;
            // Blanks and errors fit any declared type; the other kinds must match it by name.
            if (kind == CalcKind::Blank || kind == CalcKind::Error || kindName(kind) == n.type.asText()) continue;
            found(findings, "column-type",
                  n.isColumn ? pathWith(n.path, keyStep("values"), indexStep(static_cast<std::int64_t>(i)))
                             : pathWith(n.path, keyStep("value")),
                  "is not of the declared type");
        }
    }
}

}  // namespace programs::spreadsheet
