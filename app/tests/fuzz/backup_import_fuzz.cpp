// A backup imported into a store (held in memory): any text is refused with the reader's named
// error and leaves the store as it was, or adds boards and assets that this app could have stored
// itself: every asset {blob, mime, name} within the media ceiling, every board within the board
// ceiling, and nothing that was there before changed.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

#include <hollet_store/store/hollet_store.hpp>

#include "memory_backing_store.hpp"
#include "read_write.hpp"
#include "run_task.hpp"
#include "storage/local_oskel_store.hpp"

namespace {

using namespace oskel;
using fuzzing::CountingRandom;
using fuzzing::MemoryBackingStore;

/// The task's value, or none when it failed as the import may fail.
template <class T>
std::optional<T> runQuietly(QCoro::Task<T> task) {
    return fuzzing::runTask(std::move(task), fuzzing::isRefusal);
}

void checkAsset(const hollet::VValue& value) {
    const auto* map = value.as<hollet::VMap>();
    if (!map || map->size() != 3) std::abort();
    const hollet::VValue* blob = (*map)["blob"];
    const hollet::VValue* mime = (*map)["mime"];
    const hollet::VValue* name = (*map)["name"];
    const auto* bytes = blob ? blob->as<hollet::VBytes>() : nullptr;
    if (!bytes || bytes->value().size() > kMediaByteCeiling) std::abort();
    if (!mime || !mime->as<hollet::VText>() || !name || !name->as<hollet::VText>()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "backup_import_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto backing = std::make_shared<MemoryBackingStore>();
    auto objects = std::make_shared<hollet::HolletStore>(backing);
    auto store = std::make_shared<LocalOskelStore>(objects, std::make_shared<CountingRandom>(), [] { return std::int64_t{1}; });
    if (!runQuietly(store->deviceId())) std::abort();
    const hollet::RootList before = backing->roots;

    const std::optional<std::vector<std::string>> imported = runQuietly(store->importText(text));
    if (!imported) {
        if (backing->roots != before) std::abort();
        return 0;
    }
    // What was there stays; each new root is a board or an asset the app could have stored.
    for (const auto& root : before) {
        if (std::find(backing->roots.begin(), backing->roots.end(), root) == backing->roots.end()) std::abort();
    }
    for (const auto& [root, address] : backing->roots) {
        if (std::find(before.begin(), before.end(), std::pair(root, address)) != before.end()) continue;
        const std::optional<hollet::VValue> value = runQuietly(objects->get(address));
        if (!value) std::abort();
        if (root.starts_with(kAssetRootPrefix)) checkAsset(*value);
        else if (!root.starts_with(kBoardRootPrefix)) std::abort();
        else if (hollet::encodeCanonicalCbor(*value).size() > kBoardByteCeiling) std::abort();
    }
    for (const std::string& id : *imported) {
        if (!runQuietly(store->load(id))) std::abort();
    }
    return 0;
}
