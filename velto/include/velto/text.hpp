#pragma once

#include <string>
#include <string_view>

#include "velto/document.hpp"
#include "velto/exception.hpp"
#include "velto/value.hpp"

namespace velto {

/// Reads a Velto text (UTF-8) into a document; raises VeltoException at the first fault.
VeltoDocument parse(std::string_view text);

/// The canonical text of a document, ending in a line feed.
std::string formatDocument(const VeltoDocument& document);

/// The canonical text of one value at indent 0, without a final line feed.
std::string formatValue(const VValue& value);

}  // namespace velto
