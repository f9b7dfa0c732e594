/*
 * Filters a task list by copying the items with more than blank text into a new vector.
 */
#include "model/task_items.hpp"

#include "core/text.hpp"

namespace oskel {

std::vector<TaskItem> withoutEmptyItems(const std::vector<TaskItem>& items) {
    std::vector<TaskItem> kept;
    kept.reserve(items.size());
    for (const TaskItem& item : items)
        if (!isBlank(item.text)) kept.push_back(item);
    return kept;
}

}  // namespace oskel
