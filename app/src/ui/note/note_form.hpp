#pragma once

// A note's stored form made from each document its editor reports, as the document's canonical
// bytes decoded again give it, decoding again only the blocks whose bytes changed since the last.

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <hollet_store/value/value.hpp>

#include "model/note_body.hpp"
#include "velto_present/documents/documents.hpp"

namespace oskel {

namespace detail {
struct NoteBlocks;
struct RunsPlace;
}

/// The bytes of a document spelled anew around the items that changed, and their decoding around any
/// items: bytes that are these around their items decode to this around those items.
struct DecodedFrame {
    hollet::Bytes before;
    hollet::Bytes after;
    hollet::VValue value;
    /// Whether `part` is these bytes around its items at [head, end).
    bool holds(const hollet::Bytes& part, std::size_t head, std::size_t end) const;
};

/// The body of a document through the whole round trip: its canonical spelling, encoded, decoded.
NoteBody noteBodyByRoundTrip(const programs::Value& document);

/// Makes the bodies of the documents one editor reports in turn. Each answer equals the round trip's
/// (the same canonical bytes, the same value) and fails as the round trip fails. The top-level blocks
/// that are the very blocks of the last document keep their spelled bytes, and those whose bytes are
/// those of the last answer's keep their decoded values: only the rest is spelled, encoded and decoded.
class NoteFormKeeper {
public:
    NoteBody bodyOf(const programs::Value& document);
    /// How many blocks the last answer decoded, and how many it took from the one before.
    std::size_t decodedBlocks() const { return _decoded; }
    std::size_t keptBlocks() const { return _kept; }
    /// How many blocks the last answer spelled and encoded (all of them when it took none).
    std::size_t spelledBlocks() const { return _spelled; }
    /// How many items of the one changed block's content the last answer took from the one before.
    std::size_t keptRuns() const { return _keptRuns; }
    /// Whether the last answer decoded only the changed items, the bytes around them being decoded before.
    bool decodedAlone() const { return _decodedAlone; }
    /// Whether the last answer took where the changed block's items stand from the answer before.
    bool keptRunsPlace() const { return _keptRunsPlace; }

private:
    NoteBody decodeAll(hollet::Bytes bytes);
    /// The answer from the whole document's bytes, decoding again only the blocks whose bytes changed.
    NoteBody fromBytes(hollet::Bytes bytes);
    /// The answer that spells and encodes only the blocks that are not the last document's; none where
    /// the document or the last answer has no shape it can splice.
    std::optional<NoteBody> spliced(const programs::Value& document);
    /// The answer whose bytes are `bytes` and whose blocks are the last answer's with [from, to) replaced
    /// by `fresh`, taken from `decoded` (the document holding only the blocks spelled anew); its value is
    /// made when first asked for.
    NoteBody answer(hollet::Bytes bytes, const hollet::VValue& decoded, std::size_t from, std::size_t to,
                    std::vector<hollet::VValue> fresh);

    /// The last document, the last answer, and where its blocks stand in its bytes.
    std::optional<programs::Value> _lastDocument;
    std::optional<NoteBody> _last;
    /// The last answer's top-level blocks, and the same blocks as its value will hold them.
    std::vector<hollet::VValue> _blocks;
    std::shared_ptr<const detail::NoteBlocks> _list;
    std::vector<std::pair<std::size_t, std::size_t>> _extents;
    std::size_t _decoded = 0;
    std::size_t _kept = 0;
    std::size_t _spelled = 0;
    std::size_t _keptRuns = 0;
    bool _decodedAlone = false;
    /// The last decoded frames around a document's changed blocks, and around one block's changed items.
    std::optional<DecodedFrame> _blocksFrame;
    std::optional<DecodedFrame> _runsFrame;
    /// How many answers were made; and where the block whose items the last answer changed holds them.
    std::size_t _answers = 0;
    std::shared_ptr<const detail::RunsPlace> _runsPlace;
    bool _keptRunsPlace = false;
};

}  // namespace oskel
