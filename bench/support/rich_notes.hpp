#pragma once

// Notes of a given encoded size for the rich-document benchmarks, and the built-in contract's
// tables as an argument map.

#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "programs/runtime/node.hpp"
#include "programs/runtime/value.hpp"
#include "velto_present/documents/documents.hpp"

namespace bench_support {

using programs::Value;

inline const char* kNoteUnit = R"(
    { block :paragraph, content [ "Some plain text of a note, ", { kind :text, text "bold", format { weight 700 } }, " and more." ] }
    { block :list, children [ "first item", [ "second ", { kind :text, text "item" } ], { block :list-item, content [ "third" ], style -> @styles.s } ] }
    { block :table, name [ "T" ], children [ { block :table-row, children [ { block :table-header, scope :column, content [ "h" ] }, "cell" ] } ] }
)";

/// A note whose :content holds `units` copies of `unit`; `more` adds members to its head.
inline Value noteOf(int units, const char* unit = kNoteUnit, const char* more = "") {
    std::string content;
    for (int i = 0; i < units; ++i) content += unit;
    const std::string text = "%velto 0 note/body/v0\n\nnote {\n  conforms -> @vocab/rich-document/v0\n  title \"Note\"\n"
                             "  status :draft\n  at 2026-10-04\n  locale { language \"en\", direction :ltr }\n"
                             "  flow :reflowable\n  defaults { size pt 12 }\n" + std::string(more) +
                             "  content [" + content + "]\n}\n";
    const Value root = present::parseText(text);
    return root.items().at(1).items().at(0).items().at(1);
}

/// A note whose :content repeats the unit until its CBOR is about `bytes` long.
inline Value note(std::size_t bytes, const char* unit = kNoteUnit, const char* more = "") {
    const double one = static_cast<double>(present::encodeCbor(noteOf(1, unit, more)).size());
    const double two = static_cast<double>(present::encodeCbor(noteOf(2, unit, more)).size());
    const double perUnit = two - one;
    const int units = std::max(1, static_cast<int>((static_cast<double>(bytes) - (one - perUnit)) / perUnit + 0.5));
    return noteOf(units, unit, more);
}

/// The argument map {tables <built-in tables>}.
inline const Value& builtinArguments() {
    static const Value args =
        programs::node::map({programs::node::pair(programs::node::text("tables"), present::richDocumentTables())});
    return args;
}

inline void setSize(benchmark::State& state, const Value& document) {
    state.counters["bytes"] = static_cast<double>(present::encodeCbor(document).size());
}

}  // namespace bench_support
