#pragma once

// What the editor benches share: a note's header around its content, the colours their editors
// draw in, one page of what a word processor puts on the clipboard, and the notes typed into.

#include <string>

#include <QString>

#include "velto_present/document/colour.hpp"
#include "velto_present/documents/documents.hpp"

namespace bench_notes {

inline const char* kHeader = R"(%velto 0 note/body/v0

note {
  conforms -> @vocab/rich-document/v0
  targets  [ external -> @lect/rich-document/prose/v0 ]
  title    "Note"
  status   :draft
  at       2026-10-04
  locale   { language "en", direction :ltr }
  flow     :reflowable
  defaults { family :sans, size pt 12, weight 400, colour :on-surface, line-height em 1.4 }
  CONTENT
}
)";

// A light scheme with every role the note's blocks read (a code block's fill among them), as
// the application hands its editors: a scheme left unset is black in every role.
inline present::ColourScheme scheme() {
    using present::Colour;
    present::ColourScheme s;
    s.primary = Colour::fromArgb(0xFF625690);
    s.onPrimary = Colour::fromArgb(0xFFFFFFFF);
    s.secondary = Colour::fromArgb(0xFF605B71);
    s.error = Colour::fromArgb(0xFFBA1A1A);
    s.surface = Colour::fromArgb(0xFFFDF7FF);
    s.onSurface = s.onBackground = Colour::fromArgb(0xFF1C1B20);
    s.primaryContainer = Colour::fromArgb(0xFFE7DEFF);
    s.secondaryContainer = Colour::fromArgb(0xFFE6DFF8);
    s.tertiary = Colour::fromArgb(0xFF7D5262);
    s.tertiaryContainer = Colour::fromArgb(0xFFFFD9E5);
    s.errorContainer = Colour::fromArgb(0xFFFFDAD6);
    s.surfaceContainerHighest = Colour::fromArgb(0xFFE6E1E9);
    s.onSurfaceVariant = Colour::fromArgb(0xFF48454E);
    s.outline = Colour::fromArgb(0xFF79757F);
    s.outlineVariant = Colour::fromArgb(0xFFCAC4CF);
    return s;
}

// One page's worth of what a word processor puts on the clipboard: styled paragraphs, a
// numbered and a bulleted list in list paragraphs, and a small table.
inline std::string unit(int n) {
    const std::string i = std::to_string(n);
    std::string out;
    out += "<p class=MsoNormal style='margin-bottom:6.0pt;line-height:115%'><span lang=EN-GB "
           "style='font-size:11.0pt;font-family:\"Calibri\",sans-serif'>Paragraph " + i +
           " of the pasted text, with <b>bold</b>, <i>italic</i> and <span style='font-family:Consolas'>code</span> "
           "words&nbsp;and a <a href=\"https://example.org/page?id=" + i + "&amp;x=1\">link</a>.<o:p></o:p></span></p>\r\n";
    for (int k = 1; k <= 3; ++k) {
        out += "<p class=MsoListParagraphCxSpMiddle style='margin-left:36.0pt;mso-add-space:auto;text-indent:-18.0pt;"
               "mso-list:l0 level" + std::to_string(k == 3 ? 2 : 1) +
               " lfo1'><![if !supportLists]><span style='mso-fareast-font-family:Calibri'><span style='mso-list:Ignore'>" +
               std::to_string(k) + ".<span style='font:7.0pt \"Times New Roman\"'>&nbsp;&nbsp;&nbsp;</span></span></span>"
               "<![endif]>Item " + std::to_string(k) + " of list " + i + "<o:p></o:p></p>\r\n";
    }
    out += "<table class=MsoTableGrid border=1 cellspacing=0 cellpadding=0 style='border-collapse:collapse'>\r\n"
           "<tr><td width=300 valign=top style='width:225.4pt'><p class=MsoNormal><b>Name</b><o:p></o:p></p></td>"
           "<td width=300 valign=top><p class=MsoNormal><b>Value</b><o:p></o:p></p></td></tr>\r\n"
           "<tr><td><p class=MsoNormal>row " + i + "<o:p></o:p></p></td><td colspan=1><p class=MsoNormal>" + i +
           "<o:p></o:p></p></td></tr>\r\n</table>\r\n<p class=MsoNormal><o:p>&nbsp;</o:p></p>\r\n";
    return out;
}

}  // namespace bench_notes

// The notes the typing rows type into, as Velto text, as the editor's document and as the plain
// text a rich-text widget holds for the same words.
namespace bench_notes {

enum class Shape {
    /// Paragraphs without identifiers.
    plain,
    /// Paragraphs that each carry an identifier of their own, as pasted lines do.
    identified,
    /// One paragraph whose lines are kept apart by line breaks, as a plain-text note becomes.
    lines,
};

/// The words of paragraph (or line) `i`: a sentence of ordinary length, enough to wrap once on a card;
/// a pasted line's a little shorter, so that a note of 10,000 of either still fits on a board (1 MiB
/// in all) with their identifiers.
inline std::string sentence(int i, Shape shape = Shape::plain) {
    if (shape == Shape::identified) return "Pasted line " + std::to_string(i) + " holds a sentence of ordinary length.";
    return "Paragraph " + std::to_string(i) + " holds a sentence of ordinary length, to wrap once.";
}

/// The note's content member: `count` paragraphs, or one paragraph of `count` + 1 lines.
inline std::string contentOf(Shape shape, int count) {
    std::string blocks;
    if (shape == Shape::lines) {
        std::string runs;
        for (int i = 0; i <= count; ++i) runs += std::string(i ? ", { kind :break }, " : "") + '"' + sentence(i) + '"';
        blocks = "{ block :paragraph, content [ " + runs + " ] }";
    } else {
        for (int i = 0; i < count; ++i) {
            blocks += i ? ",\n" : "";
            if (shape == Shape::identified) blocks += "@p" + std::to_string(i) + " ";
            blocks += R"({ block :paragraph, content [ ")" + sentence(i, shape) + R"(" ] })";
        }
    }
    return "content [ " + blocks + " ]";
}

/// The whole note as Velto text.
inline std::string noteText(Shape shape, int count) {
    std::string text = kHeader;
    text.replace(text.find("CONTENT"), 7, contentOf(shape, count));
    return text;
}

/// The note's document, as the editor is handed it.
inline programs::Value noteDocument(Shape shape, int count) {
    return present::parseText(noteText(shape, count)).items().at(1).items().at(0).items().at(1);
}

/// The same words for a plain rich-text widget: a paragraph a line, the lines of one paragraph
/// kept apart by line separators.
inline QString plainTextOf(Shape shape, int count) {
    QString text;
    const QChar between = shape == Shape::lines ? QChar(QChar::LineSeparator) : QChar('\n');
    const int last = shape == Shape::lines ? count : count - 1;
    for (int i = 0; i <= last; ++i) {
        if (i) text += between;
        text += QString::fromStdString(sentence(i, shape));
    }
    return text;
}

/// The lines of one paragraph as a plain-text reader takes them: a block a line.
inline QString plainLinesOf(int count) {
    QString text = plainTextOf(Shape::lines, count);
    text.replace(QChar(QChar::LineSeparator), QChar('\n'));
    return text;
}

}  // namespace bench_notes
