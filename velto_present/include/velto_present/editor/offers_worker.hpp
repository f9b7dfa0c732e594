#pragma once

class QThreadPool;

namespace present::detail {

/// The view's one worker for offers jobs: one thread, run only when the interface thread leaves
/// its core free.
QThreadPool& offersWorker();

}  // namespace present::detail
