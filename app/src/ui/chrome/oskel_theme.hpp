#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <string_view>
#include <utility>
#include <vector>

namespace oskel {

/// The violet of the card colour table; marks what is selected or active.
inline constexpr unsigned kViolet = 0xFF7256D7;

/// Page background, surface and text colours of one theme.
struct ThemeColors {
    bool dark = false;
    QColor page;
    QColor surface;
    QColor text;
    QColor divider;
    QColor hint;
    QColor inverseSurface;
    QColor onInverseSurface;
};

/// The application's light and dark themes.
struct OskelTheme {
    static const ThemeColors& light();
    static const ThemeColors& dark();
    static const ThemeColors& of(bool dark) { return dark ? OskelTheme::dark() : light(); }
    /// A toolkit palette built from the theme.
    static QPalette palette(const ThemeColors& theme);
};

/// The card colour table, in the order the palettes offer it.
const std::vector<std::pair<QString, QColor>>& cardColorTable();
/// The colour named so in the card colour table, violet for an unknown name.
QColor cardColor(std::string_view name);
/// The colour with its alpha replaced by `opacity`.
QColor withOpacity(QColor color, double opacity);

}  // namespace oskel
