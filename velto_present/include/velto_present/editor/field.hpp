#pragma once

// The field model: one run list of one block shown as a flat UTF-16 text, the mapping between
// flat offsets and document positions, and the edit commands for a change of the flat text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto_present/editor/editing.hpp"
#include "velto_present/editor/shared_text.hpp"

namespace present {

/// The UTF-16 units of a WTF-8 text (lone surrogates kept as units).
std::u16string utf16Of(std::string_view wtf8);
/// The UTF-8 text of UTF-16 units; a lone surrogate becomes U+FFFD so the text stays encodable.
std::string utf8Of(std::u16string_view units);
/// A text node of UTF-16 units, lone surrogates replaced as in `utf8Of`.
Value textNodeOf(std::u16string_view units);

/// One piece of a field's flat text.
struct Segment {
    bool isText = false;
    /// A link's child: its container, the block path + [key, link]. Empty for the others, whose
    /// container is the model's block (`FieldModel::containerOf`).
    Path holder;
    /// Held once for every segment under that key.
    std::string_view key;
    std::int64_t run = 0;
    Value node;
    /// Shared with the model's flat text where it is the whole of it.
    SharedText text;
    /// UTF-16 start in the flat text.
    std::size_t start = 0;
    /// Code points of the block's top-level text runs before it (at the link's start inside a link).
    std::int64_t offset = 0;
    /// Code points of the earlier text children of the same link; `offset` outside links.
    std::int64_t inner = 0;
    std::optional<std::int64_t> link;

    std::size_t end() const { return start + text.size(); }
};

/// The one changed range between two flat texts.
struct TextChange {
    std::size_t start = 0;
    std::u16string text;
    /// The end of the replaced range in the old text.
    std::size_t end = 0;
    bool operator==(const TextChange&) const = default;
};

/// The changed range, anchored at the collapsed caret (in the new text) when one is given; a
/// surrogate pair is never split.
TextChange diffText(std::u16string_view old, std::u16string_view next, std::optional<std::size_t> caret);

/// The answer of `FieldModel::splitCommands`: the commands and the field that gets the caret.
struct SplitCommands {
    std::vector<Value> commands;
    Path path;
    std::string key;
};

class FieldModel {
public:
    Path path;
    std::string key;
    /// The block's kind, held once for every model of that kind.
    std::string_view kind;
    std::vector<Value> runs;
    std::vector<Segment> segments;
    SharedText text;
    bool missing = false;

    static FieldModel of(const Value& document, const Path& path, const std::string& key);
    /// `of` for `was`'s field in a later document: where the runs before and after a change are
    /// the very runs `was` read, their segments are `was`'s, moved by what the change made
    /// (taken from `was`, which a caller done with it moves in). Where all of its runs are the
    /// very runs `was` read, `was` itself.
    static FieldModel reread(FieldModel was, const Value& document);

    /// A code block: one line per entry of `lines`.
    bool code() const { return key == "lines"; }
    /// The container of a segment's run: the block path, or for a link's child the block path + [key, link].
    const Path& containerOf(const Segment& segment) const { return segment.link ? segment.holder : path; }

    /// The flat offset of a position; none when it lies outside this field.
    std::optional<std::size_t> offsetOf(const DocumentPosition& position) const;
    DocumentPosition positionAt(std::size_t at) const;
    /// The text segment an insertion at the offset goes into (the earlier one at a boundary).
    const Segment* insertionAt(std::size_t at) const;
    DocumentPosition blockPositionAt(std::size_t at) const;
    /// The block-level offset in code points.
    std::int64_t flatAt(std::size_t at) const;
    std::int64_t _flatEnd() const;

    /// The commands that replace the flat range [start, end) by the text.
    std::vector<Value> commandsFor(std::size_t start, std::size_t end, std::u16string_view replacement) const;
    std::vector<Value> rewritten(std::size_t start, std::size_t end, std::u16string_view replacement) const;
    Value _rewrite(std::size_t start, std::size_t end, std::u16string_view replacement) const;
    /// One `set-block` of the runs (an empty list sent as one empty text run).
    static Value setRuns(const Path& path, std::string_view kind, std::string_view key, std::vector<Value> runs);
    std::pair<std::vector<Value>, std::vector<Value>> splitRuns(std::size_t at) const;
    /// Enter at the flat offset.
    SplitCommands splitCommands(const Value& document, std::size_t at) const;
    bool zeroWidthAt(std::size_t at) const;
    /// The zero-width offsets at block level, or within one link.
    std::vector<std::int64_t> _zeroWidth(std::optional<std::int64_t> link = std::nullopt) const;
    const Segment* _within(std::size_t start, std::size_t end) const;
    Value _insertText(const Segment& segment, std::size_t at, std::u16string_view replacement) const;
    std::vector<Value> _codeCommands(std::size_t start, std::size_t end, std::u16string_view replacement) const;

private:
    /// For each run, the range [first, last) of its segments; none when run i is segment i.
    std::shared_ptr<const std::vector<std::pair<std::size_t, std::size_t>>> spans_;
    std::pair<std::size_t, std::size_t> spanOf(std::size_t run) const {
        return spans_ ? (*spans_)[run] : std::pair{run, run + 1};
    }
};

}  // namespace present
