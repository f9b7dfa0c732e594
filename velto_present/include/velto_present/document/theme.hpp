#pragma once

// The defaults of document drawing and the user-visible texts of document drawing and editing.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "velto_present/document/colour.hpp"

namespace present {

/// The 29 texts of document drawing and editing, in this order.
struct DocumentLabels {
    std::string figure = "Figure";
    std::string table = "Table";
    std::string cannotDraw = "cannot draw";
    std::string notDecided = "not decided here";
    std::string noBody = "no body";
    std::string heading = "Heading";
    std::string bulletedList = "Bulleted list";
    std::string numberedList = "Numbered list";
    std::string quotation = "Quotation";
    std::string code = "Code";
    std::string emphasis = "Emphasis";
    std::string strong = "Strong";
    std::string inlineCode = "Inline code";
    std::string link = "Link";
    std::string linkScheme = "https://";
    std::string apply = "Apply";
    std::string cancel = "Cancel";
    std::string note = "Note";
    std::string insertTable = "Insert table";
    std::string addRow = "Add row";
    std::string addColumn = "Add column";
    std::string mergeCells = "Merge cells";
    std::string splitCell = "Split cell";
    std::string undo = "Undo";
    std::string redo = "Redo";
    std::string notApplied = "not applied";
    std::string pastedPlain = "pasted without its formatting";
    std::string pastedParagraphs = "pasted as paragraphs";
    std::string pastedText = "pasted as text";

    /// The texts in field order.
    std::vector<std::string> all() const;
};

struct DocumentCellTheme {
    /// Font scales for heading levels 1, 2, 3, and 4 or deeper.
    std::array<double, 4> headingScales{1.6, 1.35, 1.15, 1.0};
    /// Font family stacks by family symbol.
    std::map<std::string, std::vector<std::string>> families{{"mono", {"IBM Plex Mono", "monospace"}}};
    /// Overrides of the named text and fill colours.
    std::map<std::string, Colour> inks;
    std::map<std::string, Colour> fills;
    std::vector<std::string> bullets{"\u2022", "\u25E6", "\u25AA"};
    /// Block gap and indent, factors of the font size.
    double gap = 0.6;
    double indent = 1.6;
    DocumentLabels labels;

    /// The one default theme that document drawing uses.
    static const DocumentCellTheme& of();
    /// The bullet of a list at a depth counted from 0, starting again after the third.
    const std::string& bullet(std::size_t depth) const { return bullets[depth % bullets.size()]; }
};

}  // namespace present
