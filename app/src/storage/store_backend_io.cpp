#include "storage/store_backend_io.hpp"

#include "core/application_directory_io.hpp"

#include <QDir>

namespace oskel {

QCoro::Task<std::shared_ptr<hollet::FileBackingStore>> openFileBackingStore() {
    const QString data = co_await applicationDataDirectory();
    const QString boards = QDir(data).filePath(QString::fromLatin1(kBoardsFolderName));
    std::shared_ptr<hollet::FileBackingStore> store = co_await hollet::openFileBackingStore(boards);
    co_return store;
}

QCoro::Task<std::shared_ptr<hollet::BackingStore>> openOskelBackingStore() {
    std::shared_ptr<hollet::BackingStore> store = co_await openFileBackingStore();
    co_return store;
}

} // namespace oskel
