#pragma once

namespace oskel {

class OskelApp;

/// Saves what the open board still holds unsaved, spinning a local event loop until the save
/// has ended (well or not), so that quitting right after an edit loses nothing.
void finishPendingSaves(OskelApp& app);

} // namespace oskel
