#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <hollet_store/value/value.hpp>

#include "core/ids.hpp"
#include "core/rich_document_services.hpp"

namespace oskel {

/// A picture a note refers to, with its size in pixels when known.
struct NotePictureRef {
    std::string assetId;
    std::optional<double> width;
    std::optional<double> height;
};

namespace detail {
struct NoteBodyState;
}

/// How deep a card's body sits in its board's document: the board map, its nodes, the card map.
inline constexpr int kCardBodyLevel = 3;

/// A note's rich document, held as a Hollet value; equal bodies have equal canonical bytes.
class NoteBody {
public:
    /// Wraps a value unchanged.
    explicit NoteBody(hollet::VValue value);
    /// Wraps a value whose canonical bytes are known: `canonical` is exactly what `bytes()` would make.
    NoteBody(hollet::VValue value, hollet::Bytes canonical);
    /// A body whose canonical bytes are known and whose value `make` makes when it is first asked for
    /// (from any thread, once): `canonical` is exactly what the made value's `bytes()` would be.
    NoteBody(std::function<hollet::VValue()> make, hollet::Bytes canonical);

    /// The shared empty note.
    static const NoteBody& empty();
    /// The header document (numbered variant or not) holding the given blocks as content.
    static NoteBody of(std::vector<hollet::VValue> blocks, bool numbered = false);
    /// Plain paragraphs from text, reusing block ids of `previous` where texts or places match.
    static NoteBody fromText(std::string_view text, const std::optional<NoteBody>& previous = std::nullopt,
                             SecureRandom* random = nullptr);
    /// Converts the HTML of an older note.
    static NoteBody fromHtml(std::string_view html);

    const hollet::VValue& value() const;
    /// Whether the value is made yet (always, but for a body made with a maker not yet asked).
    bool holdsValue() const;
    /// Canonical CBOR of the value, computed at first use.
    const hollet::Bytes& bytes() const;
    /// Throws what the encoder or the decoder refuses of this body where a card of a board holds it
    /// (`kCardBodyLevel` deep); checked once for the body.
    void ensureStorableInBoard() const;
    /// Takes that check's pass from its parts: `before` passes it, and `rest`, this body without some of
    /// `before`'s very values that it holds at the depths they have there, passes it too. Answers whether
    /// it took it; a body it did not take is checked whole when asked.
    bool storableInBoardBeside(const NoteBody& before, const hollet::VValue& rest) const;
    /// The bytes decoded by the decoder program, computed at first use and kept while the body lives.
    const NodeTree& node() const;
    /// The same decoding, shared while a holder keeps it and decoded again from the bytes after;
    /// the kept one once `node` was asked for.
    std::shared_ptr<const NodeTree> decoded() const;

    std::vector<std::string> paragraphs() const;
    std::string searchText() const;
    bool isEmpty() const;
    std::optional<NotePictureRef> pictureOf(std::string_view name) const;
    std::set<std::string> assetIds() const;
    /// (block id, text) of every identified top-level block.
    std::vector<std::pair<std::string, std::string>> identifiedParagraphs() const;

    /// Resources' asset references renamed; this note when nothing changes.
    NoteBody withAssets(const std::function<std::optional<std::string>(const std::string&)>& rename) const;
    /// Targets naming the former prose profile point to the current prose lect.
    NoteBody withCurrentLect() const;
    /// A note holding only the former placeholder paragraph becomes the empty note.
    NoteBody withoutFormerPlaceholder() const;

    bool sameAs(const NoteBody& other) const { return _state == other._state; }
    bool operator==(const NoteBody& other) const;
    /// Computed from the first 64 bytes of `bytes`.
    std::size_t hash() const;

private:
    std::shared_ptr<const detail::NoteBodyState> _state;
};

/// The note header's Velto text, numbered variant or not.
std::string_view noteHeaderText(bool numbered);

}  // namespace oskel
