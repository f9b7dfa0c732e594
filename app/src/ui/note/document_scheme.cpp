/*
 * Copies the application's colour tokens role by role into a fresh scheme for document drawing,
 * turning each packed ARGB value into the drawing library's colour on the way.
 */
#include "ui/note/document_scheme.hpp"

namespace oskel {

present::ColourScheme documentSchemeOf(const ColorTokens& t) {
    using present::Colour;
    // A role without an assignment below keeps what a default-constructed scheme gives it, so a
    // role that drawing newly starts to read needs its own line here.
    present::ColourScheme s;
    s.primary = Colour::fromArgb(t.primary);
    s.onPrimary = Colour::fromArgb(t.onPrimary);
    s.secondary = Colour::fromArgb(t.secondary);
    s.error = Colour::fromArgb(t.error);
    s.surface = Colour::fromArgb(t.surface);
    s.onSurface = Colour::fromArgb(t.onSurface);
    // The generated scheme has no background roles: they are the surface roles.
    s.onBackground = Colour::fromArgb(t.onSurface);
    s.primaryContainer = Colour::fromArgb(t.primaryContainer);
    s.secondaryContainer = Colour::fromArgb(t.secondaryContainer);
    s.tertiary = Colour::fromArgb(t.tertiary);
    s.tertiaryContainer = Colour::fromArgb(t.tertiaryContainer);
    s.errorContainer = Colour::fromArgb(t.errorContainer);
    s.surfaceContainerHighest = Colour::fromArgb(t.surfaceContainerHighest);
    s.onSurfaceVariant = Colour::fromArgb(t.onSurfaceVariant);
    s.outline = Colour::fromArgb(t.outline);
    s.outlineVariant = Colour::fromArgb(t.outlineVariant);
    return s;
}

}  // namespace oskel
