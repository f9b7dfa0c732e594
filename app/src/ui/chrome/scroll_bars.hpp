#pragma once

// The look of the screen's scroll bars.

#include <QString>

#include "ui/chrome/oskel_theme.hpp"

namespace oskel {

/// Style rules for the scroll bars under a widget: a thin rounded thumb in the hint colour on a
/// clear track, without arrow buttons.
QString scrollBarStyle(const ThemeColors& theme);
/// Every scroll bar of the application, those made later included, takes the theme's style.
void useScrollBarStyle(const ThemeColors& theme);

}  // namespace oskel
