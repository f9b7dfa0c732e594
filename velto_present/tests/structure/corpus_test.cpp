// The structure findings of a corpus of notes against findings recorded once.
//
// The expected files under data/structure_corpus/expected were written once by this test (with
// OSKEL_WRITE_STRUCTURE_FINDINGS=1) from the structure check as it stood before its walk was
// reworked to check each block's long spelling on its own; they are never rewritten to make a
// change pass. Every finding is compared in order, with its code, its path and its message, and a
// check that fails is compared by its error message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/structure_check.hpp"

namespace present::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(OSKEL_TEST_DATA);
const fs::path kExpected = kData / "structure_corpus" / "expected";

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The note body of a Velto file: the value of its one root entry.
Value bodyOf(const fs::path& file) {
    const Value root = parseText(readFile(file));
    return root.items().at(1).items().at(0).items().at(1);
}

// The findings one per line, or the error the check failed with.
std::string outcomeOf(const Value& body) {
    std::string out;
    try {
        for (const std::string& line : findingsOf(body)) out += line + "\n";
    } catch (const std::exception& e) {
        out = std::string("error: ") + e.what() + "\n";
    }
    return out;
}

struct Note {
    std::string name;  // the expected file's stem
    fs::path file;
};

// The corpus notes and the note bodies the observables tests read.
std::vector<Note> corpus() {
    std::vector<Note> notes;
    for (const char* folder : {"structure_corpus", "observables_program"}) {
        for (const auto& entry : fs::directory_iterator(kData / folder)) {
            if (entry.path().extension() != ".velto") continue;
            notes.push_back({std::string(folder) + "." + entry.path().stem().string(), entry.path()});
        }
    }
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.name < b.name; });
    return notes;
}

TEST(StructureCorpus, FindingsAsRecorded) {
    const bool write = std::getenv("OSKEL_WRITE_STRUCTURE_FINDINGS") != nullptr;
    const std::vector<Note> notes = corpus();
    ASSERT_GE(notes.size(), 15u);
    for (const Note& note : notes) {
        const std::string outcome = outcomeOf(bodyOf(note.file));
        const fs::path expected = kExpected / (note.name + ".findings");
        if (write) {
            fs::create_directories(kExpected);
            std::ofstream(expected, std::ios::binary) << outcome;
            continue;
        }
        ASSERT_TRUE(fs::exists(expected)) << note.name;
        EXPECT_EQ(outcome, readFile(expected)) << note.name;
    }
}

// The recorded corpus reaches findings of every group: it would not catch a fault in a group it
// never exercises.
TEST(StructureCorpus, RecordedFindingsCoverTheChecks) {
    std::string all;
    for (const auto& entry : fs::directory_iterator(kExpected)) all += readFile(entry.path());
    for (const char* code : {"child-refused @", "not-a-block @", "unknown-block @", "property-as-key @", "key-not-for-block @",
                             "required-key @", "code-line @", "property-value @", "identifier-collision @",
                             "identifier-reserved @", "unknown-property @", "logical-edges @", "length-no-unit @",
                             "not-a-run @", "run-only-text @", "unknown-run-kind @", "authored-derived @",
                             "key-not-for-run @", "property-applies-to @", "ruby @", "content-or-children @",
                             "plain-written-long @", "entry-one-string @", "rich-document depth limit"}) {
        EXPECT_NE(all.find(code), std::string::npos) << code;
    }
}

}  // namespace
}  // namespace present::testing
