#include "backing_store/manifest.hpp"
#include "hollet_store/cbor/canonical_cbor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace hollet;

namespace {

// The entry map as the manifest format gives it, built here from its fields: the oracle.
VValue entryMap(const IndexEntry& e) {
    std::vector<VEntry> fields = {
        {"address", VHash("sha256", Bytes(e.address.digest().begin(), e.address.digest().end()))},
        {"path", VText(e.path)},
        {"root", VText(e.root)},
        {"sortKey", VBytes(e.sortKey)},
        {"type", VText(e.typeName)},
        {"usedFallback", VBool(e.usedFallback)},
    };
    if (e.tag) fields.push_back({"tag", VText(*e.tag)});
    return VMap(std::move(fields));
}

Bytes oracle(const std::vector<IndexEntry>& entries) {
    Bytes out;
    for (const IndexEntry& e : entries) encodeCanonicalCborTo(entryMap(e), out);
    return out;
}

Bytes joined(const detail::EntryChunk& chunk) {
    Bytes out;
    for (const ByteView piece : chunk.encoded()) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

Address addressOf(std::size_t n) { return Address::sha256Of(encodeCanonicalCbor(VInt(static_cast<std::int64_t>(n)))); }

// Texts and bytes on both sides of each head width (23/24, 255/256, 65535/65536).
const std::vector<std::size_t> kLengths = {0, 1, 23, 24, 255, 256, 65535, 65536};

std::string text(std::size_t n, char fill = 'p') { return std::string(n, fill); }

// Entries that reach every branch of the entry encoder: each field at each head width, tags there
// and not, both fallbacks, non-ASCII text, and roots that change from one entry to the next.
std::vector<IndexEntry> awkwardEntries() {
    std::vector<IndexEntry> out;
    std::size_t n = 0;
    auto add = [&](std::string root, std::string path, std::string type, std::optional<std::string> tag, Bytes sortKey,
                   bool usedFallback) {
        out.push_back(IndexEntry{std::move(root), std::move(path), std::move(type), std::move(tag), std::move(sortKey),
                                 addressOf(n), usedFallback});
        ++n;
    };
    for (const std::size_t length : kLengths) {
        add("r", text(length), "text", std::nullopt, Bytes{0x01}, false);
        add("r", "p", "text", text(length, 't'), Bytes{}, true);
        add("r", "p", text(length, 'y'), std::nullopt, Bytes{}, false);
        add("r", "", "bytes", std::nullopt, Bytes(length, 0xab), length % 2 == 0);
        add(text(length, 'r'), "bases.l_b7.nodes.c7_12.title", "text", "x/t", Bytes{0x61}, true);
    }
    add("oskel/board/\u00e9t\u00e9", "a\\.b[2].\u00e9t\u00e9", "text", "x/\u00fcber", Bytes{0xff, 0x00}, true);
    add("\u65e5\u672c", "\U0001F600.\u65e5", "\u00e9", "", Bytes(70000, 0x5a), false);
    add("", "", "", "", Bytes{}, false);
    return out;
}

// The fast entry bytes of a chunk equal the canonical encoding of the same entry maps, however the
// chunk holds them: one list (also with roots other than its own), or runs of any size, which are
// encoded in parts side by side.
TEST(ManifestEntryBytes, EqualTheCanonicalEncodingOfTheEntryMaps) {
    const std::vector<IndexEntry> awkward = awkwardEntries();
    for (const IndexEntry& e : awkward) {
        EXPECT_EQ(joined(detail::EntryChunk(e.root, {e})), encodeCanonicalCbor(entryMap(e)))
            << "path " << e.path.size() << " root " << e.root.size() << " type " << e.typeName.size() << " tag "
            << (e.tag ? static_cast<long>(e.tag->size()) : -1L) << " sortKey " << e.sortKey.size();
    }
    // Many small entries of a few roots in a row, enough for several parts in one list and in a run.
    std::vector<IndexEntry> many;
    for (std::size_t i = 0; i < 50000; ++i) {
        IndexEntry e = awkward[i % 3 == 0 ? 0 : 1];
        e.root = i % 7 < 4 ? "oskel/board/l_b1" : i % 7 < 6 ? "oskel/board/l_b2" : "oskel/board/l_b3";
        e.path = "bases.l_b1.nodes.c1_" + std::to_string(i) + ".title";
        e.address = addressOf(i);
        e.usedFallback = i % 5 == 0;
        many.push_back(std::move(e));
    }
    const std::vector<std::pair<std::string, std::vector<std::vector<IndexEntry>>>> cases = {
        {"none", {{}}},
        {"awkward as one list", {awkward}},
        {"many as one list", {many}},
        {"awkward and many as runs, with an empty one",
         {awkward, {}, many, std::vector<IndexEntry>(many.begin(), many.begin() + 16385), awkward}},
    };
    for (const auto& [name, lists] : cases) {
        std::vector<IndexEntry> all;
        IndexRuns runs;
        for (const auto& list : lists) {
            all.insert(all.end(), list.begin(), list.end());
            runs.runs.push_back(std::make_shared<const std::vector<IndexEntry>>(list));
        }
        const Bytes expected = oracle(all);
        EXPECT_EQ(joined(detail::EntryChunk("oskel/board/l_b1", all)), expected) << name;
        if (lists.size() > 1) {
            EXPECT_EQ(joined(detail::EntryChunk("oskel/board/l_b1", runs)), expected) << name;
        }
        // The reader of kept bytes gives the entries back.
        const std::optional<std::vector<IndexEntry>> read = detail::readKeptEntries(expected, all.size());
        ASSERT_TRUE(read.has_value()) << name;
        EXPECT_TRUE(*read == all) << name;
    }
}

// A whole manifest made from fast chunk bytes is the canonical encoding of its value.
TEST(ManifestEntryBytes, ManifestEqualsTheCanonicalEncodingOfItsValue) {
    const std::vector<IndexEntry> awkward = awkwardEntries();
    const detail::ChunkList chunks = detail::chunksOf(awkward);
    ASSERT_GT(chunks.size(), 2u);
    const RootList roots = {{"r", addressOf(1)}, {"\u65e5\u672c", addressOf(2)}};
    std::vector<VValue> maps;
    for (const IndexEntry& e : awkward) maps.push_back(entryMap(e));
    std::vector<VEntry> rootMap;
    for (const auto& [name, address] : roots) {
        rootMap.push_back({name, VHash("sha256", Bytes(address.digest().begin(), address.digest().end()))});
    }
    const Bytes expected =
        encodeCanonicalCbor(VMap({{"roots", VMap(std::move(rootMap))}, {"entries", VSeq(std::move(maps))}}));
    EXPECT_EQ(detail::encodeManifest(roots, chunks), expected);
}

} // namespace

namespace {

// Kept entry bytes read back only when every text in them is well-formed UTF-8, wherever in the
// text (within or past a word of eight bytes, or in its last bytes) a byte breaks it or a
// multi-byte character sits.
TEST(ManifestEntryBytes, KeptTextsReadOnlyWhenWellFormed) {
    const std::vector<std::string> breaks = {"\x80", "\xff", "\xc3", "\xed\xa0\x80", "\xc3\xa9", "\xf0\x9f\x98\x80"};
    for (std::size_t length = 0; length <= 20; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string& b : breaks) {
                std::string t(length, 'a');
                t.insert(at, b);
                for (int field = 0; field < 3; ++field) {
                    IndexEntry e{"r", "p", "text", std::nullopt, Bytes{0x01}, addressOf(at), false};
                    (field == 0 ? e.path : field == 1 ? e.root : e.typeName) = t;
                    const Bytes bytes = joined(detail::EntryChunk(e.root, {e}));
                    const bool wellFormed = isWellFormedUtf8(t);
                    EXPECT_EQ(detail::readKeptEntries(bytes, 1).has_value(), wellFormed)
                        << "field " << field << " length " << length << " at " << at;
                    const RootList roots = {{"r", addressOf(0)}};
                    const auto manifest = std::make_shared<const Bytes>(detail::encodeManifest(
                        roots, {std::make_shared<const detail::EntryChunk>(e.root, std::vector<IndexEntry>{e})}));
                    EXPECT_EQ(detail::readManifestPieces(manifest).has_value(), wellFormed)
                        << "field " << field << " length " << length << " at " << at;
                }
            }
        }
    }
}

} // namespace
