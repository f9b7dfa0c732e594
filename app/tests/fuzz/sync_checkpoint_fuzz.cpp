// The sync checkpoint as a device finds it at start: the input is the object bound as the sync
// record. Opening the record never fails the start. A record that does not read is set aside,
// under a root that still names the very object; one that reads is read the same way again by the
// next start, and nothing is set aside then.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QEventLoop>

#include <hollet_store/address/address.hpp>
#include <hollet_store/store/hollet_store.hpp>

#include "memory_backing_store.hpp"
#include "storage/local_oskel_store.hpp"
#include "sync/synced_oskel_store.hpp"

namespace {

using namespace oskel;

/// Runs the task to its end; any failure aborts.
void runWhole(QCoro::Task<void> task) {
    QEventLoop loop;
    bool done = false;
    [](QCoro::Task<void> t, bool& finished, QEventLoop& l) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            std::abort();
        }
        finished = true;
        l.quit();
    }(std::move(task), done, loop);
    if (!done) loop.exec();
}

std::optional<std::string> opened(const std::shared_ptr<LocalOskelStore>& local) {
    auto engine = std::make_shared<SyncedOskelStore>(local, SyncOptions{.now = [] { return std::int64_t{1}; }});
    runWhole(engine->openRecord());
    std::optional<std::string> aside = engine->setAsideCheckpoint();
    engine->dispose();
    return aside;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "sync_checkpoint_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    auto backing = std::make_shared<fuzzing::MemoryBackingStore>();
    const hollet::Bytes bytes(data, data + size);
    const hollet::Address address = hollet::Address::sha256Of(bytes);
    backing->objects.emplace(address, bytes);
    backing->roots.emplace_back(std::string(kSyncRoot), address);
    auto local = std::make_shared<LocalOskelStore>(std::make_shared<hollet::HolletStore>(backing),
                                                   std::make_shared<fuzzing::CountingRandom>(), [] { return std::int64_t{1}; });

    if (const std::optional<std::string> aside = opened(local)) {
        bool kept = false;
        for (const auto& [root, at] : backing->roots) kept = kept || (root == *aside && at == address);
        if (!kept || backing->objects.find(address) == backing->objects.end()) std::abort();
        return 0;
    }
    if (opened(local)) std::abort();
    return 0;
}
