/*
 * Checks that withoutEmptyItems judges blankness by the text alone, whatever the done flag, and
 * counts tabs, line breaks and the ideographic space as blank.
 */
#include "model/task_items.hpp"

#include <gtest/gtest.h>

namespace oskel {
namespace {

TEST(WithoutEmptyItems, DropsBlankItemsAndKeepsTheRestUntrimmedInOrder) {
    const std::vector<TaskItem> items = {
        {"", false},      {" a ", true},   {"   ", true}, {"\t\n", false}, {"\u3000", false},  // ideographic space
        {"Buy milk", false}, {"", true},
    };
    const std::vector<TaskItem> kept = withoutEmptyItems(items);
    ASSERT_EQ(kept.size(), 2u);
    // Trimming serves only to decide what is blank; the text that is kept still has its outer
    // spaces.
    EXPECT_EQ(kept[0].text, " a ");
    EXPECT_TRUE(kept[0].done);
    EXPECT_EQ(kept[1].text, "Buy milk");
    EXPECT_FALSE(kept[1].done);
    EXPECT_TRUE(withoutEmptyItems({}).empty());
}

}  // namespace
}  // namespace oskel
