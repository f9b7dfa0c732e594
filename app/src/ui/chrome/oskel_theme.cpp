/*
 * Builds the two colour themes once each, turns a theme into a Qt palette and looks up card
 * colours by name. Page, surface and text are fixed here per theme, while the remaining colours
 * come from the token set picked by the same dark flag.
 */
#include "ui/chrome/oskel_theme.hpp"

#include "ui/chrome/theme_tokens.hpp"

namespace oskel {

namespace {

// The value reads as 0xAARRGGBB and its alpha is kept, so an opaque colour needs the leading FF.
QColor argb(std::uint32_t value) { return QColor::fromRgba(value); }

ThemeColors build(bool dark, std::uint32_t page, std::uint32_t surface, std::uint32_t text) {
    const ColorTokens& tokens = colorTokens(dark);
    ThemeColors theme;
    theme.dark = dark;
    theme.page = argb(page);
    theme.surface = argb(surface);
    theme.text = argb(text);
    theme.divider = argb(tokens.outlineVariant);
    theme.hint = argb(tokens.onSurfaceVariant);
    theme.inverseSurface = argb(tokens.inverseSurface);
    theme.onInverseSurface = argb(tokens.inverseOnSurface);
    return theme;
}

}  // namespace

const ThemeColors& OskelTheme::light() {
    // Built on the first call and kept until the program exits, so callers may hold the reference.
    static const ThemeColors theme = build(false, 0xFFF5F1E8, 0xFFFFFDF8, 0xFF24221F);
    return theme;
}

const ThemeColors& OskelTheme::dark() {
    static const ThemeColors theme = build(true, 0xFF181816, 0xFF242421, 0xFFF2EEE6);
    return theme;
}

QPalette OskelTheme::palette(const ThemeColors& theme) {
    QPalette palette;
    // Without a colour group, setColor fills the active, inactive and disabled groups alike, so
    // disabled text looks no different.
    palette.setColor(QPalette::Window, theme.page);
    palette.setColor(QPalette::Base, theme.surface);
    palette.setColor(QPalette::AlternateBase, theme.page);
    palette.setColor(QPalette::Button, theme.surface);
    palette.setColor(QPalette::WindowText, theme.text);
    palette.setColor(QPalette::Text, theme.text);
    palette.setColor(QPalette::ButtonText, theme.text);
    palette.setColor(QPalette::PlaceholderText, theme.hint);
    palette.setColor(QPalette::Highlight, argb(kViolet));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, theme.text);
    palette.setColor(QPalette::ToolTipText, theme.page);
    return palette;
}

const std::vector<std::pair<QString, QColor>>& cardColorTable() {
    // The violet entry repeats the value of kViolet; change both together.
    static const std::vector<std::pair<QString, QColor>> table = {
        {"violet", argb(0xFF7256D7)}, {"cyan", argb(0xFF1698AA)}, {"emerald", argb(0xFF299369)},
        {"amber", argb(0xFFD78C1E)},  {"rose", argb(0xFFD75972)}, {"blue", argb(0xFF427FD0)},
        {"slate", argb(0xFF72777F)},
    };
    return table;
}

// The match is exact and case-sensitive: "rose" gives 0xFFD75972, but "Rose" or an empty name
// falls through to violet.
QColor cardColor(std::string_view name) {
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (const auto& [colorName, color] : cardColorTable())
        if (colorName == wanted) return color;
    return argb(kViolet);
}

// Replaces the alpha rather than scaling it: 0.5 on a half-transparent colour stays 0.5.
QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

}  // namespace oskel
