#pragma once

#include <cstddef>
#include <string_view>

// One grapheme segmenter for every layer: extended grapheme clusters as ICU finds them
// (Unicode Standard Annex #29), over UTF-16 offsets or UTF-8 text.
namespace velto {

/// The first cluster boundary after `offset`; the text's length at or past its end.
std::size_t nextGraphemeBoundary(std::u16string_view text, std::size_t offset);
/// The last cluster boundary before `offset`; 0 at or before the start.
std::size_t previousGraphemeBoundary(std::u16string_view text, std::size_t offset);
/// Whether `offset` falls between two clusters (the two ends of the text included).
bool isGraphemeBoundary(std::u16string_view text, std::size_t offset);
/// The number of clusters of UTF-8 text.
std::size_t graphemeCount(std::string_view text);

}  // namespace velto
