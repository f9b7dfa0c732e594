#pragma once

// Plain colours and styles turned into Qt's.

#include <QColor>

#include "velto_present/document/colour.hpp"

namespace present {

inline QColor toQColor(const Colour& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha)); }

}  // namespace present
