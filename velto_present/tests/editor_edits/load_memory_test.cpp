// What loading a long note leaves behind on the loading thread: the working memory the load let
// go of goes back instead of staying with the thread's heap.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "editor/plain_entries.hpp"
#include "programs/runtime/slab.hpp"

namespace present::testing {
namespace {

TEST(EditorLoad, ALongNotesLoadLeavesItsThreadNoEmptySlabs) {
    std::string blocks;
    for (int i = 0; i < 3000; ++i) {
        blocks += std::string(i ? ", " : "") + R"({ block :paragraph, content [ "a paragraph of ordinary length, number )" +
                  std::to_string(i) + R"(" ] })";
    }
    const Value document = doc(blocks);
    EditorHarness harness;
    DocumentEditorState state(harness.config(document));
    const auto entries = Node::items(state.observables().contentTree);
    ASSERT_EQ(entries.size(), 3000u);
    // Every entry is a plain paragraph's: each is held as its stand-in, a list of three.
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), [](const Value& e) { return detail::isStandIn(e); }));
    // The load's own spares went to the reserve; a slab emptied by the harness since may be back.
    EXPECT_LE(programs::detail::slabCountsOfThisThread().spares, 1u);
}

}  // namespace
}  // namespace present::testing
