// The backup reader past the text syntax: the header's label, the bridge from Velto values to
// store values, the root map and every board through the board reader. Any text gives boards or
// the reader's named refusal; what was read writes a backup that reads back to the same boards and
// assets, and writes the same text again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model/value_read.hpp"
#include "model/velto_bridge.hpp"
#include "read_write.hpp"

namespace {

using namespace oskel;

struct Backup {
    std::vector<OskelBoard> boards;
    std::optional<hollet::VValue> assets;
};

// As the import reads it: boards from the `boards` seq, assets when they are a map.
Backup read(std::string_view text) {
    const hollet::VValue parsed = parseOskelDocument(text);
    const hollet::VMap& root = VValueRead::asMap(parsed);
    Backup backup;
    for (const hollet::VValue& item : VMapRead::sequence(root, "boards")) backup.boards.push_back(OskelBoard::fromVelto(item));
    if (const hollet::VValue* assets = root["assets"]; assets && assets->as<hollet::VMap>()) backup.assets = *assets;
    return backup;
}

std::string write(const Backup& backup) {
    std::vector<hollet::VValue> boards;
    for (const OskelBoard& board : backup.boards) boards.push_back(board.toVelto());
    std::vector<hollet::VEntry> entries;
    if (backup.assets) entries.push_back({"assets", *backup.assets});
    entries.push_back({"boards", hollet::VSeq(std::move(boards))});
    return formatOskelDocument(hollet::VMap(std::move(entries)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<Backup> backup = fuzzing::readOrRefuse([&] { return read(text); });
    if (!backup) return 0;
    for (const OskelBoard& board : backup->boards) fuzzing::checkBoardRoundTrip(board);
    const std::string written = write(*backup);
    const Backup again = read(written);
    if (again.boards.size() != backup->boards.size() || again.assets.has_value() != backup->assets.has_value()) std::abort();
    for (std::size_t i = 0; i < again.boards.size(); ++i) {
        if (!(again.boards[i].toVelto() == backup->boards[i].toVelto())) std::abort();
    }
    if (backup->assets && !(*again.assets == *backup->assets)) std::abort();
    if (write(again) != written) std::abort();
    return 0;
}
