#pragma once

// Colours as plain values and the colour scheme roles that document drawing reads.

#include <cstdint>
#include <optional>

namespace present {

/// sRGB channels and alpha, each from 0 to 1.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    /// From 0xAARRGGBB.
    static Colour fromArgb(std::uint32_t argb);
    Colour withAlpha(double a) const { return {red, green, blue, a}; }
    bool operator==(const Colour&) const = default;
};

/// The application's colour scheme as document drawing reads it. The roles a scheme may leave
/// unset stand in for one another as the toolkit's own scheme does.
struct ColourScheme {
    Colour primary;
    Colour onPrimary;
    Colour secondary;
    Colour error;
    Colour surface;
    Colour onSurface;
    Colour onBackground;
    std::optional<Colour> primaryContainer;
    std::optional<Colour> secondaryContainer;
    std::optional<Colour> tertiary;
    std::optional<Colour> tertiaryContainer;
    std::optional<Colour> errorContainer;
    std::optional<Colour> surfaceContainerHighest;
    std::optional<Colour> onSurfaceVariant;
    std::optional<Colour> outline;
    std::optional<Colour> outlineVariant;

    Colour primaryContainerOr() const { return primaryContainer.value_or(primary); }
    Colour secondaryContainerOr() const { return secondaryContainer.value_or(secondary); }
    Colour tertiaryOr() const { return tertiary.value_or(secondary); }
    Colour tertiaryContainerOr() const { return tertiaryContainer.value_or(tertiaryOr()); }
    Colour errorContainerOr() const { return errorContainer.value_or(error); }
    Colour surfaceContainerHighestOr() const { return surfaceContainerHighest.value_or(surface); }
    Colour onSurfaceVariantOr() const { return onSurfaceVariant.value_or(onSurface); }
    Colour outlineOr() const { return outline.value_or(onBackground); }
    Colour outlineVariantOr() const { return outlineVariant.value_or(onBackground); }
};

}  // namespace present
