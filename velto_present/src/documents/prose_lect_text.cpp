/*
 * Holds the prose lect, and a default presentation for it, as two raw string pieces that form one
 * text when joined in list order. The first piece carries the header, the fixes and the refusals;
 * the second goes on inside the same lect block with the restrictions and closes it, then adds the
 * presentation. Neither piece is a complete text alone. After parsing, the lookup behind proseLect
 * takes the block under the root key lect, so renaming that block makes it throw StateError.
 */
#include "documents/builtin_text_pieces.hpp"

namespace present::detail {

// The order of the pieces is part of the content. The cut falls between two tables of the lect
// block: the first piece ends with the line that closes refuses, and the second starts with the
// indented line that opens restricts. Because joined adds nothing between them, the line break
// before the second raw string's closing delimiter and the indentation at its start have to stay
// where they are. A new cut is best made at a line end in the same way.
const std::vector<std::string_view>& proseLectPieces() {
  // The same 31 properties are refused in three places: one row each for a format, then as a list
  // for the properties of styles and again for those of checks. A property added to or dropped
  // from one place has to be changed in the other two, or it would be refused in a run's format
  // yet allowed in a named style. The fixes row for defaults refers to @prose-defaults, which is
  // defined in the second piece, so that identifier must be spelled alike in both pieces.
  static const std::vector<std::string_view> pieces = {
R"vlto(%velto 0 lect/rich-document/prose/v0

-- Prose: the rich-document vocabulary without measurement.
--
-- The vocabulary was shaped for word processing. There a font needs a size, a paragraph needs a
-- line height, and the resolution of formatting must be total: every property of every node has
-- one value in the end. So defaults became required, and a document that says nothing about type
-- still has to say what its type is.
--
-- Many documents only want structure: headings, lists, tables, notes, quotations, code, links,
-- in-document navigation and inline emphasis, written by an author who has no opinion about type
-- and leaves it to whoever reads. Those documents and typeset ones are the same tree; only the
-- formatting differs. So this is a lect over the one vocabulary rather than a second vocabulary:
-- every prose document is an ordinary rich document, and the tools that read rich documents read
-- it unchanged.
--
-- A restriction is stated here as a document that a program can check, not as prose: fixes pins
-- the values an author would otherwise have to invent, refuses names the keys and properties that
-- make a document a typesetting job, and restricts narrows a few values to a short list. A
-- document claims the lect by listing it in its targets; the checking and edit programs then hold
-- it to these tables.
lect @lect/rich-document/prose/v0 {
  conforms -> @vocab/lect/v0
  title    "Prose — rich-document without measurement"
  about    -> @vocab/rich-document/v0
  axis     "An author with no opinion about type: the structure is written down and the formatting is left to the reader."
  status   :draft
  at       2026-09-01
  doc      "A document in this lect is an ordinary rich document. The lect fixes a few values, refuses the typesetting keys and properties, and restricts a few others; in exchange every conforming node resolves to the same formatting, so a reader may skip resolution altogether."
  fixes [| at         value              why
    | "flow"     :reflowable        "the reader owns the line length; the vocabulary itself refuses pages with a reflowable flow, so this one value removes the page apparatus"
    | "defaults" -> @prose-defaults "the pinned block, verbatim; defaults is required by the vocabulary and is pinned rather than removed, so every conforming document carries the same boilerplate"
  ]
  refuses [| at                    keys                 why
    | "."                   [ :pages ]           "already refused with a reflowable flow; listed so that the lect reads on its own"
    | "."                   [ :fonts ]           "an embedded font is the measurement decision itself"
    | "."                   [ :inks ]            "a colourant is for a press"
    | "."                   [ :state ]           "a form is an application, not a document"
    | "."                   [ :types ]           "a form is an application, not a document"
    | "."                   [ :intents ]         "a form is an application, not a document"
    | "."                   [ :variants ]        "a document with inputs has more than one rendering"
    | "."                   [ :narration ]       "alignment to a recording is another feature"
    | "**.format"           [ :size ]            "a length; the lect has no unit system"
    | "**.format"           [ :line-height ]     "a length; the lect has no unit system"
    | "**.format"           [ :tracking ]        "a length; the lect has no unit system"
    | "**.format"           [ :word-spacing ]    "a length; the lect has no unit system"
    | "**.format"           [ :indent-start ]    "a length; the lect has no unit system"
    | "**.format"           [ :indent-end ]      "a length; the lect has no unit system"
    | "**.format"           [ :indent-first ]    "a length; the lect has no unit system"
    | "**.format"           [ :space-before ]    "a length; the lect has no unit system"
    | "**.format"           [ :space-after ]     "a length; the lect has no unit system"
    | "**.format"           [ :tabs ]            "a position on a measure the lect lacks"
    | "**.format"           [ :axes ]            "a font decision without a font"
    | "**.format"           [ :features ]        "a font decision without a font"
    | "**.format"           [ :stretch ]         "a font decision without a font"
    | "**.format"           [ :columns ]         "a position on a measure the lect lacks"
    | "**.format"           [ :float ]           "a float has no fixed place in a reflow"
    | "**.format"           [ :float-anchor ]    "a float has no fixed place in a reflow"
    | "**.format"           [ :float-distance ]  "a length; the lect has no unit system"
    | "**.format"           [ :wrap ]            "a float has no fixed place in a reflow"
    | "**.format"           [ :width ]           "a length; the lect has no unit system"
    | "**.format"           [ :height ]          "a length; the lect has no unit system"
    | "**.format"           [ :padding ]         "a length; the lect has no unit system"
    | "**.format"           [ :border ]          "a border carries lengths"
    | "**.format"           [ :initial-letter ]  "a drop cap is typesetting"
    | "**.format"           [ :line-numbers ]    "line numbers number the reader's lines"
    | "**.format"           [ :widows ]          "widows, orphans, keeps and breaks are page instructions"
    | "**.format"           [ :orphans ]         "widows, orphans, keeps and breaks are page instructions"
    | "**.format"           [ :keep-together ]   "widows, orphans, keeps and breaks are page instructions"
    | "**.format"           [ :keep-with-next ]  "widows, orphans, keeps and breaks are page instructions"
    | "**.format"           [ :keep-with-previous ] "widows, orphans, keeps and breaks are page instructions"
    | "**.format"           [ :break-before ]    "widows, orphans, keeps and breaks are page instructions"
    | "**.format"           [ :break-after ]     "widows, orphans, keeps and breaks are page instructions"
    | "styles.*.properties" [
        :size, :line-height, :tracking, :word-spacing, :indent-start, :indent-end
        :indent-first, :space-before, :space-after, :tabs, :axes, :features
        :stretch, :columns, :float, :float-anchor, :float-distance, :wrap
        :width, :height, :padding, :border, :initial-letter, :line-numbers
        :widows, :orphans, :keep-together, :keep-with-next, :keep-with-previous, :break-before
        :break-after
      ] "a refused property is refused wherever a property is written"
    | "checks.*.properties" [
        :size, :line-height, :tracking, :word-spacing, :indent-start, :indent-end
        :indent-first, :space-before, :space-after, :tabs, :axes, :features
        :stretch, :columns, :float, :float-anchor, :float-distance, :wrap
        :width, :height, :padding, :border, :initial-letter, :line-numbers
        :widows, :orphans, :keep-together, :keep-with-next, :keep-with-previous, :break-before
        :break-after
      ] "a check cannot expect a refused property"
  ]
)vlto",
R"vlto(  restricts [| at                    allowed                   rule condition state    why
    | "**.family"           [ :serif, :sans, :mono ]  null null      :checked "inline code is a text run whose family is :mono; generic names are requests the reader satisfies; a reference into fonts is refused with fonts"
    | "**.slant"            [ :upright, :italic ]     null null      :checked "emphasis says what a run is, not how big"
    | "**.weight"           [ 400, 700 ]              null null      :checked "strong; the other seven weights are a type decision"
    | "numbering.*.restart" [ :never, :section ]      null null      :checked "restarting by page goes with the page apparatus"
  ]
  keeps [| construct                             note
    | "every kernel block that carries text" "section, paragraph, list, quotation, code, table and figure; the block table is untouched"
    | ":table with spans"                    "merged cells are structure, not layout"
    | ":note runs and their bodies"          "footnotes stay; notes stays"
    | ":cite and :bibliography"              "citations are content"
    | "identifiers and references"           "in-document navigation"
    | ":figure and :image"                   "including a graphic scene"
    | ":derived blocks"                      "an author may still declare blocks over the kernel"
    | ":numbering, and an ordered list"      "a list becomes ordered only by carrying numbering; restarting by page is refused"
    | ":styles"                              "named styles stay but cannot set a refused property"
    | ":locale, :title, :status, :at"        "unchanged"
  ]
  owes [| distinction                     because
    | "a heading looks like one"      "a section's name is a heading, its depth its level"
    | "a list is marked"              "unordered lists get the medium's marker, ordered lists number in their scheme's counter style"
    | "a note is reachable"           "a note run is a marker whose body the reader can go to and come back from"
    | "a table is a grid"             "header cells are distinguished from other cells"
    | "a quotation is set apart"      "it is somebody else's words"
    | "code keeps its lines"          "its line breaks and spaces are significant"
    | "a link is identifiable"        "before it is followed"
    | "emphasis and strong differ"    "from body text and from each other"
  ]
  not-here [| thing                  why
    | "a message body format" "message bodies of another of the format's uses follow a markdown subset with a mandatory plain-text rendering; this lect is for composed documents"
  ]
  defaults @prose-defaults {
    family      :sans
    size        pt 12
    weight      400
    colour      :on-surface
    line-height em 1.4
  }
  a-fixed-value-is-a-value "A fixed value is compared as a value, verbatim. A fixed key is checked against its value and nothing else, so the pinned defaults, which set size and line-height, are not hit by the refusals of those properties."
  the-pinned-values-are-a-floor-and-not-a-claim "The pinned values say that the document has no opinion, not that it wants sans at twelve points. A reader of a prose document may substitute its own type size, family and colour."
  where-a-restriction-holds "A property is written in four places: defaults, a style's properties, a block's or run's format, and a check's properties. The refusals name the last three; defaults is fixed. Allowed values are values: 700 is a number and sans a symbol. Where nothing is said, anything the vocabulary admits is permitted."
  refusal-is-of-the-document-and-not-of-the-reader "A document carrying a refused key is not a prose document, but it remains a valid rich document. The refusal says what the document is, not what a reader may do with it."
  what-a-reader-may-skip [| machinery                     because
    | "the resolution cascade"       "every node resolves to the pinned defaults"
    | "page masters and pagination"  "flow is fixed to reflowable"
    | "font loading and matching"    "fonts is refused and the family is one of three generic names"
    | "the unit system"              "no length may appear in a conforming document"
    | "ink resolution"               "inks is refused"
  ]
  the-reader-owes-what-the-document-declined-to-say "The author has declined to state any formatting, so the distinctions of owes fall to the reader: headings, lists, notes, tables, quotations, code, links and emphasis must still look like what they are."
}

-- A prose document already has the block and run tree of the target, so the standard presentation
-- binds it intact, keeping identifiers, notes, numbering and styles meaningful.
prose-view @presentation/prose-default/v0 {
  conforms -> @vocab/presentation/v0
  title    "Prose — a default reading view"
  status   :draft
  at       2026-09-11
  over     -> @lect/rich-document/prose/v0
  emits    :document
  defaults {
    locale       -> @subject.locale
    flow         -> @subject.flow
    defaults     -> @subject.defaults
    styles       -> @subject.styles
    resources    -> @subject.resources
    attachments  -> @subject.attachments
    bibliography -> @subject.bibliography
    citations    -> @subject.citations
    numbering    -> @subject.numbering
    notes        -> @subject.notes
    metadata     -> @subject.metadata
    derived      -> @subject.derived
    uses         -> @subject.uses
    requires     -> @subject.requires
    targets      -> @subject.targets
  }
  content  -> @subject.content
}
)vlto",
  };
  // The list is built once and handed out by reference. Its views take their length from the
  // literals up to the first null character, so a text placed here must not contain one, or the
  // rest of its piece would be lost without an error.
  return pieces;
}

}  // namespace present::detail
