#pragma once

#include <QPainterPath>

#include "core/ink.hpp"

namespace oskel {

/// The ink outline's commands as a path to fill.
QPainterPath inkPainterPath(const InkPath& outline);

}  // namespace oskel
