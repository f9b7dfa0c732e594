#pragma once

// What an edit replaced (the last observables, documents no step holds any more) is let go of
// off the interface thread: freeing a long note's old values would otherwise hold up the key
// that replaced them.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace present::detail {

/// Runs the work on a thread of the global pool: on the interface thread, once the turn's
/// frame is painted.
void releaseOffThread(std::function<void()> work);

/// A view asked for a paint: what is let go of from now on waits for `framePainted`, or for
/// `kFrameWaitMs` when no paint comes.
void frameAwaited();
/// The awaited paint is done: what waited for it goes to the pool.
void framePainted();
constexpr int kFrameWaitMs = 100;

/// Lets go of the value on another thread. Nothing else may change it; what else holds parts
/// of it keeps them.
template <class T>
void letGoLater(T value) {
    auto held = std::make_shared<T>(std::move(value));
    releaseOffThread([held = std::move(held)]() mutable { held.reset(); });
}

/// Values gathered over one change, let go of together on another thread.
class ReleaseBatch {
public:
    template <class T>
    void add(T value) {
        _held.push_back(std::make_shared<T>(std::move(value)));
    }
    /// Hands what was gathered to another thread.
    void send() {
        if (!_held.empty()) letGoLater(std::exchange(_held, {}));
    }

private:
    std::vector<std::shared_ptr<void>> _held;
};

}  // namespace present::detail
