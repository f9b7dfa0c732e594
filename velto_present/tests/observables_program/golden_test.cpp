// Whole answers for a few documents with notes, contents, a table and figures, compared with
// golden files beside them. OSKEL_UPDATE_GOLDEN=1 rewrites the files (to be read before committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program_fixture.hpp"

namespace present::testing {
namespace {

namespace fs = std::filesystem;
using programs::prelude::isAbsent;
using programs::prelude::mapEntries;
using programs::prelude::seqItems;
using programs::prelude::textOf;

// The indent must not be negative, since the cast would turn it into a huge count.
void line(std::string& out, int indent, const std::string& text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += '\n';
}

// A block map member by member; runs, entries and lines one to a line; children nested.
void outline(std::string& out, const Value& block, int indent) {
    // Members keep the order they have in the map, so a change of order shows up as a difference.
    // Each level of children adds 4 to the indent: the dash stands 2 further in and the child's
    // members 4.
    for (const Value& e : mapEntries(block)) {
        const std::string key(textOf(e.items()[0]));
        const Value& v = e.items()[1];
        // A source counts as runs only when it is a sequence; one of any other kind is rendered on
        // a single line with its key.
        const bool runs = key == "name" || key == "content" || key == "description" || key == "entries" ||
                          (key == "source" && programs::prelude::nodeKind(v) == "seq");
        if (key == "children") {
            line(out, indent, "children:");
            for (const Value& child : seqItems(v)) {
                line(out, indent + 2, "-");
                outline(out, child, indent + 4);
            }
        } else if (runs || key == "lines") {
            line(out, indent, key + ":");
            for (const Value& r : seqItems(v)) line(out, indent + 2, "- " + render(r));
        } else {
            line(out, indent, key + ": " + render(v));
        }
    }
}

// The four headings are written even when nothing follows them, so the text is never empty. A
// change to this layout alters the text for all the documents and calls for their golden files to
// be written again.
std::string golden(const Value& answer) {
    std::string out;
    line(out, 0, "content-tree:");
    for (const Value& b : seqItems(member(answer, "content-tree"))) {
        line(out, 2, "-");
        outline(out, b, 4);
    }
    line(out, 0, "format-table:");
    for (const Value& e : mapEntries(member(answer, "format-table"))) {
        line(out, 2, std::string(textOf(e.items()[0])) + ": " + render(e.items()[1]));
    }
    line(out, 0, "notes:");
    for (const Value& n : seqItems(member(answer, "notes"))) {
        line(out, 2, "- name: " + render(member(n, "name")) + ", number: " + render(member(n, "number")));
        for (const Value& b : seqItems(member(n, "children"))) {
            line(out, 4, "-");
            outline(out, b, 6);
        }
    }
    line(out, 0, "undecided:");
    for (const Value& f : seqItems(member(answer, "undecided"))) line(out, 2, "- " + render(f));
    return out;
}

std::string readFile(const fs::path& p) {
    // Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an
    // empty string, which cannot equal the text of golden, so a missing golden file fails the
    // comparison.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ObservablesGolden, Documents) {
    const fs::path dir = fs::path(OSKEL_TEST_DATA) / "observables_program";
    // Only the presence of the variable counts, so setting it to 0 also rewrites the files.
    const bool update = std::getenv("OSKEL_UPDATE_GOLDEN") != nullptr;
    int seen = 0;
    for (const char* name : {"notes", "contents", "table", "figure"}) {
        const Value root = parseText(readFile(dir / (std::string(name) + ".velto")));
        const Value document = root.items().at(1).items().at(0).items().at(1);
        // Through the runtime's run, as the host calls it.
        const Value answer = programs::render::rich_document_observables::run(
            Value::list({Value::text("observables"), document, builtinContext()}));
        const std::string text = golden(answer);
        const fs::path expected = dir / (std::string(name) + ".golden");
        // The temporary stream is closed at the end of this statement, so the read on the next
        // line sees the complete text. In update mode the comparison therefore only checks that
        // the write arrived.
        if (update) std::ofstream(expected, std::ios::binary) << text;
        EXPECT_EQ(text, readFile(expected)) << name;
        // The other ops give the same members as the full answer.
        const Value tree = observe("content-tree", document);
        // This op and format-table are each run alone and compared with the full answer, so they
        // cannot drift from what the golden file records.
        EXPECT_EQ(render(member(tree, "content-tree")), render(member(answer, "content-tree"))) << name;
        const Value format = observe("format-table", document);
        EXPECT_EQ(render(member(format, "format-table")), render(member(answer, "format-table"))) << name;
        ++seen;
    }
    EXPECT_EQ(seen, 4);
}

}  // namespace
}  // namespace present::testing
