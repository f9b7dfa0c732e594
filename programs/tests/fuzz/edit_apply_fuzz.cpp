// Edit fuzz target: decoded documents and drawn commands through apply and apply-all.

#include <cstdlib>

#include "edit_apply_driver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (programs::edit::fuzz::editApplyRound(data, size) == programs::edit::fuzz::Round::Broken) std::abort();
    return 0;
}
