#pragma once

class QThreadPool;

namespace hollet {

/// How far below the interface thread's scheduling priority (its nice value) the manifest's check runs.
inline constexpr int kBackgroundNiceSteps = 10;

/// Lowers the calling thread's priority by `kBackgroundNiceSteps`, once per thread: work on it then gives
/// way to the interface thread whenever both want the processor, and uses it whenever the interface does
/// not. A thread's priority is never raised again (that needs a privilege), so this is for threads that
/// end with their work or serve lowered work alone (the save pool's), never for the global pool's, which
/// would keep it for every later job. Where a single thread's priority cannot be set, and on the
/// application's own thread, it does nothing.
void lowerThreadPriority();

/// The pool a save's work runs on (its encoding, hashing, check, index walk and read-back): as many
/// threads as the processors this process may use, each lowered by `kBackgroundNiceSteps` and kept for
/// the process's life. The interface thread then has the processor first whenever both want it, and a
/// save still gets a share of a busy machine, so it lands while typing goes on.
QThreadPool& savePool();

} // namespace hollet
