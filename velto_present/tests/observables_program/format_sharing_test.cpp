// The format table's equal rows and members held once: over seeded notes of many formats, styles
// and nestings, the table equals one whose rows are each made on their own, item by item and in
// the marks of every list.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "program_fixture.hpp"
#include "../marked_values.hpp"
#include "velto_present/editor/editing.hpp"

namespace present::testing {
namespace {

namespace ro = programs::render::rich_document_observables;

// Builds the text of a random note from one generator seeded once, so within one build a seed
// gives the same note on each run. The methods blocks and block call each other with a falling
// depth, while format and runs supply the members and text of each block.
class FormattedNotes {
public:
    explicit FormattedNotes(unsigned seed) : _rng(seed) {}

    // Defines both styles that format can refer to, b and a, with a based on b; a style added to
    // the picks there needs its definition here.
    std::string note() {
        return R"(styles { b { doc "b", properties { weight 300, slant :italic, colour :primary } },
           a { doc "a", based-on -> @styles.b, properties { weight 700, size pt 14 } } }
  content [ )" + blocks(3) + " ]";
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

    // Half of the draws (2 and 3) give nothing, a quarter a format and a quarter a style. A result
    // that is not empty starts with a comma, so it can only follow a member already written.
    std::string format() {
        const char* formats[] = {"weight 700", "size pt 9", "size em 1.5", "colour :primary", "weight 300, slant :italic",
                                 "indent-start pct 10", "tracking em 0.1", "size pt 9, space-before em 2"};
        switch (pick(4)) {
            case 0: return ", format { " + std::string(formats[pick(8)]) + " }";
            case 1: return ", style -> @styles." + std::string(pick(2) ? "a" : "b");
            default: return "";
        }
    }

    std::string runs() {
        std::string out;
        // The count runs down to 0 inclusive, so a draw of 0 still gives one run and a draw of 3
        // gives four.
        for (int n = pick(4); n >= 0; --n) {
            if (!out.empty()) out += ", ";
            switch (pick(4)) {
                case 0: out += "\"plain\""; break;
                case 1: out += "{ kind :text, text \"t\"" + format() + " }"; break;
                case 2: out += "{ kind :link, to \"https://example.org\", content [ \"l\" ]" + format() + " }"; break;
                default: out += "{ kind :text, text \"f\", format { weight 700 } }"; break;
            }
        }
        return "[ " + out + " ]";
    }

    std::string blocks(int depth) {
        std::string out;
        for (int n = pick(5); n >= 0; --n) out += (out.empty() ? "" : ", ") + block(depth);
        return out;
    }

    std::string block(int depth) {
        const std::string own = format();
        // At depth 0 only a paragraph or a heading can be drawn, and neither holds blocks, which
        // ends the recursion. From blocks(3) the nested calls pass through depths 2, 1 and 0.
        switch (depth > 0 ? pick(6) : pick(2)) {
            case 0: return "{ block :paragraph" + own + ", content " + runs() + " }";
            case 1: return "{ block :heading, level " + std::to_string(1 + pick(3)) + own + ", content " + runs() + " }";
            case 2: return "{ block :quote" + own + ", children [ " + blocks(depth - 1) + " ] }";
            case 3: return "{ block :list" + own + ", children [ \"an item\", " + runs() + ", { block :list-item" +
                           format() + ", children [ " + blocks(depth - 1) + " ] } ] }";
            case 4: return "{ block :table" + own + ", children [ { block :table-row, children [ { block :table-header" +
                           format() + ", scope :column, content " + runs() + " }, \"cell\" ] } ] }";
            default: return "{ block :section" + own + ", name " + runs() + ", children [ " + blocks(depth - 1) + " ] }";
        }
    }

    std::mt19937 _rng;
};

TEST(FormatTableSharing, EqualRowsAreOneRowAndEqualTheRowsMadeOneByOne) {
    const Value context = builtinContext();
    std::size_t rows = 0, sharedRows = 0;
    for (unsigned seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        const Value written = noteDocument(FormattedNotes(seed).note());
        // As written, and as the editor holds a stored note: decoded (frozen) and in long spelling.
        const Value stored = expandSpelling(decodeCbor(encodeCbor(canonicalSpelling(written))));
        for (const Value& document : {written, stored}) {
            const Value answer = observe("observables", document, context);
            const Value table = member(answer, "format-table");
            const Value fresh = ro::f_ro_format_table_unshared(document, context);
            ASSERT_TRUE(sameMarked(table, fresh));
            ASSERT_TRUE(sameMarked(member(observe("format-table", document, context), "format-table"), fresh));
            // These hold the addresses of row values, item 1 of each entry, so a row shared by
            // several keys counts once. The addresses can be compared because table and fresh stay
            // alive for the whole pass.
            std::set<const void*> shared, alone;
            for (const Value& row : programs::prelude::mapEntries(table)) shared.insert(row.items()[1].identity());
            for (const Value& row : programs::prelude::mapEntries(fresh)) alone.insert(row.items()[1].identity());
            EXPECT_LE(shared.size(), alone.size());
            rows += alone.size();
            // If 10 rows made alone are held as 6, rows grows by 10 and sharedRows by 4. The final
            // check compares 4 * 4 with 10: over all seeds, more than a quarter of the rows must
            // be saved.
            sharedRows += alone.size() - shared.size();
        }
    }
    // The notes give the sharing work to do: rows made alone that the answer holds as one.
    EXPECT_GT(sharedRows * 4, rows);
}

}  // namespace
}  // namespace present::testing
