#pragma once

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/store/backing_store.hpp>

#include <QFile>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace oskel {

/// The object store's folder inside the data folder.
inline constexpr const char* kBoardsFolderName = "boards";

/// The data folder and the object store's folder are private to their user.
inline constexpr QFile::Permissions kPrivateFolderPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

/// Why a second start on one data folder opens nothing.
QString alreadyOpenMessage(const QString& dataFolder);

/// The file backing store over the folder "boards" of the data folder, with its manifest loaded
/// and its lock taken; a data folder that another Oskel holds raises StateError(alreadyOpenMessage).
QCoro::Task<std::shared_ptr<hollet::FileBackingStore>> openFileBackingStore();

/// The one place where the application chooses its backing store.
QCoro::Task<std::shared_ptr<hollet::BackingStore>> openOskelBackingStore();

} // namespace oskel
