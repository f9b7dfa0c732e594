// The application's colour tokens read by document drawing, through the look's named colours.

#include <gtest/gtest.h>

#include <velto_present/document/format.hpp>

#include "ui/note/document_scheme.hpp"

namespace oskel {
namespace {

using present::Colour;

TEST(DocumentScheme, NamedColoursComeFromTheTokensOfEachBrightness) {
    // The look is built from t and compared with the same t, once per brightness, so a token
    // swapped for another or fixed to one brightness shows wherever the two colours differ.
    for (const bool dark : {false, true}) {
        const ColorTokens& t = colorTokens(dark);
        const present::ResolvedLook look(documentSchemeOf(t), present::TextStyle{});
        EXPECT_EQ(look.ink("muted"), Colour::fromArgb(t.onSurfaceVariant));
        EXPECT_EQ(look.fill("accent"), Colour::fromArgb(t.primaryContainer));
        EXPECT_EQ(look.ink("warning"), Colour::fromArgb(t.tertiary));
        EXPECT_EQ(look.fill("success"), Colour::fromArgb(t.secondaryContainer));
        EXPECT_EQ(look.ink("border"), Colour::fromArgb(t.outline));
        EXPECT_EQ(look.rule, Colour::fromArgb(t.outlineVariant));
        EXPECT_EQ(look.headerFill, Colour::fromArgb(t.surfaceContainerHighest));
        EXPECT_EQ(look.inkColour, Colour::fromArgb(t.onSurface));
        // Only the strength of the code background is checked, 8 percent in both brightnesses; its
        // colour is left open here.
        EXPECT_EQ(look.codeWash.alpha, 0.08);
    }
}

}  // namespace
}  // namespace oskel
