#pragma once

// Pasted HTML to rich-document blocks: one forward pass with a tokeniser and a small stack
// machine, no document object model. What a note can hold is kept, the rest dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/runtime/value.hpp"

namespace present {

/// Deepest stack of open containers (lists, items, quotations, tables, cells); a start tag that
/// would open one more reads as an unknown tag, and so does its end tag.
inline constexpr std::size_t kHtmlBoxDepthLimit = 64;
/// Deepest stack of open inline formatting elements, with the same rule.
inline constexpr std::size_t kHtmlFormatDepthLimit = 64;
/// The largest column span a cell counts with.
inline constexpr std::int64_t kHtmlColumnSpanLimit = 1000;

/// The blocks of pasted HTML, the clipboard's header lines removed. Invalid UTF-8, encoded
/// surrogates and NUL in the text are replaced or dropped so that the blocks stay savable.
/// Refuses no input.
std::vector<programs::Value> blocksFromHtml(std::string_view html);
/// The same for UTF-16 text as the clipboard hands it over; a lone surrogate becomes U+FFFD.
std::vector<programs::Value> blocksFromHtml(std::u16string_view html);

namespace detail {

/// The text from its first "<" on when it starts with the clipboard's "Version:" header and
/// holds "StartHTML:"; otherwise the text unchanged.
std::string_view _withoutClipboardHeader(std::string_view html);
/// The text with its character references replaced: numbers as a browser reads them (NUL,
/// surrogates and numbers past U+10FFFF as U+FFFD, 0x80 to 0x9F as windows-1252), every named
/// reference of HTML, and in text also a legacy name without its semicolon, which an
/// attribute value keeps before a letter, a digit or "=".
std::string _entities(std::string_view text, bool attribute = false);
/// The value of an attribute in a tag's attribute text; none when absent.
std::optional<std::string> _attribute(std::string_view attributes, std::string_view name);
/// The trimmed value of a property in a lower-cased style text; none when absent.
std::optional<std::string> _property(std::string_view style, std::string_view name);

}  // namespace detail
}  // namespace present
