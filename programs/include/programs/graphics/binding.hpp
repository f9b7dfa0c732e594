#pragma once

// What the motion programs share: the mark reader of annotations, the binding of one graphic
// block of the caller's documents, the declared walk of that graphic's scene, the cast reader
// of a choreography and the colour-literal test.

#include <string>
#include <string_view>

#include "programs/runtime/value.hpp"

namespace programs::graphics {

/// True for the tags whose text counts as a mark text: symbol, identifier, reference, timestamp.
bool f_an_naming(std::string_view tag);
/// The mark texts of an annotation's marks node: texts, and naming tags over texts; [] unless a seq.
Value f_an_marks(const Value& marks);

/// The answer of a binding: [bound, graphic block or absent, external, refusal message].
struct Binding {
    bool bound = false;
    Value graphic;  ///< the bound block (a map node, layers stripped), else the absent node
    bool external = false;
    std::string refusal;  ///< "" when bound

    /// The list form [bound, graphic, external, message].
    Value row() const;
};

/// Nouns of the blocks that bind a graphic; they appear in refusals 1, 4 and 6.
inline constexpr std::string_view kTakeNoun = "the take";
inline constexpr std::string_view kChoreographyNoun = "the choreography";

/// Resolves `binds.document` of the block against the context's `document` (and, for an
/// external binding, `documents`), refusing at the first failed step.
Binding bindGraphic(const Value& block, const Value& context, std::string_view noun);
/// The blocks (layers stripped) of a document map declaring the identifier, once per mark.
Value f_an_declarers(const Value& document, std::string_view identifier);
/// True when the block's `conforms` is a reference to "vocab/graphic/v0" (optionally external).
bool f_an_is_graphic(const Value& block);

/// Slots of a declared row [name, role, primitive map].
namespace declared_row {
inline constexpr std::size_t kName = 0, kRole = 1, kPrimitive = 2;
}
/// The named primitives of a graphic's scene, pre-order, first of each name:
/// rows [name text, bare role symbol text or "", primitive map]. Any map's `children` is walked.
Value declaredWalk(const Value& graphic);

/// Whether a text value is "#" followed by six hexadecimal digits.
bool f_gr_colour_ok(const Value& text);

/// Slots of a cast row [index, make, of, name, parts]; parts are [name, text] pairs.
namespace cast_row {
inline constexpr std::size_t kIndex = 0, kMake = 1, kOf = 2, kName = 3, kParts = 4;
}
/// The cast rows of a choreography block.
Value f_ch_cast(const Value& block);

}  // namespace programs::graphics
