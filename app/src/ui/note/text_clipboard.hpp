#pragma once

// The board shares the editor's clipboard interface: plain text out, "text/plain" in.

#include "velto_present/editor/clipboard.hpp"

namespace oskel {

using present::TextClipboard;
using present::systemTextClipboard;

}  // namespace oskel
