#pragma once

namespace hollet {

/// How far below the interface thread's scheduling priority (its nice value) the store's work runs.
inline constexpr int kBackgroundNiceSteps = 10;

/// Lowers the calling thread's priority by `kBackgroundNiceSteps`, once per thread: the store's reads,
/// checks and decoding then give way to the interface thread whenever both want the processor, and
/// use it whenever the interface does not. A thread's priority is never raised again (that needs a
/// privilege), so this is only for threads that run background work alone, as the pool's do. Where a
/// single thread's priority cannot be set, it does nothing.
void lowerThreadPriority();

} // namespace hollet
