#pragma once

#include <vector>

#include "model/board.hpp"

namespace oskel {

/// The items whose text is not blank, in their order and unchanged (their text is not trimmed).
std::vector<TaskItem> withoutEmptyItems(const std::vector<TaskItem>& items);

}  // namespace oskel
