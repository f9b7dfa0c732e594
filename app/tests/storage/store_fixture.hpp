#pragma once

#include <memory>

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <hollet_store/backing_store/file_backing_store.hpp>

#include "storage/local_oskel_store.hpp"
#include "support/builders.hpp"
#include "support/run_task.hpp"

namespace oskel::testing {

inline OskelCard boardCard(std::string id, std::string target) {
    CardData data = *card(std::move(id), CardKind::board);
    data.boardId = std::move(target);
    return OskelCard(std::move(data));
}

inline OskelCard mediaCard(std::string id, std::string blob) {
    CardData data = *card(std::move(id), CardKind::media);
    data.blobId = std::move(blob);
    return OskelCard(std::move(data));
}

/// Holds every thread of the global pool while it lives: work queued there waits until it goes.
class GlobalPoolHeld {
public:
    GlobalPoolHeld() {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < _count; ++i) {
            pool->start([gates = _gates] {
                gates->started.release();
                gates->go.acquire();
            });
        }
        _gates->started.acquire(_count);
    }
    ~GlobalPoolHeld() { _gates->go.release(_count); }
    GlobalPoolHeld(const GlobalPoolHeld&) = delete;
    GlobalPoolHeld& operator=(const GlobalPoolHeld&) = delete;

private:
    struct Gates {
        QSemaphore started;
        QSemaphore go;
    };
    std::shared_ptr<Gates> _gates = std::make_shared<Gates>();
    int _count = QThreadPool::globalInstance()->maxThreadCount();
};

/// A local store over a temporary data folder, opened again from disk on demand.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        hollet::test::ensureApplication();
        ASSERT_TRUE(_dir.isValid());
        reopen();
    }

    /// A fresh store instance over the same folder: nothing held in memory survives.
    LocalOskelStore& reopen() {
        // One open store per folder: the old one lets go of it first.
        _store.reset();
        std::shared_ptr<hollet::BackingStore> backing = run(hollet::openFileBackingStore(_dir.path()));
        _store = std::make_shared<LocalOskelStore>(std::make_shared<hollet::HolletStore>(backing), random,
                                                   [this] { return nowMicros; });
        return *_store;
    }

    LocalOskelStore& store() { return *_store; }
    std::shared_ptr<LocalOskelStore> sharedStore() { return _store; }
    QString folder() const { return _dir.path(); }
    std::map<std::string, hollet::Address> roots() { return run(_store->objects()->roots()); }

    std::shared_ptr<SecureRandom> random = systemSecureRandom();
    std::int64_t nowMicros = 1767225600123456;  // 2026-01-01T00:00:00.123456Z

private:
    QTemporaryDir _dir;
    std::shared_ptr<LocalOskelStore> _store;
};

} // namespace oskel::testing
