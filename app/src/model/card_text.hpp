#pragma once

#include <string>
#include <vector>

#include "model/board.hpp"

namespace oskel {

/// Plain text of one card: its trimmed title and trimmed content, each on its own line.
std::string cardText(const OskelCard& card);
/// Plain text of a selection with the cards its frames carry, in reading order, each card once.
std::string cardsText(const std::vector<OskelCard>& selected, const OrderedMap<OskelCard>& boardCards);

}  // namespace oskel
