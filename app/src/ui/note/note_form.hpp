#pragma once

// A note's stored form made from each document its editor reports, as the document's canonical
// bytes decoded again give it, decoding again only the blocks whose bytes changed since the last.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include <hollet_store/value/value.hpp>

#include "model/note_body.hpp"
#include "velto_present/documents/documents.hpp"

namespace oskel {

/// The body of a document through the whole round trip: its canonical spelling, encoded, decoded.
NoteBody noteBodyByRoundTrip(const programs::Value& document);

/// Makes the bodies of the documents one editor reports in turn. Each answer equals the round trip's
/// (the same canonical bytes, the same value) and fails as the round trip fails; the top-level blocks
/// whose bytes are those of the last answer's are taken from it instead of decoded again.
class NoteFormKeeper {
public:
    NoteBody bodyOf(const programs::Value& document);
    /// How many blocks the last answer decoded, and how many it took from the one before.
    std::size_t decodedBlocks() const { return _decoded; }
    std::size_t keptBlocks() const { return _kept; }

private:
    NoteBody decodeAll(hollet::Bytes bytes);

    /// The last answer, the extents of its blocks in its bytes, and the blocks.
    std::optional<NoteBody> _last;
    std::vector<std::pair<std::size_t, std::size_t>> _extents;
    std::vector<hollet::VValue> _blocks;
    std::size_t _decoded = 0;
    std::size_t _kept = 0;
};

}  // namespace oskel
