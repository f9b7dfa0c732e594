#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "model/board.hpp"

namespace oskel {

/// The contact fields that contacts show and edit, in this order.
inline constexpr std::array<std::string_view, 8> kContactKeys{"name",  "title",  "company", "email",
                                                              "phone", "mobile", "website", "address"};

/// Plain text of one card: its trimmed title and trimmed content, each on its own line.
std::string cardText(const OskelCard& card);
/// Plain text of a selection with the cards its frames carry, in reading order, each card once.
std::string cardsText(const std::vector<OskelCard>& selected, const OrderedMap<OskelCard>& boardCards);

}  // namespace oskel
