#pragma once

class QThreadPool;

namespace hollet {

/// How far below the interface thread's scheduling priority (its nice value) the manifest's check runs.
inline constexpr int kBackgroundNiceSteps = 10;

/// Lowers the calling thread's priority by `kBackgroundNiceSteps`, once per thread: work on it then gives
/// way to the interface thread whenever both want the processor, and uses it whenever the interface does
/// not. A thread's priority is never raised again (that needs a privilege), so this is for threads that
/// end with their work, not for the pool's, which would keep it for every later job. Where a single
/// thread's priority cannot be set, and on the application's own thread, it does nothing.
void lowerThreadPriority();

/// The pool a save's work runs on (its encoding, hashing, check, index walk and read-back): threads of
/// the idle class, as many as the processors this process may use. A job there runs only while no
/// ordinary thread wants the processor, so the interface thread never waits behind a save, and the save
/// has the processor once the interface thread waits (between keys, at a pause, while the application
/// closes). Threads a job starts are of the same class.
QThreadPool& savePool();

} // namespace hollet
