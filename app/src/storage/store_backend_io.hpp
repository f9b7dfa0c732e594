#pragma once

#include <hollet_store/backing_store/file_backing_store.hpp>
#include <hollet_store/store/backing_store.hpp>

#include <qcoro/qcorotask.h>

#include <memory>

namespace oskel {

/// The object store's folder inside the data folder.
inline constexpr const char* kBoardsFolderName = "boards";

/// The file backing store over the folder "boards" of the data folder, with its manifest loaded.
QCoro::Task<std::shared_ptr<hollet::FileBackingStore>> openFileBackingStore();

/// The one place where the application chooses its backing store.
QCoro::Task<std::shared_ptr<hollet::BackingStore>> openOskelBackingStore();

} // namespace oskel
