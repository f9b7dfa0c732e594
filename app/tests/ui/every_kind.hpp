#pragma once

#include "model/board.hpp"

namespace oskel {

/// One card of every kind, laid out side by side.
OrderedMap<OskelCard> everyKindCards();
/// A card of the given kind with the given rectangle and title.
OskelCard sampleCard(const std::string& id, CardKind kind, double x, double y, double w, double h,
                     const std::string& title = "Card");

}  // namespace oskel
