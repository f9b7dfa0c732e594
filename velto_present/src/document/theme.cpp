/*
 * Supplies the fixed parts of a document's look: the list of its label texts, one shared default
 * cell theme, and the conversion of packed colours to channel fractions.
 */
#include "velto_present/document/theme.hpp"

namespace present {

std::vector<std::string> DocumentLabels::all() const {
    return {figure,     table,      cannotDraw, notDecided,  noBody,    heading,    bulletedList, numberedList,
            quotation,  code,       emphasis,   strong,      inlineCode, link,      linkScheme,   apply,
            cancel,     note,       insertTable, addRow,     addColumn, mergeCells, splitCell,    undo,
            redo,       notApplied, pastedPlain, pastedParagraphs, pastedText};
}

// Built on the first call and shared from then on, so the reference stays valid for callers that
// keep it.
const DocumentCellTheme& DocumentCellTheme::of() {
    static const DocumentCellTheme theme;
    return theme;
}

// Alpha sits in the top byte but comes last in the result: 0x80FF0000 gives red 1, green 0, blue 0
// and alpha 128 / 255, about 0.5.
Colour Colour::fromArgb(std::uint32_t argb) {
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0};
}

}  // namespace present
