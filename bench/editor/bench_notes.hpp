#pragma once

// What the editor benches share: a note's header around its content, the colours their editors
// draw in, and one page of what a word processor puts on the clipboard.

#include <string>

#include "velto_present/document/colour.hpp"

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
