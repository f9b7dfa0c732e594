#pragma once

#include <velto_present/document/colour.hpp>

#include "ui/chrome/theme_tokens.hpp"

namespace oskel {

/// The application's colour tokens as the roles document drawing reads.
present::ColourScheme documentSchemeOf(const ColorTokens& tokens);

}  // namespace oskel
