// Offers fuzz target: decoded documents, drawn selections and candidate command lists through
// offers and apply-all.

#include <cstdlib>

#include "edit_offers_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (programs::edit::fuzz::editOffersRound(data, size) == programs::edit::fuzz::Round::Broken) std::abort();
    return 0;
}
