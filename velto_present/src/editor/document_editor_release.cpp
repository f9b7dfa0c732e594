#include "document_editor_release.hpp"

#include <QThreadPool>

namespace present::detail {

// The global pool: it is drained before the application goes, as the store's work is.
void releaseOffThread(std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); }

}  // namespace present::detail
