/*
 * Holds the rich-document merge policy as a single raw string piece, which builtin_texts.cpp turns
 * into the string that callers read. To this code the text is plain data: nothing here parses it,
 * so a slip in its syntax passes the compiler and shows up only when a program reads the policy.
 * The policy has two working parts, the identities rows that make sequences of runs atomic and the
 * text row that merges doc by hunk; the long doc entry explains them to people and has to be kept
 * in step with the rows.
 */
#include "documents/builtin_text_pieces.hpp"

namespace present::detail {

// Returns a list although there is one piece, so that joined can treat the built-in texts alike.
// If the text has to be split, add the new piece after this one: the list order is the order of
// the text.
const std::vector<std::string_view>& mergePolicyPieces() {
  // The vlto delimiter lets the text contain quotes and parentheses freely, since only a closing
  // parenthesis followed by vlto and a quote ends the literal. The text starts right after the
  // opening parenthesis because a line break there would become its first character. Line breaks
  // and indentation inside the literal are part of the text, so reindenting it with the
  // surrounding code would change what is read.
  static const std::vector<std::string_view> pieces = {
R"vlto(%velto 0 policy/merge/rich-document/v0

-- This policy reads documents of @vocab/rich-document/v0.
-- Blocks merge one by one through the vocabulary's identifier annotations; that needs no row here.
-- What the policy adds is the refusal to merge inside a sequence of runs.
-- Its audit document and merge fixtures are kept in the repository (for people only, not read by
-- any program): docs/merge/rich-document-policy-audit.vlto and tests/merge/rich-document/.
merge-policy @policy/merge/rich-document/v0 {
  conforms -> @vocab/merge-policy/v0
  title    "Rich document merge: blocks by @identifier, runs whole, the document's prose note by hunk"
  over     -> @vocab/rich-document/v0
  -- Every sequence of runs of the vocabulary is one value: a block's content, name or description,
  -- a quotation's source, and a runs entry standing for a plain list item or table cell inside
  -- children. Each is a key of a sequence member, so the rows match it at any depth: in the
  -- document's content, in a note's body, in a page master's header, footer or background, in
  -- instead and in a derived block's body. The document's own content is a key of the document and
  -- not of a member, so the block sequence itself never matches; a figure's source is a map or a
  -- reference, not a sequence, so the source row does not apply to it.
  identities [| at                                        by
    | [ :any, :member, "content" ]              :atomic
    | [ :any, :member, "name" ]                 :atomic
    | [ :any, :member, "description" ]          :atomic
    | [ :any, :member, "source" ]               :atomic
    | [ :any, :member, "children", :member ]    :atomic
  ]
  -- doc is the document's own prose, a plain text.
  text [| at          by
    | [ "doc" ]   :hunks
  ]
  doc "BLOCKS NEED NO ROW. An identifier at the head of a block annotates it, and the vocabulary keeps
it unique. The rules' default keys a sequence by identifier whenever every member on every side
carries one, so content and every children merge per block where the author identified all blocks.
If any block of such a sequence lacks an identifier on any side, the sequence is one value: a change
on one side only is taken whole, and changes on both sides are one conflict, an identity conflict
when some block carried an identifier, otherwise a replacement. An application that wants
per-paragraph merging gives every block it creates an identifier and keeps it.

PLAIN ENTRIES CANNOT BE IDENTIFIED. A list item or table cell written as plain text or runs cannot
be annotated, so a list of plain items or a row of plain cells always merges whole. Table rows can be
identified, and cells and items written as blocks can be too.

RUNS ARE ATOMIC. A sequence of runs is one value because its cuts follow formatting, not structure.
Two edits inside one paragraph are one conflict over that paragraph's content. Hunk merging applies
only where all three values are texts.

DISPLAY LABELS ARE NOT IDENTITY. A section's, table's or form's name is its heading as runs, not an
identifier. Renaming is an edit of name, and changing a block's identifier is a deletion and an
addition.

WHAT IS NOT DECLARED. The keyed maps (styles, pages, fonts, resources, notes, numbering,
bibliography and the others) merge per key with no row. A code block's lines merge whole. A table
cell's headers merge as a reference sequence. Sequences inside a form's controls that the rows match
merge whole. No value is derived, since contents lists and numbering are derived when a document is
drawn.

WHAT THE MERGE LEAVES TO THE GATE. Two valid sides can combine into a document with a colliding
identifier, a link or note run whose destination one side deleted, or a citation with no
bibliography entry. These are the findings identifier-collision, destination-unresolved and cite,
refused when the candidate is checked."
}
)vlto",
  };
  // The views point at string literals, which live as long as the program, so a view copied out of
  // this list stays valid.
  return pieces;
}

}  // namespace present::detail
