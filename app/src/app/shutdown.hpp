#pragma once

#include <chrono>
#include <memory>

namespace oskel {

class OskelApp;

/// Saves what the open board still holds unsaved, spinning a local event loop until the save
/// has ended (well or not), so that quitting right after an edit loses nothing.
void finishPendingSaves(OskelApp& app);

/// Closes the window and ends what it leaves running behind it: the controller, once its last save
/// has reached the store, and then the store, which lets go of its folder's lock, so that the next
/// start finds the folder free. Runs this thread's events (at most `bound`) until the store is gone.
void closeWindow(std::unique_ptr<OskelApp>& window, std::chrono::milliseconds bound);

} // namespace oskel
