#pragma once

// Node trees written as Velto text, read by the text program.

#include <string>
#include <string_view>

#include "programs/runtime/value.hpp"
#include "programs/text/text_program.hpp"

namespace programs::testing {

// The node of the value written after a root key in a Velto body: velto("{a 1}").
inline Value velto(std::string_view value) {
    const Value parsed = text::run(
        Value::list({Value::text("parse"), Value::text("%velto 0 test/v0\n\nd " + std::string(value) + "\n")}));
    return parsed.items().at(2).items().at(0).items().at(1).items().at(0).items().at(1);
}

}  // namespace programs::testing
